// The board popups the window shows by type: new board, closed boards, close or reopen, board
// details, add field and add card. Each keeps what it showed and checks it again before writing.

import { lazy, Suspense, useMemo, useRef, useState } from 'react';
import { errorCode, fail } from '../../../shell/host/errors';
import type { BoardRecord } from '../../../workspace/cards/cards';
import { newBoard, openLists, placeCard as placement, UNLISTED } from '../../../workspace/cards/order';
import { colours, statuses } from '../../../workspace/files/sidefiles';
import type { Work } from '../../../workspace/work/work';
import { Dialog, FormActions } from '../../popups/Dialog';
import { useRoom } from '../../room/context';
import { hasPopup, type PopupProps } from '../../room/registry';
import { filterCards } from '../filter/filter';
import { addField, captureBoard, checkBoard, planCardDeletion, type FieldKind } from '../model';
import { boardText, type BoardText } from './messages';
import { readOptions } from './options';
import { boardTemplateIds } from '../copy/model';
import { cardText, type CardText } from '../card/messages';
import { positionRange, validPosition } from '../card/place';
import { PositionFields, type PositionValue } from '../card/PositionFields';
import type { ChosenTemplate } from '../card/index';

// Personal templates come with the card detail's chunk.
const TemplateChoice = lazy(() => import('../card/index').then((module) => ({ default: module.TemplateChoice })));

const BOARD_NAME = 160;
const DESCRIPTION_BYTES = 4000;
const TITLE_POINTS = 500;

function useBoardText(): { c: ReturnType<typeof useRoom>; w: Work; t: BoardText } {
  const c = useRoom();
  const t = useMemo(() => boardText(c.locale, c.t), [c.locale, c.t]);
  return { c, w: c.w as unknown as Work, t };
}

/** Runs a dialog's write once at a time and keeps its failure for the error line. */
function useSubmit(): [string | null, boolean, (run: () => Promise<void> | void) => void] {
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const submit = (run: () => Promise<void> | void) => {
    if (busy) return;
    setBusy(true);
    setError(null);
    Promise.resolve()
      .then(run)
      .then(
        () => setBusy(false),
        (caught: unknown) => {
          setBusy(false);
          setError(errorCode(caught));
        },
      );
  };
  return [error, busy, submit];
}

function ErrorText({ error, t }: { error: string | null; t: BoardText }) {
  if (!error) return null;
  return (
    <p className="form-error" role="alert">
      {t(error)}
    </p>
  );
}

/** The board as the dialog showed it, while access is unchanged. */
function boardAsShown(w: Work, shown: BoardRecord, access: number): BoardRecord {
  if (w.accessVersion !== access) fail('audience_changed');
  const held = w.data.boards[shown.id];
  if (!held || held.version !== shown.version || JSON.stringify(held.data) !== JSON.stringify(shown.data)) fail('stale_edit');
  return held;
}

