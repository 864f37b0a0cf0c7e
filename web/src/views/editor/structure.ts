// Commands that change the block structure of a page: Enter, kind changes, moves, copies,
// columns, indents and the kind-specific fields. Each writes Markdown through the page and
// returns the caret as page offsets (or nothing when the caret is left to the caller).

import type { Node } from 'prosemirror-model';
import { EditorState, TextSelection } from 'prosemirror-state';
import { fail } from '../../shell/host/errors';
import { refineEdit } from '../../workspace/document/edits';
import { blockTemplate, parseBlocks, type BlockKind } from '../../workspace/document/blocks';
import { isPaletteColor } from '../../workspace/document/inline';
import type { PageDoc, Row } from '../../workspace/document/pagedoc';
import { newUuid } from '../../workspace/files/text';
import { activeFormats, toggleFormat } from './format';
import { offsetInBlock, rowOffset, rowsOf } from './positions';
import { fromLFOffset, projectInline, projectionOf, rowFor, toLFOffset } from './projection';
import { blockSchema, isInlineKind, isRichKind } from './schema';
import { rowToRaw, serializeRow } from './serialize';
import { replaceSpan, type Caret, type EditContext } from './transactions';

const lineKinds = new Set(['code', 'toggle', 'raw', 'frontmatter', 'table']);
const listKinds = new Set(['bullet', 'number', 'check', 'quote']);

function at(offset: number): Caret {
  return { head: offset, anchor: offset };
}

/** The prefix a new item after this block starts with. */
export function continuation(block: Pick<Row, 'kind' | 'prefix'>): string {
  if (!listKinds.has(block.kind)) return '';
  let prefix = block.prefix.replace(/\[[xX]\]/, '[ ]');
  if (block.kind === 'number') prefix = prefix.replace(/\d+/, (d) => String(Number(d) + 1));
  return prefix;
}

/** Enter with the selection from..to (document positions); `forced` for Ctrl+Enter. */
export function splitBlock(ctx: EditContext, doc: Node, from: number, to: number, forced = false): Caret {
  const { page } = ctx;
  const start = rowOffset(doc, from);
  const end = rowOffset(doc, to);
  const block = page.rowAt(start.row) ?? fail('missing_block');
  const row = rowsOf(doc).child(start.row);
  const projection = projectionOf(row, block.text);
  const eol = page.eol;
  const fromOffset = offsetInBlock(block, projection, start.offset, 0);
  const toOffset = end.row === start.row ? offsetInBlock(block, projection, end.offset, 0) : fromOffset;
  if (!forced && block.kind === 'raw' && fromOffset === toOffset) {
    const closed = closeFence(page, block, fromOffset);
    if (closed) return closed;
  }
  if (!forced && lineKinds.has(block.kind)) return replaceSpan(page, fromOffset, toOffset, '\n');
  if (forced || !isInlineKind(block.kind)) {
    // An empty block after this one.
    return replaceSpan(page, block.end, block.end, '\n');
  }
  if (listKinds.has(block.kind) && block.text === '') {
    page.replace(block.id, '');
    return at(block.start);
  }
  const next = continuation(block);
  if (start.offset === 0 && end.offset === 0 && start.row === end.row && block.text !== '') {
    if (block.kind === 'number') {
      const current = page.text;
      const insert = block.prefix + eol + next;
      const span = { from: block.start, to: block.start + block.prefix.length, insert };
      page.edit(current.slice(0, span.from) + insert + current.slice(span.to), { span });
      return at(block.start + insert.length);
    }
    const insert = next + eol;
    replaceSpan(page, block.start, block.start, insert);
    return at(block.start + insert.length + block.prefix.length);
  }
  if (projection.spans.length > 0 || projection.escapes.length > 0) {
    const before = serializeRow(row, projection, { from: 0, to: start.offset }).source;
    const after = serializeRow(row, projection, { from: end.offset, to: row.content.size }).source;
    const insert = withPageEol(before, eol) + eol + next;
    const raw = block.prefix + insert + withPageEol(after, eol) + block.suffix;
    page.replace(block.id, raw);
    return at(block.start + block.prefix.length + insert.length);
  }
  return replaceSpan(page, fromOffset, toOffset, '\n' + next);
}

