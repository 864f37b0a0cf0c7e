// The table's cells: the title opens the card; status and priority are selects; the due date
// goes through the due-date guard; custom fields edit as a checkbox, a growing text area, or a
// typed number or date. A typed value commits on Enter or blur and Escape puts the stored one
// back; the draft outlives renders (and the row leaving the built window) until then.

import { useLayoutEffect, useMemo, useRef, useState, type KeyboardEvent } from 'react';
import { QuillfenError } from '../../../shell/host/errors';
import type { CardRecord } from '../../../workspace/cards/cards';
import { cardPoint, type CardPoint } from '../model';
import { failure, say, type BoardScope } from '../board/context';
import { DateInput } from '../card/DateInput';
import { dueIntent, setDue } from '../time/due';
import type { TableColumn } from './columns';
import { cellInput, checkCell, commitCell, validDraft, writeRow, type CellKind } from './commit';
import type { TableText } from './messages';

export interface CellContext {
  readonly t: TableText;
  /** The board view as drawn last. */
  readonly scope: () => BoardScope;
  /** Drafts of cells being typed in, by card id and column key. */
  readonly drafts: Map<string, Draft>;
  readonly open: (card: CardRecord) => void;
}

interface CellProps {
  card: CardRecord;
  label: string | null;
  writable: boolean;
  column: TableColumn;
  context: CellContext;
}

/** Runs a row write; a failure shows as a toast. True when it went through. */
async function run(context: CellContext, write: () => Promise<void>): Promise<boolean> {
  try {
    await write();
    return true;
  } catch (caught) {
    const scope = context.scope();
    say(scope, failure(scope, caught));
    return false;
  }
}

export function CellFor(props: CellProps) {
  const { column } = props;
  switch (column.kind) {
    case 'title':
      return <TitleCell {...props} />;
    case 'status':
    case 'priority':
      return <ChoiceCell {...props} />;
    case 'date':
      return column.field ? <TypedCell {...props} kind="date" /> : <DueCell {...props} />;
    case 'people':
      return <PeopleCell {...props} />;
    case 'check':
      return <CheckCell {...props} />;
    case 'text':
      return <TextCell {...props} />;
    case 'number':
      return <TypedCell {...props} kind="number" />;
  }
}

function TitleCell({ card, label, context }: CellProps) {
  return (
    <button type="button" className={`card-title${label === null ? ' loading' : ''}`} aria-label={context.t('openCard', label ?? '')} onClick={() => context.open(card)}>
      {label ?? ''}
    </button>
  );
}

function cellLabel(context: CellContext, column: TableColumn, label: string | null): string {
  const { t } = context;
  const heading = column.kind === 'status' ? t('status') : column.kind === 'priority' ? t('priority') : column.kind === 'date' && !column.field ? t('dueDate') : (column.name ?? column.key);
  return t('cell', heading, label ?? '');
}

function ChoiceCell({ card, label, writable, column, context }: CellProps) {
  const scope = context.scope();
  const key = column.kind as 'status' | 'priority';
  const point = useMemo(() => cardPoint(scope.w, card, scope.board.id), [scope.w, scope.board.id, card]);
  const choices = key === 'status' ? (['todo', 'doing', 'done'] as const) : (['high', 'normal', 'low'] as const);
  const name = (value: string) => (key === 'status' ? scope.board.data.columns[value as 'todo'] || scope.t(value) : scope.t(value));
  return (
    <select
      aria-label={cellLabel(context, column, label)}
      value={String(card.data[key])}
      disabled={!writable}
      onChange={(event) => {
        const value = event.target.value;
        void run(context, () =>
          writeRow(scope.w, card, () => {
            const held = checkCell(scope.w, point, key);
            if (held.data[key] !== value) scope.w.changeCard(held, { [key]: value });
          }),
        );
      }}
    >
      {choices.map((value) => (
        <option key={value} value={value}>
          {name(value)}
        </option>
      ))}
    </select>
  );
}

