// What a list row or gallery card shows beyond a tile's face: the status column's name, the
// source line's state, and the gallery's first three custom field values.

import type { BoardRecord, CardRecord } from '../../../workspace/cards/cards';
import { columnOf } from '../../../workspace/cards/order';
import type { Work } from '../../../workspace/work/work';
import { columnName } from '../board/columns';
import { formatDay } from '../time/format';

export type Source = 'none' | 'loading' | 'line' | 'missing';

/** A card's source line: none for a free card, the line when it exists, missing when it is gone. */
export function sourceOf(work: Work, card: CardRecord): Source {
  if (card.page === null || card.block === null) return 'none';
  const page = work.data.pages[card.page];
  if (!page || page.missing) return 'missing';
  const doc = work.docs.get(card.page);
  if (!doc) return 'loading';
  return doc.block(card.block) ? 'line' : 'missing';
}

/** The name of the card's column in the status grouping: a status's own or default name, or a list shown as a column. */
export function statusName(board: BoardRecord, card: CardRecord, t: (key: string) => string): string {
  return columnName(board, columnOf(card, board, 'status'), 'status', t);
}

export interface FieldValue {
  readonly id: string;
  readonly name: string;
  readonly text: string;
}

const SHOWN_FIELDS = 3;

/** The first three of the board's custom fields the card holds a value in, as the gallery shows them. */
export function galleryFields(board: BoardRecord, card: CardRecord, locale: string, t: (key: string) => string): FieldValue[] {
  const out: FieldValue[] = [];
  for (const field of board.data.fields) {
    if (out.length === SHOWN_FIELDS) break;
    const value = card.data[`field:${field.id}`];
    if (value === undefined || value === null || (typeof value === 'string' && value.trim() === '')) continue;
    let text: string;
    if (typeof value === 'boolean') text = value ? t('yes') : t('no');
    else if (field.kind === 'date' && typeof value === 'string') text = formatDay(value, locale);
    else if (typeof value === 'number') text = new Intl.NumberFormat(locale, { maximumSignificantDigits: 15 }).format(value);
    else text = String(value).replace(/\r\n?|\n/g, ' ');
    out.push({ id: field.id, name: field.name, text });
  }
  return out;
}
