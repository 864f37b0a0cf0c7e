// Inline markup inside a block, the links of a whole page, and resolving link targets to pages.

import { stripTextExtension } from '../files/paths';
import { parseBlocks, type Block } from './blocks';

export const palette = ['gray', 'brown', 'orange', 'yellow', 'green', 'teal', 'blue', 'purple', 'pink', 'red'] as const;
export type PaletteColor = (typeof palette)[number];

export function isPaletteColor(value: unknown): value is PaletteColor {
  return typeof value === 'string' && (palette as readonly string[]).includes(value);
}

export type InlineName =
  | 'escape'
  | 'inlineCode'
  | 'link'
  | 'mention'
  | 'bold'
  | 'italic'
  | 'strike'
  | 'highlight'
  | 'underline'
  | 'superscript'
  | 'subscript'
  | 'color'
  | 'background';

export interface InlineToken {
  start: number;
  from: number;
  to: number;
  end: number;
  name: InlineName;
  attrs?: { target?: string; wiki?: boolean; color?: string };
}

const LF = 10;
const CR = 13;
const BACKSLASH = 92;
const BACKTICK = 96;

const isBreak = (c: number) => c === LF || c === CR;
const isBlank = (c: number) => c === 32 || c === 9;
const whitespace = /\s/;
const isSpace = (c: number) =>
  c < 128 ? c === 32 || (c >= 9 && c <= 13) : !Number.isNaN(c) && whitespace.test(String.fromCharCode(c));
const isAsciiPunct = (c: number) =>
  (c >= 33 && c <= 47) || (c >= 58 && c <= 64) || (c >= 91 && c <= 96) || (c >= 123 && c <= 126);
const wordChar = /[\p{L}\p{N}\p{M}]/u;
const mentionName = /^[\p{L}\p{Nd}_.-]+/u;

/** Maximal backtick runs of a range, for finding the run that closes a code span. */
class BacktickRuns {
  private readonly byLength = new Map<number, number[]>();

  constructor(text: string, lo: number, hi: number) {
    let i = text.indexOf('`', lo);
    while (i >= 0 && i < hi) {
      let e = i;
      while (e < hi && text.charCodeAt(e) === BACKTICK) e++;
      const list = this.byLength.get(e - i);
      if (list) list.push(i);
      else this.byLength.set(e - i, [i]);
      i = text.indexOf('`', e);
    }
  }

  /** Start of the first run of exactly `length` backticks in `from`..`limit`, or -1. */
  find(length: number, from: number, limit: number): number {
    const list = this.byLength.get(length);
    if (!list) return -1;
    let lo = 0;
    let hi = list.length;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (list[mid]! < from) lo = mid + 1;
      else hi = mid;
    }
    const at = list[lo];
    return at !== undefined && at < limit ? at : -1;
  }
}

type Delim = { kind: 'delim'; ch: number; pos: number; size: number };
/** A tag opener keeps the innermost delimiter below it, so a mention finds it without a walk. */
type Opener = Delim | { kind: 'tag'; tag: string; start: number; from: number; color?: string; delim?: Delim };

const openTags: Record<string, string> = { '<u>': 'u', '<sup>': 'sup', '<sub>': 'sub' };
const closeTags: Record<string, string> = {
  '</u>': 'u',
  '</sup>': 'sup',
  '</sub>': 'sub',
  '</span>': 'span',
  '</mark>': 'mark',
};
const colorTag = /<(span|mark) data-color="([a-z]+)">/y;
const tagNames: Record<string, InlineName> = {
  u: 'underline',
  sup: 'superscript',
  sub: 'subscript',
  span: 'color',
  mark: 'background',
};

function codePointBefore(text: string, i: number, lo: number): string {
  if (i <= lo) return '';
  const c = text.charCodeAt(i - 1);
  if (c >= 0xdc00 && c <= 0xdfff && i - 2 >= lo) return text.slice(i - 2, i);
  return text[i - 1]!;
}

function codePointAt(text: string, i: number, hi: number): string {
  if (i >= hi) return '';
  const cp = text.codePointAt(i)!;
  return String.fromCodePoint(cp);
}

