// "Restore card from JSON": choose a draft file, name the card and its list, review what will be
// made, then create it. Nothing is written before "Create new card".

import { useEffect, useMemo, useRef, useState } from 'react';
import { errorCode } from '../../../shell/host/errors';
import { UNLISTED } from '../../../workspace/cards/order';
import type { Work } from '../../../workspace/work/work';
import { Dialog, FormActions } from '../../popups/Dialog';
import { useRoom } from '../../room/context';
import type { PopupProps } from '../../room/registry';
import { draftText } from './messages';
import { planDraftRestore, type DraftRestorePlan } from './plan';
import { readCardDraft, type CardDraft } from './read';
import './draft.css';

export function CardDraftDialog({ popup, close }: PopupProps<'cardDraft'>) {
  const c = useRoom();
  const w = c.w as unknown as Work;
  const t = useMemo(() => draftText(c.locale, c.t), [c.locale, c.t]);
  const boardId = popup.targetBoard ?? null;
  const board = boardId ? w.data.boards[boardId] : undefined;
  const lists = (board?.data.lists ?? []).filter((list) => !list.closed);
  const [draft, setDraft] = useState<CardDraft | null>(null);
  const [title, setTitle] = useState('');
  const [list, setList] = useState<string>(lists[0]?.id ?? UNLISTED);
  const [plan, setPlan] = useState<DraftRestorePlan | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  // A read that ends after another file was chosen, or after the dialog closed, is dropped.
  const reading = useRef(0);
  const open = useRef(true);
  // The dialog acts only for the project and session it was opened in, never in a public view.
  const room = useRef(c);
  room.current = c;
  const opened = useRef({ w: c.w, s: c.s });
  useEffect(() => () => void (open.current = false), []);
  const current = () => open.current && room.current.w === opened.current.w && room.current.s === opened.current.s && !room.current.s.publicView;

  const choose = async (file: File | undefined) => {
    const mine = ++reading.current;
    setError(null);
    setDraft(null);
    if (!file) return;
    try {
      const read = await readCardDraft(file);
      if (mine !== reading.current || !current()) return;
      setDraft(read);
      setTitle(read.title);
    } catch (e) {
      if (mine === reading.current && current()) setError(t(errorCode(e)));
    }
  };

  const preview = () => {
    if (!draft) return;
    setError(null);
    try {
      const live = c.s.live;
      setPlan(planDraftRestore(w, draft, title, boardId, list, live && live.work === (w as unknown) ? () => live.sync() : undefined));
    } catch (e) {
      setError(t(errorCode(e)));
    }
  };

  const create = () => {
    if (!plan || busy || !current()) return;
    setBusy(true);
    setError(null);
    plan.install(current).then(
      (card) => {
        if (!current()) return;
        close();
        const show = () => c.inspect({ kind: 'task', id: card.id, board: boardId ?? undefined });
        c.toast({ label: t('cardRestored'), open: show });
        show();
      },
      (e: unknown) => {
        if (!current()) return;
        setBusy(false);
        setError(t(errorCode(e)));
      },
    );
  };

  if (plan && draft) {
    const { content } = draft;
    return (
      <Dialog title={t('restoreCardJson')} close={close} size="wide" className="draft-dialog" onSubmit={create}>
        <dl className="draft-review">
          <dt>{t('cardTitle')}</dt>
          <dd data-testid="draft-title">{plan.title}</dd>
          <dt>{t('board')}</dt>
          <dd data-testid="draft-target">{plan.board === null ? t('inbox') : `${plan.board} · ${plan.list ?? t('noList')}`}</dd>
          <dt>{t('status')}</dt>
          <dd>{t(content.status)}</dd>
          <dt>{t('priority')}</dt>
          <dd>{t(content.priority)}</dd>
          {content.due && (
            <>
              <dt>{t('dueDate')}</dt>
              <dd>{content.dueTime ? `${content.due} ${content.dueTime}` : content.due}</dd>
            </>
          )}
        </dl>
        {content.description && <p className="draft-description">{content.description}</p>}
        {(content.checklists?.length ?? 0) > 0 && (
          <section className="draft-checklists">
            <h3>{t('checklistsCount', content.checklists!.length)}</h3>
            {content.checklists!.map((entry, i) => (
              <div key={i}>
                <p className="draft-checklist-name">{entry.name}</p>
                <ul>
                  {entry.items.map((item, k) => (
                    <li key={k} data-checked={item.checked || undefined}>
                      {item.checked ? '✓ ' : ''}
                      {item.text}
                    </li>
                  ))}
                </ul>
              </div>
            ))}
          </section>
        )}
        {plan.shared && <p className="field-hint draft-callout">{t('draftMembers')}</p>}
        <p className="field-hint">{t('draftNotRestored')}</p>
        {draft.attachments > 0 && <p className="field-hint">{t('draftAttachments', draft.attachments)}</p>}
        {draft.comments > 0 && <p className="field-hint">{t('draftComments', draft.comments)}</p>}
        {error && (
          <p className="form-error" role="alert">
            {error}
          </p>
        )}
        <div className="dialog-actions">
          <button
            type="button"
            className="btn btn-secondary"
            disabled={busy}
            onClick={() => {
              setPlan(null);
              setError(null);
            }}
          >
            {t('back')}
          </button>
          <button type="submit" className="btn btn-primary" disabled={busy}>
            {t('createNewCard')}
          </button>
        </div>
      </Dialog>
    );
  }

  return (
    <Dialog title={t('restoreCardJson')} close={close} className="draft-dialog" onSubmit={preview}>
      <label className="field">
        <span className="field-label">{t('draftFile')}</span>
        <input type="file" accept=".json,application/json" data-testid="draft-file" onChange={(event) => void choose(event.target.files?.[0])} />
      </label>
      <p className="field-hint">{t('draftHint')}</p>
      {draft && (
        <>
          <label className="field">
            <span className="field-label">{t('cardTitle')}</span>
            <input value={title} maxLength={500} onChange={(event) => setTitle(event.target.value)} />
          </label>
          {board && (
            <label className="field">
              <span className="field-label">{t('list')}</span>
              <select value={list} onChange={(event) => setList(event.target.value)}>
                {lists.map((entry) => (
                  <option key={entry.id} value={entry.id}>
                    {entry.name}
                  </option>
                ))}
                <option value={UNLISTED}>{t('noList')}</option>
              </select>
            </label>
          )}
        </>
      )}
      {error && (
        <p className="form-error" role="alert">
          {error}
        </p>
      )}
      <FormActions back={close} submit={t('preview')} disabled={!draft} />
    </Dialog>
  );
}
