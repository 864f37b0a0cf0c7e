// A block's Markdown text as the row's visible text with marks, and the maps between visible
// offsets and source offsets. Inside the editor every line end is LF; `toLF` and the offset
// helpers below join it to the page's own line ends.

import { Fragment, type Mark, type MarkType, type Node } from 'prosemirror-model';
import { parseInline, type InlineToken } from '../../workspace/document/inline';
import { blockSchema, isRichKind, type MarkName } from './schema';

export interface ProjectedSpan {
  /** Visible offsets of the span's content. */
  from: number;
  to: number;
  name: MarkName;
  mark: Mark;
  /** The literal delimiters of the source. */
  open: string;
  close: string;
}

export interface Projection {
  /** The block's text with line ends folded to LF. */
  readonly source: string;
  readonly text: string;
  readonly nodes: readonly Node[];
  readonly spans: readonly ProjectedSpan[];
  readonly escapes: readonly number[];
  /** Visible offset of a source offset. */
  view(offset: number): number;
  /** Source offset of a visible offset: with bias > 0 after the hidden delimiters there, else before. */
  raw(offset: number, bias: number): number;
}

export function toLF(text: string): string {
  return text.indexOf('\r') < 0 ? text : text.replace(/\r\n?/g, '\n');
}

/** Offset in `text` (with its own line ends) of an offset in `toLF(text)`. */
export function fromLFOffset(text: string, offset: number): number {
  if (text.indexOf('\r\n') < 0) return offset;
  let lf = 0;
  let i = 0;
  while (i < text.length && lf < offset) {
    if (text.charCodeAt(i) === 13 && text.charCodeAt(i + 1) === 10) i++;
    i++;
    lf++;
  }
  return i;
}

/** Offset in `toLF(text)` of an offset in `text`. */
export function toLFOffset(text: string, offset: number): number {
  if (text.indexOf('\r') < 0) return offset;
  return toLF(text.slice(0, offset)).length - (text.charCodeAt(offset - 1) === 13 && text.charCodeAt(offset) === 10 ? 1 : 0);
}

const NONE: readonly never[] = Object.freeze([]);

/**
 * A row shown as its source. The map is made when first asked for: a page's opening projects
 * every row, and a closure each was a good part of what it left to collect.
 */
class PlainProjection implements Projection {
  readonly spans = NONE;
  readonly escapes = NONE;
  private clamp: ((o: number) => number) | null = null;
  constructor(
    readonly source: string,
    readonly nodes: readonly Node[],
  ) {}
  get text(): string {
    return this.source;
  }
  get view(): (offset: number) => number {
    const n = this.source.length;
    return (this.clamp ??= (o: number) => Math.max(0, Math.min(n, o)));
  }
  get raw(): (offset: number, bias: number) => number {
    return this.view;
  }
}

function plain(source: string): Projection {
  return new PlainProjection(source, source ? [blockSchema.text(source)] : []);
}

function markOf(token: InlineToken): Mark | null {
  const attrs = token.attrs ?? {};
  switch (token.name) {
    case 'link':
      return blockSchema.marks.link!.create({ target: attrs.target ?? '', wiki: attrs.wiki === true });
    case 'color':
    case 'background':
      return attrs.color ? blockSchema.marks[token.name]!.create({ color: attrs.color }) : null;
    case 'escape':
      return null;
    default:
      return blockSchema.marks[token.name]!.create();
  }
}

/**
 * Inline tokens a row shows as marks at most. Each is an element the browser lays out with the
 * whole row on every key, at a cost that grows faster than their number; prose has a few dozen.
 * A row past it (`*a` ten thousand times) is shown as its Markdown, as a code block is.
 */
export const MARK_LIMIT = 2_000;

/**
 * Characters of a row shown with marks at most. A longer one is shown as its Markdown, in pieces
 * the web view lays out one at a time (pieces.ts), and costs no inline scan on a key.
 */
export const LONG_ROW = 32_768;

