// A page as a list of line-based blocks. Every block keeps its exact characters, so the page text
// is always the optional byte order mark plus each block's `raw` and `eol`, byte for byte.

export interface Line {
  start: number;
  end: number;
  raw: string;
  eol: string;
}

export type BlockKind =
  | 'paragraph'
  | 'h1'
  | 'h2'
  | 'h3'
  | 'h4'
  | 'h5'
  | 'h6'
  | 'bullet'
  | 'number'
  | 'check'
  | 'quote'
  | 'note'
  | 'rule'
  | 'frontmatter'
  | 'code'
  | 'table'
  | 'image'
  | 'attachment'
  | 'toggle'
  | 'raw';

export interface Block {
  start: number;
  end: number;
  raw: string;
  kind: BlockKind;
  prefix: string;
  suffix: string;
  text: string;
  eol: string;
}

const BOM = 0xfeff;
const LF = 10;
const CR = 13;

function lineEndAt(text: string, pos: number): number {
  const n = text.length;
  let i = pos;
  while (i < n) {
    const c = text.charCodeAt(i);
    if (c === LF || c === CR) break;
    i++;
  }
  return i;
}

/**
 * The line ends of one text, found by the engine's own search for each kind of break. A search
 * answers every later start up to the break it found, so a walk down the lines reads the text
 * once, and a text without CR is searched for one once.
 */
class LineEnds {
  private lfFrom = -1;
  private lf = -1;
  private crFrom = -1;
  private cr = -1;

  constructor(private readonly text: string) {}

  /** Offset of the first LF or CR at or after `pos`, or the text's length. */
  at(pos: number): number {
    const text = this.text;
    if (this.lfFrom < 0 || pos < this.lfFrom || pos > this.lf) {
      const i = text.indexOf('\n', pos);
      this.lfFrom = pos;
      this.lf = i < 0 ? text.length : i;
    }
    if (this.crFrom < 0 || pos < this.crFrom || pos > this.cr) {
      const i = text.indexOf('\r', pos);
      this.crFrom = pos;
      this.cr = i < 0 ? text.length : i;
    }
    return Math.max(pos, Math.min(this.lf, this.cr, text.length));
  }
}

function breakLength(text: string, end: number): number {
  const c = text.charCodeAt(end);
  if (c === CR) return text.charCodeAt(end + 1) === LF ? 2 : 1;
  return c === LF ? 1 : 0;
}

function bodyStart(text: string): number {
  return text.charCodeAt(0) === BOM ? 1 : 0;
}

export function splitLines(text: string): Line[] {
  const lines: Line[] = [];
  const ends = new LineEnds(text);
  let pos = bodyStart(text);
  for (;;) {
    const end = ends.at(pos);
    const brk = breakLength(text, end);
    lines.push({ start: pos, end, raw: text.slice(pos, end), eol: text.slice(end, end + brk) });
    if (brk === 0) return lines;
    pos = end + brk;
  }
}

/** The first line break of the text, or "\n" when it has none (found by the engine's own search). */
export function lineEnding(text: string): string {
  const lf = text.indexOf('\n');
  // Only a CR before the first LF counts: a page of LF lines is not searched to its end for one.
  const cr = lf >= 0 && text.lastIndexOf('\r', lf) < 0 ? -1 : text.indexOf('\r');
  if (cr < 0 || (lf >= 0 && lf < cr)) return '\n';
  return text.charCodeAt(cr + 1) === LF ? '\r\n' : '\r';
}

/** Index of the last block whose start is at most `offset`; 0 when there is none. */
export function blockAt(blocks: readonly { start: number }[], offset: number): number {
  return indexAt({ length: blocks.length, start: (k) => blocks[k]!.start }, offset);
}

// ---- single-line rules ----

const blank = (c: number) => c === 32 || c === 9;

const wikiEmbed = /^!\[\[[^\]|\r\n]+(?:\|[0-9]+)?\]\]$/;
const imageLink = /^!\[[^\]\r\n]*\]\((?:<[^>\r\n]*>|[^()\r\n]+)\)\s*$/;
const fileLink = /^\[[^\]\r\n]*\]\((?:<([^>\r\n]*)>|([^()\r\n]+))\)\s*$/;
const schemeOrFragment = /^(?:[A-Za-z0-9_]+:|#)/;
const summaryLine = /^<details><summary>[^]*<\/summary>\s*$/i;
const detailsClose = /^<\/details>\s*$/i;
const markupStart = /^\s*(?:<|\[[^\]]+\]:)/;
const inlineTagStart =
  /^\s*(?:<u>|<sup>|<sub>|<(?:span|mark) data-color="(?:gray|brown|orange|yellow|green|teal|blue|purple|pink|red)">)/;
