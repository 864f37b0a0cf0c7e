// One line the window's dialogs write into a page after a block: a page link or an embedded
// board. The result is checked to parse into the blocks it should, so a line never merges
// with its neighbours or splits.

import { parseBlocks } from '../../workspace/document/blocks';
import { isWellFormed, newUuid } from '../../workspace/files/text';
import { fail } from '../../shell/host/errors';

export const MAX_BLOCKS = 100_000;

interface Row {
  id: string;
  kind: string;
  raw: string;
  start: number;
  end: number;
  eol: string;
}

export interface LineDoc {
  text: string;
  blocks: readonly Row[];
  eol: string;
  meta(id: string): { view?: unknown };
}

export interface LinePlan {
  text: string;
  /** The page's block ids in order after the edit, the new line's among them. */
  ids: string[];
  span: { from: number; to: number; insert: string };
  /** The id of the line written. */
  id: string;
  /** The id the editor focuses after it: the line, or for a board the empty row below it. */
  focus: string;
}

/** An empty paragraph with no view and no card gives its place to the line. */
export function replaceable(doc: LineDoc, row: Row, hasCard: boolean): boolean {
  return row.kind === 'paragraph' && row.raw === '' && doc.meta(row.id).view === undefined && !hasCard;
}

/**
 * The page with `line` after the block `blockId` (or in its place), and with an empty row
 * below it when `roomBelow` asks for one and the line would end the page. The line must read
 * back as one block of `kind` (a lone link to a page reads as an attachment row).
 */
export function planLine(doc: LineDoc, blockId: string, line: string, options: { hasCard: boolean; roomBelow?: boolean; kind?: 'paragraph' | 'attachment' }): LinePlan {
  // eslint-disable-next-line no-control-regex
  if (line === '' || /[\r\n\u0000\u2028\u2029]/.test(line) || !isWellFormed(line)) fail('invalid_line');
  const blocks = doc.blocks;
  const at = blocks.findIndex((row) => row.id === blockId);
  if (at < 0) fail('stale_edit');
  const row = blocks[at]!;
  const replace = replaceable(doc, row, options.hasCard);
  const eol = row.eol || doc.eol;
  const last = at === blocks.length - 1;
  const below = options.roomBelow === true && last;
  const span = replace
    ? { from: row.start, to: row.end, insert: line + (below && row.eol === '' ? eol : '') }
    : { from: row.end, to: row.end, insert: eol + line + (below ? eol : '') };
  // Replacing a last row that already ends in a line end leaves the empty row after it in place.
  const text = doc.text.slice(0, span.from) + span.insert + doc.text.slice(span.to);
  const id = replace ? row.id : newUuid();
  const ids = blocks.map((block) => block.id);
  const index = replace ? at : at + 1;
  if (!replace) ids.splice(index, 0, id);
  let focus = id;
  if (below) {
    focus = newUuid();
    ids.splice(index + 1, 0, focus);
  }
  const parsed = parseBlocks(text);
  if (parsed.length !== ids.length || parsed.length > MAX_BLOCKS || parsed[index]?.raw !== line || parsed[index]?.kind !== (options.kind ?? 'paragraph')) fail('structure_changed');
  return { text, ids, span, id, focus };
}

const BOARD_ESCAPE = /[\\*_`~[\]<>|=&]/g;

/** An embedded board's line: its name in bold, with every character Markdown would read written as a reference. */
export function boardLine(name: string): string {
  return `**${name.replace(BOARD_ESCAPE, (c) => `&#${c.charCodeAt(0)};`)}**`;
}