/**
 * The forward scans of link matching for one scanned range. Every scan starts right after a
 * `[`, `|` or `(`, where no backslash pair can straddle it, so a scan from a later such start
 * walks the same characters as an earlier one from there on: each remembers its last answer and
 * answers every start up to that stop at once. Brackets that never close (`[` thousands of
 * times) then cost one walk of the line, not one per bracket.
 */
class LinkScans {
  private readonly cache = new Map<string, { from: number; stop: number; skipped?: number[] }>();

  constructor(
    private readonly text: string,
    private readonly hi: number,
  ) {}

  private remembered(key: string, from: number, walk: (from: number) => number): number {
    const last = this.cache.get(key);
    if (last && from >= last.from && from <= last.stop) return last.stop;
    const stop = walk(from);
    this.cache.set(key, { from, stop });
    return stop;
  }

  /** The first of `]`, `|` or a line break from `from` (or the range's end). */
  wikiTarget(from: number): number {
    return this.remembered('wiki', from, (j) => {
      const { text, hi } = this;
      while (j < hi) {
        const c = text.charCodeAt(j);
        if (c === 93 || c === 124 || isBreak(c)) break;
        j++;
      }
      return j;
    });
  }

  /** The first `]` or line break from `from`, backslash pairs skipped. */
  alias(from: number): number {
    return this.remembered('alias', from, (k) => {
      const { text, hi } = this;
      while (k < hi) {
        const c = text.charCodeAt(k);
        if (c === BACKSLASH && k + 1 < hi && !isBreak(text.charCodeAt(k + 1))) {
          k += 2;
          continue;
        }
        if (c === 93 || isBreak(c)) break;
        k++;
      }
      return k;
    });
  }

  /** The end of a link text from `from`: `]`, a line break, or `-1 - at` for a lone backslash at `at`. */
  label(from: number): number {
    return this.remembered('label', from, (j) => {
      const { text, hi } = this;
      while (j < hi) {
        const c = text.charCodeAt(j);
        if (c === BACKSLASH) {
          if (j + 1 < hi && !isBreak(text.charCodeAt(j + 1))) {
            j += 2;
            continue;
          }
          return -1 - j;
        }
        if (c === 93 || isBreak(c)) break;
        j++;
      }
      return j;
    });
  }

  /** The first position from `from` whose character is `stop` or a line break. */
  until(stop: number, from: number): number {
    return this.remembered(`until${stop}`, from, (m) => {
      const { text, hi } = this;
      while (m < hi && text.charCodeAt(m) !== stop && !isBreak(text.charCodeAt(m))) m++;
      return m;
    });
  }

  /** The first non-blank from `from`. */
  blanks(from: number): number {
    return this.remembered('blanks', from, (t) => {
      const { text, hi } = this;
      while (t < hi && isBlank(text.charCodeAt(t))) t++;
      return t;
    });
  }

  /**
   * The end of a bare destination from `from`. A walk jumps over parenthesised groups, so a
   * start inside a group it jumped over is walked afresh; there is one such start per group
   * (after its `(`), and its walk ends at the group's `)` at the latest.
   */
  destination(from: number): number {
    const last = this.cache.get('destination');
    if (last && from >= last.from && from <= last.stop) {
      const inside = last.skipped!;
      let lo = 0;
      let hi = inside.length >> 1;
      while (lo < hi) {
        const mid = (lo + hi) >> 1;
        if (inside[2 * mid + 1]! < from) lo = mid + 1;
        else hi = mid;
      }
      if (lo < inside.length >> 1 && inside[2 * lo]! < from) return this.walkDestination(from, []);
      return last.stop;
    }
    const skipped: number[] = [];
    const stop = this.walkDestination(from, skipped);
    this.cache.set('destination', { from, stop, skipped });
    return stop;
  }