const FENCE_LINE = /^ {0,3}(`{3,}(?=[^`\r\n]*$)|~{3,})[^\r\n]*$/;

/**
 * Enter at the end of a fence line that nothing closes yet: the fence is closed below an empty
 * line that takes the caret, so the page holds a code block and not an open fence that swallows
 * every block after it.
 */
function closeFence(page: PageDoc, block: Row, offset: number): Caret | null {
  const lineEnd = block.raw.search(/\r|\n/);
  const line = lineEnd < 0 ? block.raw : block.raw.slice(0, lineEnd);
  const fence = FENCE_LINE.exec(line);
  if (!fence || offset !== block.start + line.length) return null;
  const eol = page.eol;
  const raw = line + eol + eol + fence[1] + block.raw.slice(line.length);
  const parsed = parseBlocks(raw);
  if (parsed[0]?.kind !== 'code' || parsed[0].end !== line.length + 2 * eol.length + fence[1]!.length) return null;
  replaceSpan(page, offset, offset, '\n\n' + fence[1]);
  return at(block.start + line.length + eol.length);
}

function withPageEol(text: string, eol: string): string {
  return eol === '\n' ? text : text.replaceAll('\n', eol);
}

/** Turns one inline block into another kind. */
export function kindRaw(block: Row, kind: BlockKind, eol: string): string {
  if (!isInlineKind(block.kind)) fail('structure_changed');
  if (kind === 'rule' && block.text.trim() !== '') fail('structure_changed');
  // A list item keeps its indent.
  const indent = /^[ \t]*/.exec(block.prefix)![0];
  const keep = indent && (kind === 'bullet' || kind === 'number' || kind === 'check') ? indent : '';
  return keep + blockTemplate(block, kind, eol);
}

export function changeKind(ctx: EditContext, id: string, kind: BlockKind): Caret | null {
  const { page } = ctx;
  const block = page.block(id) ?? fail('missing_block');
  if (block.kind === kind) return null;
  const raw = kindRaw(block, kind, page.eol);
  const parsed = parseBlocks(raw);
  if (parsed.length !== 1 || parsed[0]!.kind !== kind) fail('structure_changed');
  page.boundary();
  page.replace(id, raw);
  page.boundary();
  const now = page.block(id) ?? page.rowAt(page.rowIndexAt(block.start))!;
  return at(now.start + now.prefix.length + now.text.length);
}

/** Several blocks changed together in one step. */
export function changeKinds(ctx: EditContext, ids: readonly string[], kind: BlockKind): void {
  const { page } = ctx;
  const wanted = new Set(ids);
  const list = page.blocks.map((b) => {
    if (!wanted.has(b.id) || b.kind === kind) return { id: b.id, raw: b.raw };
    return { id: b.id, raw: kindRaw(b, kind, page.eol) };
  });
  const text = list.map((r) => r.raw).join('\n');
  const blocks = parseBlocks(text);
  if (blocks.length !== list.length) fail('structure_changed');
  page.arrange(list);
}

export type Place = 'before' | 'after' | 'left' | 'right';

/** Moves blocks before or after a target, or beside it as a column. */
export function placeBlocks(ctx: EditContext, ids: readonly string[], target: string, place: Place): void {
  const { page } = ctx;
  if (ids.includes(target)) return;
  if ((place === 'left' || place === 'right') && ids.length > 1) fail('structure_changed');
  if (!page.block(target)) fail('missing_block');
  const moved = new Set([...ids, target]);
  const patches = new Map<string, { pair: undefined; width: undefined } | null>();
  for (const pair of columnPairs(page)) {
    if (moved.has(pair.left) || moved.has(pair.right)) {
      patches.set(pair.left, { pair: undefined, width: undefined });
    }
  }
  page.boundary();
  page.move(ids, target, place === 'after' || place === 'right');
  const layout = new Map<string, Record<string, unknown> | null>(patches);
  if (place === 'left') layout.set(ids[0]!, { pair: target, width: 50 });
  if (place === 'right') layout.set(target, { pair: ids[0]!, width: 50 });
  if (layout.size > 0) page.compose(layout as never);
  page.boundary();
}

