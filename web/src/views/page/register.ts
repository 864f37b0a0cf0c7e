// The page view's entries in the window's registry; their code loads on first use.

import { lazy } from 'react';
import { registerPanel, registerPopup, registerView } from '../room/registry';

registerView('file', lazy(() => import('./FilePage').then((module) => ({ default: module.FilePage }))));
registerView('page', lazy(() => import('./PageView').then((module) => ({ default: module.PageView }))));
registerPopup('emoji', lazy(() => import('../emoji/EmojiDialog').then((module) => ({ default: module.EmojiDialog }))));
registerPopup('appearance', lazy(() => import('./PageSettings').then((module) => ({ default: module.PageSettings }))));
registerPopup('media', lazy(() => import('./MediaDialog').then((module) => ({ default: module.MediaDialog }))));
registerPanel('pagePeek', lazy(() => import('./PagePeek').then((module) => ({ default: module.PagePeek }))));
