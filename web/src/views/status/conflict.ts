// The logic of the "Two versions found" dialog: which text each way out keeps, which linked
// cards would lose their line in it, what the workspace is asked to do, and the line diff of
// the two versions.

import { diffLines } from 'diff';
import { lineEnding } from '../../workspace/document/blocks';
import { PageDoc } from '../../workspace/document/pagedoc';
import type { PageMetadata } from '../../workspace/files/sidefiles';
import type { FileConflict, ResolveChoice } from '../../workspace/work/work';

/** The ways out the dialog offers: the program's text, the file's, or a text the user merged. */
export type Keep = 'mine' | 'disk' | 'manual';

/** A block the user can give a card: its index in the kept text, its first line, its start. */
export interface SourceLine {
  index: number;
  line: number;
  text: string;
}

/** A linked card of the page: only its identity and its block matter here. */
export interface LinkedCard {
  readonly id: string;
  readonly block: string | null;
}

export interface ResolveRequest {
  choice: ResolveChoice;
  manual?: string;
  /** Card id → block index in the kept text, for the cards that lost their block. */
  blocks?: Record<string, number>;
}

/** How many characters of a block a "Choose source block" line shows. */
export const LINE_CHARS = 120;

/** The text a way out keeps (`field`: the merged text's field); null for the disk version of a file that is gone. */
export function keptText(conflict: FileConflict, keep: Keep, field: string): string | null {
  if (keep === 'mine') return conflict.draft;
  if (keep === 'disk') return conflict.disk;
  return mergedText(field, conflict.draft);
}

const BOM = '\ufeff';

/**
 * The merged text as its field shows it: a text field holds only "\n" line ends, and the byte
 * order mark, which nobody types, is left out so it cannot be deleted unseen.
 */
export function fieldText(text: string): string {
  return (text.startsWith(BOM) ? text.slice(1) : text).replace(/\r\n?/g, '\n');
}

/**
 * The field's text as the page keeps it: the draft's byte order mark and line end put back, so
 * a merge by hand does not rewrite every line of a CR LF page; an untouched field is the draft.
 */
export function mergedText(field: string, draft: string): string {
  if (field === fieldText(draft)) return draft;
  const eol = lineEnding(draft);
  const text = eol === '\n' ? field : field.replace(/\r\n?|\n/g, eol);
  return draft.startsWith(BOM) && !text.startsWith(BOM) ? BOM + text : text;
}

/**
 * The blocks of a text as the workspace will identify them when it keeps it (the page's side
 * file matches the block identities), and the lines a card can be given.
 */
export function blocksOf(text: string, metadata: PageMetadata | null | undefined): { ids: string[]; lines: SourceLine[] } {
  let doc: PageDoc;
  try {
    doc = PageDoc.open(text, metadata);
  } catch {
    // A text the page cannot hold: the workspace refuses it too, with its own code.
    return { ids: [], lines: [] };
  }
  try {
    const ids: string[] = [];
    const lines: SourceLine[] = [];
    let line = 1;
    let counted = 0;
    doc.blocks.forEach((row, index) => {
      ids.push(row.id);
      line += lineBreaks(text, counted, row.start);
      counted = row.start;
      const first = row.raw.replace(/^\s+/, '').split(/\r\n|\r|\n/, 1)[0] ?? '';
      if (first !== '') lines.push({ index, line: line + leadingBreaks(row.raw), text: first.slice(0, LINE_CHARS) });
    });
    return { ids, lines };
  } finally {
    doc.destroy();
  }
}

function lineBreaks(text: string, from: number, to: number): number {
  let n = 0;
  for (let i = from; i < to; i++) {
    const c = text.charCodeAt(i);
    if (c === 10 || (c === 13 && text.charCodeAt(i + 1) !== 10)) n++;
  }
  return n;
}

/** Blank lines a block's raw text starts with, so its number is that of its first written line. */
function leadingBreaks(raw: string): number {
  const lead = /^\s*/.exec(raw)![0];
  return lineBreaks(lead, 0, lead.length);
}

/** The linked cards whose block the kept text no longer holds: each needs a source line. */
export function orphans<C extends LinkedCard>(cards: readonly C[], ids: readonly string[]): C[] {
  const held = new Set(ids);
  return cards.filter((card) => !card.block || !held.has(card.block));
}

/**
 * What `resolveFile` is asked for, given the text kept (`keptText`). Every card without its
 * block must have been given a line (`ambiguous_block` otherwise).
 */
export function resolveRequest(keep: Keep, kept: string | null, lost: readonly LinkedCard[], picks: Readonly<Record<string, number>>): ResolveRequest {
  const choice: ResolveChoice = keep === 'mine' ? 'draft' : keep;
  const request: ResolveRequest = { choice };
  if (keep === 'manual') request.manual = kept ?? '';
  if (lost.length) {
    const blocks: Record<string, number> = {};
    for (const card of lost) {
      const index = picks[card.id];
      if (index === undefined) throw Object.assign(new Error('ambiguous_block'), { code: 'ambiguous_block' });
      blocks[card.id] = index;
    }
    request.blocks = blocks;
  }
  return request;
}

/** One line of the comparison: kept by both, only in mine (removed) or only on disk (added). */
export interface DiffRow {
  kind: ' ' | '-' | '+' | '…';
  text: string;
}

/** Unchanged lines kept around each change; longer unchanged runs fold into one row. */
const CONTEXT = 3;
/** The comparison gives up after this long rather than hold the window. */
export const DIFF_TIMEOUT_MS = 2_000;
/** At most this many rows are shown; a page changed throughout is saved and compared elsewhere. */
export const MAX_ROWS = 4_000;

function splitLines(value: string): string[] {
  const lines = value.split(/\r\n|\r|\n/);
  if (lines.length > 1 && lines[lines.length - 1] === '') lines.pop();
  return lines;
}

/** The diff as rows, unchanged runs folded to their edges; null when it has too many rows. */
export function diffRows(changes: readonly { value: string; added?: boolean; removed?: boolean }[]): DiffRow[] | null {
  const rows: DiffRow[] = [];
  changes.forEach((change, k) => {
    const lines = splitLines(change.value);
    if (change.added || change.removed) {
      for (const text of lines) rows.push({ kind: change.added ? '+' : '-', text });
      return;
    }
    const head = k === 0 ? 0 : CONTEXT;
    const tail = k === changes.length - 1 ? 0 : CONTEXT;
    if (lines.length <= head + tail + 1) {
      for (const text of lines) rows.push({ kind: ' ', text });
      return;
    }
    for (const text of lines.slice(0, head)) rows.push({ kind: ' ', text });
    rows.push({ kind: '…', text: '' });
    for (const text of lines.slice(lines.length - tail)) rows.push({ kind: ' ', text });
  });
  return rows.length > MAX_ROWS ? null : rows;
}

/**
 * The line diff of my version against the disk version, computed in slices so the window keeps
 * running; null when it took longer than the timeout or has too many rows to show.
 */
export function lineDiff(mine: string, disk: string, timeout = DIFF_TIMEOUT_MS): Promise<DiffRow[] | null> {
  return new Promise((resolve) => {
    diffLines(mine, disk, {
      timeout,
      callback: (changes) => resolve(changes ? diffRows(changes) : null),
    });
  });
}
