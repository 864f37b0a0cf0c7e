// Edits of the rows as the smallest edits of the page text. The page's Markdown is the truth:
// every function here writes it through the `PageDoc` and returns where the caret goes, as page
// offsets; the view is then drawn again from the page.

import type { Node } from 'prosemirror-model';
import { fail } from '../../shell/host/errors';
import { parseBlocks } from '../../workspace/document/blocks';
import { refineEdit, textEdit } from '../../workspace/document/edits';
import type { PageDoc, Row } from '../../workspace/document/pagedoc';
import { newUuid } from '../../workspace/files/text';
import { offsetInBlock, rowOffset, rowsOf, rowStart } from './positions';
import { fromLFOffset, projectInline, projectionOf, rowMatches, toLF, type Projection } from './projection';
import { isInlineKind } from './schema';
import { rowToRaw, serializeRow, type Serialized } from './serialize';

export interface Caret {
  head: number;
  anchor: number;
}

export interface EditContext {
  page: PageDoc;
  /** Whether a block is linked to a card (such blocks are not deleted or merged away unasked). */
  linked?: (id: string) => boolean;
}

const BOM = '\ufeff';

function withEol(text: string, eol: string): string {
  return eol === '\n' ? text.replace(/\r\n?/g, '\n') : text.replace(/\r\n|\r|\n/g, eol);
}

/** Page offset of a visible offset of a row rewritten to `raw`, now the block at index k. */
function offsetInRewritten(page: PageDoc, k: number, row: Node, ser: Serialized, raw: string, offset: number, bias: number): number {
  const block = page.rowAt(k)!;
  const prefix = row.attrs.prefix as string;
  const source = ser.map(offset, bias);
  let at = block.start + prefix.length + fromLFOffset(raw.slice(prefix.length), source);
  // "[] " became a check item: the caret stays after the box.
  if (!prefix && /\[[ xX]\] $/.test(raw) && source >= ser.source.length) at = block.start + raw.length;
  return at;
}

function removedLinked(ctx: EditContext, before: Node, after: Node): boolean {
  if (!ctx.linked) return false;
  const kept = new Set<string>();
  rowsOf(after).forEach((row) => kept.add(row.attrs.id as string));
  let hit = false;
  rowsOf(before).forEach((row) => {
    const id = row.attrs.id as string;
    if (!kept.has(id) && ctx.linked!(id)) hit = true;
  });
  return hit;
}

/** Indices of the rows that differ between two documents of as many rows; chunks that are the same node are skipped. */
function changedRows(before: Node, after: Node): number[] {
  const out: number[] = [];
  const differ = (a: Node, b: Node) => a !== b && !a.eq(b);
  if (before.childCount === after.childCount) {
    let k = 0;
    let shaped = true;
    for (let c = 0; c < after.childCount && shaped; c++) {
      const a = before.child(c);
      const b = after.child(c);
      if (a.childCount !== b.childCount) shaped = false;
      else if (a === b) k += b.childCount;
      else for (let j = 0; j < b.childCount; j++, k++) if (differ(a.child(j), b.child(j))) out.push(k);
    }
    if (shaped) return out;
    out.length = 0;
  }
  const a = rowsOf(before).all();
  const b = rowsOf(after).all();
  for (let k = 0; k < b.length; k++) if (differ(a[k]!, b[k]!)) out.push(k);
  return out;
}

function isJoin(beforeDoc: Node, afterDoc: Node, caret: Caret): number {
  const before = rowsOf(beforeDoc);
  const after = rowsOf(afterDoc);
  if (caret.head !== caret.anchor || after.childCount !== before.childCount - 1) return -1;
  const { row: r, offset } = rowOffset(afterDoc, caret.head);
  const a = before.child(r);
  const b = before.maybeChild(r + 1);
  const joined = after.child(r);
  if (!b || offset !== a.content.size) return -1;
  if (!joined.sameMarkup(a) || !isInlineKind(a.attrs.kind as string) || !isInlineKind(b.attrs.kind as string)) return -1;
  if (!joined.content.eq(a.content.append(b.content))) return -1;
  const olds = before.all();
  const nows = after.all();
  for (let k = 0; k < nows.length; k++) {
    if (k === r) continue;
    const old = olds[k < r ? k : k + 1]!;
    const now = nows[k]!;
    if (old !== now && !old.eq(now)) return -1;
  }
  return r;
}