export interface ColumnPair {
  left: string;
  right: string;
  width: number;
}

/**
 * Two consecutive blocks whose first names the second as its pair, in page order; a block that is
 * the right of one pair is the left of none. Found from the entries that name a pair: every
 * redraw asks, and a walk over every row cost a page of 30,000 rows milliseconds each time.
 */
export function columnPairs(page: PageDoc): ColumnPair[] {
  const found: { k: number; pair: ColumnPair }[] = [];
  for (const { key, pair, width } of page.pairings) {
    const k = page.rowIndex(key);
    if (k < 0 || page.rowAt(k + 1)?.id !== pair) continue;
    found.push({ k, pair: { left: key, right: pair, width: typeof width === 'number' ? width : 50 } });
  }
  found.sort((a, b) => a.k - b.k);
  const out: ColumnPair[] = [];
  let next = 0;
  for (const { k, pair } of found) {
    if (k < next) continue;
    out.push(pair);
    next = k + 2;
  }
  return out;
}

/** Copies of the listed blocks (or empty blocks) after the target; returns the new ids. */
export function copyBlocksAfter(ctx: EditContext, ids: readonly string[], target: string, empty = false): string[] {
  const { page } = ctx;
  if (ids.length === 0 || !page.block(target)) fail('missing_block');
  const wanted = new Set(ids);
  const copies = page.blocks.filter((b) => wanted.has(b.id)).map((b) => ({ id: newUuid(), raw: empty ? '' : b.raw }));
  if (copies.length === 0) fail('missing_block');
  const list: { id: string; raw: string }[] = [];
  for (const b of page.blocks) {
    list.push({ id: b.id, raw: b.raw });
    if (b.id === target) list.push(...copies);
  }
  page.arrange(list);
  return copies.map((c) => c.id);
}

/** An empty block before the first or after the last block of the group. */
export function insertBeside(ctx: EditContext, ids: readonly string[], above: boolean): string {
  const { page } = ctx;
  const group = page.blocks.filter((b) => ids.includes(b.id));
  if (group.length === 0) fail('missing_block');
  const anchor = above ? group[0]! : group[group.length - 1]!;
  if (above && anchor.kind === 'frontmatter') fail('frontmatter');
  const id = newUuid();
  const list: { id: string; raw: string }[] = [];
  for (const b of page.blocks) {
    if (above && b.id === anchor.id) list.push({ id, raw: '' });
    list.push({ id: b.id, raw: b.raw });
    if (!above && b.id === anchor.id) list.push({ id, raw: '' });
  }
  page.arrange(list);
  return id;
}

/** Deletes the group; the page keeps one empty block. Returns the caret. */
export function deleteBlocks(ctx: EditContext, ids: readonly string[], invokedOn: string): Caret {
  const { page } = ctx;
  if (ids.some((id) => ctx.linked?.(id))) fail('confirmDetach');
  const index = page.rowIndex(invokedOn);
  const wanted = new Set(ids);
  const list = page.blocks.filter((b) => !wanted.has(b.id)).map((b) => ({ id: b.id, raw: b.raw }));
  page.arrange(list.length > 0 ? list : [{ id: newUuid(), raw: '' }]);
  const k = Math.min(Math.max(0, index), page.rowCount - 1);
  const row = page.rowAt(k)!;
  return at(row.start + row.prefix.length);
}

const indentable = new Set(['bullet', 'number', 'check']);

