// The trash popup's slot in the window; its code loads on first use.

import { lazy } from 'react';
import type { Entries } from '../room/registry';

export const trashEntries: Entries = {
  popups: { trash: lazy(() => import('./TrashDialog').then((module) => ({ default: module.TrashDialog }))) },
};
