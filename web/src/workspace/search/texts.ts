// Page texts held once, in the form the search compares: folded (`searchFold`), with the runs
// that folding changed kept beside it, so that the text as written is rebuilt on demand. Most of
// a text is already lower case: its runs cost a few bytes a line, where a second copy of the
// text would cost as much as the folded one.

/** Folding these may change a text's length (composition); the index tests the same. */
const MAY_COMPOSE = /[^\u0000-\u02ff\u0400-\u0482\u048a-\u04ff]/;

/** About how many units `FoldedText.folding` folds between two of its stops. */
export const FOLD_SLICE = 1 << 20;
/** How far past a slice's end its cut may be looked for; a text without one there is folded whole. */
const CUT_REACH = 1 << 16;
/**
 * Where a slice may end: before an ASCII space or line break. Neither composes with what comes
 * before it, nor is it a letter or case-ignorable, so NFC and lower-casing (the final sigma looks
 * across case-ignorables to the next letter) give the same units either side of it whether
 * folded apart or together.
 */
const CUT = /[\t\n\r ]/g;

let runBuffer = new Int32Array(1024);
let unitBuffer = new Uint16Array(1024);

function grown<T extends Int32Array | Uint16Array>(buffer: T, needed: number): T {
  const next = new (buffer.constructor as new (length: number) => T)(Math.max(needed, buffer.length * 2));
  next.set(buffer);
  return next;
}

/**
 * The first `length` units of the buffer as a string, in pieces the argument list can take. The
 * units go in as an array-like: spread, they would go through an iterator, a garbage object per
 * unit for every text indexed.
 */
function unitsText(buffer: Uint16Array, length: number): string {
  let out = '';
  for (let at = 0; at < length; at += 8192) out += String.fromCharCode.apply(null, buffer.subarray(at, Math.min(length, at + 8192)) as unknown as number[]);
  return out;
}

/** A text and its folded form, the text rebuilt from the folded one. */
export class FoldedText {
  /** The folded text. */
  readonly folded: string;
  /** Folding kept every unit's place, so folded offsets are offsets in the text. */
  readonly identical: boolean;
  readonly length: number;
  /** Start and length of each run of units that folding changed, in pairs. */
  private readonly runs: Int32Array | null;
  /** The text's own units of those runs, one after the other. */
  private readonly units: string;
  /** The text itself, when folding moved units. */
  private readonly whole: string | null;

  private constructor(folded: string, identical: boolean, length: number, runs: Int32Array | null, units: string, whole: string | null) {
    this.folded = folded;
    this.identical = identical;
    this.length = length;
    this.runs = runs;
    this.units = units;
    this.whole = whole;
  }

  static of(text: string): FoldedText {
    const normal = MAY_COMPOSE.test(text) ? text.normalize('NFC') : text;
    const folded = normal.toLowerCase().replaceAll('ё', 'е');
    // Of the lower-case mappings only "İ" changes length (it grows), and an NFC text has no
    // sequence left to shrink: an NFC text of unchanged length folds unit by unit.
    if (normal !== text || folded.length !== text.length) return new FoldedText(folded, false, text.length, null, '', text);
    // Runs and their units go to buffers kept between calls: a text leaves only what it keeps.
    let count = 0;
    let units = 0;
    for (let k = 0; k < text.length; k++) {
      if (text.charCodeAt(k) === folded.charCodeAt(k)) continue;
      let end = k + 1;
      while (end < text.length && text.charCodeAt(end) !== folded.charCodeAt(end)) end++;
      if (count + 2 > runBuffer.length) runBuffer = grown(runBuffer, count + 2);
      runBuffer[count++] = k;
      runBuffer[count++] = end - k;
      if (units + end - k > unitBuffer.length) unitBuffer = grown(unitBuffer, units + end - k);
      for (; k < end; k++) unitBuffer[units++] = text.charCodeAt(k);
    }
    if (count === 0) return new FoldedText(folded, true, text.length, null, '', null);
    return new FoldedText(folded, true, text.length, runBuffer.slice(0, count), unitsText(unitBuffer, units), null);
  }

  /**
   * `of` in steps: a long text is folded a slice at a time (`FOLD_SLICE` units), yielding between
   * slices, and the slices are joined once the last is done. The result is the one `of` gives.
   */
  static *folding(text: string, slice = FOLD_SLICE): Generator<void, FoldedText, void> {
    const pieces: FoldedText[] = [];
    const starts: number[] = [];
    for (let start = 0; start < text.length; ) {
      let end = text.length;
      if (start + slice < text.length) {
        CUT.lastIndex = start + slice;
        const cut = CUT.exec(text);
        if (cut && cut.index - start - slice <= CUT_REACH) end = cut.index;
      }
      starts.push(start);
      pieces.push(FoldedText.of(start === 0 && end === text.length ? text : text.slice(start, end)));
      start = end;
      if (start < text.length) yield;
    }
    if (pieces.length === 1) return pieces[0]!;
    const folded = pieces.map((piece) => piece.folded).join('');
    if (pieces.some((piece) => piece.whole !== null)) return new FoldedText(folded, false, text.length, null, '', text);
    let count = 0;
    for (const piece of pieces) count += piece.runs?.length ?? 0;
    if (count === 0) return new FoldedText(folded, true, text.length, null, '', null);
    const runs = new Int32Array(count);
    let at = 0;
    pieces.forEach((piece, k) => {
      const own = piece.runs;
      if (!own) return;
      for (let j = 0; j < own.length; j += 2) {
        runs[at++] = own[j]! + starts[k]!;
        runs[at++] = own[j + 1]!;
      }
    });
    return new FoldedText(folded, true, text.length, runs, pieces.map((piece) => piece.units).join(''), null);
  }

