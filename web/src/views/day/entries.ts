// The day and inbox views' slots in the window; their code loads on first use.

import { lazy } from 'react';
import type { Entries } from '../room/registry';

export const dayEntries: Entries = {
  views: {
    day: lazy(() => import('./DayView').then((module) => ({ default: module.DayView }))),
    inbox: lazy(() => import('./InboxView').then((module) => ({ default: module.InboxView }))),
  },
};