function DueCell({ card, label, writable, column, context }: CellProps) {
  const scope = context.scope();
  const intent = useMemo(() => dueIntent(scope.w, card, scope.board.id), [scope.w, scope.board.id, card]);
  const start = typeof card.data.start === 'string' ? card.data.start : undefined;
  return (
    <DateInput
      label={cellLabel(context, column, label)}
      value={typeof card.data.due === 'string' ? card.data.due : ''}
      className={typeof card.data.due === 'string' ? undefined : 'empty'}
      min={start}
      disabled={!writable}
      onCommit={(value) => void run(context, () => writeRow(scope.w, card, () => void setDue(scope.w, intent, value === '' ? null : value)))}
    />
  );
}

/** The people of a card; choosing them belongs to cloud boards, so here they are only shown. */
function PeopleCell({ card }: CellProps) {
  const ids = [card.data.assignee, ...((card.data.members as string[] | undefined) ?? [])].filter((id): id is string => typeof id === 'string' && id !== '');
  return <span className="cell-text-value">{ids.join(', ')}</span>;
}

function CheckCell({ card, label, writable, column, context }: CellProps) {
  const scope = context.scope();
  const point = useMemo(() => cardPoint(scope.w, card, scope.board.id), [scope.w, scope.board.id, card]);
  return (
    <input
      type="checkbox"
      aria-label={cellLabel(context, column, label)}
      checked={card.data[column.key] === true}
      disabled={!writable}
      onChange={(event) => {
        const checked = event.target.checked;
        void run(context, () => writeRow(scope.w, card, () => void commitCell(scope.w, point, column.key, 'check', checked)));
      }}
    />
  );
}

/**
 * What is typed in a cell and the card as it stood when typing began: a commit is checked
 * against that, so a value changed elsewhere meanwhile is not overwritten unseen.
 */
export interface Draft {
  readonly text: string;
  readonly point: CardPoint;
  /** The input holds what it cannot read as a value (a number field reads such text as ""). */
  readonly bad?: boolean;
}

/** A cell's draft, kept by the table across renders until it is committed or put back. */
function useDraft(context: CellContext, card: CardRecord, column: TableColumn): [Draft | null, (text: string | null, bad?: boolean) => void] {
  const id = `${card.id}:${column.key}`;
  const [draft, setLocal] = useState<Draft | null>(() => context.drafts.get(id) ?? null);
  const set = (text: string | null, bad = false) => {
    const scope = context.scope();
    const next = text === null ? null : { text, point: draft?.point ?? cardPoint(scope.w, card, scope.board.id), bad };
    if (next === null) context.drafts.delete(id);
    else context.drafts.set(id, next);
    setLocal(next);
  };
  return [draft, set];
}

interface TypedProps extends CellProps {
  kind: CellKind;
}

/** Commits a draft; a value that cannot be stored, or a refused write, keeps the draft. */
function useCommit(props: TypedProps, draft: Draft | null, setDraft: (text: string | null, bad?: boolean) => void) {
  const { card, column, context, kind } = props;
  const busy = useRef(false);
  // The text is read from the input itself: a blur may come before the last key's render.
  return async (element: HTMLInputElement | HTMLTextAreaElement) => {
    if (busy.current) return;
    const text = element.value;
    const scope = context.scope();
    const point = draft?.point ?? cardPoint(scope.w, card, scope.board.id);
    if (element.validity.badInput) {
      setDraft(text, true);
      say(scope, failure(scope, new QuillfenError('invalid_field')));
      return;
    }
    if (text === cellInput(kind, point.task.data[column.key])) return draft === null ? undefined : setDraft(null);
    busy.current = true;
    const wrote = await run(context, () => writeRow(scope.w, card, () => void commitCell(scope.w, point, column.key, kind, text)));
    busy.current = false;
    if (wrote) setDraft(null);
    else setDraft(text);
  };
}