export function projectInline(text: string, kind: string): Projection {
  const source = toLF(text);
  if (!isRichKind(kind) || source.length > LONG_ROW) return plain(source);
  const tokens = parseInline(source);
  if (tokens.length === 0 || tokens.length > MARK_LIMIT) return plain(source);
  const n = source.length;
  // The hidden stretches (delimiters, escapes' backslashes) in order, overlaps joined: a page's
  // opening projects every row, and arrays over each row's characters were most of its cost. The
  // arrays the maps back to the source need are made when a row is first mapped (maps below).
  const stretches: number[] = [];
  for (const t of tokens) {
    if (t.name === 'escape') stretches.push(t.start, t.from);
    else if (t.from < t.to) stretches.push(t.start, t.from, t.to, t.end);
  }
  const hiddenRuns = joinedRuns(stretches);
  // Hidden characters before each run's start, then one more entry: the total.
  const before = new Array<number>(hiddenRuns.length / 2 + 1);
  let text2 = '';
  let at = 0;
  let hiddenCount = 0;
  for (let k = 0; k < hiddenRuns.length; k += 2) {
    before[k / 2] = hiddenCount;
    text2 += source.slice(at, hiddenRuns[k]);
    hiddenCount += hiddenRuns[k + 1]! - hiddenRuns[k]!;
    at = hiddenRuns[k + 1]!;
  }
  before[hiddenRuns.length / 2] = hiddenCount;
  text2 += source.slice(at);
  const visible = n - hiddenCount;
  /** Visible characters before a source offset. */
  const viewOf = (x: number): number => {
    let lo = 0;
    let hi = hiddenRuns.length / 2;
    // The last run starting before x.
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (hiddenRuns[mid * 2]! < x) lo = mid + 1;
      else hi = mid;
    }
    if (lo === 0) return x;
    const k = lo - 1;
    return x - before[k]! - Math.min(x, hiddenRuns[k * 2 + 1]!) + hiddenRuns[k * 2]!;
  };
  const spans: ProjectedSpan[] = [];
  const escapes: number[] = [];
  // A span nested in one of the same mark over the same text (`******a******`) is one mark
  // in the row: its delimiters join the outer span's.
  const sameRange = new Map<number, ProjectedSpan[]>();
  for (const t of tokens) {
    if (t.name === 'escape') {
      escapes.push(viewOf(t.from));
      continue;
    }
    if (t.from >= t.to) continue;
    const mark = markOf(t);
    const from = viewOf(t.from);
    const to = viewOf(t.to);
    if (!mark || from === to) continue;
    const open = source.slice(t.start, t.from);
    const close = source.slice(t.to, t.end);
    const key = from * (visible + 1) + to;
    const peers = sameRange.get(key);
    const outer = peers?.find((x) => x.mark.eq(mark));
    if (outer) {
      outer.open += open;
      outer.close = close + outer.close;
      continue;
    }
    const span: ProjectedSpan = { from, to, name: t.name as MarkName, mark, open, close };
    spans.push(span);
    if (peers) peers.push(span);
    else sameRange.set(key, [span]);
  }
  return new InlineProjection(source, text2, runsOf(text2, spans), spans, escapes, tokens, visible);
}

let allMarks: MarkType[] | null = null;
const markTypes = (): MarkType[] => (allMarks ??= Object.values(blockSchema.marks));

/**
 * The text runs of a row. Spans nest (the scanner closes only its innermost opener), so one
 * sweep over their ends keeps, per mark type, the spans open at that point; a run takes the
 * innermost of each type, as adding the marks in order would. The cost follows the number of
 * spans, not their nesting depth times their length.
 */
function runsOf(text: string, spans: readonly ProjectedSpan[]): Node[] {
  const order = spans.map((_, k) => k).sort((a, b) => spans[a]!.from - spans[b]!.from || a - b);
  const cuts = [...new Set(spans.flatMap((x) => [x.from, x.to]))].sort((a, b) => a - b);
  const open = new Map<MarkType, ProjectedSpan[]>();
  const types = markTypes();
  const nodes: Node[] = [];
  let runStart = 0;
  let runMarks: readonly Mark[] = [];
  let next = 0;
  const flush = (end: number) => {
    if (end > runStart) nodes.push(blockSchema.text(text.slice(runStart, end), runMarks));
  };
  for (const v of cuts) {
    if (v >= text.length) break;
    for (const list of open.values()) while (list.length && list[list.length - 1]!.to <= v) list.pop();
    while (next < order.length && spans[order[next]!]!.from <= v) {
      const span = spans[order[next++]!]!;
      const list = open.get(span.mark.type);
      if (list) list.push(span);
      else open.set(span.mark.type, [span]);
    }
    const set: Mark[] = [];
    for (const type of types) {
      const list = open.get(type);
      if (list?.length) set.push(list[list.length - 1]!.mark);
    }
    if (!sameMarks(set, runMarks)) {
      flush(v);
      runStart = v;
      runMarks = set;
    }
  }
  flush(text.length);
  return nodes;
}

/** Ascending [start, end) pairs joined where they overlap or touch; empty ones left out. */
function joinedRuns(pairs: number[]): number[] {
  const order: number[] = [];
  for (let k = 0; k < pairs.length; k += 2) if (pairs[k]! < pairs[k + 1]!) order.push(k);
  order.sort((a, b) => pairs[a]! - pairs[b]!);
  const out: number[] = [];
  for (const k of order) {
    const a = pairs[k]!;
    const b = pairs[k + 1]!;
    if (out.length && a <= out[out.length - 1]!) out[out.length - 1] = Math.max(out[out.length - 1]!, b);
    else out.push(a, b);
  }
  return out;
}

