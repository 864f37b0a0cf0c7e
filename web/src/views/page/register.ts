// The page view's entries in the window's registry; their code loads on first use.

import { lazy } from 'react';
import { registerPopup } from '../room/registry';

registerPopup('emoji', lazy(() => import('../emoji/EmojiDialog').then((module) => ({ default: module.EmojiDialog }))));
