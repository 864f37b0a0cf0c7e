// The keyboard help's slot in the window; its code loads on first use.

import { lazy } from 'react';
import type { Entries } from '../room/registry';

export const helpEntries: Entries = {
  popups: { help: lazy(() => import('./KeyboardHelp').then((module) => ({ default: module.KeyboardHelp }))) },
};