/**
 * Maps one transaction of the view to page edits. `before` is the document in step with the page,
 * `after` the transaction's result and `caret` its selection (positions in `after`).
 */
export function applyTransaction(ctx: EditContext, before: Node, after: Node, caret: Caret): Caret {
  const { page } = ctx;
  const join = isJoin(before, after, caret);
  if (join >= 0) return mergeRows(ctx, before, join, rowsOf(after).child(join));
  if (rowsOf(after).childCount === rowsOf(before).childCount) {
    const changed = changedRows(before, after);
    if (changed.length === 0) return mapUnchanged(page, after, caret);
    if (changed.length === 1) return rewriteRow(ctx, before, after, changed[0]!, caret);
    const sameText = changed.every((k) => {
      const a = rowsOf(before).child(k);
      const b = rowsOf(after).child(k);
      return a.attrs.id === b.attrs.id && a.textContent === b.textContent;
    });
    if (sameText) return rewriteRows(ctx, before, after, changed, caret);
  }
  return rebuild(ctx, before, after, caret);
}

function mapUnchanged(page: PageDoc, doc: Node, caret: Caret): Caret {
  const at = (pos: number, bias: number) => {
    const { row, offset } = rowOffset(doc, pos);
    const block = page.rowAt(row)!;
    return offsetInBlock(block, projectionOf(rowsOf(doc).child(row), block.text), offset, bias);
  };
  return selectionOffsets(caret, at);
}

/** Page offsets of a selection: a range's start after opening delimiters, its end before closing ones. */
function selectionOffsets(caret: Caret, at: (pos: number, bias: number) => number): Caret {
  if (caret.head === caret.anchor) {
    const o = at(caret.head, 0);
    return { head: o, anchor: o };
  }
  const forward = caret.head > caret.anchor;
  const start = at(Math.min(caret.head, caret.anchor), 1);
  const end = at(Math.max(caret.head, caret.anchor), 0);
  return forward ? { head: end, anchor: start } : { head: start, anchor: end };
}

function rewriteRow(ctx: EditContext, before: Node, after: Node, k: number, caret: Caret): Caret {
  const { page } = ctx;
  const block = page.rowAt(k) ?? fail('stale_edit');
  const oldRow = rowsOf(before).child(k);
  const row = rowsOf(after).child(k);
  const ser = serializeRow(row, projectionOf(oldRow, block.text));
  const raw = rowToRaw(ser.source, row.attrs as never, block, page.eol);
  // Offsets in other rows, taken before the edit and moved by its length change.
  const delta = raw.length - block.raw.length;
  const other = (pos: number, bias: number) => {
    const { row: j, offset } = rowOffset(after, pos);
    const b = page.rowAt(j)!;
    const o = offsetInBlock(b, projectionOf(rowsOf(after).child(j), b.text), offset, bias);
    return j > k ? o + delta : o;
  };
  const headRow = rowOffset(after, caret.head).row;
  const anchorRow = rowOffset(after, caret.anchor).row;
  const pre = {
    head: headRow === k ? 0 : other(caret.head, caret.head < caret.anchor ? 1 : 0),
    anchor: anchorRow === k ? 0 : other(caret.anchor, caret.anchor < caret.head ? 1 : 0),
  };
  if (raw !== block.raw) {
    if (row.textContent === oldRow.textContent) {
      // Only marks changed: the smallest ranges, as an undo step of its own.
      const changes = refineEdit(block.raw, raw);
      page.boundary();
      if (changes.length === 1) page.replace(block.id, raw);
      else page.replaceRanges(block.id, raw, changes);
      page.boundary();
    } else {
      page.replace(block.id, raw);
    }
  }
  const inRow = (pos: number, bias: number) => offsetInRewritten(page, k, row, ser, raw, rowOffset(after, pos).offset, bias);
  const collapsed = caret.head === caret.anchor;
  const headBias = collapsed ? 0 : caret.head < caret.anchor ? 1 : 0;
  const anchorBias = collapsed ? 0 : caret.anchor < caret.head ? 1 : 0;
  return {
    head: headRow === k ? inRow(caret.head, headBias) : pre.head,
    anchor: anchorRow === k ? inRow(caret.anchor, anchorBias) : pre.anchor,
  };
}

