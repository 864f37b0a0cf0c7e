// The card's labels on one board: its chips, and the "Labels" dialog that puts labels on and
// takes them off at once, and creates, edits and deletes the board's labels.

import { useRef, useState } from 'react';
import { errorCode, fail } from '../../../shell/host/errors';
import { Popover } from '../../../shell/ui/popover';
import { foldCase } from '../../../workspace/files/paths';
import { colours } from '../../../workspace/files/sidefiles';
import type { BoardRecord, CardRecord } from '../../../workspace/cards/cards';
import type { Work } from '../../../workspace/work/work';
import { checkCardField, editLabel, toggleCardLabel, writableOn, type CardPoint } from '../model';
import { labelChips } from './fields';
import type { CardText } from './messages';

const LABELS = 64;
const LABEL_NAME = 80;

export function LabelChips({ board, card, t }: { board: BoardRecord; card: CardRecord; t: CardText }) {
  const { shown, more } = labelChips(board, card);
  return (
    <span className="card-label-chips">
      {shown.map((chip) => (
        <span key={chip.id} className="card-label" data-color={chip.color}>
          {chip.name}
        </span>
      ))}
      {more.length > 0 && (
        <span className="card-label more" title={more.join(', ')}>
          {t('moreLabels', more.length)}
        </span>
      )}
    </span>
  );
}

/** The board and card as the dialog drew them, while the card is still on it and writable. */
function checkShownBoard(w: Work, board: BoardRecord, card: CardRecord): BoardRecord {
  const held = w.data.boards[board.id];
  const now = w.data.tasks[card.id];
  if (!held || held.version !== board.version || JSON.stringify(held.data) !== JSON.stringify(board.data) || !now || !now.data.boards.includes(board.id)) fail('stale_edit');
  if (!writableOn(w, now, board.id)) fail('read_only');
  return held;
}

type Editor = { id: string | null; name: string; color: string; deleting: boolean };

export function LabelsRow({ w, board, card, point, t }: { w: Work; board: BoardRecord; card: CardRecord; point: CardPoint; t: CardText }) {
  const button = useRef<HTMLButtonElement>(null);
  const [open, setOpen] = useState(false);
  return (
    <div className="card-labels-row" data-board={board.id}>
      <button ref={button} type="button" className="btn btn-quiet size-sm" aria-expanded={open} onClick={() => setOpen(!open)}>
        {t('labelsOf', board.data.name)}
      </button>
      <LabelChips board={board} card={card} t={t} />
      {open && button.current && <LabelsDialog w={w} board={board} card={card} point={point} t={t} anchor={button.current} close={() => setOpen(false)} />}
    </div>
  );
}

