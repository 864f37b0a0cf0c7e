// The library's and the overview's slots in the window; their code loads on first use.

import { lazy } from 'react';
import type { Entries } from '../room/registry';

export const libraryEntries: Entries = {
  views: {
    catalog: lazy(() => import('./PageLibrary').then((module) => ({ default: module.PageLibrary }))),
    overview: lazy(() => import('./ProjectOverview').then((module) => ({ default: module.ProjectOverview }))),
  },
};
