// "Move to board" / "Copy to board": an inbox card onto a board of a project the user edits.
// The project's boards and the chosen board's order come from the service; the place is sent
// as neighbour ids of that order, with the versions it was read at. A confirmation must be
// ticked; a refused or stale preview unticks it.

import { useEffect, useMemo, useRef, useState } from 'react';
import { errorCode, fail } from '../../../shell/host/errors';
import type { CardRecord } from '../../../workspace/cards/cards';
import type { Work } from '../../../workspace/work/work';
import { Dialog } from '../../popups/Dialog';
import { attachableAsset } from '../card/attachments/model';
import { INBOX_DEFAULTS, type InboxOptions } from '../card/copy/inbox';
import { useRoom } from '../../room/context';
import { boardText } from '../board/messages';
import { anchorIndex, type InboxAnchor } from './drop';
import { inboxText } from './messages';
import { checkOrder, checkTransferable, loadOrder, loadTargets, newRequest, positionIn, sendTransfer, UNLISTED, type BoardOrder, type TransferTargets } from './transfer';

const UNTICK = new Set(['stale_edit', 'audience_changed', 'denied']);
/** A copy onto a board keeps the card's parts, its files only when asked. */
const COPY_KEEPS: InboxOptions = { ...INBOX_DEFAULTS, attachments: false };

/** The card's files that can go with a copy, as the service knows them. */
function copyFiles(inbox: Work, card: CardRecord): { id: string; version: number }[] | null {
  const ids = Array.isArray(card.data.attachments) ? (card.data.attachments as string[]) : [];
  const files = ids.map((id) => attachableAsset(inbox, id));
  if (files.some((file) => !file)) return null;
  return files.map((file) => ({ id: file!.id, version: file!.version }));
}

export interface TransferProps {
  readonly inbox: Work;
  readonly card: CardRecord;
  /** A drop on a column of the board beside the dock: its list and place. */
  readonly anchor?: InboxAnchor;
  readonly close: () => void;
}

