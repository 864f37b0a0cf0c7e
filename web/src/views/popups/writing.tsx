// The host's writing dialogs for page lines, boards and cards: page link, embedded board,
// restore a revision, rename a board or a column, delete a board, delete a card. Each takes a
// snapshot of what it showed and checks it again right before it writes.

import { useEffect, useMemo, useState } from 'react';
import { errorCode, fail } from '../../shell/host/errors';
import { PageDoc } from '../../workspace/document/pagedoc';
import type { BoardRecord } from '../../workspace/files/sidefiles';
import { useRoom, type RoomContextValue } from '../room/context';
import type { PopupProps } from '../room/registry';
import { Dialog, ErrorLine, FormActions } from './Dialog';
import { boardLine, planLine } from './insertline';
import { pageLinkLine } from './pagelink';
import { Name, shownName } from '../../shell/ui/name';

const BOARD_NAME_MAX = 160;
const COLUMN_NAME_MAX = 100;
const TEXT_EXT = /\.(md|markdown|txt)$/i;
// eslint-disable-next-line no-control-regex
const CONTROL = /[\u0000-\u001f\u007f-\u009f]/;

export function useSubmit(): [string | null, boolean, (fn: () => Promise<void> | void) => void] {
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const run = (fn: () => Promise<void> | void) => {
    if (busy) return;
    setBusy(true);
    setError(null);
    Promise.resolve()
      .then(fn)
      .then(
        () => setBusy(false),
        (e: unknown) => {
          setBusy(false);
          setError(errorCode(e));
        },
      );
  };
  return [error, busy, run];
}

export interface LineSnapshot {
  page: string;
  block: string;
  path: string;
  shared: boolean;
  version: number;
  revision: number | null;
  raw: string | null;
  access: number;
  audience: unknown;
}

export function lineSnapshot(c: RoomContextValue, page: string, block: string): LineSnapshot | null {
  const { w } = c;
  const record = w.data.pages[page];
  const doc = w.docs.get(page);
  if (!record || !doc) return null;
  return {
    page,
    block,
    path: record.path,
    shared: record.shared,
    version: record.version,
    revision: doc.revision,
    raw: doc.block(block)?.raw ?? null,
    access: w.accessVersion,
    audience: (w.connection as { visibility?: unknown } | null)?.visibility ?? null,
  };
}

/** The page and block are still what the dialog showed, and the user may still write there. */
function recheckLine(c: RoomContextValue, snap: LineSnapshot): PageDoc {
  const { w } = c;
  const record = w.data.pages[snap.page];
  if (w.isClosed || w.state === 'revoked' || !record || !w.canWritePage(snap.page) || (record.shared && !w.connection)) fail('read_only');
  if (w.accessVersion !== snap.access || ((w.connection as { visibility?: unknown } | null)?.visibility ?? null) !== snap.audience) fail('audience_changed');
  const doc = w.docs.get(snap.page);
  if (!doc || record.path !== snap.path || record.shared !== snap.shared || record.version !== snap.version || doc.revision !== snap.revision || (doc.block(snap.block)?.raw ?? null) !== snap.raw) fail('stale_edit');
  return doc;
}

/**
 * Writes the line after the block (or in its place), flushes, and focuses what follows it. A line
 * drawn as a view (a board, a linked collection) gets a row below it to go on writing in.
 */
export async function writeLine(c: RoomContextValue, snap: LineSnapshot, line: string, board?: string, view?: { kind: 'attachment' }): Promise<void> {
  const { w } = c;
  const doc = recheckLine(c, snap);
  const plan = planLine(doc, snap.block, line, { hasCard: !!w.linked(snap.page, snap.block), roomBelow: !!board || !!view, kind: view?.kind });
  doc.boundary();
  if (board) doc.compose({ [plan.id]: { view: board } }, { text: plan.text, ids: plan.ids, span: plan.span });
  else doc.edit(plan.text, { ids: plan.ids, span: plan.span });
  doc.boundary();
  await w.flush();
  c.show();
  c.focus(plan.focus);
}

function Gone({ close, title }: { close: () => void; title: string }) {
  const { t } = useRoom();
  return (
    <Dialog title={title} close={close} size="compact">
      <p className="dialog-message">{t('deletedElsewhere')}</p>
    </Dialog>
  );
}