const checkPrefix = /^[ \t]*[-+*][ \t]+\[[ \txX]\](?:[ \t]+|$)/;
const bulletPrefix = /^[ \t]*[-+*][ \t]+/;
const numberPrefix = /^[ \t]*[0-9]{1,9}[.)][ \t]+/;
const notePrefix = /^> ?\[!(?:note|tip|warning|important|caution)\][ \t]*/i;
const quotePrefix = /^> ?/;
const ruleLine = /^ {0,3}(?:-{3,}|_{3,}|\*{3,})\s*$/;
const space = /\s/;

const headingKinds: BlockKind[] = ['h1', 'h2', 'h3', 'h4', 'h5', 'h6'];

export interface LineKind {
  kind: BlockKind;
  prefix: string;
}

const paragraphKind: LineKind = { kind: 'paragraph', prefix: '' };
const rawKind: LineKind = { kind: 'raw', prefix: '' };

/** Whether a line can only be a paragraph (or a table line), judged by its first character. */
function plainStart(c: number): boolean {
  // Only these characters, and whitespace of any kind, can begin a line of another kind.
  if (c >= 48 && c <= 57) return false; // digits: numbered list
  switch (c) {
    case 35: // #
    case 33: // !
    case 91: // [
    case 60: // <
    case 45: // -
    case 43: // +
    case 42: // *
    case 62: // >
    case 95: // _
    case 32:
    case 9:
      return false;
  }
  if (c < 128) return c > 32 && c !== 127;
  return !space.test(String.fromCharCode(c));
}

/** The kind and prefix of a line that is a block by itself (no fence, table, toggle or front matter). */
export function singleLineKind(raw: string): LineKind {
  if (raw.length === 0 || plainStart(raw.charCodeAt(0))) return paragraphKind;
  // Heading: one to six '#' at the very start, then at least one blank.
  if (raw.charCodeAt(0) === 35) {
    let n = 0;
    while (n < raw.length && raw.charCodeAt(n) === 35) n++;
    if (n <= 6 && n < raw.length && blank(raw.charCodeAt(n))) {
      let e = n;
      while (e < raw.length && blank(raw.charCodeAt(e))) e++;
      return { kind: headingKinds[n - 1]!, prefix: raw.slice(0, e) };
    }
  }
  const c0 = raw.charCodeAt(0);
  if (c0 === 33 && (wikiEmbed.test(raw) || imageLink.test(raw))) return { kind: 'image', prefix: '' };
  if (c0 === 91) {
    const m = fileLink.exec(raw);
    if (m) {
      const destination = m[1] ?? m[2] ?? '';
      if (!schemeOrFragment.test(destination)) return { kind: 'attachment', prefix: '' };
    }
  }
  if (markupStart.test(raw) && !inlineTagStart.test(raw)) return rawKind;
  let m = checkPrefix.exec(raw);
  if (m) return { kind: 'check', prefix: m[0] };
  m = bulletPrefix.exec(raw);
  if (m) return { kind: 'bullet', prefix: m[0] };
  m = numberPrefix.exec(raw);
  if (m) return { kind: 'number', prefix: m[0] };
  if (c0 === 62) {
    m = notePrefix.exec(raw);
    if (m) return { kind: 'note', prefix: m[0] };
    m = quotePrefix.exec(raw);
    if (m) return { kind: 'quote', prefix: m[0] };
  }
  if (ruleLine.test(raw)) return { kind: 'rule', prefix: raw };
  return paragraphKind;
}

/** Opening fence: up to three spaces, then at least three backticks or tildes. */
export function fenceOpen(raw: string): { char: number; length: number } | undefined {
  let i = 0;
  while (i < 3 && raw.charCodeAt(i) === 32) i++;
  const c = raw.charCodeAt(i);
  if (c !== 96 && c !== 126) return undefined;
  let e = i;
  while (raw.charCodeAt(e) === c) e++;
  return e - i >= 3 ? { char: c, length: e - i } : undefined;
}