function LabelsDialog({ w, board, card, point, t, anchor, close }: { w: Work; board: BoardRecord; card: CardRecord; point: CardPoint; t: CardText; anchor: HTMLElement; close: () => void }) {
  const [editor, setEditor] = useState<Editor | null>(null);
  const [error, setError] = useState<string | null>(null);
  const writable = writableOn(w, card, board.id);
  const labels = board.data.labels ?? [];
  const held = card.data[`labels:${board.id}`];
  const on = new Set(Array.isArray(held) ? (held as string[]) : []);
  const shared = w.data.sharedBoards.includes(board.id);
  const run = (write: () => void) => {
    try {
      write();
      setError(null);
      w.action(() => w.flush());
    } catch (caught) {
      setError(t(errorCode(caught)));
    }
  };
  const toggle = (id: string, next: boolean) =>
    run(() => {
      const current = checkCardField(w, point, `labels:${board.id}`);
      w.changeCard(current, toggleCardLabel(w.data.boards[board.id]!, current, id, next));
    });
  const used = (id: string) => w.tasks.some((other) => other.data.boards.includes(board.id) && Array.isArray(other.data[`labels:${board.id}`]) && (other.data[`labels:${board.id}`] as string[]).includes(id));

  if (editor) {
    const taken = labels.some((label) => label.id !== editor.id && foldCase(label.name) === foldCase(editor.name.trim()));
    const inUse = editor.id !== null && used(editor.id);
    const save = () =>
      run(() => {
        const shown = checkShownBoard(w, board, card);
        const next = editLabel(shown, editor.id ?? crypto.randomUUID(), editor.deleting ? null : { name: editor.name, color: editor.color }, w.tasks);
        w.saveBoard(shown.data.name, shared, next);
        setEditor(null);
      });
    return (
      <Popover anchor={anchor} onClose={close} keyboard={false} label={t('labelsTitle')} className="card-popover label-editor">
        <h3 className="popover-title">{editor.deleting ? t('deleteLabel') : editor.id ? t('editLabel') : t('newLabel')}</h3>
        {editor.deleting ? (
          <p>
            <span className="card-label" data-color={editor.color}>
              {editor.name}
            </span>
          </p>
        ) : (
          <>
            <label className="field">
              <span className="field-label">{t('labelName')}</span>
              <input value={editor.name} maxLength={LABEL_NAME} autoFocus onChange={(event) => setEditor({ ...editor, name: event.target.value })} />
            </label>
            {taken && <p className="field-hint form-error">{t('labelTaken')}</p>}
            <label className="field">
              <span className="field-label">{t('color')}</span>
              <select value={editor.color} onChange={(event) => setEditor({ ...editor, color: event.target.value })}>
                {colours.map((colour) => (
                  <option key={colour} value={colour}>
                    {t(`colour.${colour}`)}
                  </option>
                ))}
              </select>
            </label>
            <p>
              <span className="card-label" data-color={editor.color}>
                {editor.name.trim() || t(`colour.${editor.color}`)}
              </span>
            </p>
          </>
        )}
        {inUse && !editor.deleting && <p className="field-hint">{t('labelInUse')}</p>}
        {error && (
          <p className="form-error" role="alert">
            {error}
          </p>
        )}
        <div className="card-row-actions">
          {editor.id !== null && !editor.deleting && (
            <button type="button" className="btn btn-quiet size-sm" disabled={inUse} onClick={() => setEditor({ ...editor, deleting: true })}>
              {t('delete')}
            </button>
          )}
          <button type="button" className="btn btn-secondary size-sm" onClick={() => (editor.deleting ? setEditor({ ...editor, deleting: false }) : setEditor(null))}>
            {t('cancel')}
          </button>
          <button type="button" className={`btn size-sm ${editor.deleting ? 'btn-danger' : 'btn-primary'}`} disabled={!editor.deleting && (editor.name.trim() === '' || taken)} onClick={save}>
            {editor.deleting ? t('delete') : t('save')}
          </button>
        </div>
      </Popover>
    );
  }

  return (
    <Popover anchor={anchor} onClose={close} keyboard={false} label={t('labelsTitle')} className="card-popover labels-dialog">
      <h3 className="popover-title">{t('labelsTitle')}</h3>
      <p className="field-hint">{board.data.name}</p>
      <div className="rows">
        {labels.map((label) => (
          <div key={label.id} className="label-choice">
            <label className="choice">
              <input type="checkbox" checked={on.has(label.id)} disabled={!writable} onChange={(event) => toggle(label.id, event.target.checked)} />
              <span className="card-label" data-color={label.color}>
                {label.name}
              </span>
            </label>
            {writable && (
              <button type="button" className="btn btn-quiet size-sm" onClick={() => setEditor({ id: label.id, name: label.name, color: label.color, deleting: false })}>
                {t('editLabelNamed', label.name)}
              </button>
            )}
          </div>
        ))}
      </div>
      {labels.length >= LABELS && <p className="field-hint">{t('labelLimit')}</p>}
      {error && (
        <p className="form-error" role="alert">
          {error}
        </p>
      )}
      <div className="card-row-actions">
        {writable && (
          <button type="button" className="btn btn-secondary size-sm" disabled={labels.length >= LABELS} onClick={() => setEditor({ id: null, name: '', color: 'blue', deleting: false })}>
            {t('newLabel')}
          </button>
        )}
        <button type="button" className="btn btn-primary size-sm" onClick={close}>
          {t('done2')}
        </button>
      </div>
    </Popover>
  );
}