/** Indents or outdents the list items of the group; the caret keeps its place in the text. */
export function indentBlocks(ctx: EditContext, ids: readonly string[], outdent: boolean, caret?: Caret): Caret | undefined {
  const { page } = ctx;
  const map = new Map<string, string>();
  const shifts: { start: number; by: number }[] = [];
  for (const id of ids) {
    const b = page.block(id);
    if (!b || !indentable.has(b.kind)) continue;
    let raw = b.raw;
    if (outdent) {
      if (raw.startsWith('\t')) raw = raw.slice(1);
      else if (raw.startsWith('  ')) raw = raw.slice(2);
      else if (raw.startsWith(' ')) raw = raw.slice(1);
    } else if (!/^[ \t]{28}/.test(raw)) raw = '  ' + raw;
    if (raw !== b.raw) {
      map.set(id, raw);
      shifts.push({ start: b.start, by: raw.length - b.raw.length });
    }
  }
  if (map.size === 0) return caret;
  page.replaceRows(map);
  if (!caret) return undefined;
  const move = (o: number) => o + shifts.filter((s) => s.start <= o).reduce((sum, s) => sum + s.by, 0);
  return { head: move(caret.head), anchor: move(caret.anchor) };
}

/** Clears the column pair of a block's pair. */
export function unpair(ctx: EditContext, id: string): void {
  const { page } = ctx;
  const pair = columnPairs(page).find((p) => p.left === id || p.right === id);
  if (pair) page.configure(pair.left, { pair: undefined, width: undefined });
}

const calloutHead = /\[!([^\]]*)\]/;

export function setCalloutType(ctx: EditContext, id: string, type: string): void {
  const { page } = ctx;
  const b = page.block(id);
  if (!b || b.kind !== 'note') fail('stale_edit');
  const prefix = b.prefix.replace(calloutHead, `[!${type}]`);
  page.boundary();
  page.replace(id, prefix + b.text + b.suffix);
  page.boundary();
}