function rewriteRows(ctx: EditContext, before: Node, after: Node, changed: number[], caret: Caret): Caret {
  const { page } = ctx;
  const map = new Map<string, string>();
  const sers = new Map<number, { ser: Serialized; raw: string }>();
  for (const k of changed) {
    const block = page.rowAt(k) ?? fail('stale_edit');
    const row = rowsOf(after).child(k);
    const ser = serializeRow(row, projectionOf(rowsOf(before).child(k), block.text));
    const raw = rowToRaw(ser.source, row.attrs as never, block, page.eol);
    sers.set(k, { ser, raw });
    if (raw !== block.raw) map.set(block.id, raw);
  }
  page.replaceRows(map);
  const at = (pos: number, bias: number) => {
    const { row: j, offset } = rowOffset(after, pos);
    const done = sers.get(j);
    if (done) return offsetInRewritten(page, j, rowsOf(after).child(j), done.ser, done.raw, offset, bias);
    const b = page.rowAt(j)!;
    return offsetInBlock(b, projectionOf(rowsOf(after).child(j), b.text), offset, bias);
  };
  return selectionOffsets(caret, at);
}

function rebuild(ctx: EditContext, before: Node, after: Node, caret: Caret): Caret {
  const { page } = ctx;
  if (removedLinked(ctx, before, after)) fail('confirmDetach');
  const eol = page.eol;
  const oldRows = new Map<string, Node>();
  rowsOf(before).forEach((row) => oldRows.set(row.attrs.id as string, row));
  const used = new Set<string>();
  const parts: string[] = [];
  const ids: string[] = [];
  const starts: number[] = [];
  const rows: { row: Node; ser: Serialized; raw: string }[] = [];
  let length = page.text.startsWith(BOM) ? 1 : 0;
  const afterRows = rowsOf(after).all();
  const n = afterRows.length;
  for (let j = 0; j < n; j++) {
    const row = afterRows[j]!;
    const id = row.attrs.id as string;
    // The first row with an id keeps it; a copy (as a split makes) is a new block.
    const block: Row | undefined = id && !used.has(id) ? page.block(id) : undefined;
    if (block) used.add(id);
    const projection: Projection = block
      ? projectionOf(oldRows.get(id) ?? row, block.text)
      : projectInline('', row.attrs.kind as string);
    const ser = serializeRow(row, projection);
    const raw = rowToRaw(ser.source, row.attrs as never, block ?? null, eol);
    starts.push(length);
    rows.push({ row, ser, raw });
    ids.push(block ? block.id : newUuid());
    parts.push(raw);
    length += raw.length;
    if (j < n - 1) {
      // A former last block has no line end of its own; it takes the page's.
      const sep = block?.eol || eol;
      parts.push(sep);
      length += sep.length;
    }
  }
  const text = (page.text.startsWith(BOM) ? BOM : '') + parts.join('');
  const fits = parseBlocks(text).length === n;
  page.edit(text, fits ? { ids } : {});
  const at = (pos: number, bias: number) => {
    const { row: j, offset } = rowOffset(after, pos);
    const { row, ser, raw } = rows[j]!;
    const prefix = row.attrs.prefix as string;
    return starts[j]! + prefix.length + fromLFOffset(raw.slice(prefix.length), ser.map(offset, bias));
  };
  return selectionOffsets(caret, at);
}