  private walkDestination(m: number, skipped: number[]): number {
    const { text, hi } = this;
    while (m < hi) {
      const c = text.charCodeAt(m);
      if (c === BACKSLASH) {
        if (m + 1 < hi && !isBreak(text.charCodeAt(m + 1))) {
          m += 2;
          continue;
        }
        break;
      }
      if (c === 40) {
        const g = this.parenthesis(m + 1);
        if (g < hi && text.charCodeAt(g) === 41) {
          skipped.push(m, g);
          m = g + 1;
          continue;
        }
        break;
      }
      if (c === 41 || isSpace(c)) break;
      m++;
    }
    return m;
  }

  /** The first `(`, `)` or line break from `from`. */
  private parenthesis(from: number): number {
    return this.remembered('parenthesis', from, (g) => {
      const { text, hi } = this;
      while (g < hi) {
        const d = text.charCodeAt(g);
        if (d === 40 || d === 41 || isBreak(d)) break;
        g++;
      }
      return g;
    });
  }
}

function matchWiki(text: string, i: number, hi: number, scans: LinkScans): InlineToken | undefined {
  if (text.charCodeAt(i + 1) !== 91) return undefined;
  const j = scans.wikiTarget(i + 2);
  if (j === i + 2 || j >= hi) return undefined;
  if (text.charCodeAt(j) === 124) {
    const k = scans.alias(j + 1);
    if (k === j + 1 || k + 1 >= hi || text.charCodeAt(k) !== 93 || text.charCodeAt(k + 1) !== 93) return undefined;
    return { start: i, from: j + 1, to: k, end: k + 2, name: 'link', attrs: { target: text.slice(i + 2, j), wiki: true } };
  }
  if (j + 1 >= hi || text.charCodeAt(j + 1) !== 93) return undefined;
  return { start: i, from: i + 2, to: j, end: j + 2, name: 'link', attrs: { target: text.slice(i + 2, j), wiki: true } };
}

function matchMarkdownLink(text: string, i: number, hi: number, scans: LinkScans): InlineToken | undefined {
  const j = scans.label(i + 1);
  if (j < 0) return undefined;
  if (j === i + 1 || j + 1 >= hi || text.charCodeAt(j) !== 93 || text.charCodeAt(j + 1) !== 40) return undefined;
  let k = j + 2;
  let target: string;
  if (text.charCodeAt(k) === 60) {
    const m = scans.until(62, k + 1);
    if (m >= hi || text.charCodeAt(m) !== 62) return undefined;
    target = text.slice(k + 1, m);
    k = m + 1;
  } else {
    const m = scans.destination(k);
    if (m === k) return undefined;
    target = text.slice(k, m);
    k = m;
  }
  const t = scans.blanks(k);
  if (t < hi && text.charCodeAt(t) === 34) {
    const q = scans.until(34, t + 1);
    if (q < hi && text.charCodeAt(q) === 34) k = q + 1;
  }
  if (k >= hi || text.charCodeAt(k) !== 41) return undefined;
  return { start: i, from: i + 1, to: j, end: k + 1, name: 'link', attrs: { target, wiki: false } };
}

function innermostDelim(stack: readonly Opener[]): Delim | undefined {
  const top = stack[stack.length - 1];
  return top?.kind === 'delim' ? top : top?.delim;
}

