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
 * `out` and `piece` as one string. Added to an empty string, a piece would be held as a pair of
 * the two by the engine's compiled code: a string of its own on top of every text made here.
 */
function joined(out: string, piece: string): string {
  return out === '' ? piece : out + piece;
}

/**
 * The first `length` units of the buffer as a string, in pieces the argument list can take. The
 * units go in as an array-like: spread, they would go through an iterator, a garbage object per
 * unit for every text indexed.
 */
function unitsText(buffer: Uint16Array, length: number): string {
  let out = '';
  for (let at = 0; at < length; at += 8192) out = joined(out, String.fromCharCode.apply(null, buffer.subarray(at, Math.min(length, at + 8192)) as unknown as number[]));
  return out;
}

/** A text held packed has at most this many distinct units beyond ASCII, one byte each. */
const PACKED_UNITS = 128;
/** The byte of each unit of the text being packed, less 0x7f; zero for a unit not seen. */
const packCodes = new Uint8Array(0x10000);
let byteBuffer = new Uint8Array(1024);
/** Argument lists for `String.fromCharCode`: a plain array goes in faster than a typed one. */
const charChunk: number[] = [];
/** Units a `charChunk` holds at most, and the mask of a unit's place in it. */
const CHUNK = 8192;
const CHUNK_MASK = CHUNK - 1;

/**
 * The units most notes hold beyond ASCII, as folded: the Cyrillic small letters, accented Latin
 * small letters and the usual typography. A text with no other unit beyond ASCII is packed with
 * this one map, which its searches pack their values with once; any other text gets a map of
 * its own.
 */
const COMMON_UNITS = (() => {
  const units: number[] = [];
  for (let c = 0x430; c <= 0x45f; c++) units.push(c);
  for (let c = 0xdf; c <= 0xff; c++) if (c !== 0xf7) units.push(c);
  for (const c of '\u00a0\u00ab\u00bb\u00b0\u00b1\u00b7\u00a7\u00a9\u00ae\u00b2\u00b3\u00bd\u00d7\u00f7\u2010\u2011\u2012\u2013\u2014\u2015\u2018\u2019\u201a\u201c\u201d\u201e\u2022\u2026\u2030\u2032\u2033\u2039\u203a\u20ac\u2116\u2122\u2190\u2191\u2192\u2193\u2194\u2212\u2713\u2714\u2717\u0491\u0101\u0107\u010d\u0119\u0142\u0144\u015b\u0161\u017a\u017c\u017e\u011f\u0131\u015f') units.push(c.charCodeAt(0));
  return String.fromCharCode(...units.slice(0, PACKED_UNITS));
})();
/** `COMMON_UNITS`' byte for each unit, less 0x7f; zero for a unit it lacks. */
const commonCodes = new Uint8Array(0x10000);
for (let k = 0; k < COMMON_UNITS.length; k++) commonCodes[COMMON_UNITS.charCodeAt(k)] = k + 1;

/**
 * The folded text one byte a unit, when it has at most `PACKED_UNITS` distinct units beyond
 * ASCII and no surrogate: those units, in the order the text first has them, become the bytes
 * from 0x80 on, and `map` gives them back. The engine then keeps the text at one byte a
 * character, where a text with a single Cyrillic letter takes two for every character. ASCII
 * stays as it is, so a search for ASCII (line breaks, "#", "[") reads the packed text directly.
 * Null when the text is ASCII already or does not fit.
 */
