// The card's title as the detail edits it: a titled card's own title, or for a card linked to a
// Markdown block without one, the block's first line after its marker, edited in place so the
// block keeps its identity and the inline Markdown the user did not touch.

import { fail } from '../../../shell/host/errors';
import { hasTitle, isBlockCard, type CardRecord} from '../../../workspace/cards/cards';
import { isWellFormed } from '../../../workspace/files/text';
import type { CardWork } from './work';

const TITLE_POINTS = 500;
const CONTROL = /[\u0000-\u001f\u007f-\u009f]/;
const LINE_END = /\r\n|\r|\n/;

/** What the title field showed when it started: a commit is refused when any of it moved. */
export interface TitlePoint {
  readonly id: string;
  readonly text: string;
  readonly version: number;
  readonly page: string | null;
  readonly block: string | null;
  /** The linked block's raw text; null for a titled card. */
  readonly raw: string | null;
  readonly access: number;
  readonly visibility: unknown;
}

// A block reference at the line's end (` ^id`) names the block for links: it stays as it is.
const REFERENCE = /[ \t]+\^[A-Za-z0-9-]+[ \t]*$/;

/** The linked block's editable line: its first line after the list marker and box, without a block reference. */
function blockLine(row: { raw: string; prefix: string }): string {
  const line = row.raw.split(LINE_END)[0]!.slice(row.prefix.length);
  const reference = REFERENCE.exec(line);
  return reference ? line.slice(0, reference.index) : line;
}

function rowOf(work: Pick<CardWork, 'docs'>, card: CardRecord) {
  return isBlockCard(card) ? work.docs.get(card.page!)?.block(card.block!) : undefined;
}

/** The text the title field shows, or null when the card has nothing to edit there. */
export function titleText(work: Pick<CardWork, 'docs'>, card: CardRecord): string | null {
  if (hasTitle(card)) return card.data.title as string;
  const row = rowOf(work, card);
  return row ? blockLine(row) : null;
}

export function titlePoint(work: Pick<CardWork, 'docs' | 'accessVersion' | 'connection'>, card: CardRecord): TitlePoint {
  const row = hasTitle(card) ? undefined : rowOf(work, card);
  return {
    id: card.id,
    text: titleText(work, card) ?? '',
    version: card.versions.title ?? 0,
    page: card.page,
    block: card.block,
    raw: row ? row.raw : null,
    access: work.accessVersion,
    visibility: work.connection?.visibility ?? null,
  };
}

/** The trimmed title, or `invalid_name`. */
export function cleanTitle(text: string): string {
  const title = text.trim();
  if (title === '' || LINE_END.test(title) || CONTROL.test(title) || !isWellFormed(title) || [...title].length > TITLE_POINTS) fail('invalid_name');
  return title;
}

/**
 * Writes the edited title; false when it is unchanged and nothing was written. Refused with
 * `read_only` when writing is no longer allowed, `stale_edit` when the title or the card's source
 * moved since the field started, and `invalid_name` for a title that cannot be stored.
 */
export function commitTitle(work: CardWork, point: TitlePoint, text: string): boolean {
  const card = work.data.tasks[point.id];
  if (!card) fail('stale_edit');
  if (work.accessVersion !== point.access || (work.connection?.visibility ?? null) !== point.visibility || !work.canWriteCard(card)) fail('read_only');
  if (card.page !== point.page || card.block !== point.block || (card.versions.title ?? 0) !== point.version) fail('stale_edit');
  if (point.raw === null) {
    if (card.data.title !== point.text) fail('stale_edit');
    const title = cleanTitle(text);
    if (title === point.text) return false;
    work.changeCard(card, { title });
    return true;
  }
  const doc = work.docs.get(card.page!);
  const row = doc?.block(card.block!);
  if (!doc || !row || row.raw !== point.raw) fail('stale_edit');
  const title = cleanTitle(text);
  const old = blockLine(row);
  if (title === old) return false;
  const from = row.prefix.length;
  const raw = row.raw.slice(0, from) + title + row.raw.slice(from + old.length);
  doc.boundary();
  doc.replaceRanges(row.id, raw, [{ from, to: from + old.length, insert: title }]);
  doc.boundary();
  return true;
}