const language = /^[\p{L}\p{N}_+.#-]{0,48}$/u;

export function setCodeLanguage(ctx: EditContext, id: string, value: string): void {
  const { page } = ctx;
  if (!language.test(value)) fail('invalid_field');
  const b = page.block(id);
  if (!b || b.kind !== 'code') fail('stale_edit');
  const m = /^([ \t]*)(`{3,}|~{3,})[^\r\n]*/.exec(b.prefix) ?? fail('stale_edit');
  const prefix = m[1]! + m[2]! + value + b.prefix.slice(m[0].length);
  page.boundary();
  page.replace(id, prefix + b.text + b.suffix);
  page.boundary();
}

export function escapeSummary(text: string): string {
  return text.replaceAll('&', '&amp;').replaceAll('<', '&lt;').replaceAll('>', '&gt;');
}

/** The toggle's summary decoded: three entities, one pass. */
export function decodeSummary(text: string): string {
  return text.replace(/&(lt|gt|amp);/g, (_m, name: string) => (name === 'lt' ? '<' : name === 'gt' ? '>' : '&'));
}

export function setSectionTitle(ctx: EditContext, id: string, title: string): void {
  const { page } = ctx;
  if (/[\r\n]/.test(title)) fail('invalid_field');
  const b = page.block(id);
  if (!b || b.kind !== 'toggle') fail('stale_edit');
  const m = /<summary>[\s\S]*?<\/summary>/i.exec(b.prefix) ?? fail('stale_edit');
  const prefix = b.prefix.slice(0, m.index) + `<summary>${escapeSummary(title)}</summary>` + b.prefix.slice(m.index + m[0].length);
  page.boundary();
  page.replace(id, prefix + b.text + b.suffix);
  page.boundary();
}

export function setTint(ctx: EditContext, ids: readonly string[], tint: string | null): void {
  const { page } = ctx;
  const value = tint && isPaletteColor(tint) ? tint : undefined;
  page.compose(new Map(ids.map((id) => [id, { tint: value }])) as never);
}

/** Moves the group one block up or down. */
export function moveGroup(ctx: EditContext, ids: readonly string[], down: boolean): void {
  const { page } = ctx;
  const indices = ids.map((id) => page.rowIndex(id)).filter((k) => k >= 0).sort((a, b) => a - b);
  if (indices.length === 0) fail('missing_block');
  const target = down ? page.rowAt(indices[indices.length - 1]! + 1) : page.rowAt(indices[0]! - 1);
  if (!target) return;
  placeBlocks(ctx, ids, target.id, down ? 'after' : 'before');
}

/** The source editor's whole-text edit. */
export function applySourceEdit(page: PageDoc, base: string, next: string): void {
  if (base === next) return;
  if (base.length !== page.text.length) fail('stale_edit');
  page.editSource(base, next, page.sourceChanges(base, next));
}

/** Formats with plain delimiters: an empty range gets both, the caret between them. */
const plainDelimiters: Record<string, string> = { bold: '**', italic: '*', strike: '~~', highlight: '==', inlineCode: '`' };

/** The rich block whose one line of text holds page offsets from..to, or null. */
function sourceRow(page: PageDoc, from: number, to: number): Row | null {
  if (from > to || /[\r\n]/.test(page.text.slice(from, to))) return null;
  const b = page.rowAt(page.rowIndexAt(from));
  if (!b || !isRichKind(b.kind)) return null;
  const start = b.start + b.prefix.length;
  return from < start || to > start + b.text.length ? null : b;
}

/** The block alone as an editor state, from..to selected. */
function sourceRowState(b: Row, from: number, to: number): { row: Node; state: EditorState } {
  const start = b.start + b.prefix.length;
  const projection = projectInline(b.text, b.kind);
  const row = rowFor(b);
  const doc = blockSchema.node('doc', null, [blockSchema.node('chunk', null, [row])]);
  const a = 2 + projection.view(toLFOffset(b.text, from - start));
  const z = 2 + projection.view(toLFOffset(b.text, to - start));
  return { row, state: EditorState.create({ doc, schema: blockSchema, selection: TextSelection.create(doc, a, z) }) };
}

/** The formats active on page offsets from..to, as the format bar marks them; none outside one rich line. */
export function sourceFormats(page: PageDoc, from: number, to: number): string[] {
  const b = sourceRow(page, from, to);
  return b ? activeFormats(sourceRowState(b, from, to).state) : [];
}

/**
 * The source editor's format command on page offsets from..to: inside one line of one rich
 * block's text, written back through the smallest ranges. Returns the new selection, or null
 * when the format changes nothing there.
 */
export function formatSourceRange(page: PageDoc, from: number, to: number, format: string): Caret | null {
  const b = sourceRow(page, from, to) ?? fail('structure_changed');
  if (from === to) {
    const d = plainDelimiters[format];
    if (!d) return null;
    replaceSpan(page, from, to, d + d);
    return at(from + d.length);
  }
  const { row, state } = sourceRowState(b, from, to);
  const tr = toggleFormat(state, format);
  if (!tr || !tr.docChanged) return null;
  const next = tr.doc.child(0).child(0);
  const ser = serializeRow(next, projectionOf(row, b.text));
  const raw = rowToRaw(ser.source, next.attrs as never, b, page.eol);
  if (raw === b.raw) return null;
  const changes = refineEdit(b.raw, raw);
  page.boundary();
  if (changes.length === 1) page.replace(b.id, raw);
  else page.replaceRanges(b.id, raw, changes);
  page.boundary();
  const prefix = next.attrs.prefix as string;
  const place = (pos: number, bias: number) => b.start + prefix.length + fromLFOffset(raw.slice(prefix.length), ser.map(pos - 2, bias));
  return { anchor: place(tr.selection.from, 1), head: place(tr.selection.to, -1) };
}
