// Test hooks of the project window (testing programs only): its popups opened as the views that
// offer them do; what the user sees named by path, name and title.

import type { Work } from '../../workspace/work/work';
import type { PopupRecord } from '../room/registry';
import { mountedRoom } from './testhandle';

export interface RoomTestHooks {
  /** Opens a popup of the mounted window. */
  showPopup(record: PopupRecord): Promise<void>;
  /** Ids of what the user sees: pages by path, boards by name, cards by title. */
  ids(): Promise<{ pages: Record<string, string>; boards: Record<string, string>; cards: Record<string, string> }>;
  /** The texts of the page's stored history, newest first. */
  history(path: string): Promise<string[]>;
  /** Changes a board as another view of the program would (a rename, or closing and reopening). */
  changeBoard(name: string, patch: { name?: string; closed?: boolean }): Promise<void>;
  /** Changes a card's title as another view of the program would. */
  retitleCard(title: string, next: string): Promise<void>;
  /** Links a card to the first block of a page whose text holds `holding`, as a card view would. */
  linkCard(title: string, path: string, holding: string): Promise<void>;
  /** Embeds a board in the first block of a page whose text holds `holding`, as the embed dialog would. */
  embedBoard(name: string, path: string, holding: string): Promise<void>;
  /** Opens a card's detail, its dialog or side panel, as a tile or a search hit does. */
  inspectCard(id: string, board?: string | null): Promise<void>;
}

function boardNamed(work: Work, name: string) {
  const board = work.boards.find((held) => held.data.name === name);
  if (!board) throw new Error('missing_board');
  return board;
}

export function roomHooks(open: () => Work): RoomTestHooks {
  return {
    async showPopup(record) {
      const room = mountedRoom();
      if (!room) throw new Error('no_window');
      room.show(record);
    },
    async inspectCard(id, board = null) {
      const room = mountedRoom();
      if (!room) throw new Error('no_window');
      if (!open().data.tasks[id]) throw new Error('missing_card');
      room.inspect({ kind: 'task', id, board });
    },
    async ids() {
      const work = open();
      return {
        pages: Object.fromEntries(work.pages.map((page) => [page.path, page.id])),
        boards: Object.fromEntries(work.boards.map((board) => [board.data.name, board.id])),
        cards: Object.fromEntries(work.tasks.map((card) => [String(card.data.title ?? ''), card.id])),
      };
    },
    async history(path) {
      const folder = open().folder;
      if (!folder) throw new Error('no_folder');
      return (await folder.history(path)).map((entry) => entry.text);
    },
    async changeBoard(name, patch) {
      const work = open();
      const board = boardNamed(work, name);
      const shared = work.data.sharedBoards.includes(board.id);
      if (patch.closed !== undefined) work.setBoardClosed(board, patch.closed);
      if (patch.name !== undefined) work.saveBoard(patch.name, shared, work.data.boards[board.id]);
      await work.flush();
    },
    async retitleCard(title, next) {
      const work = open();
      const card = work.tasks.find((held) => held.data.title === title);
      if (!card) throw new Error('missing_card');
      work.changeCard(card, { title: next });
      await work.flush();
    },
    async linkCard(title, path, holding) {
      const work = open();
      const card = work.tasks.find((held) => held.data.title === title);
      const page = work.pages.find((held) => held.path === path);
      const block = page && work.docs.get(page.id)?.blocks.find((row) => row.raw.includes(holding));
      if (!card || !page || !block) throw new Error('missing_block');
      work.changeSource(card, page.id, block.id, {});
      await work.flush();
    },
    async embedBoard(name, path, holding) {
      const work = open();
      const board = boardNamed(work, name);
      const page = work.pages.find((held) => held.path === path);
      const doc = page && (await work.load(page.id));
      const block = doc?.blocks.find((row) => row.raw.includes(holding));
      if (!page || !doc || !block) throw new Error('missing_block');
      doc.configure(block.id, { view: board.id });
      await work.flush();
    },
  };
}