/**
 * A row shown with marks. Per character it keeps: hidden (1: a delimiter, 2: an escape's
 * backslash), the visible offset, and the source offset of each visible character; made when the
 * row is first mapped (an edit in it or the caret), not for every row a page opens with.
 */
class InlineProjection implements Projection {
  private made: { hidden: Uint8Array; viewAt: Int32Array; sourceOf: Int32Array } | null = null;
  private maps: Pick<Projection, 'view' | 'raw'> | null = null;
  constructor(
    readonly source: string,
    readonly text: string,
    readonly nodes: readonly Node[],
    readonly spans: readonly ProjectedSpan[],
    readonly escapes: readonly number[],
    private readonly tokens: readonly InlineToken[],
    private readonly visible: number,
  ) {}

  get view(): Projection['view'] {
    return this.mapped().view;
  }

  get raw(): Projection['raw'] {
    return this.mapped().raw;
  }

  private arrays() {
    if (this.made) return this.made;
    const n = this.source.length;
    const hidden = new Uint8Array(n);
    for (const t of this.tokens) {
      if (t.name === 'escape') hidden.fill(2, t.start, t.from);
      else if (t.from < t.to) {
        hidden.fill(1, t.start, t.from);
        hidden.fill(1, t.to, t.end);
      }
    }
    const viewAt = new Int32Array(n + 1);
    const sourceOf = new Int32Array(this.visible);
    let v = 0;
    for (let i = 0; i < n; i++) {
      viewAt[i] = v;
      if (!hidden[i]) sourceOf[v++] = i;
    }
    viewAt[n] = v;
    return (this.made = { hidden, viewAt, sourceOf });
  }

  private mapped(): Pick<Projection, 'view' | 'raw'> {
    if (this.maps) return this.maps;
    const n = this.source.length;
    const visible = this.visible;
    const lo = (v: number) => (v <= 0 ? 0 : v >= visible ? this.arrays().sourceOf[visible - 1]! + 1 : this.arrays().sourceOf[v - 1]! + 1);
    const hi = (v: number) => {
      if (v >= visible) return n;
      const { sourceOf, hidden } = this.arrays();
      const at = sourceOf[Math.max(0, v)]!;
      // The caret never sits between an escape's backslash and its character.
      return hidden[at - 1] === 2 ? at - 1 : at;
    };
    return (this.maps = {
      view: (o) => this.arrays().viewAt[Math.max(0, Math.min(n, o))]!,
      raw: (v, bias) => {
        const c = Math.max(0, Math.min(visible, v));
        return bias > 0 ? hi(c) : lo(c);
      },
    });
  }
}

export function sameMarks(a: readonly Mark[], b: readonly Mark[]): boolean {
  if (a.length !== b.length) return false;
  for (let k = 0; k < a.length; k++) if (!a[k]!.eq(b[k]!)) return false;
  return true;
}

/** Whether a row's content equals the projection's runs. */
export function rowMatches(row: Node, projection: Projection): boolean {
  if (row.textContent !== projection.text) return false;
  const nodes = projection.nodes;
  if (row.childCount !== nodes.length) return false;
  for (let k = 0; k < nodes.length; k++) {
    const a = row.child(k);
    const b = nodes[k]!;
    if (a.text !== b.text || !sameMarks(a.marks, b.marks)) return false;
  }
  return true;
}

const cache = new WeakMap<Node, Projection>();

export function cachedProjection(row: Node): Projection | undefined {
  return cache.get(row);
}

export function rememberProjection(row: Node, projection: Projection): void {
  cache.set(row, projection);
}

export interface BlockLike {
  id: string;
  kind: string;
  prefix: string;
  suffix: string;
  text: string;
}

/** A row for a block, reusing `old` when it already shows the block. */
export function rowFor(block: BlockLike, old?: Node | null): Node {
  if (old && old.attrs.id === block.id && old.attrs.kind === block.kind && old.attrs.prefix === block.prefix && old.attrs.suffix === block.suffix) {
    const known = cache.get(old);
    const source = toLF(block.text);
    if (known && known.source === source) return old;
    const fresh = projectInline(block.text, block.kind);
    if (rowMatches(old, fresh)) {
      cache.set(old, fresh);
      return old;
    }
    return build(block, fresh);
  }
  return build(block, projectInline(block.text, block.kind));
}