function scan(text: string, lo: number, hi: number, links: boolean, out: InlineToken[]): void {
  const stack: Opener[] = [];
  let runs: BacktickRuns | undefined;
  let scans: LinkScans | undefined;
  let lineEnd = -1;
  let i = lo;
  while (i < hi) {
    const c = text.charCodeAt(i);
    if (isBreak(c)) {
      stack.length = 0;
      i++;
      continue;
    }
    if (c === BACKSLASH) {
      if (i + 1 < hi && isAsciiPunct(text.charCodeAt(i + 1))) {
        out.push({ start: i, from: i + 1, to: i + 2, end: i + 2, name: 'escape' });
        i += 2;
      } else {
        i++;
      }
      continue;
    }
    if (c === BACKTICK) {
      let e = i;
      while (e < hi && text.charCodeAt(e) === BACKTICK) e++;
      const n = e - i;
      if (lineEnd < i) {
        lineEnd = i;
        while (lineEnd < hi && !isBreak(text.charCodeAt(lineEnd))) lineEnd++;
      }
      runs ??= new BacktickRuns(text, lo, hi);
      const close = runs.find(n, e, lineEnd);
      if (close < 0) {
        i = e;
        continue;
      }
      let from = e;
      let to = close;
      if (
        to - from >= 2 &&
        text.charCodeAt(from) === 32 &&
        text.charCodeAt(to - 1) === 32 &&
        text.slice(from, to).trim().length > 0
      ) {
        from++;
        to--;
      }
      out.push({ start: i, from, to, end: close + n, name: 'inlineCode' });
      i = close + n;
      continue;
    }
    if (c === 91 && links && !(i > 0 && text.charCodeAt(i - 1) === 33)) {
      scans ??= new LinkScans(text, hi);
      const link = matchWiki(text, i, hi, scans) ?? matchMarkdownLink(text, i, hi, scans);
      if (link) {
        out.push(link);
        if (!link.attrs!.wiki || link.from !== i + 2) scan(text, link.from, link.to, false, out);
        i = link.end;
        continue;
      }
    }
    if (c === 64) {
      const before = i > lo ? text.charCodeAt(i - 1) : NaN;
      if (i === lo || isSpace(before) || '(*_~=>'.includes(String.fromCharCode(before))) {
        const m = mentionName.exec(text.slice(i + 1, hi));
        if (m) {
          let end = i + 1 + m[0].length;
          if (innermostDelim(stack)?.ch === 95) {
            while (end > i + 2 && text.charCodeAt(end - 1) === 95) end--;
          }
          out.push({ start: i, from: i, to: end, end, name: 'mention' });
          i = end;
          continue;
        }
      }
    }
    if (c === 60) {
      if (text.charCodeAt(i + 1) === 47) {
        const close = text.slice(i, Math.min(hi, i + 7)).match(/^<\/(?:u|sup|sub|span|mark)>/);
        if (close) {
          const tag = closeTags[close[0]]!;
          const end = i + close[0].length;
          const top = stack[stack.length - 1];
          if (top && top.kind === 'tag' && top.tag === tag && i > top.from) {
            stack.pop();
            const token: InlineToken = { start: top.start, from: top.from, to: i, end, name: tagNames[tag]! };
            if (top.color !== undefined) token.attrs = { color: top.color };
            out.push(token);
          }
          i = end;
          continue;
        }
      } else {
        const simple = text.slice(i, Math.min(hi, i + 5)).match(/^<(?:u|sup|sub)>/);
        if (simple) {
          const end = i + simple[0].length;
          stack.push({ kind: 'tag', tag: openTags[simple[0]]!, start: i, from: end, delim: innermostDelim(stack) });
          i = end;
          continue;
        }
        colorTag.lastIndex = i;
        const m = colorTag.exec(text);
        if (m && i + m[0].length <= hi && isPaletteColor(m[2])) {
          const end = i + m[0].length;
          stack.push({ kind: 'tag', tag: m[1]!, start: i, from: end, color: m[2], delim: innermostDelim(stack) });
          i = end;
          continue;
        }
      }
    }
    if (c === 42 || c === 95 || c === 126 || c === 61) {
      let e = i;
      while (e < hi && text.charCodeAt(e) === c) e++;
      const length = e - i;
      const prev = codePointBefore(text, i, lo);
      const next = codePointAt(text, e, hi);
      if (c === 95 && prev && next && wordChar.test(prev) && wordChar.test(next)) {
        i = e;
        continue;
      }
      const smallest = c === 126 || c === 61 ? 2 : 1;
      const prevSpace = prev !== '' && whitespace.test(prev);
      const nextSolid = next !== '' && !whitespace.test(next);
      let pos = i;
      let rest = length;
      while (rest >= smallest) {
        const top = stack[stack.length - 1];
        if (!top || top.kind !== 'delim' || top.ch !== c) break;
        if (top.pos + top.size === pos) break;
        if (top.size >= 2 && rest === 1) break;
        if (top.size === 1 && rest >= 2 && nextSolid) break;
        if (prevSpace && nextSolid && length !== top.size) break;
        const take = Math.min(2, top.size, rest);
        const name: InlineName = c === 126 ? 'strike' : c === 61 ? 'highlight' : take === 2 ? 'bold' : 'italic';
        const from = top.pos + top.size;
        out.push({ start: from - take, from, to: pos, end: pos + take, name });
        top.size -= take;
        if (top.size === 0) stack.pop();
        pos += take;
        rest -= take;
      }
      if (
        rest >= smallest &&
        e < hi &&
        !isBreak(text.charCodeAt(e)) &&
        !(c === 42 && rest === 1 && whitespace.test(next))
      ) {
        stack.push({ kind: 'delim', ch: c, pos, size: rest });
      }
      i = e;
      continue;
    }
    i++;
  }
}