const special = /[\\*_`~=<[\]]/g;

/** Joins row r with the next one (Backspace at the start of r+1, Delete at the end of r). */
export function mergeRows(ctx: EditContext, before: Node, r: number, joined?: Node): Caret {
  const { page } = ctx;
  const a = page.rowAt(r) ?? fail('missing_block');
  const b = page.rowAt(r + 1) ?? fail('missing_block');
  if (ctx.linked?.(b.id)) fail('confirmDetach');
  const rowA = rowsOf(before).child(r);
  const rowB = rowsOf(before).child(r + 1);
  const content = joined ?? rowA.copy(rowA.content.append(rowB.content));
  const pa = projectionOf(rowA, a.text);
  const pb = projectionOf(rowB, b.text);
  const kind = a.kind;
  const current = page.text;
  const textStart = a.start + a.prefix.length;
  const ids = page.blocks.map((row) => row.id).filter((id) => id !== b.id);
  const concat = toLF(a.text) + toLF(b.text);
  if (rowMatches(content, projectInline(concat, kind))) {
    const span = { from: a.end, to: b.start + b.prefix.length, insert: '' };
    page.edit(current.slice(0, span.from) + current.slice(span.to), { span, ids });
    const at = a.start + a.raw.length;
    return { head: at, anchor: at };
  }
  const shift = pa.text.length;
  const combined: Projection = {
    source: pa.source + pb.source,
    text: pa.text + pb.text,
    // No runs: the joined row is written from the spans, never as the two old sources.
    nodes: [],
    spans: [...pa.spans, ...pb.spans.map((s) => ({ ...s, from: s.from + shift, to: s.to + shift }))],
    escapes: [...pa.escapes, ...pb.escapes.map((e) => e + shift)],
    view: (o) => o,
    raw: (v) => v,
  };
  let ser = serializeRow(content, combined);
  if (!rowMatches(content, projectInline(ser.source, kind))) {
    const text = combined.text;
    const escapes: number[] = [];
    for (const m of text.matchAll(special)) escapes.push(m.index);
    ser = serializeRow(content, { ...combined, spans: [], escapes, source: text });
    if (!rowMatches(content, projectInline(ser.source, kind))) fail('structure_changed');
  }
  const next = withEol(ser.source, page.eol);
  const oldText = current.slice(textStart, b.end);
  const change = textEdit(oldText, next);
  const span = { from: textStart + change.from, to: textStart + change.to, insert: change.insert };
  page.edit(current.slice(0, span.from) + span.insert + current.slice(span.to), { span, ids });
  const at = textStart + fromLFOffset(next, ser.map(shift, 0));
  return { head: at, anchor: at };
}

/** Replaces page offsets from..to with `text` in the page's line ends; the caret goes after it. */
export function replaceSpan(page: PageDoc, from: number, to: number, text: string): Caret {
  const insert = withEol(text, page.eol);
  const current = page.text;
  page.edit(current.slice(0, from) + insert + current.slice(to), { span: { from, to, insert } });
  const at = from + insert.length;
  return { head: at, anchor: at };
}

/** Replaces a selection over several blocks (document positions) with text holding line ends. */
export function pasteAcross(ctx: EditContext, doc: Node, from: number, to: number, text: string): Caret {
  const { page } = ctx;
  const start = rowOffset(doc, from);
  const end = rowOffset(doc, to);
  const first = page.rowAt(start.row) ?? fail('stale_edit');
  const last = page.rowAt(end.row) ?? fail('stale_edit');
  const firstRow = rowsOf(doc).child(start.row);
  const lastRow = rowsOf(doc).child(end.row);
  const pf = projectionOf(firstRow, first.text);
  const pl = projectionOf(lastRow, last.text);
  if (start.row === end.row && !isInlineKind(first.kind)) {
    return replaceSpan(page, offsetInBlock(first, pf, start.offset, 1), offsetInBlock(last, pl, end.offset, 0), text);
  }
  if (!isInlineKind(first.kind) || !isInlineKind(last.kind)) fail('structure_changed');
  const eol = page.eol;
  const head = withEol(serializeRow(firstRow, pf, { from: 0, to: start.offset }).source, eol);
  const tail = withEol(serializeRow(lastRow, pl, { from: end.offset, to: lastRow.content.size }).source, eol);
  const insert = head + withEol(text, eol) + tail;
  const span = { from: first.start + first.prefix.length, to: last.end, insert };
  const current = page.text;
  page.edit(current.slice(0, span.from) + insert + current.slice(span.to), { span });
  const at = span.from + insert.length - tail.length;
  return { head: at, anchor: at };
}

/** The Markdown of a document range: each row's part, whole rows with their prefix and suffix. */
export function markdownOfRange(page: PageDoc, doc: Node, from: number, to: number): string {
  const start = rowOffset(doc, Math.min(from, to));
  const end = rowOffset(doc, Math.max(from, to));
  const out: string[] = [];
  for (let k = start.row; k <= end.row; k++) {
    const row = rowsOf(doc).child(k);
    const block = page.rowAt(k);
    if (!block) break;
    const lo = k === start.row ? start.offset : 0;
    const hi = k === end.row ? end.offset : row.content.size;
    const source = serializeRow(row, projectionOf(row, block.text), { from: lo, to: hi }).source;
    const whole = lo === 0 && hi === row.content.size;
    out.push(whole ? toLF(block.prefix) + source + toLF(block.suffix) : source);
  }
  return out.join('\n');
}

export { rowStart };
