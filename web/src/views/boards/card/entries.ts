// The card detail's slots in the window. Their code is one chunk, loaded on first use.

import { lazy } from 'react';
import type { Entries } from '../../room/registry';

const chunk = () => import('./index');

export const cardEntries: Entries = {
  panels: { task: lazy(() => chunk().then((module) => ({ default: module.CardPanel }))) },
  popups: {
    taskLink: lazy(() => chunk().then((module) => ({ default: module.AddToBoardDialog }))),
    cardRules: lazy(() => chunk().then((module) => ({ default: module.RulesDialog }))),
  },
};