export function LinkPage({ popup, close }: PopupProps<'linkPage'>) {
  const c = useRoom();
  const { w, t } = c;
  const snap = useMemo(() => lineSnapshot(c, popup.page as string, popup.block as string), []);
  const [query, setQuery] = useState('');
  const [error, busy, run] = useSubmit();
  if (!snap) return <Gone close={close} title={t('pageLink')} />;
  const needle = query.trim().toLowerCase();
  const pages = w.pages.filter((page) => !page.missing && (!snap.shared || page.shared) && page.path.toLowerCase().includes(needle));
  const choose = (id: string, shown: { path: string; shared: boolean }) =>
    run(async () => {
      const target = w.data.pages[id];
      if (!target || target.missing || target.path !== shown.path || target.shared !== shown.shared) fail('stale_edit');
      const name = target.path.slice(target.path.lastIndexOf('/') + 1).replace(TEXT_EXT, '').toLowerCase();
      // A bare name another page carries too would name that page: write it as a path.
      const nameShared = w.pages.some((page) => page.id !== id && page.path.slice(page.path.lastIndexOf('/') + 1).replace(TEXT_EXT, '').toLowerCase() === name);
      await writeLine(c, snap, pageLinkLine(snap.path, target.path, nameShared));
    });
  return (
    <Dialog title={t('pageLink')} close={close}>
      <label className="field">
        <span className="field-label">{t('searchPages')}</span>
        <input type="search" value={query} onChange={(event) => setQuery(event.target.value)} />
      </label>
      <ErrorLine error={error} />
      <div className="rows link-targets">
        {pages.length === 0 && <p className="nav-empty">{t('noPages')}</p>}
        {pages.slice(0, 200).map((page) => (
          <button key={page.id} type="button" className="row" disabled={busy} onClick={() => choose(page.id, { path: page.path, shared: page.shared })}>
            <Name className="row-label" text={page.path} />
          </button>
        ))}
      </div>
    </Dialog>
  );
}

export function EmbedBoard({ popup, close }: PopupProps<'embed'>) {
  const c = useRoom();
  const { w, t } = c;
  const snap = useMemo(() => lineSnapshot(c, popup.page as string, popup.block as string), []);
  const [query, setQuery] = useState('');
  const [creating, setCreating] = useState(false);
  const [name, setName] = useState('');
  const [error, busy, run] = useSubmit();
  if (!snap) return <Gone close={close} title={t('embedBoard')} />;
  const sharedBoard = (id: string) => w.data.sharedBoards.includes(id);
  const needle = query.trim().toLowerCase();
  const boards = w.boards.filter((board) => !board.data.closed && sharedBoard(board.id) === snap.shared && board.data.name.toLowerCase().includes(needle));
  const embed = (id: string) =>
    run(async () => {
      const board = w.data.boards[id];
      if (!board || board.data.closed) fail('stale_edit');
      if (sharedBoard(id) !== snap.shared) fail('scope_boundary');
      await writeLine(c, snap, boardLine(board.data.name), id);
    });
  const create = () =>
    run(async () => {
      const clean = name.trim();
      if (clean === '' || [...clean].length > BOARD_NAME_MAX || CONTROL.test(clean)) fail('invalid_name');
      recheckLine(c, snap);
      const board = w.saveBoard(clean, snap.shared);
      await writeLine(c, snap, boardLine(board.data.name), board.id);
    });
  if (creating) {
    return (
      <Dialog title={t('newBoard')} close={close} size="compact" onSubmit={create}>
        <label className="field">
          <span className="field-label">{t('boardName')}</span>
          <input value={name} maxLength={BOARD_NAME_MAX} onChange={(event) => setName(event.target.value)} />
          <span className="field-hint">{`${t('onPage', shownName(snap.path.replace(TEXT_EXT, '')))} · ${snap.shared ? t('cloud') : t('onlyDevice')}`}</span>
        </label>
        <ErrorLine error={error} />
        <FormActions back={() => setCreating(false)} backText={t('back')} submit={t('createInsert')} disabled={busy || name.trim() === ''} />
      </Dialog>
    );
  }
  return (
    <Dialog title={t('embedBoard')} close={close}>
      <label className="field">
        <span className="field-label">{t('findBoard')}</span>
        <input type="search" value={query} onChange={(event) => setQuery(event.target.value)} />
      </label>
      <ErrorLine error={error} />
      <div className="rows">
        {boards.length === 0 && <p className="nav-empty">{t('noBoards')}</p>}
        {boards.map((board) => (
          <button key={board.id} type="button" className="row" disabled={busy} onClick={() => embed(board.id)}>
            <span className="row-label">{board.data.name}</span>
          </button>
        ))}
        {w.canEdit(snap.shared) && (
          <button type="button" className="row" onClick={() => setCreating(true)}>
            <span className="row-label">{t('newBoard')}</span>
          </button>
        )}
      </div>
    </Dialog>
  );
}

