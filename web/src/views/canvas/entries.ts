// The canvas view's and the new-canvas dialog's slots in the window; their code loads on first use.

import { lazy } from 'react';
import type { Entries } from '../room/registry';

export const canvasEntries: Entries = {
  views: {
    canvas: lazy(() => import('./CanvasView').then((module) => ({ default: module.CanvasView }))),
  },
  popups: {
    newCanvas: lazy(() => import('./NewCanvasDialog').then((module) => ({ default: module.NewCanvasDialog }))),
  },
};