  /** The text as written. */
  get text(): string {
    if (this.whole !== null) return this.whole;
    const runs = this.runs;
    if (runs === null) return this.folded;
    const out: string[] = [];
    let at = 0;
    let unit = 0;
    for (let k = 0; k < runs.length; k += 2) {
      const start = runs[k]!;
      const length = runs[k + 1]!;
      out.push(this.folded.slice(at, start), this.units.slice(unit, unit + length));
      at = start + length;
      unit += length;
    }
    out.push(this.folded.slice(at));
    return out.join('');
  }

  /**
   * Whether `text` is the text as written, compared piece by piece: rebuilding the text to
   * compare it would copy it whole.
   */
  is(text: string): boolean {
    if (text.length !== this.length) return false;
    if (this.whole !== null) return this.whole === text;
    const runs = this.runs;
    if (runs === null) return this.folded === text;
    let at = 0;
    let unit = 0;
    for (let k = 0; k < runs.length; k += 2) {
      const start = runs[k]!;
      const length = runs[k + 1]!;
      if (!text.startsWith(this.folded.slice(at, start), at) || !text.startsWith(this.units.slice(unit, unit + length), start)) return false;
      at = start + length;
      unit += length;
    }
    return text.startsWith(this.folded.slice(at), at);
  }

  /** The text's units from `start` to `end`, rebuilt for that range only. */
  slice(start: number, end = this.length): string {
    if (this.whole !== null) return this.whole.slice(start, end);
    const runs = this.runs;
    if (runs === null) return this.folded.slice(start, end);
    start = Math.max(0, Math.min(start, this.length));
    end = Math.max(start, Math.min(end, this.length));
    const out: string[] = [];
    let at = start;
    let unit = 0;
    for (let k = 0; k < runs.length && at < end; k += 2) {
      const runStart = runs[k]!;
      const runEnd = runStart + runs[k + 1]!;
      if (runEnd <= at) {
        unit += runs[k + 1]!;
        continue;
      }
      if (runStart >= end) break;
      if (runStart > at) out.push(this.folded.slice(at, runStart));
      const from = Math.max(at, runStart);
      const to = Math.min(end, runEnd);
      out.push(this.units.slice(unit + from - runStart, unit + to - runStart));
      at = to;
      unit += runs[k + 1]!;
    }
    if (at < end) out.push(this.folded.slice(at, end));
    return out.join('');
  }
}

/**
 * The texts of a project's pages by path: a map of texts that holds each folded (`FoldedText`),
 * the form the search index shares. A text set as a string is held as given until its folded
 * form is asked for, so that an open page's text, set on every change, costs nothing until the
 * index takes it.
 */
export class PageTexts implements ReadonlyMap<string, string> {
  private readonly held = new Map<string, FoldedText | string>();

  get size(): number {
    return this.held.size;
  }

  get [Symbol.toStringTag](): string {
    return 'PageTexts';
  }

  has(path: string): boolean {
    return this.held.has(path);
  }

  get(path: string): string | undefined {
    const held = this.held.get(path);
    return typeof held === 'string' || held === undefined ? held : held.text;
  }

  /** Whether the path's text is `text`; without rebuilding it when the lengths differ. */
  holds(path: string, text: string): boolean {
    const held = this.held.get(path);
    if (held === undefined) return false;
    return typeof held === 'string' ? held === text : held.is(text);
  }

  /** What is held for the path as it is, folded or not: for telling whether it changed. */
  holding(path: string): FoldedText | string | undefined {
    return this.held.get(path);
  }

  /** The folded form of the path's text, folded now if it was held as given. */
  folded(path: string): FoldedText | undefined {
    const held = this.held.get(path);
    if (typeof held !== 'string') return held;
    const folded = FoldedText.of(held);
    this.held.set(path, folded);
    return folded;
  }

  /** The folded form of the path's text when that text is `text`, else undefined. */
  foldedAs(path: string, text: string): FoldedText | undefined {
    return this.holds(path, text) ? this.folded(path) : undefined;
  }

  set(path: string, text: string | FoldedText): this {
    this.held.set(path, text);
    return this;
  }

  delete(path: string): boolean {
    return this.held.delete(path);
  }

  clear(): void {
    this.held.clear();
  }

  keys(): MapIterator<string> {
    return this.held.keys();
  }

  *values(): MapIterator<string> {
    for (const held of this.held.values()) yield typeof held === 'string' ? held : held.text;
  }

  *entries(): MapIterator<[string, string]> {
    for (const [path, held] of this.held) yield [path, typeof held === 'string' ? held : held.text];
  }

  [Symbol.iterator](): MapIterator<[string, string]> {
    return this.entries();
  }

  forEach(fn: (value: string, key: string, map: ReadonlyMap<string, string>) => void, self?: unknown): void {
    for (const [path, text] of this.entries()) fn.call(self, text, path, this);
  }
}
