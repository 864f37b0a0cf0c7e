// The import dialogs' slots in the window; each is its own chunk, loaded on first use.

import { lazy } from 'react';
import type { Entries } from '../room/registry';

export const importEntries: Entries = {
  popups: {
    csvBoard: lazy(() => import('./CsvBoardDialog')),
    trello: lazy(() => import('./TrelloDialog')),
    notion: lazy(() => import('./NotionDialog')),
  },
};
