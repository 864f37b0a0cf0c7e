// The Duplicate popup's slot in the window; its code loads on first use.

import { lazy } from 'react';
import type { Entries } from '../room/registry';

export const treeEntries: Entries = {
  popups: { duplicateTree: lazy(() => import('./DuplicateTree').then((module) => ({ default: module.DuplicateTree }))) },
};
