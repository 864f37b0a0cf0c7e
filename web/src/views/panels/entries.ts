// The page side panels' slots in the window; their code loads on first use.

import { lazy } from 'react';
import type { Entries } from '../room/registry';

export const panelEntries: Entries = {
  panels: {
    links: lazy(() => import('./LinksPanel').then((module) => ({ default: module.LinksPanel }))),
    history: lazy(() => import('./HistoryPanel').then((module) => ({ default: module.HistoryPanel }))),
    discussion: lazy(() => import('./DiscussionPanel').then((module) => ({ default: module.DiscussionPanel }))),
  },
};
