// The collection page (also drawn inside a page for a linked view), the new-collection and
// linked-collection dialogs' slots in the window; their code loads on first use.

import { lazy } from 'react';
import type { Entries } from '../room/registry';

export const collectionEntries: Entries = {
  views: { collection: lazy(() => import('./CollectionView').then((module) => ({ default: module.CollectionView }))) },
  popups: {
    newCollection: lazy(() => import('./NewCollection').then((module) => ({ default: module.NewCollection }))),
    collectionEmbed: lazy(() => import('./LinkedCollection').then((module) => ({ default: module.CollectionLinkDialog }))),
  },
};
