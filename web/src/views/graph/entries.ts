// The link graph's slot in the window; its code (and the 3D module after it) loads on first use.

import { lazy } from 'react';
import type { Entries } from '../room/registry';

export const graphEntries: Entries = {
  views: {
    graph: lazy(() => import('./GraphView').then((module) => ({ default: module.GraphView }))),
  },
};
