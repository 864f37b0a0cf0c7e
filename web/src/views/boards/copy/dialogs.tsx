// "Copy board" (and "Board from template") and "Copy list". The preview is the plan the copy
// installs: a change of the source after it was made asks for "Refresh preview", and nothing
// is written that the dialog did not show.

import { useEffect, useMemo, useRef, useState } from 'react';
import { errorCode } from '../../../shell/host/errors';
import type { BoardRecord } from '../../../workspace/cards/cards';
import type { Work } from '../../../workspace/work/work';
import { Dialog, FormActions } from '../../popups/Dialog';
import { useRoom } from '../../room/context';
import type { PopupProps } from '../../room/registry';
import { captureBoard } from '../model/guards';
import { copyName, installBoardCopy, planListCopy, toggleBoardTemplate, usableTemplates, type ListCopyPlan } from './install';
import { boardTemplateIds, planBoardCopy, type CopyPlan, type CopyReview } from './model';
import { copyText, type CopyText } from './messages';
import { BOARD_NAME_UNITS, LIST_NAME_POINTS, type Language } from './names';
import './copy.css';

const LANE_TITLES = 3;

function useCopyText(): { c: ReturnType<typeof useRoom>; w: Work; t: CopyText; language: Language } {
  const c = useRoom();
  const t = useMemo(() => copyText(c.locale, c.t), [c.locale, c.t]);
  return { c, w: c.w as unknown as Work, t, language: c.locale === 'ru' ? 'ru' : 'en' };
}

function ErrorText({ error, t }: { error: string | null; t: CopyText }) {
  if (!error) return null;
  return (
    <p className="form-error" role="alert">
      {t(error)}
    </p>
  );
}

interface Lane {
  key: string;
  name: string;
  titles: string[];
  more: number;
}

function lanes(plan: CopyPlan, t: CopyText): Lane[] {
  const board = plan.board;
  const columns: { key: string; name: string; of: (card: CopyPlan['cards'][number]) => boolean }[] =
    plan.group === 'lists'
      ? [
          { key: 'unlisted', name: t('noList'), of: (card) => card.list === null },
          ...(board.data.lists ?? []).filter((list) => !list.closed).map((list) => ({ key: list.id, name: list.name, of: (card: CopyPlan['cards'][number]) => card.list === list.id })),
        ]
      : plan.group === 'priority'
        ? ['high', 'normal', 'low'].map((key) => ({ key, name: t(key), of: (card: CopyPlan['cards'][number]) => card.priority === key }))
        : ['todo', 'doing', 'done'].map((key) => ({ key, name: (board.data.columns as Record<string, string | undefined>)[key] || t(key), of: (card: CopyPlan['cards'][number]) => card.status === key }));
  return columns
    .map((column) => {
      const cards = plan.cards.filter(column.of);
      return { key: column.key, name: column.name, titles: cards.slice(0, LANE_TITLES).map((card) => card.title), more: Math.max(0, cards.length - LANE_TITLES) };
    })
    .filter((lane) => !(lane.key === 'unlisted' && lane.titles.length === 0));
}

function Preview({ plan, cards, t }: { plan: CopyPlan; cards: boolean; t: CopyText }) {
  const data = plan.board.data;
  const stages = (data.kanbanColumns ?? ['todo', 'doing', 'done']).length;
  return (
    <section className="copy-preview" aria-label={t('preview', t(plan.view))}>
      <p className="field-label">{t('preview', t(plan.view))}</p>
      <div className="copy-lanes">
        {lanes(plan, t).map((lane) => (
          <div key={lane.key} className="copy-lane">
            <p className="copy-lane-name">{lane.name}</p>
            {lane.titles.map((title, i) => (
              <p key={i} className="copy-lane-card">
                {title}
              </p>
            ))}
            {lane.more > 0 && <p className="field-hint">{t('more', lane.more)}</p>}
          </div>
        ))}
      </div>
      <ul className="copy-facts">
        {cards && <li>{t('cards', plan.cards.length)}</li>}
        {cards && <li>{t('archivedSkipped', plan.archived)}</li>}
        {data.description && <li>{t('description')}</li>}
        <li>{t('stages', stages)}</li>
        <li>{t('lists', (data.lists ?? []).length)}</li>
        <li>{t('fields', data.fields.length)}</li>
        <li>{t('labels', (data.labels ?? []).length)}</li>
        {cards && <li>{t('checklists', plan.checklists)}</li>}
        {cards && <li>{t('items', plan.items)}</li>}
        {cards && <li>{t('unlinked', plan.linked)}</li>}
      </ul>
    </section>
  );
}

