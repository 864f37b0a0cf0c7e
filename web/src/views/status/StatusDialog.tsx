// "Project status": how the project stands with the disk and its cloud project, and the issue
// that stops the outbox with the ways to settle it. A refused page edit is the user's text: it
// can be dropped for the service's version only after it was saved as a file.

import { useMemo, useState } from 'react';
import { errorCode, QuillfenError } from '../../shell/host/errors';
import { Name } from '../../shell/ui/name';
import { cardDraft, type CardDraft } from '../../cloud/sync/carddraft';
import { cardConflict, issueEntry, keepsMine, offerOf, pageIssue, removedReferences, unconfirmedCreation, type Choice, type TransferOffer } from '../../cloud/sync/resolve';
import { isValidName } from '../../workspace/files/paths';
import type { OutboxEntry } from '../../workspace/records/records';
import { PagedList } from '../../cloud/link/PagedList';
import { boardText } from '../boards/board/messages';
import { Dialog } from '../popups/Dialog';
import { useRoom } from '../room/context';
import { hasPopup, type PopupProps } from '../room/registry';
import type { Text } from '../room/messages';
import type { Session } from '../../shell/session';
import type { Work } from '../../workspace/work/work';
import { CloudSections } from './CloudSections';
import { FieldConflict } from './FieldConflict';
import { MoveReview } from './MoveReview';
import { QueuedUploads } from './QueuedUploads';
import { SkippedPaths } from './SkippedPaths';
import { RecoverySection } from './RecoverySection';
import { SaveError } from './SaveError';
import { statusText } from './messages';
import './status.css';

const STATE_TEXT: Record<string, string> = {
  local: 'onDisk',
  syncing: 'syncing',
  synced: 'synced',
  offline: 'offline',
  paused: 'syncPaused',
  expired: 'expired',
  revoked: 'revoked',
};

/** Codes whose entry may be sent again over the service's version. */
const KEEP_MINE = new Set(['field_changed', 'board_changed', 'path_changed']);

/** An outbox line: the change's kind ("delete" for a removal), with the page's path or the board's name. */
function outboxLine(w: Work, entry: OutboxEntry, t: Text): string {
  const change = entry.change as { kind: string; id?: unknown; object?: unknown };
  const object = change.kind === 'remove' ? change.object : change.kind;
  const id = typeof change.id === 'string' ? change.id : '';
  const name = object === 'page' ? w.data.pages[id]?.path : object === 'board' ? (w.data.boards[id]?.data as { name?: unknown } | undefined)?.name : undefined;
  const kind = change.kind === 'remove' ? t('outboxDelete') : change.kind;
  return typeof name === 'string' && name !== '' ? `${kind} · ${name}` : kind;
}

