// The sharing popup and the one that links a folder to the cloud, loaded on first use.
import { lazy } from 'react';
import type { Entries } from '../room/registry';

export const shareEntries: Entries = {
  popups: {
    share: lazy(() => import('./SharePopup')),
    sync: lazy(() => import('./SyncPopup')),
  },
};
