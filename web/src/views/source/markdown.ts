// The source view's Markdown grammar: the page's own line rules and inline scanner, run line by
// line by the code editor's stream parser. The editor parses from the nearest saved line state,
// only as far as the view reaches, in slices, and stops tokenising a line after its first 10,000
// characters; each line costs one linear scan of at most that much. So a line of any length, or
// any depth of list and quote markers, costs what a short line does.

import { StreamLanguage, type StreamParser } from '@codemirror/language';
import { fenceCloses, fenceOpen, isDelimiterRow, singleLineKind } from '../../workspace/document/blocks';
import { parseInline } from '../../workspace/document/inline';
import { isRichKind } from '../editor/schema';

/** How much of a line is read: the stream parser itself stops asking for tokens past it. */
export const LINE_LIMIT = 10_000;
/** Styled pieces of one line at most: each is an element to draw, and prose has a few dozen. */
export const PIECE_LIMIT = 2_000;

interface LineState {
  /** Lines seen, for front matter on the first. */
  line: number;
  front: boolean;
  fence: { char: number; length: number } | null;
  /** Inside an HTML comment of raw lines. */
  comment: boolean;
  /** The previous line had a `|`, or was a table line. */
  pipe: boolean;
  table: boolean;
  /** The current line's segments: where each ends and its tag names. */
  ends: number[];
  names: (string | null)[];
  next: number;
}

type Span = [from: number, to: number, name: string];

const MARK = 'processingInstruction';
const inlineNames: Partial<Record<string, string>> = {
  bold: 'strong',
  italic: 'emphasis',
  strike: 'strikethrough',
  inlineCode: 'monospace',
  link: 'link',
  underline: 'tagName',
  superscript: 'tagName',
  subscript: 'tagName',
  color: 'tagName',
  background: 'tagName',
};
const lineNames: Partial<Record<string, string>> = {
  h1: 'heading1',
  h2: 'heading2',
  h3: 'heading3',
  h4: 'heading4',
  h5: 'heading5',
  h6: 'heading6',
  bullet: 'list',
  number: 'list',
  check: 'list',
  quote: 'quote',
  note: 'quote',
  image: 'link',
  attachment: 'link',
};

/** Spans of a line's inline markup, from `at` on. */
function inlineSpans(text: string, at: number, out: Span[]): void {
  for (const t of parseInline(text)) {
    const name = inlineNames[t.name];
    if (!name) continue;
    const [start, from, to, end] = [t.start + at, t.from + at, t.to + at, t.end + at];
    if (name === 'tagName') {
      // An HTML tag pair: the tags are markup, the text between keeps its own marks.
      out.push([start, from, name], [to, end, name]);
      continue;
    }
    out.push([start, end, name], [start, from, MARK]);
    if (t.name === 'link' && !t.attrs?.wiki && to + 2 < end) {
      // `](`, the destination and its title, `)`.
      out.push([to, to + 2, MARK], [to + 2, end - 1, 'url'], [end - 1, end, MARK]);
    } else {
      out.push([to, end, MARK]);
    }
  }
}

