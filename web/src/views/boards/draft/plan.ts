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
  /** The board's name, or null for the personal Inbox. */
  readonly board: string | null;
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

/** Synchronises the project now; resolves once the exchange ended, however it ended. */
export type SyncNow = () => Promise<void>;

/** The cloud target's account: its own, in the session the project was opened with, unexpired. */
function checkCloudAccount(work: Work): void {
  const user = work.user;
  const connection = work.connection;
  if (!user || !connection || connection.account !== user.id || (user.session ?? null) !== work.openedSession) fail('denied');
  if (typeof user.expires === 'number' && user.expires <= Date.now()) fail('denied');
  if (work.data.issue) fail('unsubmitted');
}

/** What of the cloud link the review saw; the cursor may move, nothing else. */
function linkStamp(work: Work): string {
  const c = work.connection;
  return JSON.stringify([c?.id ?? null, c?.account ?? null, c?.role ?? null, c?.visibility ?? null, c?.personal ?? null, c?.owner ?? null, work.user?.id ?? null, work.user?.session ?? null]);
}

/** After a sync now the replica must have taken in all the service has, with nothing left over. */
async function verifyCloud(work: Work, sync: SyncNow | undefined): Promise<void> {
  if (!sync) fail('cloud_unverified');
  await work.flush();
  await sync().catch(() => {});
  const c = work.connection;
  if (work.state !== 'synced' || !c || typeof c.cursor !== 'number' || c.cursor !== c.version || work.data.issue) fail('cloud_unverified');
}

/**
 * A restore of `draft` as `title` onto the board `boardId`, at the end of `list` (a list id or
 * `UNLISTED`), or into the personal Inbox when there is no board. A cloud target (a cloud board,
 * or the Inbox) synchronises through `sync` before it writes.
 */
export function planDraftRestore(work: Work, draft: CardDraft, typed: string, boardId: string | null, list: string, sync?: SyncNow): DraftRestorePlan {
  if (boardId === null) return planInboxRestore(work, draft, typed, sync);
  const board = work.data.boards[boardId];
  if (!board) fail('stale_edit');
  const title = cleanTitle(typed);
  const shared = boardShared(work, board.id);
  if (draft.private && shared) fail('card_draft_private');
  if (shared) checkCloudAccount(work);
  else if (!work.folder) fail('denied');
  if (work.closed || work.awaitingDisk || work.state === 'revoked' || work.state === 'expired' || board.data.closed || !work.canEdit(shared)) fail('read_only');
  const intent = captureBoard(work, board);
  const link = linkStamp(work);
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
    if (work.folder !== folder || work.awaitingDisk || linkStamp(work) !== link) fail('stale_edit');
    if (shared) checkCloudAccount(work);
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
      if (shared) {
        await verifyCloud(work, sync);
        if (!wanted()) fail('cancelled');
      }
      const card = await guardedWrite(work, review, wanted, () => write(work, board.id, list, title, draft.content, recheck));
      await work.flush();
      return card;
    },
  };
}

/** The Inbox of the open personal project: the card is made there by the inbox's own rules. */
function planInboxRestore(work: Work, draft: CardDraft, typed: string, sync: SyncNow | undefined): DraftRestorePlan {
  const title = cleanTitle(typed);
  work.requireInboxOwner();
  checkCloudAccount(work);
  if (work.closed || work.awaitingDisk || work.readOnly || !work.canEdit(true)) fail('read_only');
  const link = linkStamp(work);
  const access = work.accessVersion;
  const signal = work.accessSignal;
  let used = false;
  const recheck = () => {
    if (work.closed || signal.aborted || work.accessVersion !== access || linkStamp(work) !== link) fail('stale_edit');
    work.requireInboxOwner();
    checkCloudAccount(work);
    if (work.awaitingDisk || work.readOnly) fail('read_only');
  };
  return {
    board: null,
    list: null,
    shared: false,
    title,
    async install(wanted = () => true) {
      if (used) fail('stale_edit');
      used = true;
      recheck();
      await verifyCloud(work, sync);
      if (!wanted()) fail('cancelled');
      recheck();
      const checklists = renewChecklists(draft.content.checklists);
      for (const entry of checklists ?? []) if ([entry.id, ...entry.items.map((item) => item.id)].some((taken) => idInUse(work, taken))) fail('already_exists');
      const fields: Record<string, unknown> = { ...draft.content, ...(checklists ? { checklists } : {}) };
      for (const [key, value] of Object.entries(fields)) if (value === undefined) delete fields[key];
      const card = work.createInboxCard(title, fields);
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