export function NewBoardDialog({ popup, close }: PopupProps<'newBoard'>) {
  const { c, w, t } = useBoardText();
  const fixed = typeof popup.shared === 'boolean' ? popup.shared : undefined;
  const [name, setName] = useState('');
  const [cloud, setCloud] = useState(fixed ?? !!w.connection);
  const [error, busy, submit] = useSubmit();
  // The templates the user may make a board from here.
  const templates = useMemo(() => boardTemplateIds(w).filter((id) => !!w.data.boards[id] && (!w.data.sharedBoards.includes(id) || w.canEdit(true))), []);
  // A Create retried after a failed save finishes the board it made, and makes no second one.
  const made = useRef<string | null>(null);
  const create = () =>
    submit(async () => {
      if (made.current === null) {
        const record = newBoard(name, c.locale === 'ru' ? 'ru' : 'en');
        made.current = w.saveBoard(name, cloud, record).id;
      }
      await w.flush();
      close();
      await c.open({ kind: 'board', id: made.current });
    });
  return (
    <Dialog title={t('newBoard')} close={close} size="compact" onSubmit={create}>
      <label className="field">
        <span className="field-label">{t('boardName')}</span>
        <input value={name} maxLength={BOARD_NAME} required onChange={(event) => setName(event.target.value)} />
      </label>
      {fixed === undefined && !!w.folder && !!w.connection && (
        <label className="choice">
          <input type="checkbox" checked={cloud} disabled={made.current !== null} onChange={(event) => setCloud(event.target.checked)} />
          <span>{t('cloud')}</span>
        </label>
      )}
      {hasPopup('boardCopy') && templates.length > 0 && (
        <div className="rows">
          <button type="button" className="row" onClick={() => c.show({ type: 'boardCopy', template: true })}>
            <span className="row-label">{t('fromTemplate')}</span>
          </button>
        </div>
      )}
      {fixed === undefined && w.canEdit(true) && (hasPopup('csvBoard') || hasPopup('trello')) && (
        <div className="rows">
          {hasPopup('csvBoard') && (
            <button type="button" className="row" onClick={() => c.show({ type: 'csvBoard' })}>
              <span className="row-label">{t('boardFromCsv')}</span>
            </button>
          )}
          {hasPopup('trello') && (
            <button type="button" className="row" onClick={() => c.show({ type: 'trello' })}>
              <span className="row-label">{t('fromTrello')}</span>
            </button>
          )}
        </div>
      )}
      <ErrorText error={error} t={t} />
      <FormActions back={close} submit={t('create')} disabled={busy || name.trim() === ''} />
    </Dialog>
  );
}

export function ClosedBoardsDialog({ close }: PopupProps<'closedBoards'>) {
  const { c, w, t } = useBoardText();
  const collator = new Intl.Collator(c.locale, { numeric: true, sensitivity: 'base' });
  const boards = w.boards.filter((board) => board.data.closed).sort((a, b) => collator.compare(a.data.name, b.data.name));
  return (
    <Dialog title={t('closedBoards')} close={close} size="compact">
      <div className="rows">
        {boards.length === 0 && <p className="nav-empty">{t('noClosedBoards')}</p>}
        {boards.map((board) => (
          <button key={board.id} type="button" className="row" onClick={() => w.action(() => c.open({ kind: 'board', id: board.id }))}>
            <span className="row-label">{board.data.name}</span>
          </button>
        ))}
      </div>
    </Dialog>
  );
}

export function BoardStateDialog({ popup, close }: PopupProps<'boardState'>) {
  const { c, w, t } = useBoardText();
  const [shown] = useState(() => w.data.boards[popup.board as string]!);
  const [access] = useState(() => w.accessVersion);
  const [error, busy, submit] = useSubmit();
  const closing = !shown.data.closed;
  const shared = w.data.sharedBoards.includes(shown.id);
  const apply = () =>
    submit(async () => {
      w.setBoardClosed(boardAsShown(w, shown, access), closing);
      await w.flush();
      close();
      if (!closing) await c.open({ kind: 'board', id: shown.id });
    });
  return (
    <Dialog title={closing ? t('closeBoard') : t('reopenBoard')} close={close} size="compact" onSubmit={apply}>
      <p className="dialog-message">
        <strong>{shown.data.name}</strong>
      </p>
      <p className="dialog-message">{closing ? t('closeBoardText') : t('reopenBoardText')}</p>
      {closing && shared && <p className="dialog-message">{t('closeBoardCloud')}</p>}
      <ErrorText error={error} t={t} />
      <FormActions back={close} submit={closing ? t('closeBoard') : t('reopenBoard')} disabled={busy} />
    </Dialog>
  );
}