function pack(folded: string): { packed: string; map: string } | null {
  const length = folded.length;
  if (byteBuffer.length < length) byteBuffer = new Uint8Array(Math.max(length, byteBuffer.length * 2));
  const bytes = byteBuffer;
  // The common map first: a text it covers packs without a map of its own.
  let common = true;
  let wide = false;
  for (let k = 0; k < length; k++) {
    const c = folded.charCodeAt(k);
    if (c < 0x80) {
      bytes[k] = c;
      continue;
    }
    wide = true;
    const code = commonCodes[c]!;
    if (code === 0) {
      common = false;
      break;
    }
    bytes[k] = 0x7f + code;
  }
  if (!wide) return null;
  if (common) return { packed: bytesText(bytes, length), map: COMMON_UNITS };
  const seen: number[] = [];
  let fits = true;
  for (let k = 0; k < length; k++) {
    const c = folded.charCodeAt(k);
    if (c < 0x80) {
      bytes[k] = c;
      continue;
    }
    let code = packCodes[c]!;
    if (code === 0) {
      if ((c >= 0xd800 && c <= 0xdfff) || seen.length === PACKED_UNITS) {
        fits = false;
        break;
      }
      seen.push(c);
      code = packCodes[c] = seen.length;
    }
    bytes[k] = 0x7f + code;
  }
  for (const c of seen) packCodes[c] = 0;
  if (!fits || seen.length === 0) return null;
  return { packed: bytesText(bytes, length), map: String.fromCharCode(...seen) };
}

/**
 * The units of `text` before `end` as a string of its own. A slice shares the text's storage: it
 * keeps the whole text alive while it lives, at the text's width (two bytes a character for a
 * text with one unit beyond Latin-1, though the slice be ASCII), and passes that width on to
 * what it is joined to.
 */
function unitsCopy(text: string, end: number): string {
  let out = '';
  for (let at = 0; at < end; at += CHUNK) {
    const stop = Math.min(end, at + CHUNK);
    charChunk.length = stop - at;
    for (let k = at; k < stop; k++) charChunk[k - at] = text.charCodeAt(k);
    out = joined(out, String.fromCharCode.apply(null, charChunk));
  }
  return out;
}

/**
 * `text` as a string of its own, for a short piece of a page text that outlives the parse that
 * cut it (a link's target, a heading, a tag): cut by `slice`, it would keep the whole page text
 * alive, a second copy beside the one the index holds.
 */
export function ownCopy(text: string): string {
  return unitsCopy(text, text.length);
}

/** The first `length` bytes as a string of one byte a character. */
function bytesText(bytes: Uint8Array, length: number): string {
  let packed = '';
  for (let at = 0; at < length; at += 8192) {
    const end = Math.min(length, at + 8192);
    charChunk.length = end - at;
    for (let k = at; k < end; k++) charChunk[k - at] = bytes[k]!;
    packed = joined(packed, String.fromCharCode.apply(null, charChunk));
  }
  return packed;
}

/** The unit at `k` of a text held as `FoldedText.haystack` with its `map`. */
export function unitAt(haystack: string, map: string | null, k: number): number {
  const c = haystack.charCodeAt(k);
  // NaN (past either end) stays NaN.
  return map === null || !(c >= 0x80) ? c : map.charCodeAt(c - 0x80);
}

/** Values packed by map, for the values searched last: a search packs each for every page it reads. */
const packedValues = new Map<string, Map<string, string | undefined>>();
/** The same for the common map, which most texts share. */
const commonValues = new Map<string, string | false>();

/**
 * A value as it would stand in a text packed with `map`; undefined when it has a unit the map
 * lacks, so that no such text can hold it.
 */
export function packedAs(value: string, map: string | null): string | undefined {
  if (map === null) return value;
  if (map === COMMON_UNITS) {
    const held = commonValues.get(value);
    if (held !== undefined) return held === false ? undefined : held;
    if (commonValues.size >= 256) commonValues.clear();
    const packed = packWith(value, map);
    commonValues.set(value, packed ?? false);
    return packed;
  }
  let byMap = packedValues.get(value);
  if (byMap === undefined) {
    if (packedValues.size >= 64) packedValues.clear();
    packedValues.set(value, (byMap = new Map()));
  } else if (byMap.has(map)) return byMap.get(map);
  const packed = packWith(value, map);
  if (byMap.size >= 4096) byMap.clear();
  byMap.set(map, packed);
  return packed;
}

function packWith(value: string, map: string): string | undefined {
  let out: number[] | null = null;
  for (let k = 0; k < value.length; k++) {
    const c = value.charCodeAt(k);
    if (c < 0x80) {
      out?.push(c);
      continue;
    }
    const at = map.indexOf(value[k]!);
    if (at < 0) return undefined;
    if (out === null) {
      out = [];
      for (let j = 0; j < k; j++) out.push(value.charCodeAt(j));
    }
    out.push(0x80 + at);
  }
  return out === null ? value : String.fromCharCode(...out);
}