export function fenceCloses(raw: string, char: number, length: number): boolean {
  let i = 0;
  while (i < 3 && raw.charCodeAt(i) === 32) i++;
  let e = i;
  while (raw.charCodeAt(e) === char) e++;
  if (e - i < length) return false;
  while (e < raw.length && blank(raw.charCodeAt(e))) e++;
  return e === raw.length;
}

export function isDelimiterRow(raw: string): boolean {
  const n = raw.length;
  let i = 0;
  const skipBlanks = () => {
    while (i < n && blank(raw.charCodeAt(i))) i++;
  };
  skipBlanks();
  if (raw.charCodeAt(i) === 124) i++;
  let cells = 0;
  for (;;) {
    skipBlanks();
    if (raw.charCodeAt(i) === 58) i++;
    const dashes = i;
    while (raw.charCodeAt(i) === 45) i++;
    if (i === dashes) return false;
    if (raw.charCodeAt(i) === 58) i++;
    skipBlanks();
    cells++;
    if (i === n) break;
    if (raw.charCodeAt(i) !== 124) return false;
    i++;
    skipBlanks();
    if (i === n) break;
  }
  return cells >= 2;
}

// ---- the block walk ----

class Walker {
  /** Start of the next line `</details>` found by the last search, for searches made in order. */
  private closeFrom = -1;
  private closeAt = -1;

  private readonly ends: LineEnds;

  constructor(readonly text: string) {
    this.ends = new LineEnds(text);
  }

  /** Start of the first line at or after `pos` that closes a toggle, or -1. */
  toggleClose(pos: number): number {
    if (this.closeFrom >= 0 && pos >= this.closeFrom && (this.closeAt < 0 || pos <= this.closeAt)) {
      return this.closeAt;
    }
    const text = this.text;
    const re = /<\/details>/gi;
    re.lastIndex = pos;
    let found = -1;
    for (let m = re.exec(text); m; m = re.exec(text)) {
      const at = m.index;
      const before = at > 0 ? text.charCodeAt(at - 1) : LF;
      if (at !== pos && before !== LF && before !== CR) continue;
      const end = this.ends.at(at);
      if (detailsClose.test(text.slice(at, end))) {
        found = at;
        break;
      }
      re.lastIndex = end;
    }
    this.closeFrom = pos;
    this.closeAt = found;
    return found;
  }

  /** Parses the block that starts at line start `pos`; `first` marks the page's first line. */
  block(pos: number, first: boolean): Block {
    const text = this.text;
    const end = this.ends.at(pos);
    const raw = text.slice(pos, end);
    const brk = breakLength(text, end);
    const next = end + brk;

    // Front matter.
    if (first && raw === '---' && brk > 0) {
      let p = next;
      for (;;) {
        const e = this.ends.at(p);
        const len = e - p;
        if (len === 3) {
          const line = text.slice(p, e);
          if (line === '---' || line === '...') return this.make(pos, e, 'frontmatter', 0, 0);
        }
        const b = breakLength(text, e);
        if (b === 0) break;
        p = e + b;
      }
    }

    // Fenced code.
    const fence = fenceOpen(raw);
    if (fence) {
      if (brk === 0) return this.make(pos, end, 'raw', 0, 0);
      let p = next;
      let prevEnd = end;
      for (;;) {
        const e = this.ends.at(p);
        if (fenceCloses(text.slice(p, e), fence.char, fence.length)) {
          const prefixLength = next - pos;
          const suffixStart = p === next ? p : prevEnd;
          return this.make(pos, e, 'code', prefixLength, e - suffixStart);
        }
        const b = breakLength(text, e);
        if (b === 0) return this.make(pos, e, 'raw', 0, 0);
        prevEnd = e;
        p = e + b;
      }
    }

    // Table: a line with '|', a delimiter row, then every following line with '|'.
    if (brk > 0 && raw.includes('|')) {
      const e2 = this.ends.at(next);
      const row = text.slice(next, e2);
      if (row.includes('|') && isDelimiterRow(row)) {
        let last = e2;
        let b = breakLength(text, e2);
        while (b > 0) {
          const p = last + b;
          const e = this.ends.at(p);
          if (text.slice(p, e).indexOf('|') < 0) break;
          last = e;
          b = breakLength(text, e);
        }
        return this.make(pos, last, 'table', 0, 0);
      }
    }

    const c0 = raw.charCodeAt(0);
    // Toggle.
    if (c0 === 60 && summaryLine.test(raw)) {
      const close = brk > 0 ? this.toggleClose(next) : -1;
      if (close < 0) return this.make(pos, end, 'raw', 0, 0);
      const e = this.ends.at(close);
      const suffixStart = close === next ? close : close - this.breakBefore(close);
      return this.make(pos, e, 'toggle', next - pos, e - suffixStart);
    }

    const kind = singleLineKind(raw);
    return {
      start: pos,
      end,
      raw,
      kind: kind.kind,
      prefix: kind.prefix,
      suffix: '',
      text: kind.prefix.length ? raw.slice(kind.prefix.length) : raw,
      eol: text.slice(end, next),
    };
  }