export function BoardAppearanceDialog({ popup, close }: PopupProps<'boardAppearance'>) {
  const { w, t } = useBoardText();
  const [shown] = useState(() => w.data.boards[popup.board as string]!);
  const [access] = useState(() => w.accessVersion);
  const [description, setDescription] = useState(shown.data.description ?? '');
  const [background, setBackground] = useState<string | null>(shown.data.background ?? null);
  const [completion, setCompletion] = useState(shown.data.showCompletion !== false);
  const [error, busy, submit] = useSubmit();
  const shared = w.data.sharedBoards.includes(shown.id);
  const bytes = new TextEncoder().encode(description).length;
  const save = () =>
    submit(async () => {
      if (bytes > DESCRIPTION_BYTES) fail('invalid_field');
      const held = boardAsShown(w, shown, access);
      const data = { ...held.data, description, background: background as BoardRecord['data']['background'], showCompletion: completion };
      w.saveBoard(held.data.name, shared, { ...held, data });
      await w.flush();
      close();
    });
  return (
    <Dialog title={t('boardDetails')} close={close} onSubmit={save}>
      <label className="field">
        <span className="field-label">{t('description')}</span>
        <textarea rows={5} value={description} onChange={(event) => setDescription(event.target.value)} aria-invalid={bytes > DESCRIPTION_BYTES || undefined} />
        <span className={`field-hint${bytes > DESCRIPTION_BYTES ? ' form-error' : ''}`}>{t('bytes', bytes)}</span>
      </label>
      <fieldset className="field colour-choice">
        <legend className="field-label">{t('background')}</legend>
        <label className="swatch">
          <input type="radio" name="background" checked={background === null} onChange={() => setBackground(null)} />
          <span>{t('none')}</span>
        </label>
        {colours.map((colour) => (
          <label key={colour} className="swatch" data-color={colour}>
            <input type="radio" name="background" checked={background === colour} onChange={() => setBackground(colour)} />
            <span>{t(colour)}</span>
          </label>
        ))}
      </fieldset>
      <label className="choice">
        <input type="checkbox" checked={completion} onChange={(event) => setCompletion(event.target.checked)} />
        <span>{t('showCompletion')}</span>
      </label>
      {!completion && <p className="field-hint">{t('completionOffHint')}</p>}
      {shared && <p className="field-hint">{t('completionCloud')}</p>}
      <ErrorText error={error} t={t} />
      <FormActions back={close} submit={t('save')} disabled={busy || bytes > DESCRIPTION_BYTES} />
    </Dialog>
  );
}

const FIELD_KINDS: readonly [FieldKind, string][] = [
  ['text', 'text'],
  ['number', 'number'],
  ['check', 'check'],
  ['date', 'date'],
];

export function AddFieldDialog({ popup, close }: PopupProps<'field'>) {
  const { w, t } = useBoardText();
  const [intent] = useState(() => captureBoard(w, w.data.boards[popup.board as string]!));
  const [name, setName] = useState('');
  const [kind, setKind] = useState<FieldKind>('text');
  const [error, busy, submit] = useSubmit();
  const add = () =>
    submit(async () => {
      addField(w, checkBoard(w, intent), name, kind);
      await w.flush();
      close();
    });
  return (
    <Dialog title={t('addField')} close={close} size="compact" onSubmit={add}>
      <label className="field">
        <span className="field-label">{t('fieldName')}</span>
        <input value={name} maxLength={100} onChange={(event) => setName(event.target.value)} />
      </label>
      <label className="field">
        <span className="field-label">{t('fieldType')}</span>
        <select value={kind} onChange={(event) => setKind(event.target.value as FieldKind)}>
          {FIELD_KINDS.map(([value, key]) => (
            <option key={value} value={value}>
              {t(key)}
            </option>
          ))}
        </select>
      </label>
      <ErrorText error={error} t={t} />
      <FormActions back={close} submit={t('add')} disabled={busy || name.trim() === ''} />
    </Dialog>
  );
}

