// The Duplicate, Move to… and page templates popups' slots in the window; their code loads on first use.

import { lazy } from 'react';
import type { Entries } from '../room/registry';

export const treeEntries: Entries = {
  popups: {
    duplicateTree: lazy(() => import('./DuplicateTree').then((module) => ({ default: module.DuplicateTree }))),
    moveTree: lazy(() => import('./MoveTree').then((module) => ({ default: module.MoveTree }))),
    pageTemplates: lazy(() => import('../templates/TemplatesDialog').then((module) => ({ default: module.TemplatesDialog }))),
  },
};