/** Enter commits (Shift+Enter breaks a text's line); Escape puts the stored value back, so the blur after it writes nothing. */
function keys(event: KeyboardEvent<HTMLInputElement | HTMLTextAreaElement>, commit: (element: HTMLInputElement | HTMLTextAreaElement) => void, stored: string, revert: () => void, multiline: boolean): void {
  if (event.nativeEvent.isComposing) return;
  if (event.key === 'Enter' && !(multiline && event.shiftKey)) {
    event.preventDefault();
    commit(event.currentTarget);
  } else if (event.key === 'Escape') {
    event.preventDefault();
    event.stopPropagation();
    const element = event.currentTarget;
    element.value = stored;
    revert();
    element.blur();
  }
}

function TypedCell(props: TypedProps) {
  const { card, label, writable, column, context, kind } = props;
  const [draft, setDraft] = useDraft(context, card, column);
  const commit = useCommit(props, draft, setDraft);
  const value = draft?.text ?? cellInput(kind, card.data[column.key]);
  const invalid = draft !== null && (draft.bad === true || !validDraft(kind, draft.text, draft.point.task.data[column.key]));
  return (
    <input
      type={kind === 'number' ? 'number' : 'date'}
      step={kind === 'number' ? 'any' : undefined}
      max={kind === 'date' ? '9999-12-31' : undefined}
      className={[invalid ? 'invalid' : '', value === '' ? 'empty' : ''].join(' ').trim() || undefined}
      aria-label={cellLabel(context, column, label)}
      aria-invalid={invalid || undefined}
      title={invalid ? context.t('invalidCell') : undefined}
      value={value}
      disabled={!writable}
      onChange={(event) => setDraft(event.target.value, event.target.validity.badInput)}
      onKeyDown={(event) => keys(event, (element) => void commit(element), cellInput(kind, (draft?.point.task ?? card).data[column.key]), () => setDraft(null), false)}
      onBlur={(event) => void commit(event.currentTarget)}
    />
  );
}

function TextCell(props: CellProps) {
  const { card, label, writable, column, context } = props;
  const typed = { ...props, kind: 'text' as const };
  const [draft, setDraft] = useDraft(context, card, column);
  const commit = useCommit(typed, draft, setDraft);
  const area = useRef<HTMLTextAreaElement>(null);
  const value = draft?.text ?? cellInput('text', card.data[column.key]);
  const invalid = draft !== null && !validDraft('text', draft.text, draft.point.task.data[column.key]);
  // While typed in, the area grows to its text, over the rows below.
  useLayoutEffect(() => {
    const element = area.current;
    if (!element) return;
    element.style.height = '';
    if (document.activeElement === element) element.style.height = `${element.scrollHeight}px`;
  });
  const lines = value.split('\n');
  return (
    <>
      {/* Out of focus the cell shows the first line; the text area lies over it, shown while typed in. */}
      <span className="cell-preview" aria-hidden>
        {lines[0]}
        {lines.length > 1 && <span className="cell-more">{' …'}</span>}
      </span>
      <textarea
        ref={area}
        rows={1}
        className={invalid ? 'cell-area invalid' : 'cell-area'}
        aria-label={cellLabel(context, column, label)}
        aria-invalid={invalid || undefined}
        title={invalid ? context.t('invalidCell') : undefined}
        value={value}
        disabled={!writable}
        onChange={(event) => setDraft(event.target.value)}
        onFocus={(event) => (event.currentTarget.style.height = `${event.currentTarget.scrollHeight}px`)}
        onKeyDown={(event) => keys(event, (element) => void commit(element), cellInput('text', (draft?.point.task ?? card).data[column.key]), () => setDraft(null), true)}
        onBlur={(event) => {
          event.currentTarget.style.height = '';
          void commit(event.currentTarget);
        }}
      />
    </>
  );
}
