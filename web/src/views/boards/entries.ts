// The board view's slots in the window. Their code is one chunk, loaded on first use.

import { lazy } from 'react';
import type { Entries } from '../room/registry';

const chunk = () => import('./board/index');

type Part = 'BoardTab' | 'AddCardDialog' | 'AddFieldDialog' | 'BoardAppearanceDialog' | 'BoardStateDialog' | 'ClosedBoardsDialog' | 'NewBoardDialog';

const part = <K extends Part>(name: K) => lazy(() => chunk().then((module) => ({ default: module[name] })));

const copies = () => import('./copy/index');

export const boardEntries: Entries = {
  views: { board: part('BoardTab') },
  popups: {
    newBoard: part('NewBoardDialog'),
    closedBoards: part('ClosedBoardsDialog'),
    boardState: part('BoardStateDialog'),
    boardAppearance: part('BoardAppearanceDialog'),
    field: part('AddFieldDialog'),
    addCard: part('AddCardDialog'),
    boardCopy: lazy(() => copies().then((module) => ({ default: module.BoardCopyDialog }))),
    copyList: lazy(() => copies().then((module) => ({ default: module.CopyListDialog }))),
    boardExport: lazy(() => import('./export/index').then((module) => ({ default: module.ExportBoardDialog }))),
    moveList: lazy(() => import('./move/index').then((module) => ({ default: module.MoveListDialog }))),
    cardDraft: lazy(() => import('./draft/index').then((module) => ({ default: module.CardDraftDialog }))),
  },
};