/** "Copy board" for `board`, or "Board from template" picking one of the templates. */
export function BoardCopyDialog({ popup, close }: PopupProps<'boardCopy'>) {
  const { c, w, t, language } = useCopyText();
  const templateMode = popup.template === true;
  const templates = useMemo(() => (templateMode ? usableTemplates(w) : []), []);
  const [source, setSource] = useState<string>(() => (templateMode ? (templates[0]?.id ?? '') : (popup.board as string)));
  const board: BoardRecord | undefined = w.data.boards[source];
  const [name, setName] = useState(() => (board ? copyName(w, board, language) : ''));
  const [cards, setCards] = useState(true);
  const [prepared, setPrepared] = useState<{ plan: CopyPlan; review: CopyReview } | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [stale, setStale] = useState(false);
  const [busy, setBusy] = useState(false);
  const [status, setStatus] = useState<string | null>(null);
  const [round, setRound] = useState(0);
  const [templated, setTemplated] = useState(() => boardTemplateIds(w).includes(source));
  const open = useRef(true);
  useEffect(() => () => void (open.current = false), []);

  useEffect(() => {
    if (!board) return;
    let wanted = true;
    setPrepared(null);
    setError(null);
    setStale(false);
    planBoardCopy(w, board.id, { cards, template: templateMode, locale: language }, () => wanted && open.current).then(
      (made) => wanted && setPrepared(made),
      (caught: unknown) => wanted && errorCode(caught) !== 'cancelled' && setError(errorCode(caught)),
    );
    return () => void (wanted = false);
  }, [source, cards, round]);

  // A change of the source after the preview was made shows "Refresh preview".
  useEffect(() => {
    if (!prepared) return;
    const probe = () => {
      try {
        prepared.review.recheck();
        setStale(false);
      } catch {
        setStale(true);
      }
    };
    probe();
    return w.subscribe(probe);
  }, [prepared]);

  const create = () => {
    if (!prepared || busy || stale) return;
    setBusy(true);
    setError(null);
    installBoardCopy(w, prepared.review, name, () => open.current).then(
      async (made) => {
        setBusy(false);
        close();
        await c.open({ kind: 'board', id: made.id });
      },
      (caught: unknown) => {
        setBusy(false);
        const code = errorCode(caught);
        if (code === 'stale_edit') setStale(true);
        setError(code);
      },
    );
  };

  const toggle = () => {
    if (!board || busy) return;
    setBusy(true);
    setError(null);
    toggleBoardTemplate(w, board, !templated).then(
      (key) => {
        setBusy(false);
        setTemplated(!templated);
        setStatus(t(key));
      },
      (caught: unknown) => {
        setBusy(false);
        setError(errorCode(caught));
      },
    );
  };

  const shared = board ? w.data.sharedBoards.includes(board.id) : false;
  return (
    <Dialog title={templateMode ? t('boardFromTemplate') : t('copyBoard')} close={close} size="wide" onSubmit={create} className="copy-dialog">
      {templateMode ? (
        <label className="field">
          <span className="field-label">{t('boardTemplate')}</span>
          <select
            value={source}
            onChange={(event) => {
              const next = w.data.boards[event.target.value];
              setSource(event.target.value);
              if (next) setName(copyName(w, next, language));
            }}
          >
            {templates.map((entry) => (
              <option key={entry.id} value={entry.id}>
                {entry.data.name}
              </option>
            ))}
          </select>
        </label>
      ) : (
        <p className="field">
          <span className="field-label">{t('source')}</span>
          <span className="copy-source">{board?.data.name ?? ''}</span>
        </p>
      )}
      <p className="field">
        <span className="field-label">{t('destination')}</span>
        <span>{shared ? `${w.data.name} · ${t('visibleToMembers')}` : t('deviceOnly')}</span>
      </p>
      <label className="field">
        <span className="field-label">{t('boardName')}</span>
        <input value={name} maxLength={BOARD_NAME_UNITS} required onChange={(event) => setName(event.target.value)} />
      </label>
      <label className="choice">
        <input type="checkbox" checked={cards} onChange={(event) => setCards(event.target.checked)} />
        <span>{t('copyCards')}</span>
      </label>
      {prepared ? <Preview plan={prepared.plan} cards={cards} t={t} /> : !error && <p className="field-hint">{t('preparing')}</p>}
      <p className="field-hint">{t('keeps')}</p>
      {cards && <p className="field-hint">{t('keepsCards')}</p>}
      <p className="field-hint">{t('excludes')}</p>
      {!templateMode && board && (
        <div className="copy-template">
          <button type="button" className="btn btn-secondary size-sm" disabled={busy} onClick={toggle}>
            {templated ? t('removeTemplate') : t('saveTemplate')}
          </button>
          <span className="field-hint">{t('templateNote')}</span>
          {status && (
            <span className="field-hint" role="status">
              {status}
            </span>
          )}
        </div>
      )}
      <ErrorText error={error} t={t} />
      {(stale || error === 'stale_edit') && (
        <button type="button" className="btn btn-secondary size-sm" onClick={() => setRound((n) => n + 1)}>
          {t('refreshPreview')}
        </button>
      )}
      <FormActions back={close} submit={t('createBoard')} disabled={busy || !prepared || stale || name.trim() === ''} />
    </Dialog>
  );
}