export function StatusDialog({ close }: PopupProps<'status'>) {
  const c = useRoom();
  const { w, s } = c;
  const t = useMemo(() => statusText(c.t, c.locale), [c.t, c.locale]);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [copied, setCopied] = useState<string | null>(null);
  const engine = s.live && (s.live.work as unknown) === w ? s.live : null;
  const issue = w.data.issue ?? null;
  const connection = w.connection;
  const page = pageIssue(w);
  const pageRecord = page ? w.data.pages[page] : undefined;

  const act = (fn: () => Promise<unknown>) => async () => {
    setBusy(true);
    setError(null);
    try {
      await fn();
    } catch (e) {
      setError(errorCode(e));
    } finally {
      setBusy(false);
    }
  };

  // A choice applies to the issue as the panel shows it: when a pull, a reopening or a change of
  // access moved the issue, the queue's head or the audience on before the panel drew again, the
  // user chose for something else.
  const shown = { engine, data: w.data, issue, head: w.data.queue[0], role: connection?.role, visibility: connection?.visibility };
  const unchanged = () => {
    const now = s.live && (s.live.work as unknown) === w ? s.live : null;
    const held = w.connection;
    return !!now && now === shown.engine && w.data === shown.data && w.data.issue === shown.issue && w.data.queue[0] === shown.head && held?.role === shown.role && held?.visibility === shown.visibility;
  };
  const settle = (choice: Choice, visibility?: number) =>
    act(async () => {
      if (!engine || !unchanged()) throw new QuillfenError('stale_edit');
      await engine.resolve(choice, visibility);
    });

  const saveMine = act(async () => {
    if (!page || !pageRecord) return;
    const { saveMarkdown } = await import('../../workspace/export/save');
    const text = w.docs.get(page) ? w.text(page) : (await w.load(page)).text;
    if (await saveMarkdown(s, pageRecord.path, text)) {
      engine?.noteCopied(page);
      setCopied(page);
    }
  });

  // A new board or card the service never confirmed: only sending it again can settle it.
  const heldEntry = issueEntry(w);
  const creation = !!heldEntry && !heldEntry.transfer && !heldEntry.deletedCard && issue?.code !== 'invalid_field' && w.state === 'paused' && unconfirmedCreation(w, heldEntry);
  // A list moved to another board goes as one transfer: sent again, or dropped for the server's boards.
  const transfer = issueEntry(w)?.transfer;
  // A card change refused for lists or labels its boards lost can go again without them.
  const repairable = removedReferences(w);
  // A card deleted on the service: its queued edits go only once saved and chosen again.
  const deletedEntry = issue?.code === 'card_deleted' ? issueEntry(w) : undefined;
  // A card edit refused for what another device changed since: sent again whole, or dropped.
  const card = !creation && cardConflict(w);
  // A card removal stopped because the card or its discussion moved on meanwhile.
  const stoppedRemoval = issue?.code === 'object_changed' && issueEntry(w)?.change.kind === 'remove';
  const draft = useMemo<CardDraft | null>(() => {
    if (!engine || !deletedEntry?.deletedCard) return null;
    try {
      return cardDraft(engine, deletedEntry);
    } catch {
      return null;
    }
    // Made once per issue: a draft made later would stand for a changed replica.
  }, [engine, deletedEntry]);
  const [chosen, setChosen] = useState<File | null>(null);

  const saveDraft = act(async () => {
    if (!draft) return;
    const { saveFile } = await import('../../workspace/export/save');
    const name = `${draft.title.replace(/[\\/:*?"<>|\u0000-\u001f]/g, ' ').trim().slice(0, 120)}.json`;
    await saveFile(s, isValidName(name) ? name : 'Card draft.json', draft.file());
  });

  const finishDraft = async () => {
    if (!draft || !chosen) return;
    setBusy(true);
    setError(null);
    try {
      await draft.finish(chosen);
    } catch (e) {
      const code = errorCode(e);
      setError(code === 'card_copy_required' ? 'draftWrongCopy' : code);
    } finally {
      setBusy(false);
    }
  };

  // A move the service never made, whose list was edited here since: the edits can go as a new list.
  const [offer, setOffer] = useState<TransferOffer | null>(null);
  const transferTheirs = async (choice: 'theirs' | TransferOffer) => {
    if (!engine) return;
    setBusy(true);
    setError(null);
    try {
      if (!unchanged()) throw new QuillfenError('stale_edit');
      await engine.resolve(choice);
      setOffer(null);
    } catch (e) {
      const offered = choice === 'theirs' ? offerOf(e) : null;
      setOffer(offered);
      const code = errorCode(e);
      if (!offered) setError(code === 'stale_edit' ? 'transferStale' : code === 'not_resolvable' ? 'transferInseparable' : code);
    } finally {
      setBusy(false);
    }
  };

  // Pages whose text here and on disk could not be merged, each compared in "Two versions found".
  const conflicted = Object.keys(w.conflicts).filter((id) => w.data.pages[id]);
  const lastSync = typeof connection?.lastSync === 'number' ? new Date(connection.lastSync).toLocaleString(c.locale) : null;

  return (
    <Dialog title={t('projectStatus')} close={close} className="project-status">
      <p className="status-state">{t(STATE_TEXT[w.state] ?? 'onDisk')}</p>
      {w.recovery && <RecoverySection w={w as unknown as Work} t={t} s={s as unknown as Session} />}
      <SaveError w={w as unknown as Work} t={t} sync={engine ? () => engine.sync() : null} />
      {w.state === 'expired' && hasPopup('signIn') && (
        <div className="dialog-actions">
          <button type="button" className="btn btn-primary" onClick={() => c.show({ type: 'signIn' })}>
            {t('signIn')}
          </button>
        </div>
      )}
      {issue && engine && (
        <section className="status-issue" aria-label={t('syncPaused')}>
          <p>
            {page && pageRecord
              ? t('pageRefused', pageRecord.path)
              : deletedEntry
                ? t('cardDeleted')
                : transfer
                  ? t('transferRefused')
                  : creation
                    ? t('creationUnconfirmed')
                  : stoppedRemoval
                    ? t('removalStopped')
                  : repairable
                    ? t('removedReferences')
                    : t(issue.code)}
          </p>
          {transfer && <p className="status-issue-detail">{t('transferCards', transfer.size - 2)}</p>}
          {card && <FieldConflict w={w as unknown as Work} t={t} locale={c.locale} busy={busy} choose={(choice) => void settle(choice)()} />}
          {transfer && offer && (
            <div className="status-offer">
              <p className="status-offer-title">{t('keepEditsInList')}</p>
              <p>{t('offerKeeps', offer.original, offer.source)}</p>
              <p className="conflict-path">
                {offer.target} · {offer.list.name}
              </p>
              <p className="status-issue-detail">
                {t('offerPosition', offer.position)} · {offer.list.color ? boardText(c.locale, c.t)(offer.list.color) : t('noColor')} · {offer.list.closed ? t('listArchived') : t('listActive')}
              </p>
              <p className="status-issue-detail">{t('offerAfter')}</p>
              <div className="dialog-actions">
                <button type="button" className="btn btn-secondary" disabled={busy} onClick={() => setOffer(null)}>
                  {c.t('cancel')}
                </button>
                <button type="button" className="btn btn-primary" disabled={busy} onClick={() => void transferTheirs(offer)}>
                  {t('cancelMoveCreateList')}
                </button>
              </div>
            </div>
          )}
          {draft && (
            <div className="status-draft">
              <p>{t('draftExplain', draft.title)}</p>
              <p>{t('draftAfter')}</p>
              <p className="status-issue-detail">{t('draftLater')}</p>
              <div className="dialog-actions">
                <button type="button" className="btn btn-secondary" disabled={busy} onClick={saveDraft}>
                  {t('saveJsonDraft')}
                </button>
              </div>
              <label className="field">
                <span className="field-label">{t('selectSavedFile')}</span>
                <input
                  type="file"
                  accept=".json,application/json"
                  data-testid="card-draft-file"
                  onChange={(event) => {
                    setChosen(event.target.files?.[0] ?? null);
                    setError(null);
                  }}
                />
              </label>
              <div className="dialog-actions">
                <button type="button" className="btn btn-primary" disabled={busy || !chosen} onClick={() => void finishDraft()}>
                  {t('verifyCopy')}
                </button>
              </div>
            </div>
          )}
          {page && pageRecord && (
            <p className="status-issue-detail">{t(issue.code)}</p>
          )}
          <div className="dialog-actions">
            {page && pageRecord && (
              <>
                <button type="button" className="btn btn-secondary" disabled={busy} onClick={saveMine}>
                  {t('saveMyVersion')}
                </button>
                <button type="button" className="btn btn-primary" disabled={busy || copied !== page} onClick={settle('theirs')}>
                  {t('useServerVersion')}
                </button>
              </>
            )}
            {issue.code === 'audience_changed' && (
              <button type="button" className="btn btn-primary" disabled={busy} onClick={settle('confirm', connection?.visibility as number)}>
                {t('confirmSync')}
              </button>
            )}
            {transfer && (
              <>
                <button type="button" className="btn btn-secondary" disabled={busy} onClick={settle('retry')}>
                  {t('retrySending')}
                </button>
                {w.state === 'paused' && !offer && (
                  <button type="button" className="btn btn-primary" disabled={busy} onClick={() => void transferTheirs('theirs')}>
                    {t('useServerVersion')}
                  </button>
                )}
              </>
            )}
            {creation && (
              <button type="button" className="btn btn-primary" disabled={busy} onClick={settle('retry')}>
                {t('retrySending')}
              </button>
            )}
            {repairable && (
              <button type="button" className="btn btn-primary" disabled={busy} onClick={settle('repair')}>
                {t('sendWithoutRemoved')}
              </button>
            )}
            {!page && !card && KEEP_MINE.has(issue.code) && keepsMine(w) && (
              <button type="button" className="btn btn-secondary" disabled={busy} onClick={settle('mine')}>
                {t('keepMine')}
              </button>
            )}
            {/* Dropping a creation the service never confirmed would lose it: resolving refuses that. */}
            {!page && !card && !deletedEntry && !transfer && !(heldEntry && unconfirmedCreation(w, heldEntry)) && issue.code !== 'audience_changed' && issue.id !== 'visibility' && (
              <button type="button" className="btn btn-primary" disabled={busy} onClick={settle('theirs')}>
                {t('useServerVersion')}
              </button>
            )}
          </div>
        </section>
      )}
      {conflicted.length > 0 && hasPopup('conflict') && (
        <section className="status-issue" aria-label={t('fileConflict')}>
          <p className="status-section-title">{t('fileConflict')}</p>
          <ul className="status-list">
            {conflicted.map((id) => (
              <li key={id} className="status-attachment">
                <span className="offline-path">
                  <Name text={w.data.pages[id]!.path} />
                </span>
                <button type="button" className="btn btn-quiet size-sm" onClick={() => c.show({ type: 'conflict', page: id })}>
                  {t('compare')}
                </button>
              </li>
            ))}
          </ul>
        </section>
      )}
      {connection && w.folder && (w as unknown as Work).reviews.length > 0 && (
        <section className="status-issue" aria-label={t('reviewMoveTitle')}>
          <p className="status-section-title">{t('reviewMoveTitle')}</p>
          {(w as unknown as Work).reviews.map((page) => (
            <MoveReview key={page.id} w={w as unknown as Work} t={t} page={page} />
          ))}
        </section>
      )}
      <SkippedPaths w={w} t={t} />
      {w.pathConflict && hasPopup('keepBoth') && (
        <section className="status-issue">
          <p>{t('restore_collision')}</p>
          <p className="conflict-path">{w.pathConflict.path}</p>
          <div className="dialog-actions">
            <button type="button" className="btn btn-primary" disabled={busy} onClick={() => c.show({ type: 'keepBoth' })}>
              {t('keepBoth')}
            </button>
          </div>
        </section>
      )}
      {!connection && w.folder && s.cloud && hasPopup('sync') && (
        <div className="dialog-actions">
          <button type="button" className="btn btn-primary" onClick={() => c.show({ type: 'sync' })}>
            {t('syncWithCloud')}
          </button>
        </div>
      )}
      {connection && (
        <section className="status-sync">
          <p>{t('outboxCount', w.data.queue.length)}</p>
          {w.data.queue.length > 0 && (
            <PagedList
              name={t('outbox')}
              items={w.data.queue}
              itemKey={(entry) => entry.id}
              describe={(entry) => outboxLine(w as unknown as Work, entry, t)}
              render={(entry) => <span className="status-outbox-line">{outboxLine(w as unknown as Work, entry, t)}</span>}
            />
          )}
          <QueuedUploads w={w as unknown as Work} t={t} sync={engine ? () => engine.sync() : null} />
          <p>{lastSync ? t('lastSync', lastSync) : t('neverSynced')}</p>
          {engine && (
            <button type="button" className="btn btn-secondary" disabled={busy} onClick={act(() => engine.sync())}>
              {t('syncNow')}
            </button>
          )}
          <CloudSections w={w as unknown as Work} t={t} locale={c.locale} api={s.api} sync={engine ? () => engine.sync() : null} />
          {!w.folder && hasPopup('offline') && (
            <button type="button" className="btn btn-secondary" onClick={() => c.show({ type: 'offline' })}>
              {t('offlineTitle')}
            </button>
          )}
          {w.folder && (
            <>
              <p className="field-hint">{t('disconnectHint')}</p>
              <button type="button" className="btn btn-secondary" disabled={busy} onClick={act(() => (s as unknown as Session).disconnectFolder(w as unknown as Work))}>
                {t('disconnectHere')}
              </button>
            </>
          )}
        </section>
      )}
      {error && (
        <p className="form-error" role="alert">
          {t(error)}
        </p>
      )}
    </Dialog>
  );
}
