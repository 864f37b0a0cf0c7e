// The conflict popup's slot in the window; its code loads on first use.

import { lazy } from 'react';
import type { Entries } from '../room/registry';

export const statusEntries: Entries = {
  popups: { conflict: lazy(() => import('./ConflictDialog').then((module) => ({ default: module.ConflictDialog }))) },
};