interface PageSnapshot {
  path: string;
  shared: boolean;
  version: number;
  revision: number;
  access: number;
}

export function RestoreRevision({ popup, close }: PopupProps<'restore'>) {
  const c = useRoom();
  const { w, t } = c;
  const id = popup.page as string;
  const text = typeof popup.text === 'string' ? popup.text : null;
  const [error, busy, run] = useSubmit();
  // The page as it stood when the dialog opened: a change meanwhile is not overwritten unseen.
  const [snap, setSnap] = useState<PageSnapshot | null>(null);
  useEffect(() => {
    let live = true;
    w.action(async () => {
      const doc = await w.load(id);
      const record = w.data.pages[id];
      if (live && record) setSnap({ path: record.path, shared: record.shared, version: record.version, revision: doc.revision, access: w.accessVersion });
    });
    return () => {
      live = false;
    };
  }, [w, id]);
  const recheck = (doc: PageDoc, shown: PageSnapshot) => {
    if (w.isClosed || !w.canWritePage(id)) fail('read_only');
    if (w.accessVersion !== shown.access) fail('audience_changed');
    const record = w.data.pages[id]!;
    if (record.path !== shown.path || record.shared !== shown.shared || record.version !== shown.version || doc.revision !== shown.revision) fail('stale_edit');
  };
  const submit = () =>
    run(async () => {
      if (text === null || !snap) fail('stale_edit');
      if (w.isClosed || !w.canWritePage(id)) fail('read_only');
      const doc = await w.load(id);
      recheck(doc, snap);
      // Rehearsed on a copy first: a card tied to a line must keep that line.
      const trial = PageDoc.restore(doc.snapshot());
      try {
        trial.edit(text);
        for (const card of w.cardsFor(id)) {
          if (card.block && doc.block(card.block) && !trial.block(card.block)) fail('ambiguous_block');
        }
      } finally {
        trial.destroy();
      }
      recheck(doc, snap);
      doc.boundary();
      doc.edit(text);
      doc.boundary();
      await w.flush();
      close();
      c.inspect();
    });
  return (
    <Dialog title={t('restoreTitle')} close={close} size="compact" onSubmit={submit}>
      <p className="dialog-message">{t('restoreHint')}</p>
      <ErrorLine error={error} />
      <FormActions back={close} submit={t('restoreTitle')} disabled={busy || !snap} />
    </Dialog>
  );
}

/** The board as the dialog showed it: a change meanwhile, here or from elsewhere, is stale. */
function boardAsShown(w: RoomContextValue['w'], shown: BoardRecord, access: number): BoardRecord {
  if (w.accessVersion !== access) fail('audience_changed');
  const held = w.data.boards[shown.id];
  if (!held || held.version !== shown.version || JSON.stringify(held.data) !== JSON.stringify(shown.data)) fail('stale_edit');
  return held;
}

function NameDialog({ title, label, initial, max, close, save }: { title: string; label: string; initial: string; max: number; close: () => void; save: (name: string) => void }) {
  const { t } = useRoom();
  const [name, setName] = useState(initial);
  const [error, busy, run] = useSubmit();
  return (
    <Dialog title={title} close={close} size="compact" onSubmit={() => run(() => save(name.trim()))}>
      <label className="field">
        <span className="field-label">{label}</span>
        <input value={name} maxLength={max} onChange={(event) => setName(event.target.value)} />
      </label>
      <ErrorLine error={error} />
      <FormActions back={close} submit={t('save')} disabled={busy || name.trim() === ''} />
    </Dialog>
  );
}

export function RenameBoard({ popup, close }: PopupProps<'renameBoard'>) {
  const { w, t } = useRoom();
  const board = useMemo(() => w.data.boards[popup.board as string]!, []);
  const access = useMemo(() => w.accessVersion, []);
  const shared = w.data.sharedBoards.includes(board.id);
  return (
    <NameDialog
      title={t('rename')}
      label={t('boardName')}
      initial={board.data.name}
      max={BOARD_NAME_MAX}
      close={close}
      save={async (name) => {
        w.saveBoard(name, shared, boardAsShown(w, board, access));
        await w.flush();
        close();
      }}
    />
  );
}

