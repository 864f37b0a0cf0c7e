// The inline composer at the end of a column or under a card: Enter makes a card, pasted lines
// make one card each after a confirmation, Ctrl+Enter opens the add-card dialog, Escape closes.

import { useEffect, useRef, useState } from 'react';
import type { CardRecord } from '../../../../workspace/cards/cards';
import { columnOf, UNLISTED } from '../../../../workspace/cards/order';
import { filterCards } from '../../filter/filter';
import { createCards, planCardDeletion } from '../../model';
import { failure, intentOf, say, useBoard } from '../context';
import type { PopupRecord } from '../../../room/registry';
import { pastedLines } from './lines';

export interface CardComposerProps {
  column: string;
  /** The card the composer follows; the new card goes after it. */
  after?: string;
  close: () => void;
  /** The composer now follows this card (the last one made below the previous). */
  follow: (id: string | undefined) => void;
  /** The cards made, for the arrival effect. */
  arrived: (ids: readonly string[]) => void;
}

export function CardComposer({ column, after, close, follow, arrived }: CardComposerProps) {
  const scope = useBoard();
  const { c, w, t, board, options, model, instance } = scope;
  const [text, setText] = useState('');
  const [error, setError] = useState<string | null>(null);
  const [pasted, setPasted] = useState<string[] | null>(null);
  const field = useRef<HTMLTextAreaElement>(null);
  // The field has the focus whenever it shows: on opening, and back from the paste question.
  useEffect(() => {
    if (!pasted) field.current?.focus();
  }, [pasted]);
  const held = after === undefined ? undefined : w.data.tasks[after];
  const gone = after !== undefined && (!held || !held.data.boards.includes(board.id) || columnOf(held, board, model.by) !== column || held.data[`archived:${board.id}`] === true);

  const create = (titles: readonly string[]) => {
    let made: CardRecord[];
    try {
      made = createCards(w, intentOf(scope), column, titles, gone ? undefined : after);
    } catch (caught) {
      setError(failure(scope, caught));
      return;
    }
    setText('');
    setPasted(null);
    setError(null);
    field.current?.focus();
    arrived(made.map((card) => card.id));
    if (after !== undefined && !gone) follow(made[made.length - 1]!.id);
    const shown = new Set(filterCards(w, made, options, board.id).map((card) => card.id));
    const hidden = made.filter((card) => !shown.has(card.id));
    if (hidden.length > 0) {
      const removals = hidden.map((card) => planCardDeletion(w, card));
      const undo = () => {
        removals.forEach((remove) => remove(true));
        removals.forEach((remove) => remove());
      };
      say(scope, hidden.length === 1 ? t('hiddenByFilter') : t('hiddenByFilterCount', hidden.length), () => {
        try {
          undo();
        } catch (caught) {
          say(scope, failure(scope, caught));
        }
      });
    }
  };

  const dialog = () => {
    const record: PopupRecord = { type: 'addCard', board: board.id, instance, name: text.trim() };
    if (model.by === 'lists') record.list = column;
    else if (model.by === 'status') {
      if (column !== UNLISTED && (board.data.lists ?? []).some((list) => list.id === column)) record.list = column;
      else record.stage = column;
    } else record.priority = column;
    if (after !== undefined && !gone) record.after = after;
    c.show(record);
  };

  const onKey = (event: React.KeyboardEvent<HTMLTextAreaElement>) => {
    if (event.nativeEvent.isComposing) return;
    if (event.key === 'Escape') {
      event.preventDefault();
      event.stopPropagation();
      close();
    } else if (event.key === 'Enter' && (event.ctrlKey || event.metaKey)) {
      event.preventDefault();
      dialog();
    } else if (event.key === 'Enter' && !event.shiftKey && !event.altKey) {
      event.preventDefault();
      if (text.trim() !== '') create([text]);
    }
  };

  const onPaste = (event: React.ClipboardEvent<HTMLTextAreaElement>) => {
    if (text !== '') return;
    const lines = pastedLines(event.clipboardData.getData('text/plain'));
    if (lines.kind === 'text') return;
    event.preventDefault();
    if (lines.kind === 'cards') {
      setPasted(lines.titles);
      setError(null);
    } else setError(lines.kind === 'too_large' ? t('too_large') : t('lineError', lines.line));
  };

  return (
    <div className="card-composer" data-composer={column}>
      {gone && (
        <div className="composer-gone" role="status">
          <span>{t('positionGone')}</span>
          <button type="button" className="btn btn-quiet size-sm" onClick={() => follow(undefined)}>
            {t('continueAtEnd')}
          </button>
        </div>
      )}
      {pasted ? (
        <div className="composer-paste" role="group" aria-label={t('createEach')}>
          <p className="composer-question">{t('createEach')}</p>
          <ol className="composer-preview">
            {pasted.map((title, k) => (
              <li key={k}>{title}</li>
            ))}
          </ol>
          <div className="composer-actions">
            <button type="button" className="btn btn-primary size-sm" autoFocus onClick={() => create(pasted)}>
              {t('createCount', pasted.length)}
            </button>
            <button
              type="button"
              className="btn btn-quiet size-sm"
              onClick={() => {
                setPasted(null);
                field.current?.focus();
              }}
            >
              {t('cancel')}
            </button>
          </div>
        </div>
      ) : (
        <textarea
          ref={field}
          className="composer-field"
          rows={2}
          value={text}
          aria-label={t('cardTitle')}
          placeholder={t('composerPlaceholder')}
          onChange={(event) => {
            setText(event.target.value.replace(/[\r\n]+/g, ' '));
            setError(null);
          }}
          onKeyDown={onKey}
          onPaste={onPaste}
        />
      )}
      {error && (
        <p className="form-error" role="alert">
          {error}
        </p>
      )}
      {!pasted && (
        <div className="composer-actions">
          <button type="button" className="btn btn-primary size-sm" disabled={text.trim() === ''} onClick={() => create([text])}>
            {t('add')}
          </button>
          <button type="button" className="btn btn-quiet size-sm" onClick={dialog}>
            {t('moreOptions')}
          </button>
          <button type="button" className="btn btn-quiet size-sm" onClick={close}>
            {t('cancel')}
          </button>
        </div>
      )}
    </div>
  );
}