const tagStart = /<\/?([A-Za-z][A-Za-z0-9-]*)/y;
const attribute = /\s+([^\s"'>/=]+)(?:\s*=\s*("[^"]*"|'[^']*'|[^\s"'=<>`]+))?/y;

/** Spans of a raw markup line: comments, tag names, attributes and their values. */
function markupSpans(head: string, state: LineState, out: Span[]): void {
  let i = 0;
  while (i < head.length) {
    if (state.comment) {
      const close = head.indexOf('-->', i);
      const end = close < 0 ? head.length : close + 3;
      out.push([i, end, 'comment']);
      if (close >= 0) state.comment = false;
      i = end;
      continue;
    }
    const lt = head.indexOf('<', i);
    if (lt < 0) break;
    if (head.startsWith('<!--', lt)) {
      state.comment = true;
      i = lt;
      continue;
    }
    tagStart.lastIndex = lt;
    const m = tagStart.exec(head);
    if (!m) {
      i = lt + 1;
      continue;
    }
    out.push([lt, tagStart.lastIndex, 'tagName']);
    let k = tagStart.lastIndex;
    for (;;) {
      attribute.lastIndex = k;
      const a = attribute.exec(head);
      if (!a) break;
      const nameAt = head.indexOf(a[1]!, k);
      out.push([nameAt, nameAt + a[1]!.length, 'attributeName']);
      if (a[2]) out.push([attribute.lastIndex - a[2].length, attribute.lastIndex, 'string']);
      k = attribute.lastIndex;
    }
    i = k;
  }
}

/** The spans of one line, updating the state that carries to the next. */
function lineSpans(line: string, state: LineState): Span[] {
  const head = line.length > LINE_LIMIT ? line.slice(0, LINE_LIMIT) : line;
  const n = head.length;
  const out: Span[] = [];
  const first = state.line === 0;
  state.line++;
  const pipe = head.includes('|');
  const afterPipe = state.pipe;
  const inTable = state.table;
  state.pipe = pipe;
  state.table = false;
  if (state.fence) {
    if (fenceCloses(head, state.fence.char, state.fence.length)) {
      state.fence = null;
      out.push([0, n, MARK]);
    } else {
      out.push([0, n, 'monospace']);
    }
    return out;
  }
  if (state.front) {
    if (head === '---' || head === '...') state.front = false;
    out.push([0, n, 'meta']);
    return out;
  }
  if (first && head === '---') {
    state.front = true;
    out.push([0, n, 'meta']);
    return out;
  }
  const fence = fenceOpen(head);
  if (fence) {
    state.fence = fence;
    let run = head.indexOf(String.fromCharCode(fence.char));
    while (head.charCodeAt(run) === fence.char) run++;
    out.push([0, run, MARK]);
    if (run < n) out.push([run, n, 'labelName']);
    return out;
  }
  if (pipe && (inTable || (afterPipe && isDelimiterRow(head)))) {
    state.table = true;
    for (let k = head.indexOf('|'); k >= 0; k = head.indexOf('|', k + 1)) out.push([k, k + 1, MARK]);
    if (isDelimiterRow(head)) out.push([0, n, MARK]);
    return out;
  }
  if (state.comment) {
    markupSpans(head, state, out);
    return out;
  }
  const { kind, prefix } = singleLineKind(head);
  if (kind === 'raw') {
    if (head.trimStart().startsWith('[')) {
      const colon = head.indexOf(']:');
      out.push([0, colon + 2, 'labelName'], [colon + 2, n, 'url']);
    } else {
      markupSpans(head, state, out);
    }
    return out;
  }
  if (kind === 'rule') {
    out.push([0, n, 'contentSeparator']);
    return out;
  }
  const whole = lineNames[kind];
  if (whole) out.push([0, n, whole]);
  if (prefix) out.push([0, prefix.length, MARK]);
  if (kind === 'image' || kind === 'attachment') {
    const close = head.lastIndexOf(')');
    const label = head.indexOf(head.startsWith('![[') ? ']]' : '](');
    if (label > 0 && close > label) out.push([0, head.indexOf('[') + 1, MARK], [label, label + 2, MARK], [label + 2, close, 'url'], [close, close + 1, MARK]);
    else if (label > 0) out.push([0, 3, MARK], [label, label + 2, MARK]);
    return out;
  }
  if (isRichKind(kind)) inlineSpans(head.slice(prefix.length), prefix.length, out);
  return out;
}

/** Cuts a line's spans (nested or overlapping) into segments, each with all the names over it. */
function segments(spans: readonly Span[], length: number, state: LineState): void {
  const cuts = new Set<number>([0, length]);
  for (const [from, to] of spans) {
    if (from < to) {
      cuts.add(Math.max(0, Math.min(length, from)));
      cuts.add(Math.max(0, Math.min(length, to)));
    }
  }
  const points = [...cuts].sort((a, b) => a - b);
  const index = new Map(points.map((p, k) => [p, k]));
  const opens: Span[][] = points.map(() => []);
  const closes: Span[][] = points.map(() => []);
  for (const span of spans) {
    if (span[0] >= span[1]) continue;
    opens[index.get(Math.max(0, Math.min(length, span[0])))!]!.push(span);
    closes[index.get(Math.max(0, Math.min(length, span[1])))!]!.push(span);
  }
  const active = new Map<string, number>();
  state.ends = [];
  state.names = [];
  for (let k = 0; k + 1 < points.length && state.ends.length < PIECE_LIMIT; k++) {
    for (const [, , name] of closes[k]!) active.set(name, active.get(name)! - 1);
    for (const [, , name] of opens[k]!) active.set(name, (active.get(name) ?? 0) + 1);
    let names = '';
    for (const [name, count] of active) if (count > 0) names += names ? ` ${name}` : name;
    const last = state.names.length - 1;
    if (last >= 0 && state.names[last] === (names || null)) state.ends[last] = points[k + 1]!;
    else {
      state.ends.push(points[k + 1]!);
      state.names.push(names || null);
    }
  }
  state.next = 0;
}

const parser: StreamParser<LineState> = {
  name: 'markdown',
  startState: () => ({ line: 0, front: false, fence: null, comment: false, pipe: false, table: false, ends: [], names: [], next: 0 }),
  copyState: (s) => ({ ...s }),
  blankLine(state) {
    state.line++;
    state.pipe = false;
    state.table = false;
  },
  token(stream, state) {
    if (stream.sol()) {
      const line = stream.string;
      segments(lineSpans(line, state), Math.min(line.length, LINE_LIMIT), state);
    }
    if (state.next >= state.ends.length) {
      stream.skipToEnd();
      return null;
    }
    const end = state.ends[state.next]!;
    const name = state.names[state.next++]!;
    stream.pos = Math.max(end, stream.pos + 1);
    return name;
  },
  languageData: { commentTokens: { block: { open: '<!--', close: '-->' } } },
};

/** The source view's Markdown language. */
export const sourceMarkdown = StreamLanguage.define(parser);