/** Inline tokens of one block's text, by start and, for equal starts, outer tokens first. */
export function parseInline(text: string): InlineToken[] {
  const out: InlineToken[] = [];
  scan(text, 0, text.length, true, out);
  return out.sort((a, b) => a.start - b.start || b.end - a.end);
}

const markupChars = /[*_~=\\`<[]/;

/** The text without its inline markup. */
export function stripInline(text: string): string {
  if (!markupChars.test(text)) return text;
  const tokens = parseInline(text);
  if (tokens.length === 0) return text;
  const drop = new Uint8Array(text.length);
  for (const t of tokens) {
    drop.fill(1, t.start, t.from);
    drop.fill(1, t.to, t.end);
  }
  let out = '';
  let run = -1;
  for (let i = 0; i <= text.length; i++) {
    if (i < text.length && !drop[i]) {
      if (run < 0) run = i;
    } else if (run >= 0) {
      out += text.slice(run, i);
      run = -1;
    }
  }
  return out;
}

const TITLE_LENGTH = 500;
const embedTarget = /^!\[\[([^\]|\r\n]+)/;
const linkLabel = /^!?\[([^\]\r\n]*)\]/;

/** A block's plain one-line title. */
export function blockTitle(block: Pick<Block, 'kind' | 'raw' | 'text'>): string {
  let title = block.text;
  if (block.kind === 'image' || block.kind === 'attachment') {
    const m = embedTarget.exec(block.raw) ?? linkLabel.exec(block.raw);
    title = m ? m[1]! : '';
  }
  title = title.trim();
  const brk = title.search(/[\r\n]/);
  if (brk >= 0) title = title.slice(0, brk);
  if (block.kind !== 'raw' && block.kind !== 'frontmatter' && block.kind !== 'code') title = stripInline(title);
  if (title.length > TITLE_LENGTH) {
    // Never end on the first half of a surrogate pair.
    const c = title.charCodeAt(TITLE_LENGTH - 1);
    title = title.slice(0, c >= 0xd800 && c <= 0xdbff ? TITLE_LENGTH - 1 : TITLE_LENGTH);
  }
  return title;
}

// ---- links of a whole page ----

export interface LinkOccurrence {
  start: number;
  end: number;
  from: number;
  to: number;
  value: string;
  wiki: boolean;
  image: boolean;
  path: string;
}

function escaped(text: string, k: number, lo: number): boolean {
  let n = 0;
  while (k - 1 - n >= lo && text.charCodeAt(k - 1 - n) === BACKSLASH) n++;
  return n % 2 === 1;
}

/** Scanner state of one block: finds closing brackets and destinations without rescanning. */
class LinkReader {
  private closeFrom = -1;
  private closeAt = -1;
  private closeLimit = -1;
  private readonly destinations = new Map<number, { from: number; to: number; end: number } | null>();

  constructor(
    private readonly text: string,
    private readonly lo: number,
    private readonly hi: number,
  ) {}

  /** The first unescaped `]` after `from` on the same line, or -1. */
  private closeBracket(from: number): number {
    if (this.closeFrom >= 0 && from >= this.closeFrom && from <= (this.closeAt >= 0 ? this.closeAt : this.closeLimit)) {
      return this.closeAt;
    }
    const text = this.text;
    let k = from;
    let found = -1;
    while (k < this.hi) {
      const c = text.charCodeAt(k);
      if (isBreak(c)) break;
      if (c === 93 && !escaped(text, k, this.lo)) {
        found = k;
        break;
      }
      k++;
    }
    this.closeFrom = from;
    this.closeAt = found;
    this.closeLimit = k;
    return found;
  }

  private blanks(k: number): number {
    while (k < this.hi && isBlank(this.text.charCodeAt(k))) k++;
    return k;
  }

  /** End of a title starting at `k` (a quote or parenthesis), or -1. */
  private title(k: number): number {
    const text = this.text;
    const open = text.charCodeAt(k);
    const close = open === 40 ? 41 : open;
    for (let q = k + 1; q < this.hi; q++) {
      const c = text.charCodeAt(q);
      if (isBreak(c)) return -1;
      if (escaped(text, q, this.lo)) continue;
      if (c === close) return q + 1;
      if (open === 40 && c === 40) return -1;
    }
    return -1;
  }

  /** The destination after the `(` at `open - 1`. */
  private destination(open: number): { from: number; to: number; end: number } | null {
    const cached = this.destinations.get(open);
    if (cached !== undefined) return cached;
    const found = this.readDestination(open);
    this.destinations.set(open, found);
    return found;
  }

  private readDestination(open: number): { from: number; to: number; end: number } | null {
    const text = this.text;
    const hi = this.hi;
    let k = this.blanks(open);
    if (text.charCodeAt(k) === 60) {
      let m = k + 1;
      for (; m < hi; m++) {
        const c = text.charCodeAt(m);
        if (isBreak(c)) return null;
        if (c === 62 && !escaped(text, m, this.lo)) break;
      }
      if (m >= hi) return null;
      const after = m + 1;
      const b = this.blanks(after);
      if (text.charCodeAt(b) === 41) return { from: k + 1, to: m, end: b + 1 };
      const q = text.charCodeAt(b);
      if (b > after && (q === 34 || q === 39 || q === 40)) {
        const t = this.title(b);
        if (t >= 0) {
          const e = this.blanks(t);
          if (text.charCodeAt(e) === 41) return { from: k + 1, to: m, end: e + 1 };
        }
      }
      return null;
    }
    const from = k;
    let depth = 0;
    let m = k;
    while (m < hi) {
      const c = text.charCodeAt(m);
      if (isBreak(c)) return null;
      if (c === BACKSLASH) {
        if (m + 1 < hi && isBreak(text.charCodeAt(m + 1))) return null;
        m += 2;
        continue;
      }
      if (c === 60 || c === 62) return null;
      if (c === 40) {
        depth++;
        m++;
        continue;
      }
      if (c === 41) {
        if (depth === 0) return { from, to: m, end: m + 1 };
        depth--;
        m++;
        continue;
      }
      if (isBlank(c)) {
        const b = this.blanks(m);
        const q = text.charCodeAt(b);
        if (depth === 0) {
          if (q === 41) return { from, to: m, end: b + 1 };
          if (q === 34 || q === 39 || q === 40) {
            const t = this.title(b);
            if (t >= 0) {
              const e = this.blanks(t);
              if (text.charCodeAt(e) === 41) return { from, to: m, end: e + 1 };
            }
          }
        }
        m = b;
        continue;
      }
      m++;
    }
    return null;
  }

  /** The link that starts at `i` (`[`, or `!` before it). */
  read(i: number): LinkOccurrence | undefined {
    const text = this.text;
    const image = text.charCodeAt(i) === 33;
    const open = image ? i + 1 : i;
    const close = this.closeBracket(open + 1);
    if (close < 0) return undefined;
    const wiki = text.charCodeAt(open + 1) === 91 && close > open + 2;
    if (wiki && close + 1 < this.hi && text.charCodeAt(close + 1) === 93) {
      return occurrence(text, i, close + 2, open + 2, close, true, image);
    }
    if (close + 1 >= this.hi || text.charCodeAt(close + 1) !== 40) return undefined;
    const dest = this.destination(close + 2);
    if (!dest || dest.to === dest.from) return undefined;
    return occurrence(text, i, dest.end, dest.from, dest.to, false, image);
  }
}

function occurrence(
  text: string,
  start: number,
  end: number,
  from: number,
  to: number,
  wiki: boolean,
  image: boolean,
): LinkOccurrence {
  const value = text.slice(from, to);
  const cut = value.search(/[|?#]/);
  return { start, end, from, to, value, wiki, image, path: cut < 0 ? value : value.slice(0, cut) };
}

/** Every link of a page, in text order. */
export function scanLinks(text: string): LinkOccurrence[] {
  if (text.indexOf('[') < 0) return [];
  const out: LinkOccurrence[] = [];
  let comment = false;
  for (const block of parseBlocks(text)) {
    if (block.kind === 'frontmatter' || block.kind === 'code') continue;
    const quiet = block.kind === 'raw';
    const hi = block.end;
    let reader: LinkReader | undefined;
    let runs: BacktickRuns | undefined;
    let i = block.start;
    while (i < hi) {
      const c = text.charCodeAt(i);
      if (c === 60 && i + 4 <= hi && text.startsWith('<!--', i)) {
        comment = true;
        i += 4;
        continue;
      }
      if (c === 45 && i + 3 <= hi && text.startsWith('-->', i)) {
        comment = false;
        i += 3;
        continue;
      }
      if (c === BACKSLASH) {
        i += 2;
        continue;
      }
      const silent = quiet || comment;
      if (c === BACKTICK) {
        let e = i;
        while (e < hi && text.charCodeAt(e) === BACKTICK) e++;
        if (!silent) {
          runs ??= new BacktickRuns(text, block.start, hi);
          const close = runs.find(e - i, e, hi);
          if (close >= 0) {
            i = close + (e - i);
            continue;
          }
        }
        i = e;
        continue;
      }
      if (!silent && (c === 91 || (c === 33 && text.charCodeAt(i + 1) === 91))) {
        reader ??= new LinkReader(text, block.start, hi);
        const link = reader.read(i);
        if (link) {
          out.push(link);
          i = link.end;
          continue;
        }
      }
      i++;
    }
  }
  return out;
}

const schemeStart = /^[a-z]+:/i;

/** Targets of the page's links to other pages (no images, no external addresses). */
export function linkTargets(text: string): string[] {
  return scanLinks(text)
    .filter((l) => !l.image && !schemeStart.test(l.value) && !l.value.startsWith('//'))
    .map((l) => l.value);
}

const forbiddenInTarget = /[:\\\u0000-\u001f]/;

/**
 * A written target decoded, and its own steps: how many folders it climbs above the linking
 * page's folder, and the segments it then names (`.` and its inner `..` taken out); null when it
 * can name no path from anywhere (not decodable, absolute, a forbidden character, a hidden segment).
 */
function targetSteps(target: string): { decoded: string; ups: number; own: string[] } | null {
  let decoded: string;
  try {
    decoded = decodeURIComponent(target);
  } catch {
    return null;
  }
  if (decoded.startsWith('/') || decoded.startsWith('\\') || forbiddenInTarget.test(decoded)) return null;
  let ups = 0;
  const own: string[] = [];
  for (const segment of decoded.split('/')) {
    if (segment === '..') {
      if (own.length > 0) own.pop();
      else ups++;
    } else if (segment === '.' || segment === '') {
      continue;
    } else if (segment.startsWith('.')) {
      return null;
    } else {
      own.push(segment);
    }
  }
  return { decoded, ups, own };
}

/** The path of `folders` less the `ups` last, then `own`; undefined when that leaves the project or names nothing. */
function stepPath(folders: readonly string[], ups: number, own: readonly string[]): string | undefined {
  if (ups > folders.length) return undefined;
  const segments = folders.slice(0, folders.length - ups).concat(own);
  return segments.length ? segments.join('/') : undefined;
}

const folderSegments = (from: string) => from.split('/').slice(0, -1);

/** The project path that a relative link target written on page `from` names. */
export function resolveTarget(from: string, target: string): string | undefined {
  const steps = targetSteps(target);
  return steps ? stepPath(folderSegments(from), steps.ups, steps.own) : undefined;
}

export function linkKey(path: string): string {
  return stripTextExtension(path.normalize('NFC').toLowerCase());
}

function nameKey(key: string): string {
  return key.slice(key.lastIndexOf('/') + 1);
}

export type LinkResolver = (from: string, target: string) => string[];

/** What resolving one written target needs that does not depend on the page it is written on. */
class Prepared {
  /** Targets with a folder that name no page from where they are written: pages ending in it. */
  fallback: readonly string[] | null = null;
  /**
   * Answers by the part of the linking page's folder the target keeps (in count and name): the
   * first folder's inline, since most targets are written from one.
   */
  firstKey: string | null = null;
  first: readonly string[] = [];
  more: Map<string, readonly string[]> | null = null;

  constructor(
    readonly ups: number,
    readonly own: readonly string[],
    /** The target's key as written (decoded, no extension). */
    readonly written: string,
    /** The target as written has a folder. */
    readonly foldered: boolean,
    readonly named: readonly string[],
  ) {}
}

/**
 * A resolver from written link targets to the project's page paths. Each distinct target is
 * decoded, keyed and looked up once; what depends on the linking page (its folder, as far as the
 * target's `..` leave it) is answered once per folder it is written from.
 */
export function resolveLinks(paths: Iterable<string>): LinkResolver {
  const byKey = new Map<string, string[]>();
  const byName = new Map<string, string[]>();
  const add = (map: Map<string, string[]>, key: string, path: string) => {
    const list = map.get(key);
    if (list) list.push(path);
    else map.set(key, [path]);
  };
  for (const path of paths) {
    const key = linkKey(path);
    add(byKey, key, path);
    add(byName, nameKey(key), path);
  }
  // 'self' for a target that is only a heading, block or query; null for one naming no path.
  const prepared = new Map<string, Prepared | 'self' | null>();
  const prepare = (target: string): Prepared | 'self' | null => {
    const cutAt = target.search(/[|?#]/);
    const cut = cutAt < 0 ? target : target.slice(0, cutAt);
    if (cut === '') return 'self';
    const steps = targetSteps(cut);
    if (!steps) return null;
    const written = linkKey(steps.decoded);
    return new Prepared(steps.ups, steps.own, written, cut.includes('/'), byName.get(written) ?? []);
  };
  const answer = (entry: Prepared, relative: string): readonly string[] => {
    if (entry.named.length > 1) return entry.named;
    const exact = byKey.get(linkKey(relative));
    if (exact && exact.length) return exact;
    if (entry.foldered) {
      const written = entry.written;
      entry.fallback ??= (byName.get(nameKey(written)) ?? []).filter((p) => {
        const key = linkKey(p);
        return key === written || key.endsWith('/' + written);
      });
      return entry.fallback;
    }
    return entry.named;
  };
  let lastFrom: string | undefined;
  let folders: string[] = [];
  // The answer keys of the last linking page's folder, by how many of its folders a target keeps.
  let keys: string[] = [];
  return (from, target) => {
    let entry = prepared.get(target);
    if (entry === undefined) prepared.set(target, (entry = prepare(target)));
    if (entry === 'self') return [from];
    if (entry === null) return [];
    if (from !== lastFrom) {
      lastFrom = from;
      folders = folderSegments(from);
      keys = [];
    }
    const keep = folders.length - entry.ups;
    if (keep < 0 || (keep === 0 && entry.own.length === 0)) return [];
    // The count leads the key: a folder of empty names is not the project's top.
    const key = (keys[keep] ??= `${keep}/${folders.slice(0, keep).join('/')}`);
    let found = entry.firstKey === key ? entry.first : entry.more?.get(key);
    if (found === undefined) {
      found = answer(entry, stepPath(folders, entry.ups, entry.own)!);
      if (entry.firstKey === null) (entry.firstKey = key), (entry.first = found);
      else (entry.more ??= new Map()).set(key, found);
    }
    return [...found];
  };
}

export function resolveLink(paths: Iterable<string>, from: string, target: string): string[] {
  return resolveLinks(paths)(from, target);
}
