// A row back to Markdown. An untouched row is its old source byte for byte; an edited one keeps
// the delimiters of every span it still has and writes new marks in the page's usual syntax.

import type { Mark, Node } from 'prosemirror-model';
import { restoreLineEndings } from '../../workspace/document/edits';
import { rowMatches, toLF, type ProjectedSpan, type Projection } from './projection';
import { isRichKind, type MarkName } from './schema';

export interface Serialized {
  source: string;
  /** Source offset of a visible offset: bias > 0 after the delimiters opening there, else before
   * those closing there. */
  map(offset: number, bias: number): number;
}

export interface Range {
  from: number;
  to: number;
}

interface Shifted {
  span: ProjectedSpan;
  from: number;
  to: number;
  order: number;
}

interface Run {
  name: MarkName;
  mark: Mark;
  start: number;
  end: number;
  span: Shifted | null;
}

const wordChar = /[\p{L}\p{N}\p{M}]/u;
const isHigh = (c: number) => c >= 0xd800 && c <= 0xdbff;
const isLow = (c: number) => c >= 0xdc00 && c <= 0xdfff;
const codeSpecial = new Set(['\\', '*', '_', '`', '~', '=', '<', '[', ']']);

/** The row's visible text, where each of its text nodes starts (and the end), and their marks. */
function contentOf(row: Node): { text: string; marks: (readonly Mark[])[]; bounds: number[] } {
  let text = '';
  const marks: (readonly Mark[])[] = [];
  const bounds: number[] = [];
  row.forEach((child) => {
    bounds.push(text.length);
    text += child.text ?? '';
    marks.push(child.marks);
  });
  bounds.push(text.length);
  return { text, marks, bounds };
}

function changeBetween(a: string, b: string): { at: number; removed: number; inserted: number } {
  const min = Math.min(a.length, b.length);
  let p = 0;
  while (p < min && a.charCodeAt(p) === b.charCodeAt(p)) p++;
  if (p > 0 && isHigh(a.charCodeAt(p - 1))) p--;
  let s = 0;
  const max = min - p;
  while (s < max && a.charCodeAt(a.length - 1 - s) === b.charCodeAt(b.length - 1 - s)) s++;
  if (s > 0 && isLow(b.charCodeAt(b.length - s))) s--;
  return { at: p, removed: a.length - s - p, inserted: b.length - s - p };
}

function linkTarget(target: string): string {
  return /[\s()\\]/.test(target) ? `<${target}>` : target;
}

function newDelimiters(mark: Mark): [string, string] {
  switch (mark.type.name as MarkName) {
    case 'bold':
      return ['**', '**'];
    case 'italic':
      return ['*', '*'];
    case 'strike':
      return ['~~', '~~'];
    case 'highlight':
      return ['==', '=='];
    case 'underline':
      return ['<u>', '</u>'];
    case 'superscript':
      return ['<sup>', '</sup>'];
    case 'subscript':
      return ['<sub>', '</sub>'];
    case 'color': {
      const c = mark.attrs.color as string;
      return c ? [`<span data-color="${c}">`, '</span>'] : ['', ''];
    }
    case 'background': {
      const c = mark.attrs.color as string;
      return c ? [`<mark data-color="${c}">`, '</mark>'] : ['', ''];
    }
    default:
      return ['', ''];
  }
}