/** "Copy list": a new list right after the source, with its visible cards when asked. */
export function CopyListDialog({ popup, close }: PopupProps<'copyList'>) {
  const { w, t, language } = useCopyText();
  const [state] = useState<{ plan: ListCopyPlan | null; error: string | null }>(() => {
    const board = w.data.boards[popup.board as string];
    if (!board) return { plan: null, error: 'stale_edit' };
    try {
      return { plan: planListCopy(w, captureBoard(w, board), popup.list as string, language), error: null };
    } catch (caught) {
      return { plan: null, error: errorCode(caught) };
    }
  });
  const plan = state.plan;
  const [name, setName] = useState(plan?.name ?? '');
  const [cards, setCards] = useState(true);
  const [files, setFiles] = useState(false);
  const [error, setError] = useState<string | null>(state.error);
  const [busy, setBusy] = useState(false);
  const submit = () => {
    if (!plan || busy) return;
    setBusy(true);
    setError(null);
    plan.install(name, cards, files).then(
      () => {
        setBusy(false);
        close();
      },
      (caught: unknown) => {
        setBusy(false);
        setError(errorCode(caught));
      },
    );
  };
  return (
    <Dialog title={t('copyList')} close={close} size="compact" onSubmit={submit} className="copy-dialog">
      {plan && (
        <>
          <label className="field">
            <span className="field-label">{t('listName')}</span>
            <input value={name} maxLength={LIST_NAME_POINTS} required onChange={(event) => setName(event.target.value)} />
          </label>
          <label className="choice">
            <input type="checkbox" checked={cards} onChange={(event) => setCards(event.target.checked)} />
            <span>{t('copyCardsCount', plan.count)}</span>
          </label>
          {plan.attachments > 0 && cards && (
            <label className="choice">
              <input type="checkbox" checked={files} onChange={(event) => setFiles(event.target.checked)} />
              <span>{t('copyAttachments', plan.attachments)}</span>
            </label>
          )}
          <p className="field-hint">{t('listNote')}</p>
        </>
      )}
      <ErrorText error={error} t={t} />
      <FormActions back={close} submit={t('copy')} disabled={busy || !plan || name.trim() === ''} />
    </Dialog>
  );
}