  /** Length of the line break that ends just before line start `pos`. */
  private breakBefore(pos: number): number {
    const text = this.text;
    if (text.charCodeAt(pos - 1) === LF) return text.charCodeAt(pos - 2) === CR ? 2 : 1;
    return 1;
  }

  private make(start: number, end: number, kind: BlockKind, prefixLength: number, suffixLength: number): Block {
    const text = this.text;
    const raw = text.slice(start, end);
    const brk = breakLength(text, end);
    return {
      start,
      end,
      raw,
      kind,
      prefix: raw.slice(0, prefixLength),
      suffix: suffixLength ? raw.slice(raw.length - suffixLength) : '',
      text: raw.slice(prefixLength, raw.length - suffixLength),
      eol: text.slice(end, end + brk),
    };
  }
}

function nextStart(block: Block): number {
  return block.end + block.eol.length;
}

export function parseBlocks(text: string): Block[] {
  const walker = new Walker(text);
  const blocks: Block[] = [];
  let pos = bodyStart(text);
  let first = true;
  for (;;) {
    const block = walker.block(pos, first);
    blocks.push(block);
    if (block.eol.length === 0) return blocks;
    pos = nextStart(block);
    first = false;
  }
}

export interface TextChange {
  from: number;
  to: number;
  insert: string;
}

function hasLineIn(text: string, from: number, to: number, test: (line: string) => boolean): boolean {
  let p = from;
  while (p > 0) {
    const c = text.charCodeAt(p - 1);
    if (c === LF || c === CR) break;
    p--;
  }
  for (;;) {
    const e = lineEndAt(text, p);
    if (test(text.slice(p, e))) return true;
    const b = breakLength(text, e);
    if (b === 0 || e >= to) return false;
    p = e + b;
  }
}

/** Blocks read by index; `start` may be cheaper than `at`. */
export interface BlockList<B extends Block = Block> {
  readonly length: number;
  start(k: number): number;
  at(k: number): B;
}

export function listOf<B extends Block>(blocks: readonly B[]): BlockList<B> {
  return { length: blocks.length, start: (k) => blocks[k]!.start, at: (k) => blocks[k]! };
}

/** Index of the last block starting at or before `offset` (0 when there is none). */
export function indexAt(list: { readonly length: number; start(k: number): number }, offset: number): number {
  let lo = 0;
  let hi = list.length - 1;
  while (lo < hi) {
    const mid = (lo + hi + 1) >> 1;
    if (list.start(mid) <= offset) lo = mid;
    else hi = mid - 1;
  }
  return lo;
}

export interface Region {
  /** The blocks parsed again. */
  region: Block[];
  /** How many leading old blocks stay as they are before them. */
  kept: number;
  /** How many trailing old blocks follow them, moved by the change's length difference. */
  tail: number;
}

/**
 * The blocks of `text` after one change to the text that `old` was parsed from, as the old
 * blocks kept at the start, the blocks parsed again, and the old blocks moved at the end.
 * Together they equal `parseBlocks(text)`.
 */