function build(block: BlockLike, projection: Projection): Node {
  const row = blockSchema.nodes.row!.create(
    { id: block.id, kind: block.kind, prefix: block.prefix, suffix: block.suffix },
    projection.nodes as Node[],
  );
  cache.set(row, projection);
  return row;
}

/** The projection a row was made from, or a fresh one of the given text. */
export function projectionOf(row: Node, text: string): Projection {
  const known = cache.get(row);
  const source = toLF(text);
  if (known && known.source === source) return known;
  const fresh = projectInline(text, row.attrs.kind as string);
  return fresh;
}

/** Rows per chunk at most: a key redraws one chunk of rows; the view walks the chunks. */
export const CHUNK = 64;

/** Whether two neighbouring rows must share a chunk (a column pair is drawn on one line). */
export type Together = (a: Node, b: Node) => boolean;

/** Rows in chunks of at most `CHUNK` rows (more only to keep a pair together), evenly filled. */
export function chunksOf(rows: readonly Node[], together?: Together): Node[] {
  const chunk = blockSchema.nodes.chunk!;
  const out: Node[] = [];
  const count = Math.ceil(rows.length / CHUNK);
  let from = 0;
  for (let c = 1; c <= count && from < rows.length; c++) {
    let to = c === count ? rows.length : Math.max(from + 1, Math.round((c * rows.length) / count));
    while (to < rows.length && together?.(rows[to - 1]!, rows[to]!)) to++;
    out.push(chunk.create(null, rows.slice(from, to)));
    from = to;
  }
  return out;
}

/**
 * Rows made without their inline marks: each shows its text as it stands, as a plain row does,
 * until its chunk is built (`parsedChunk`). A long page's rows mostly stand in chunks never
 * built, and finding the marks of all of them (tokens, marks, runs) was the largest part of its
 * opening's script, and of what the opening left to collect.
 */
const unparsed = new WeakSet<Node>();

/** A row of the block as its text, its marks found when its chunk is built. */
function unparsedRow(block: BlockLike): Node {
  const source = toLF(block.text);
  const row = build(block, plain(source));
  if (source && isRichKind(block.kind) && source.length <= LONG_ROW) unparsed.add(row);
  return row;
}

/** The rows with marks made for unparsed rows: the unparsed one may stand in a kept document still. */
const parsedRows = new WeakMap<Node, Node>();

/** The row with its marks: itself when it has them (or has none to find), else made anew. */
export function parsedRow(row: Node): Node {
  if (!unparsed.has(row)) return row;
  const known = parsedRows.get(row);
  if (known) return known;
  const attrs = row.attrs as { id: string; kind: string; prefix: string; suffix: string };
  const fresh = projectInline(row.textContent, attrs.kind);
  if (rowMatches(row, fresh)) {
    unparsed.delete(row);
    cache.set(row, fresh);
    return row;
  }
  const parsed = build({ ...attrs, text: fresh.source }, fresh);
  parsedRows.set(row, parsed);
  return parsed;
}

/** The chunk with every row's marks, or null when it has them already. */
export function parsedChunk(chunk: Node): Node | null {
  let rows: Node[] | null = null;
  chunk.forEach((row, _, k) => {
    const parsed = parsedRow(row);
    if (parsed === row && !rows) return;
    rows ??= Array.from({ length: k }, (_, j) => chunk.child(j));
    rows.push(parsed);
  });
  return rows ? chunk.copy(Fragment.fromArray(rows)) : null;
}

/**
 * The rows of a page, reusing the rows of `old` that still show their block. With `lazy`, rows
 * made anew stand as their text until their chunk is built (`parsedChunks`).
 */
export function docFor(blocks: readonly BlockLike[], old?: Node | null, together?: Together, lazy = false): Node {
  const byId = new Map<string, Node>();
  old?.forEach((chunk) =>
    chunk.forEach((row) => {
      const id = row.attrs.id as string;
      if (id && !byId.has(id)) byId.set(id, row);
    }),
  );
  const rows = blocks.map((b) => {
    const held = byId.get(b.id);
    return held || !lazy ? rowFor(b, held) : unparsedRow(b);
  });
  return blockSchema.nodes.doc!.create(null, chunksOf(rows, together));
}

/** The document with the chunks at these indexes holding their rows' marks. */
export function parsedChunks(doc: Node, indexes: Iterable<number>): Node {
  let chunks: Node[] | null = null;
  for (const c of indexes) {
    const parsed = c >= 0 && c < doc.childCount ? parsedChunk(doc.child(c)) : null;
    if (!parsed) continue;
    chunks ??= Array.from({ length: doc.childCount }, (_, k) => doc.child(k));
    chunks[c] = parsed;
  }
  return chunks ? doc.copy(Fragment.fromArray(chunks)) : doc;
}