export function AddCardDialog({ popup, close }: PopupProps<'addCard'>) {
  const { c, w, t } = useBoardText();
  const positionText = useMemo(() => cardText(c.locale, c.t as CardText), [c.locale, c.t]);
  const [intent] = useState(() => captureBoard(w, w.data.boards[popup.board as string]!));
  const board = intent.board;
  const instance = typeof popup.instance === 'string' ? popup.instance : undefined;
  const after = typeof popup.after === 'string' ? popup.after : undefined;
  const options = readOptions(w.nav.views, board, instance);
  const lists = openLists(board);
  const listed = options.group === 'lists' || lists.length > 0;
  const given = typeof popup.list === 'string' && (popup.list === UNLISTED || lists.some((list) => list.id === popup.list)) ? popup.list : lists[0]?.id ?? UNLISTED;
  const [title, setTitle] = useState(typeof popup.name === 'string' ? popup.name : '');
  const typed = useRef(title !== '');
  const [place, setPlace] = useState<PositionValue>(() => ({ list: given, position: positionRange(w.tasks, board, given, undefined, after).initial }));
  const [status, setStatus] = useState<string>(typeof popup.stage === 'string' && (statuses as readonly string[]).includes(popup.stage) ? popup.stage : 'todo');
  const [due, setDue] = useState(typeof popup.due === 'string' ? popup.due : '');
  const [template, setTemplate] = useState<ChosenTemplate | null>(null);
  const [error, busy, submit] = useSubmit();
  const range = positionRange(w.tasks, board, place.list, undefined, after);
  const position = listed ? place.position : 1;
  const priority = typeof popup.priority === 'string' && ['low', 'normal', 'high'].includes(popup.priority) ? popup.priority : 'normal';
  const create = () =>
    submit(async () => {
      const held = checkBoard(w, intent);
      const clean = title.trim();
      if (clean === '' || /[\r\n\u0000]/.test(title) || [...clean].length > TITLE_POINTS) fail('invalid_name');
      const placed = listed ? placement(held, w.tasks, { by: 'lists', key: place.list, manual: true, index: position - 1 }).patch : {};
      const patch = { ...placed, status, priority, due: due === '' ? null : due };
      let card;
      if (template) {
        // The template's source is read again first: what is copied is what was shown.
        const made = await import('../card/index');
        await made.useTemplate(w, template.preview);
        card = made.cardFromTemplate(w, checkBoard(w, intent).id, template.preview, clean, patch);
      } else {
        card = w.createCard(held.id, clean, patch);
      }
      await w.flush();
      close();
      if (filterCards(w, [card], readOptions(w.nav.views, held, instance), held.id).length === 0) {
        const remove = planCardDeletion(w, card);
        c.toast({ label: t('hiddenByFilter'), undo: () => remove() });
      }
    });
  return (
    <Dialog title={t('addCard')} close={close} onSubmit={create}>
      <label className="field">
        <span className="field-label">{t('cardTitle')}</span>
        <input
          value={title}
          maxLength={1000}
          onChange={(event) => {
            typed.current = true;
            setTitle(event.target.value);
          }}
        />
      </label>
      <Suspense fallback={null}>
        <TemplateChoice
          board={board.id}
          chosen={template}
          choose={(chosen) => {
            setTemplate(chosen);
            if (chosen && (!typed.current || title.trim() === '')) setTitle(chosen.preview.content.title);
          }}
        />
      </Suspense>
      {listed && <PositionFields t={positionText} tasks={w.tasks} board={board} anchor={after} value={place} change={setPlace} />}
      <div className="field-row">
        <label className="field">
          <span className="field-label">{t('status')}</span>
          <select value={status} onChange={(event) => setStatus(event.target.value)}>
            {statuses.map((value) => (
              <option key={value} value={value}>
                {board.data.columns[value] || t(value)}
              </option>
            ))}
          </select>
        </label>
        <label className="field">
          <span className="field-label">{t('dueDateField')}</span>
          <input type="date" max="9999-12-31" value={due} onChange={(event) => setDue(event.target.value)} />
        </label>
      </div>
      <ErrorText error={error} t={t} />
      <FormActions back={close} submit={t('addCard')} disabled={busy || title.trim() === '' || !validPosition(range, position)} />
    </Dialog>
  );
}