export function RenameColumn({ popup, close }: PopupProps<'renameColumn'>) {
  const { w, t } = useRoom();
  const board = useMemo(() => w.data.boards[popup.board as string]!, []);
  const access = useMemo(() => w.accessVersion, []);
  const stage = popup.stage as string;
  const columns = (board.data.columns ?? {}) as Record<string, string | undefined>;
  const shared = w.data.sharedBoards.includes(board.id);
  return (
    <NameDialog
      title={t('columnName')}
      label={t('name')}
      initial={columns[stage] ?? t(stage)}
      max={COLUMN_NAME_MAX}
      close={close}
      save={async (name) => {
        if (CONTROL.test(name) || [...name].length > COLUMN_NAME_MAX) fail('invalid_name');
        boardAsShown(w, board, access);
        w.saveBoard(board.data.name, shared, { ...board, data: { ...board.data, columns: { ...columns, [stage]: name } } });
        await w.flush();
        close();
      }}
    />
  );
}

export function DeleteBoard({ popup, close }: PopupProps<'deleteBoard'>) {
  const { w, t } = useRoom();
  const board = useMemo(() => w.data.boards[popup.board as string]!, []);
  const access = useMemo(() => w.accessVersion, []);
  const [error, busy, run] = useSubmit();
  const submit = () =>
    run(async () => {
      if (!boardAsShown(w, board, access).data.closed) fail('stale_edit');
      w.removeBoard(board.id);
      await w.flush();
      close();
    });
  return (
    <Dialog title={t('deleteBoardTitle')} close={close} size="compact" danger onSubmit={submit}>
      <p className="dialog-message">
        <strong>{board.data.name}</strong>
      </p>
      <p className="dialog-message">{t('deleteBoardText')}</p>
      <ErrorLine error={error} />
      <FormActions back={close} submit={t('delete')} disabled={busy} danger />
    </Dialog>
  );
}

export function DeleteCard({ popup, close }: PopupProps<'deleteTask'>) {
  const c = useRoom();
  const { w, t } = c;
  const id = popup.id as string;
  const guard = useMemo(() => w.removalReview(id), []);
  const review = useMemo(() => {
    try {
      return guard?.review() ?? null;
    } catch {
      return null;
    }
  }, [guard]);
  const [error, busy, run] = useSubmit();
  if (!guard || !review) return <Gone close={close} title={t('deleteCard')} />;
  // Asked on every render: the session, the card or the access may change under the dialog.
  let current = true;
  try {
    guard.review();
  } catch {
    current = false;
  }
  const submit = () =>
    run(async () => {
      guard.remove();
      await w.flush();
      close();
      if (c.panel?.kind === 'task') c.inspect();
    });
  return (
    <Dialog title={t('deleteCard')} close={close} danger onSubmit={submit}>
      <p className="dialog-message">
        <strong>{review.title || t('card')}</strong>
      </p>
      {review.inbox ? (
        <p>{review.inboxArchived ? `${t('inbox')} · ${t('archived')}` : t('inbox')}</p>
      ) : review.places.length > 0 ? (
        <>
          <p>{t('cardBoards')}</p>
          <ul className="rows delete-card-boards">
            {review.places.map((place) => (
              <li key={place.id}>
                {[place.name, place.lists ? (place.list ?? t('noList')) : t(place.column ?? review.status), place.listArchived && t('listArchived'), place.archived && t('archived')]
                  .filter(Boolean)
                  .join(' · ')}
              </li>
            ))}
          </ul>
        </>
      ) : (
        <p>{t('cardNoBoards')}</p>
      )}
      <p>{`${t('cardComments')}: ${review.comments}`}</p>
      <p>{`${t('cardFiles')}: ${review.files}`}</p>
      {review.linked && review.path && <p>{t('cardBlockStays', shownName(review.path))}</p>}
      <p>{t('cannotUndo')}</p>
      {!current && <p className="form-error">{t('cardChanged')}</p>}
      <ErrorLine error={error} />
      <FormActions back={close} submit={t('delete')} disabled={busy || !current} danger />
    </Dialog>
  );
}
