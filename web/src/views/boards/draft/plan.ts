// Restoring a card draft as a new card on a board. The plan holds the board as it was reviewed;
// the install checks it again after every wait and writes the card once, with ids of its own.

import { fail, QuillfenError } from '../../../shell/host/errors';
import { newId } from '../../../shell/host/command';
import { metadataPath, projectMarkerPath, type Checklist } from '../../../workspace/files/sidefiles';
import { highestOrder, nextOrder, placeCard, UNLISTED } from '../../../workspace/cards/order';
import type { CardRecord } from '../../../workspace/cards/cards';
import type { Work } from '../../../workspace/work/work';
import { guardedWrite } from '../copy/install';
import { cleanTitle, idInUse } from '../model/cards';
import { boardShared, captureBoard, checkBoard } from '../model/guards';
import type { CardDraft, DraftContent } from './read';


export interface DraftRestorePlan {
  /** The board's name. */
  readonly board: string;
  /** The list's name, or null for "No list". */
  readonly list: string | null;
  readonly shared: boolean;
  readonly title: string;
  /** Writes the card; a second call, or any change since the plan, is `stale_edit`. */
  install(wanted?: () => boolean): Promise<CardRecord>;
}

/** The draft's checklists with new ids: ids of the draft may be taken by other cards. */
function renewChecklists(checklists: readonly Checklist[] | undefined): Checklist[] | undefined {
  return checklists?.map((list) => ({ ...list, id: newId(), items: list.items.map((item) => ({ ...item, id: newId() })) }));
}

/**
 * A restore of `draft` as `title` onto the board `boardId`, at the end of `list` (a list id or
 * `UNLISTED`). Restoring to the personal Inbox (no board) needs the cloud client and is refused.
 */
export function planDraftRestore(work: Work, draft: CardDraft, typed: string, boardId: string | null, list: string): DraftRestorePlan {
  const board = boardId === null ? undefined : work.data.boards[boardId];
  if (!board) fail(boardId === null ? 'denied' : 'stale_edit');
  const title = cleanTitle(typed);
  const shared = boardShared(work, board.id);
  if (draft.private && shared) fail('card_draft_private');
  // A cloud board is restored through the service, which this window does not reach yet.
  if (shared) fail('denied');
  if (!work.folder) fail('denied');
  if (work.closed || work.awaitingDisk || board.data.closed || !work.canEdit(false)) fail('read_only');
  const intent = captureBoard(work, board);
  const listName = (): string | null => {
    if (list === UNLISTED) return null;
    const open = work.data.boards[board.id]?.data.lists?.find((entry) => entry.id === list && !entry.closed);
    if (!open) fail('stale_edit');
    return open.name;
  };
  const named = listName();
  const folder = work.folder;
  let used = false;
  const recheck = () => {
    try {
      checkBoard(work, intent);
    } catch (e) {
      // Any change of the board, its audience or the access since the review is one answer.
      if (e instanceof QuillfenError && e.code === 'audience_changed') fail('stale_edit');
      throw e;
    }
    if (work.folder !== folder || work.awaitingDisk) fail('stale_edit');
    listName();
  };
  const review = { sidePaths: [projectMarkerPath, metadataPath('boards', board.id)], pagePaths: [], recheck };
  return {
    board: board.data.name,
    list: named,
    shared,
    title,
    async install(wanted = () => true) {
      if (used) fail('stale_edit');
      used = true;
      recheck();
      const card = await guardedWrite(work, review, wanted, () => write(work, board.id, list, title, draft.content, recheck));
      await work.flush();
      return card;
    },
  };
}

function write(work: Work, boardId: string, list: string, title: string, content: DraftContent, check: () => void): CardRecord {
  const board = work.data.boards[boardId]!;
  let id = newId();
  while (idInUse(work, id)) id = newId();
  const checklists = renewChecklists(content.checklists);
  for (const entry of checklists ?? []) if ([entry.id, ...entry.items.map((item) => item.id)].some((taken) => idInUse(work, taken))) fail('already_exists');
  const { patch } = placeCard(board, work.tasks, { by: 'lists', key: list, manual: true });
  const fields: Record<string, unknown> = { ...content, ...(checklists ? { checklists } : {}) };
  for (const [key, value] of Object.entries(fields)) if (value === undefined) delete fields[key];
  const [made] = work.installCards(board.id, [{ id, title, patch: { ...fields, ...patch, order: nextOrder(highestOrder(board.id, work.tasks)) } }], check);
  return made!;
}