/** A text and its folded form, the text rebuilt from the folded one. */
export class FoldedText {
  /** The folded text as the search reads it: packed one byte a unit where `map` is set. */
  readonly haystack: string;
  /** The units of a packed `haystack`'s bytes from 0x80 on; null when not packed. */
  readonly map: string | null;
  /** Folding kept every unit's place, so folded offsets are offsets in the text. */
  readonly identical: boolean;
  readonly length: number;
  /** Start and length of each run of units that folding changed, in pairs. */
  private readonly runs: Int32Array | null;
  /** The text's own units of those runs, one after the other. */
  private readonly units: string;
  /** The text itself, when folding moved units. */
  private readonly whole: string | null;

  /** `packed` is the folded text packed already (null: not packed); absent, it is packed here when `packing`. */
  private constructor(folded: string, identical: boolean, length: number, runs: Int32Array | null, units: string, whole: string | null, packing = true, packed = packing ? pack(folded) : null) {
    this.haystack = packed?.packed ?? folded;
    this.map = packed?.map ?? null;
    this.identical = identical;
    this.length = length;
    this.runs = runs;
    this.units = units;
    this.whole = whole;
  }

  /** `packing` false keeps the folded text unpacked, to compare the two forms. */
  static of(text: string, packing = true): FoldedText {
    return FoldedText.make(text, packing);
  }

  private static make(text: string, packing: boolean): FoldedText {
    const normal = MAY_COMPOSE.test(text) ? text.normalize('NFC') : text;
    const folded = normal.toLowerCase().replaceAll('ё', 'е');
    // Of the lower-case mappings only "İ" changes length (it grows), and an NFC text has no
    // sequence left to shrink: an NFC text of unchanged length folds unit by unit.
    if (normal !== text || folded.length !== text.length) return new FoldedText(folded, false, text.length, null, '', text, packing);
    // Runs and their units go to buffers kept between calls: a text leaves only what it keeps.
    // The same pass packs the folded text with the common map while its units allow, so that
    // most texts are read once here and not again to be packed (`pack`).
    const length = text.length;
    let count = 0;
    let units = 0;
    let run = -1;
    let common = packing;
    let wide = false;
    let packed = '';
    let chunkWide = false;
    charChunk.length = Math.min(length, CHUNK);
    for (let k = 0; k < length; k++) {
      const c = text.charCodeAt(k);
      const f = folded.charCodeAt(k);
      if (common) {
        if (f < 0x80) charChunk[k & CHUNK_MASK] = f;
        else {
          const code = commonCodes[f]!;
          if (code === 0) common = false;
          charChunk[k & CHUNK_MASK] = 0x7f + code;
          chunkWide = true;
        }
        if ((k & CHUNK_MASK) === CHUNK_MASK || k === length - 1) {
          // Chunks of ASCII before the first with a unit beyond it are made only once one comes:
          // an ASCII text is not packed at all.
          if (common && (chunkWide || wide)) {
            const piece = String.fromCharCode.apply(null, charChunk);
            const start = k & ~CHUNK_MASK;
            packed = wide ? packed + piece : joined(unitsCopy(folded, start), piece);
            wide = true;
          }
          chunkWide = false;
          charChunk.length = Math.min(length - k - 1, CHUNK);
        }
      }
      if (c !== f) {
        if (run < 0) run = k;
        if (units === unitBuffer.length) unitBuffer = grown(unitBuffer, units + 1);
        unitBuffer[units++] = c;
      } else if (run >= 0) {
        if (count + 2 > runBuffer.length) runBuffer = grown(runBuffer, count + 2);
        runBuffer[count++] = run;
        runBuffer[count++] = k - run;
        run = -1;
      }
    }
    if (run >= 0) {
      if (count + 2 > runBuffer.length) runBuffer = grown(runBuffer, count + 2);
      runBuffer[count++] = run;
      runBuffer[count++] = length - run;
    }
    // A unit the common map lacks: the text is packed with a map of its own, if it fits one.
    const held = !packing ? null : !common ? pack(folded) : wide ? { packed, map: COMMON_UNITS } : null;
    if (count === 0) return new FoldedText(folded, true, length, null, '', null, packing, held);
    return new FoldedText(folded, true, length, runBuffer.slice(0, count), unitsText(unitBuffer, units), null, packing, held);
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
      const whole = start === 0 && end === text.length;
      pieces.push(FoldedText.make(whole ? text : text.slice(start, end), whole));
      start = end;
      if (start < text.length) yield;
    }
    if (pieces.length === 1) return pieces[0]!;
    // Pieces are not packed: the joined text is, once, with the units of all of them.
    const folded = pieces.map((piece) => piece.haystack).join('');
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

