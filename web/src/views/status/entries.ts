// The conflict, "Keep both pages?", offline download, sign-in and project status popups' slots in the window; their code loads on first use.

import { lazy } from 'react';
import type { Entries } from '../room/registry';

export const statusEntries: Entries = {
  popups: {
    conflict: lazy(() => import('./ConflictDialog').then((module) => ({ default: module.ConflictDialog }))),
    status: lazy(() => import('./StatusDialog').then((module) => ({ default: module.StatusDialog }))),
    offline: lazy(() => import('./OfflineDialog').then((module) => ({ default: module.OfflineDialog }))),
    keepBoth: lazy(() => import('./KeepBothDialog').then((module) => ({ default: module.KeepBothDialog }))),
    signIn: lazy(() => import('./SignInPopup').then((module) => ({ default: module.SignInPopup }))),
  },
};
