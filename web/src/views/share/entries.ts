// The sharing popup, loaded on first use.
import { lazy } from 'react';
import type { Entries } from '../room/registry';

export const shareEntries: Entries = {
  popups: {
    share: lazy(() => import('./SharePopup')),
  },
};