  /** The folded text (unpacked: a copy when the text is held packed). */
  get folded(): string {
    return this.foldedRange(0, this.haystack.length);
  }

  /** The folded text's units from `start` to `end`. */
  private foldedRange(start: number, end: number): string {
    const { haystack, map } = this;
    if (map === null) return haystack.slice(start, end);
    end = Math.min(end, haystack.length);
    if (start >= end) return '';
    let out = '';
    for (let at = start; at < end; at += 8192) {
      const stop = Math.min(end, at + 8192);
      charChunk.length = stop - at;
      for (let k = at; k < stop; k++) {
        const c = haystack.charCodeAt(k);
        charChunk[k - at] = c < 0x80 ? c : map.charCodeAt(c - 0x80);
      }
      out = joined(out, String.fromCharCode.apply(null, charChunk));
    }
    return out;
  }

  /** Whether `text` holds the folded units from `start` to `end` at the same places; it copies nothing. */
  private foldedAt(text: string, start: number, end: number): boolean {
    const { haystack, map } = this;
    if (map === null) return text.startsWith(start === 0 && end === haystack.length ? haystack : haystack.slice(start, end), start);
    for (let k = start; k < end; k++) {
      const c = haystack.charCodeAt(k);
      if (text.charCodeAt(k) !== (c < 0x80 ? c : map.charCodeAt(c - 0x80))) return false;
    }
    return true;
  }

  /** Whether the two hold the same folded text. */
  sameFolded(other: FoldedText): boolean {
    if (this.map === other.map) return this.haystack === other.haystack;
    return this.haystack.length === other.haystack.length && this.folded === other.folded;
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
      out.push(this.foldedRange(at, start), this.units.slice(unit, unit + length));
      at = start + length;
      unit += length;
    }
    out.push(this.foldedRange(at, this.haystack.length));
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
    if (runs === null) return this.map === null ? this.haystack === text : this.foldedAt(text, 0, this.length);
    let at = 0;
    let unit = 0;
    for (let k = 0; k < runs.length; k += 2) {
      const start = runs[k]!;
      const length = runs[k + 1]!;
      if (!this.foldedAt(text, at, start) || !text.startsWith(this.units.slice(unit, unit + length), start)) return false;
      at = start + length;
      unit += length;
    }
    return this.foldedAt(text, at, this.length);
  }

  /** The text's units from `start` to `end`, rebuilt for that range only. */
  slice(start: number, end = this.length): string {
    if (this.whole !== null) return this.whole.slice(start, end);
    const runs = this.runs;
    if (runs === null) {
      if (this.map === null) return this.haystack.slice(start, end);
      const length = this.length;
      const from = start < 0 ? Math.max(length + start, 0) : Math.min(start, length);
      return this.foldedRange(from, end < 0 ? Math.max(length + end, 0) : Math.min(end, length));
    }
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
      if (runStart > at) out.push(this.foldedRange(at, runStart));
      const from = Math.max(at, runStart);
      const to = Math.min(end, runEnd);
      out.push(this.units.slice(unit + from - runStart, unit + to - runStart));
      at = to;
      unit += runs[k + 1]!;
    }
    if (at < end) out.push(this.foldedRange(at, end));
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