export function serializeRow(row: Node, projection: Projection, range?: Range): Serialized {
  const { text, marks, bounds } = contentOf(row);
  const from = Math.max(0, Math.min(text.length, range?.from ?? 0));
  const to = Math.max(from, Math.min(text.length, range?.to ?? text.length));
  const whole = from === 0 && to === text.length;
  if (whole && rowMatches(row, projection)) return { source: projection.source, map: projection.raw };
  const kind = row.attrs.kind as string;
  const unmarked = row.childCount <= 1 && (row.childCount === 0 || row.child(0).marks.length === 0);
  if (!isRichKind(kind) || (projection.spans.length === 0 && projection.escapes.length === 0 && unmarked)) {
    return { source: text.slice(from, to), map: (v) => Math.max(0, Math.min(to, v)) - from };
  }

  // The one changed span between the projection's text and the row's.
  const change = changeBetween(projection.text, text);
  const delta = change.inserted - change.removed;
  const changeEnd = change.at + change.removed;
  const isNew = (v: number) => v >= change.at && v < change.at + change.inserted;
  const shiftStart = (x: number) => (x <= change.at ? x : Math.max(change.at + change.inserted, x + delta));
  const shiftEnd = (x: number) => (x < change.at ? x : Math.max(change.at, x + delta));
  const spans: Shifted[] = projection.spans.map((span, order) => ({
    span,
    from: shiftStart(span.from),
    to: shiftEnd(span.to),
    order,
  }));
  const escaped = new Set<number>();
  for (const e of projection.escapes) {
    if (e < change.at) escaped.add(e);
    else if (e >= changeEnd) escaped.add(e + delta);
  }

  // Cut points.
  const cutSet = new Set<number>([from, to]);
  const addCut = (c: number) => {
    if (c > from && c < to) cutSet.add(c);
  };
  for (const s of spans) {
    addCut(s.from);
    addCut(s.to);
  }
  for (const b of bounds) addCut(b);
  for (let i = text.indexOf('\n', from); i >= 0 && i < to; i = text.indexOf('\n', i + 1)) {
    addCut(i);
    addCut(i + 1);
  }
  const cuts = [...cutSet].sort((a, b) => a - b);

  // Runs of marks over the pieces between cut points. Every span starts and ends at a cut, so
  // the spans over a piece are kept per mark, outermost first, as the cuts go by.
  const runs: Run[] = [];
  const last = new Map<MarkName, Run>();
  const byStart = spans.filter((s) => s.from < s.to).sort((a, b) => a.from - b.from || a.order - b.order);
  const over = new Map<MarkName, Shifted[]>();
  let entered = 0;
  // The text node holding the piece: every node's start is a cut, so it only moves on.
  let node = 0;
  for (let k = 0; k + 1 < cuts.length; k++) {
    const c = cuts[k]!;
    const end = cuts[k + 1]!;
    while (node + 1 < marks.length && bounds[node + 1]! <= c) node++;
    while (entered < byStart.length && byStart[entered]!.from <= c) {
      const s = byStart[entered++]!;
      const list = over.get(s.span.name);
      if (!list) over.set(s.span.name, [s]);
      else {
        // Spans nest: the ones that ended lie above the ones still open.
        while (list.length && list[list.length - 1]!.to <= c) list.pop();
        list.push(s);
      }
    }
    if (text.charCodeAt(c) === 10) continue;
    for (const mark of marks[node] ?? []) {
      const name = mark.type.name as MarkName;
      if (name === 'mention') continue;
      const list = over.get(name);
      while (list?.length && list[list.length - 1]!.to <= c) list.pop();
      const covering = list?.find((s) => c < s.to && s.span.mark.eq(mark)) ?? null;
      const prev = last.get(name);
      if (prev && prev.end === c && prev.mark.eq(mark) && (prev.span === covering || !prev.span || !covering)) {
        prev.end = end;
        prev.span ??= covering;
      } else {
        const run: Run = { name, mark, start: c, end, span: covering };
        runs.push(run);
        last.set(name, run);
      }
    }
  }
  const order = (a: Run, b: Run) =>
    Number(a.name === 'inlineCode') - Number(b.name === 'inlineCode') ||
    a.start - b.start ||
    b.end - a.end ||
    (a.span ? a.span.order : Infinity) - (b.span ? b.span.order : Infinity) ||
    0;

  // Characters that stood inside a code span before the edit.
  const inOldCode = new Uint8Array(text.length + 1);
  for (const s of spans) if (s.span.name === 'inlineCode' && s.from < s.to) inOldCode.fill(1, s.from, s.to);
  const delims = new Map<Run, [string, string]>();
  const lo = new Array<number>(to - from + 1);
  const hi = new Array<number>(to - from + 1);
  let out = '';
  let open: Run[] = [];
  let next = 0;
  const active = runs.slice().sort((a, b) => a.start - b.start);

  /** The first cut after `c`, or Infinity. */
  const cutAfter = (c: number): number => {
    let a = 0;
    let b = cuts.length;
    while (a < b) {
      const mid = (a + b) >> 1;
      if (cuts[mid]! <= c) a = mid + 1;
      else b = mid;
    }
    return a < cuts.length ? cuts[a]! : Infinity;
  };

  const delimitersFor = (run: Run, c: number, openedHere: Run[]): [string, string] => {
    const content = text.slice(c, run.end);
    const span = run.span?.span;
    let pair: [string, string];
    if (run.name === 'italic' && /^\s/.test(content)) pair = ['_', '_'];
    else if (run.name === 'inlineCode') {
      let longest = 0;
      for (const m of content.matchAll(/`+/g)) longest = Math.max(longest, m[0].length);
      const oldFence = span ? span.open.trim().length : 0;
      const fence = '`'.repeat(Math.max(longest + 1, oldFence, 1));
      const blank = content.trim() === '';
      const pad =
        content.startsWith('`') ||
        content.endsWith('`') ||
        (!blank && content.startsWith(' ') && content.endsWith(' ')) ||
        (!blank && span !== undefined && span.open.endsWith(' '));
      pair = pad ? [fence + ' ', ' ' + fence] : [fence, fence];
    } else if (run.name === 'link' && run.mark.attrs.wiki) {
      const target = run.mark.attrs.target as string;
      const alone =
        span?.open === '[[' &&
        content === target &&
        openedHere[openedHere.length - 1] === run &&
        !(cutAfter(c) < run.end);
      pair = alone ? ['[[', ']]'] : [`[[${target}|`, ']]'];
    } else if (run.name === 'link') {
      pair = span ? ['[', span.close] : ['[', `](${linkTarget(run.mark.attrs.target as string)})`];
    } else if (span) pair = [span.open, span.close];
    else pair = newDelimiters(run.mark);
    // Underscores inside a word do not delimit: write asterisks there.
    if (pair[0].startsWith('_')) {
      const word = (i: number) => i >= 0 && i < text.length && wordChar.test(text[i]!);
      if ((word(c - 1) && word(c)) || (word(run.end - 1) && word(run.end))) {
        pair = [pair[0].replaceAll('_', '*'), pair[1].replaceAll('_', '*')];
      }
    }
    return pair;
  };

  // The runs that started and have not ended, in the order they started.
  let live: Run[] = [];
  for (let k = 0; k < cuts.length; k++) {
    const c = cuts[k]!;
    lo[c - from] = out.length;
    if (live.some((r) => r.end <= c)) live = live.filter((r) => r.end > c);
    while (next < active.length && active[next]!.start <= c) {
      const run = active[next++]!;
      if (run.end > c) live.push(run);
    }
    const desired = c >= to || text.charCodeAt(c) === 10 ? [] : live.slice().sort(order);
    let common = 0;
    while (common < open.length && common < desired.length && open[common] === desired[common]) common++;
    for (let j = open.length - 1; j >= common; j--) out += delims.get(open[j]!)![1];
    const opened = desired.slice(common);
    for (const run of opened) {
      const pair = delimitersFor(run, c, opened);
      delims.set(run, pair);
      out += pair[0];
    }
    open = desired;
    hi[c - from] = out.length;
    if (k + 1 === cuts.length) break;
    const end = cuts[k + 1]!;
    const inCode = open.some((r) => r.name === 'inlineCode');
    const inLink = open.some((r) => r.name === 'link');
    const inEmphasis = open.some((r) => r.name === 'bold' || r.name === 'italic');
    for (let v = c; v < end; v++) {
      if (v > c) lo[v - from] = hi[v - from] = out.length;
      const ch = text[v]!;
      let escape = false;
      if (!inCode) {
        const fresh = isNew(v);
        escape =
          (!fresh && escaped.has(v)) ||
          (ch === ']' && inLink) ||
          (fresh && inEmphasis && (ch === '*' || ch === '_' || ch === '\\')) ||
          (codeSpecial.has(ch) && inOldCode[v] === 1);
      }
      out += escape ? '\\' + ch : ch;
    }
  }
  return {
    source: out,
    map: (v, bias) => {
      const at = Math.max(from, Math.min(to, v)) - from;
      return bias > 0 ? hi[at]! : lo[at]!;
    },
  };
}

export interface RowShape {
  kind: string;
  prefix: string;
  suffix: string;
}

export interface OldBlock {
  raw: string;
  text: string;
}

const checkSource = /^([ \t]*)\[([ xX]?)\] $/;

/** A row's serialised source as the block's raw text. */
export function rowToRaw(source: string, row: RowShape, old: OldBlock | null | undefined, eol: string): string {
  if (old && source === toLF(old.text)) return old.raw;
  let body: string;
  if (!old) body = eol === '\n' ? source : source.replaceAll('\n', eol);
  else if (old.text.indexOf('\n') >= 0 || old.text.indexOf('\r') >= 0) body = restoreLineEndings(old.text, source);
  else body = eol === '\n' ? source : source.replaceAll('\n', eol);
  const { prefix, suffix } = row;
  if (!prefix && !suffix) {
    const m = checkSource.exec(body);
    if (m) return `${m[1]}- [${m[2] === 'x' || m[2] === 'X' ? 'x' : ' '}] `;
    return body;
  }
  if (suffix && body && !/^[\r\n]/.test(suffix)) body += eol;
  if (row.kind === 'bullet' && body.startsWith('[] ')) body = '[ ] ' + body.slice(3);
  return prefix + body + suffix;
}
