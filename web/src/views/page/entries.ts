// The page view's slots in the window; their code loads on first use.

import { lazy } from 'react';
import type { Entries } from '../room/registry';

export const pageEntries: Entries = {
  views: {
    file: lazy(() => import('./FilePage').then((module) => ({ default: module.FilePage }))),
    page: lazy(() => import('./PageView').then((module) => ({ default: module.PageView }))),
  },
  popups: {
    emoji: lazy(() => import('../emoji/EmojiDialog').then((module) => ({ default: module.EmojiDialog }))),
    appearance: lazy(() => import('./PageSettings').then((module) => ({ default: module.PageSettings }))),
    media: lazy(() => import('./MediaDialog').then((module) => ({ default: module.MediaDialog }))),
  },
  panels: {
    pagePeek: lazy(() => import('./PagePeek').then((module) => ({ default: module.PagePeek }))),
  },
};