export function TransferDialog({ inbox, card, anchor, close }: TransferProps) {
  const c = useRoom();
  const t = useMemo(() => inboxText(c.locale, boardText(c.locale, c.t)), [c.locale, c.t]);
  const s = c.s;
  const user = s.user;
  const open = c.w as unknown as Work;
  const personal = s.personalProject();
  const projects = s.projects.filter((project) => typeof project.role === 'number' && project.role >= 3);
  const [copy, setCopy] = useState(false);
  const [project, setProject] = useState(() => (anchor ? open.connection?.id : undefined) ?? projects.find((p) => !p.personal)?.id ?? projects[0]?.id ?? '');
  const [targets, setTargets] = useState<TransferTargets | null>(null);
  const [board, setBoard] = useState(anchor?.board ?? '');
  const [list, setList] = useState(anchor?.list ?? UNLISTED);
  const [order, setOrder] = useState<BoardOrder | null>(null);
  const [index, setIndex] = useState<number | null>(null);
  const [title, setTitle] = useState(card.data.title ?? '');
  const [keeps, setKeeps] = useState<InboxOptions>(COPY_KEEPS);
  const files = copyFiles(inbox, card);
  const fileCount = Array.isArray(card.data.attachments) ? card.data.attachments.length : 0;
  const [ticked, setTicked] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [stale, setStale] = useState(false);
  const [busy, setBusy] = useState(false);
  const [reload, setReload] = useState(0);
  // One id for the retry of the same preview; a refreshed preview makes a new one.
  const request = useRef<Record<string, unknown> | null>(null);
  const mounted = useRef(true);
  useEffect(() => () => void (mounted.current = false), []);
  const current = () => mounted.current && s.user === user && s.hasInbox(open, inbox) && !inbox.isClosed;

  const say = (e: unknown) => {
    const code = errorCode(e);
    if (UNTICK.has(code)) setTicked(false);
    setStale(code === 'stale_edit');
    setError(code === 'stale_edit' ? t('orderChanged') : t(code));
  };

  // The project's boards, once the card may leave the inbox.
  useEffect(() => {
    let live = true;
    setTargets(null);
    setOrder(null);
    setError(null);
    if (!project || !s.api) return;
    (async () => {
      checkTransferable(inbox, card);
      const read = await loadTargets(s.api!, project);
      if (!live) return;
      setTargets(read);
    })().catch((e: unknown) => live && say(e));
    return () => void (live = false);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [project, reload]);

  const target = targets?.boards.find((b) => b.id === board) ?? targets?.boards[0];
  // The chosen board's order.
  useEffect(() => {
    let live = true;
    setOrder(null);
    if (!target || !targets) return;
    loadOrder(s.api!, project, target).then(
      (read) => {
        if (!live) return;
        try {
          checkOrder(read, target, targets.project.visibility);
          setOrder(read);
          request.current = null;
        } catch (e) {
          say(e);
        }
      },
      (e: unknown) => live && say(e),
    );
    return () => void (live = false);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [target, targets]);

  const ids = order?.lists[list] ?? [];
  const at = index ?? (anchor && anchor.list === list && anchor.board === target?.id ? anchorIndex(ids, anchor) : ids.length);

  const submit = async () => {
    if (!ticked || busy || !target || !targets || !order || !personal || !current()) return;
    setBusy(true);
    setError(null);
    try {
      const held = checkTransferable(inbox, card);
      const sending = copy && keeps.attachments && fileCount > 0 ? copyFiles(inbox, held) : [];
      if (sending === null) fail('invalid_reference');
      const fresh = await loadOrder(s.api!, project, target);
      checkOrder(fresh, target, targets.project.visibility);
      if (JSON.stringify(fresh.lists[list] ?? []) !== JSON.stringify(ids)) fail('stale_edit');
      if (!current()) return;
      const fields = {
        card: held.id,
        expected: held.version,
        visibility: inbox.connection?.visibility,
        project,
        targetVisibility: targets.project.visibility,
        board: target.id,
        boardVersion: target.version,
        list: list === UNLISTED ? null : list,
        position: positionIn(ids, at),
        ...(copy ? { copy: { title: title.trim(), ...keeps, attachments: keeps.attachments && fileCount > 0 } } : {}),
        ...(sending.length > 0 ? { files: sending } : {}),
      };
      request.current ??= newRequest(fields);
      const sent = request.current;
      const allowed = () => current() && (typeof navigator === 'undefined' || navigator.onLine !== false) && inbox.connection?.visibility === fields.visibility;
      await sendTransfer(s.api!, personal.id, sent, allowed);
      if (!mounted.current) return;
      close();
      inbox.syncNow?.();
      const here = open.connection?.id === project;
      if (here) open.syncNow?.();
      c.toast({ label: t(copy ? 'copiedTo' : 'movedTo', target.name), open: here ? () => c.open({ kind: 'board', id: target.id }) : undefined });
    } catch (e) {
      if (!mounted.current) return;
      setBusy(false);
      say(e);
    }
  };

  const refresh = () => {
    request.current = null;
    setStale(false);
    setError(null);
    setIndex(null);
    setReload((n) => n + 1);
  };

  const keep = (key: keyof InboxOptions, label: string, shown = true) =>
    shown && (
      <label className="choice">
        <input type="checkbox" checked={keeps[key]} onChange={(event) => (setKeeps({ ...keeps, [key]: event.target.checked }), setTicked(false))} />
        <span>{label}</span>
      </label>
    );

  const heading = copy ? t('copyToBoard') : t('moveToBoard');
  return (
    <Dialog title={heading} close={close} className="inbox-transfer" onSubmit={() => void submit()}>
      <fieldset className="field">
        <legend className="field-label">{t('action')}</legend>
        <label className="choice">
          <input type="radio" name="transfer-action" checked={!copy} onChange={() => (setCopy(false), setTicked(false))} />
          <span>{t('move')}</span>
        </label>
        <label className="choice">
          <input type="radio" name="transfer-action" checked={copy} onChange={() => (setCopy(true), setTicked(false))} />
          <span>{t('copy')}</span>
        </label>
      </fieldset>
      <label className="field">
        <span className="field-label">{t('project')}</span>
        <select value={project} onChange={(event) => (setProject(event.target.value), setTicked(false), setIndex(null))}>
          {projects.map((p) => (
            <option key={p.id} value={p.id}>
              {p.personal ? t('personalSpace') : p.name}
            </option>
          ))}
        </select>
      </label>
      {targets && targets.boards.length === 0 && <p className="field-hint">{t('noOpenBoards')}</p>}
      {targets && targets.boards.length > 0 && (
        <>
          <label className="field">
            <span className="field-label">{t('chooseBoard')}</span>
            <select value={target?.id ?? ''} onChange={(event) => (setBoard(event.target.value), setList(UNLISTED), setIndex(null), setTicked(false))}>
              {targets.boards.map((b) => (
                <option key={b.id} value={b.id}>
                  {b.name}
                </option>
              ))}
            </select>
          </label>
          <label className="field">
            <span className="field-label">{t('list')}</span>
            <select value={list} onChange={(event) => (setList(event.target.value), setIndex(null), setTicked(false))}>
              <option value={UNLISTED}>{t('noList')}</option>
              {(target?.lists ?? []).map((l) => (
                <option key={l.id} value={l.id}>
                  {l.name}
                </option>
              ))}
            </select>
          </label>
          <label className="field">
            <span className="field-label">{t('position')}</span>
            <select value={String(at)} disabled={!order} onChange={(event) => setIndex(Number(event.target.value))}>
              {Array.from({ length: ids.length + 1 }, (_, k) => (
                <option key={k} value={String(k)}>
                  {k + 1}
                </option>
              ))}
            </select>
          </label>
          {copy && (
            <>
              <label className="field">
                <span className="field-label">{t('cardTitle')}</span>
                <input value={title} maxLength={500} onChange={(event) => setTitle(event.target.value)} />
              </label>
              <fieldset className="field inbox-keep">
                <legend className="field-label">{t('keep')}</legend>
                {keep('description', t('keepDescription'))}
                {keep('checklists', t('keepChecklists'))}
                {keep('checked', t('completedItems'), keeps.checklists)}
                {keep('dates', t('keepDates'))}
                {keep('stage', t('keepStage'))}
                {keep('attachments', t('keepAttachments', fileCount), fileCount > 0 && files !== null)}
              </fieldset>
              {keeps.attachments && fileCount > 0 && project !== personal?.id && <p className="field-hint">{t('privateFiles')}</p>}
            </>
          )}
          <div className="field inbox-audience">
            <span className="field-label">{t('visibleTo')}</span>
            <p className="field-hint">{targets.people.join(', ')}</p>
            {targets.invites > 0 && <p className="field-hint">{t('pendingInvites', targets.invites)}</p>}
            {(target?.guests ?? 0) > 0 && <p className="field-hint">{t('guestLinks', target!.guests)}</p>}
          </div>
          <label className="choice inbox-confirm-tick">
            <input type="checkbox" checked={ticked} onChange={(event) => setTicked(event.target.checked)} />
            <span>{copy ? t('confirmCopy') : t('confirmMove')}</span>
          </label>
        </>
      )}
      {!targets && !error && <p className="field-hint">{t('loading')}</p>}
      {error && (
        <p className="form-error" role="alert">
          {error}
        </p>
      )}
      <div className="dialog-actions">
        {stale && (
          <button type="button" className="btn btn-secondary" onClick={refresh}>
            {t('refreshPreview')}
          </button>
        )}
        <button type="button" className="btn btn-secondary" onClick={close}>
          {t('cancel')}
        </button>
        <button type="submit" className="btn btn-primary" disabled={!ticked || busy || !order || (copy && title.trim() === '')}>
          {heading}
        </button>
      </div>
    </Dialog>
  );
}
