// The board view's slots in the window. Their code is one chunk, loaded once the sidebar lists a board, else on first use.

import { lazy } from 'react';
import type { Entries } from '../room/registry';

type Chunk = typeof import('./board/index');

let loaded: Chunk | null = null;
let loading: Promise<Chunk> | null = null;
const chunk = (): Promise<Chunk> => {
  loading ??= import('./board/index').then(
    (module) => (loaded = module),
    (error: unknown) => {
      // A failed load is tried again by the next use.
      loading = null;
      throw error;
    },
  );
  return loading;
};

/** Loads the board view's code ahead of the first board opened, once the window is idle; settles when it is in (or failed). */
export function preloadBoards(): Promise<void> {
  if (loaded) return Promise.resolve();
  return new Promise((settle) => {
    const load = () =>
      void chunk()
        .then((module) => module.preloadSubViews())
        .then(
          () => settle(),
          () => settle(),
        );
    if (typeof requestIdleCallback === 'function') requestIdleCallback(load, { timeout: 3000 });
    else setTimeout(load, 1000);
  });
}

type Part = 'BoardTab' | 'AddCardDialog' | 'AddFieldDialog' | 'BoardAppearanceDialog' | 'BoardStateDialog' | 'ClosedBoardsDialog' | 'NewBoardDialog';

// Once the chunk is in, a part comes through a thenable that has settled already: React then
// draws it in the same render. A part that suspends is drawn again later in a render that any
// other update interrupts and starts anew, a board of 10,000 cards included.
const part = <K extends Part>(name: K) =>
  lazy(() => {
    const module = loaded;
    if (!module) return chunk().then((held) => ({ default: held[name] }));
    const settled = { default: module[name] };
    return { then: (done: (value: typeof settled) => void) => done(settled) } as unknown as Promise<typeof settled>;
  });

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
