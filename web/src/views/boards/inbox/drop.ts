// Inbox cards dragged from the dock onto the board beside it. The board's columns lend their
// geometry (the same pointer code as their own card drags); only list columns and "No list"
// take an inbox card, and the drop opens the transfer dialog at that list and place.

import { createContext, useContext } from 'react';
import { UNLISTED } from '../../../workspace/cards/order';
import type { DragColumn, DragHost, DragMarks, DropTarget } from '../board/drag/pointer';

/** Marks of an inbox drag: apart from the board's own, so the styles and tests tell them apart. */
export const INBOX_MARKS: DragMarks = {
  column: 'column',
  above: 'above',
  below: 'below',
  set: (element, mark) => (mark === 'column' ? element.setAttribute('data-inbox-drop', '') : element.setAttribute('data-inbox-edge', mark)),
  clear: (element, mark) => (mark === 'column' ? element.removeAttribute('data-inbox-drop') : element.removeAttribute('data-inbox-edge')),
};

/** What the board's columns lend an inbox drag while they are shown. */
export interface InboxDropArea {
  readonly board: string;
  area(): HTMLElement | null;
  /** Every column, with `accepts` already meaning "takes an inbox card". */
  columns(): readonly DragColumn[];
  rows: DragHost['rows'];
  jumps: DragHost['jumps'];
}

/** The place a drop names: the board's list (or "No list") and the card it landed before or after. */
export interface InboxAnchor {
  readonly board: string;
  readonly list: string;
  /** The card the drop landed next to; none for the end of the list. */
  readonly card?: string;
  /** After that card (else before it). */
  readonly after: boolean;
}

/** A column that takes an inbox card: a list of the lists grouping, or "No list" of any grouping. */
export function takesInbox(by: string, kind: string, key: string): boolean {
  return key === UNLISTED || (by === 'lists' && kind === 'list');
}

export function anchorOf(board: string, target: DropTarget): InboxAnchor {
  return { board, list: target.column, ...(target.anchor ? { card: target.anchor } : {}), after: target.after };
}

/**
 * The position in a list's order (`ids`, from the service) that an anchor names: before or after
 * its card, or the end when it names none or a card that order does not hold.
 */
export function anchorIndex(ids: readonly string[], anchor: InboxAnchor): number {
  if (anchor.card === undefined) return ids.length;
  const at = ids.indexOf(anchor.card);
  if (at < 0) return ids.length;
  return anchor.after ? at + 1 : at;
}

/** The slot the board beside the dock fills while its columns are shown and editable. */
export interface InboxDropSlot {
  current: InboxDropArea | null;
}

export const InboxDropContext = createContext<InboxDropSlot | null>(null);

export function useInboxDrop(): InboxDropSlot | null {
  return useContext(InboxDropContext);
}
