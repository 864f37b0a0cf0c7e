// The collection page and the new-collection dialog's slots in the window; their code loads on
// first use.

import { lazy } from 'react';
import type { Entries } from '../room/registry';

export const collectionEntries: Entries = {
  views: { collection: lazy(() => import('./CollectionPage').then((module) => ({ default: module.CollectionPage }))) },
  popups: {
    newCollection: lazy(() => import('./NewCollection').then((module) => ({ default: module.NewCollection }))),
  },
};