export function reparseRegion(old: BlockList, text: string, change: TextChange): Region {
  const full = (): Region => ({ region: parseBlocks(text), kept: 0, tail: 0 });
  const delta = change.insert.length - (change.to - change.from);
  const changedEnd = change.from + change.insert.length;
  if (old.length < 4) return full();
  // A change at the very start (the byte order mark) is walked from the start like any other.
  let s = change.from <= 1 ? 0 : Math.max(0, indexAt(old, change.from) - 2);
  // An unclosed "---" on the first line becomes front matter once a later closing line appears.
  const head = old.at(0);
  if (
    head.kind === 'rule' &&
    head.raw === '---' &&
    hasLineIn(text, change.from, changedEnd, (l) => l === '---' || l === '...')
  ) {
    return full();
  }
  // A lone summary line before the change closes at a closing line the change brings.
  if (hasLineIn(text, change.from, changedEnd, (l) => detailsClose.test(l))) {
    for (let k = 0; k < s; k++) {
      const b = old.at(k);
      if (b.kind === 'raw' && summaryLine.test(b.raw)) {
        s = k;
        break;
      }
    }
  }
  const walker = new Walker(text);
  const region: Block[] = [];
  // From the first block the walk is the one of a full parse, front matter included; past the
  // change it ends where the old blocks go on, so a key in a page's first lines costs what a
  // key further down does.
  let pos = s === 0 ? bodyStart(text) : old.start(s);
  let k = s;
  for (let first = s === 0; ; first = false) {
    const block = walker.block(pos, first);
    region.push(block);
    if (block.eol.length === 0) return { region, kept: s, tail: 0 };
    pos = nextStart(block);
    if (pos < changedEnd) continue;
    // Past the change, the rest is the old blocks once a block starts where an old one did.
    const oldPos = pos - delta;
    if (oldPos < change.to) continue;
    while (k < old.length && old.start(k) < oldPos) k++;
    // The old first block was read as the page's first (front matter): never one to go on from.
    if (k > 0 && k < old.length && old.start(k) === oldPos) return { region, kept: s, tail: old.length - k };
  }
}

function moveBlock(b: Block, delta: number): Block {
  return {
    start: b.start + delta,
    end: b.end + delta,
    raw: b.raw,
    kind: b.kind,
    prefix: b.prefix,
    suffix: b.suffix,
    text: b.text,
    eol: b.eol,
  };
}

/** `parseBlocks` of the new text, reusing the old blocks away from the change. */
export function reparseBlocks(old: readonly Block[], text: string, change: TextChange): Block[] {
  const { region, kept, tail } = reparseRegion(listOf(old), text, change);
  const delta = change.insert.length - (change.to - change.from);
  const moved = old.slice(old.length - tail).map((b) => (delta === 0 ? b : moveBlock(b, delta)));
  return [...old.slice(0, kept), ...region, ...moved];
}

// ---- task boxes, prefixes and templates ----

const taskBox = /^([ \t]*[-+*][ \t]+\[)([ \txX])\](?=[ \t]|$|\r|\n)/;

export function checkState(block: { raw: string }): boolean | undefined {
  const m = taskBox.exec(block.raw);
  if (!m) return undefined;
  return m[2] === 'x' || m[2] === 'X';
}

export function setCheck(raw: string, checked: boolean): string {
  const m = taskBox.exec(raw);
  if (!m) return raw;
  const state = m[2] === 'x' || m[2] === 'X';
  if (state === checked) return raw;
  const at = m[1]!.length;
  return raw.slice(0, at) + (checked ? 'x' : ' ') + raw.slice(at + 1);
}

export const kindPrefixes: Readonly<Partial<Record<BlockKind, string>>> = {
  paragraph: '',
  h1: '# ',
  h2: '## ',
  h3: '### ',
  h4: '#### ',
  h5: '##### ',
  h6: '###### ',
  bullet: '- ',
  number: '1. ',
  check: '- [ ] ',
  quote: '> ',
  note: '> [!note] ',
  rule: '---',
};

export function blockTemplate(block: { text: string }, kind: BlockKind, eol = '\n'): string {
  const text = block.text;
  switch (kind) {
    case 'code':
      return '```' + eol + text + eol + '```';
    case 'toggle':
      return (
        '<details><summary>' +
        text.replaceAll('&', '&amp;').replaceAll('<', '&lt;').replaceAll('>', '&gt;') +
        '</summary>' +
        eol +
        eol +
        '</details>'
      );
    case 'table':
      return '| ' + text.replaceAll('|', '\\|') + ' |   |' + eol + '| --- | --- |' + eol + '|   |   |';
    case 'rule':
      return '---';
    default:
      return (kindPrefixes[kind] ?? '') + text;
  }
}
