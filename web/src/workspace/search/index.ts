// The in-memory index of a project's pages: every page's path and text, a trigram index
// within a budget of postings that narrows the candidates, fixed scores that rank them, and
// hits that point back into the text as written.
//
// Pages beyond the budget, and very long pages, sit in an overflow set that every search
// scans; so exact matching and scoring stay cheap: `indexOf` on the folded text, never a
// split into words.

import { pageTitle } from '../files/paths';
import { pageParts, type Part } from './parts';
import type { Query, Term } from './query';
import { searchFold } from './fold';
import { oneEdit } from './words';
import { FOLD_SLICE, FoldedText, packedAs, unitAt } from './texts';

export const POSTING_BUDGET = 1_600_000;
/** Pages with more folded characters than this get no trigrams. */
export const INDEXED_LENGTH = 32_768;
export const DEFAULT_LIMIT = 60;
/** Entries a stepped search scores between two of its stops. */
export const SEARCH_STEP = 64;

/** Work done in steps: each `yield` is a point where the caller may hand the thread back. */
export type Steps<T> = Generator<void, T, void>;

/** Runs the steps to their end at once. */
export function finish<T>(steps: Steps<T>): T {
  for (;;) {
    const step = steps.next();
    if (step.done) return step.value;
  }
}

export interface Location {
  at: number;
  length: number;
}

export interface Found extends Location {
  penalty: number;
}

export interface Scored {
  score: number;
  location?: Location;
}

export interface Hit {
  id: string;
  path: string;
  offset?: number;
  excerpt?: string;
  match?: string;
}

export interface SearchResult {
  hits: Hit[];
  more: boolean;
  approximate: boolean;
}

export interface Entry {
  readonly id: string;
  readonly path: string;
  /** The folded path. */
  readonly name: string;
  /** The folded file name. */
  readonly file: string;
  /** The folded file name without its text extension. */
  readonly title: string;
  /** The text held folded; replaced by an equal one handed in later, so that the index shares the caller's. */
  readonly source: FoldedText;
  /** The page's text as written, rebuilt from `source`. */
  readonly body: string;
  /** The folded body (rebuilt from `haystack` when that is packed). */
  readonly text: string;
  /** The folded body as the search reads it: `source.haystack`, with its `map`. */
  readonly haystack: string;
  readonly map: string | null;
  /** Folding kept every character's length, so folded offsets are body offsets. */
  readonly identical: boolean;
  /**
   * The index's posting lists while the entry is posted in them, which tell exactly which
   * trigrams its name and text have; null for an entry without postings.
   */
  readonly postings: Postings | null;
  /**
   * A bit per trigram of the folded text (4,096 bits: about one in eight set for a page of 500
   * trigrams), for an entry without postings; one with postings is sieved by them.
   */
  readonly bits: Int32Array | null;
  /** The entry's number in the posting lists while it is posted, else -1. */
  readonly number: number;
  /** The heading lines of `haystack` joined by "\n", packed alike; '' for none, null when too long to keep. */
  readonly headings: string | null;
  parts: Part[] | null;
}

/** The posting lists as an entry's sieve reads them. */
export interface Postings {
  /** Whether the gram's list holds the entry number. */
  posted(gram: number, entry: number): boolean;
}

/** What a text's sieve is read from: an entry's postings, else its bits. */
type Sieve = Pick<Entry, 'postings' | 'bits' | 'number'>;

// ---- matching ----

const isLetter = (c: number) => (c >= 97 && c <= 122) || (c >= 0x430 && c <= 0x44f);
const WORD_CHAR = /[\p{L}\p{N}_]/u;
let wordUnits: Uint8Array | null = null;

/** Whether each UTF-16 unit of the basic plane is a letter, a number or "_"; made on first use. */
function wordTable(): Uint8Array {
  if (wordUnits) return wordUnits;
  const table = new Uint8Array(0x10000);
  for (let c = 0; c < 0x10000; c++) if ((c < 0xd800 || c > 0xdfff) && WORD_CHAR.test(String.fromCharCode(c))) table[c] = 1;
  return (wordUnits = table);
}

/** Whether the unit at `k` is a letter, a number or "_"; `map` reads a packed text (which holds no surrogate). */
function isWordChar(text: string, k: number, map: string | null = null): boolean {
  if (k < 0 || k >= text.length) return false;
  const c = unitAt(text, map, k);
  if (c < 0xd800 || c > 0xdfff) return (wordUnits ?? wordTable())[c] === 1;
  const pair = c <= 0xdbff ? text.slice(k, k + 2) : text.slice(k - 1, k + 1);
  return pair.length === 2 && WORD_CHAR.test(pair);
}

/** Penalty of a value found only inside a longer word: "елка" in "тарелка" is no word of the text, so it ranks below a stem match. */
const INSIDE_WORD = 12;
/** Penalties of a prefix at a word start, the other layout's form and a word one edit away. */
const PREFIX = 8;
const OTHER_LAYOUT = 16;
const TYPO = 24;

/**
 * The first occurrence of the value at a word start; else its first occurrence inside a word.
 * `map` is that of a packed text (`FoldedText.haystack`): the value is looked for packed alike.
 */
function valueAt(text: string, value: string, map: string | null = null): Found | undefined {
  const packed = packedAs(value, map);
  if (packed === undefined) return undefined;
  let at = text.indexOf(packed);
  if (at < 0) return undefined;
  // A value that does not begin with a word character starts no word of its own.
  if (!isWordChar(value, 0)) return { at, length: value.length, penalty: 0 };
  const first = at;
  for (; at >= 0; at = text.indexOf(packed, at + 1)) {
    if (!isWordChar(text, at - 1, map)) return { at, length: value.length, penalty: 0 };
  }
  return { at: first, length: value.length, penalty: INSIDE_WORD };
}

/** The first occurrence of `prefix` at the start of a word, with the letter run from there. */
function prefixAt(text: string, prefix: string, map: string | null = null): Found | undefined {
  const packed = packedAs(prefix, map);
  if (packed === undefined) return undefined;
  for (let at = text.indexOf(packed); at >= 0; at = text.indexOf(packed, at + 1)) {
    if (isWordChar(text, at - 1, map)) continue;
    let end = at;
    while (end < text.length && end - at < 64 && isLetter(unitAt(text, map, end))) end++;
    return { at, length: Math.max(end - at, 0), penalty: PREFIX };
  }
  return undefined;
}

/** What a word one edit from a value is found by: it starts with `left`, ends with `right`, or is `swapped`. */
interface TypoParts {
  left: string;
  right: string;
  swapped: string;
}

const typoCache = new Map<string, TypoParts>();

/**
 * The value cut in two at its middle (the left part the longer for an odd length), for the typo
 * step and its sieves. A word one edit away starts with the left part when the edit lies at or
 * after the cut, ends with the right part when it lies before, and else is the value with the
 * two characters either side of the cut swapped. Read only at a word's start or end, a short
 * value's two-letter parts are met far less often than a half read anywhere in a word.
 */
function typoParts(value: string): TypoParts {
  let parts = typoCache.get(value);
  if (!parts) {
    const cut = (value.length + 1) >> 1;
    parts = { left: value.slice(0, cut), right: value.slice(cut), swapped: value.slice(0, cut - 1) + value[cut] + value[cut - 1] + value.slice(cut + 1) };
    if (typoCache.size >= 256) typoCache.clear();
    typoCache.set(value, parts);
  }
  return parts;
}

/** Which of a value's typo parts a text may hold, as bits; a part left out is known to be missing. */
const LEFT = 1;
const RIGHT = 2;
const SWAPPED = 4;
const ALL_PARTS = LEFT | RIGHT | SWAPPED;

/**
 * The first word of the text that is one edit from the value (`typoParts`): reached through
 * the left part at word starts, the right part at word ends and the swapped value, only
 * through the parts in `use`.
 */
function typoAt(text: string, value: string, use = ALL_PARTS, map: string | null = null): Found | undefined {
  const { left, right, swapped } = typoParts(value);
  // Parts with a unit a packed text lacks occur nowhere in it.
  const leftIn = use & LEFT ? packedAs(left, map) : undefined;
  const rightIn = use & RIGHT ? packedAs(right, map) : undefined;
  const swappedIn = use & SWAPPED ? packedAs(swapped, map) : undefined;
  let best: Found | undefined;
  const word = (start: number, end: number) => {
    if (map === null) return text.slice(start, end);
    let out = '';
    for (let k = start; k < end; k++) out += String.fromCharCode(unitAt(text, map, k));
    return out;
  };
  const tryWord = (from: number) => {
    let start = from;
    while (isWordChar(text, start - 1, map)) start--;
    if (best && start >= best.at) return;
    let end = from;
    while (isWordChar(text, end, map)) end++;
    const length = end - start;
    if (Math.abs(length - value.length) > 1) return;
    for (let k = start; k < end; k++) if (!isLetter(unitAt(text, map, k))) return;
    if (oneEdit(value, word(start, end))) best = { at: start, length, penalty: TYPO };
  };
  if (leftIn !== undefined) {
    // Occurrences come in text order: the first word found through them is the earliest.
    for (let at = text.indexOf(leftIn); at >= 0 && !best; at = text.indexOf(leftIn, at + 1)) if (!isWordChar(text, at - 1, map)) tryWord(at);
  }
  // Words do not overlap: a word before the one found ends before it.
  if (rightIn !== undefined) {
    const length = right.length;
    for (let at = text.indexOf(rightIn); at >= 0 && (!best || at < best.at); at = text.indexOf(rightIn, at + 1)) if (!isWordChar(text, at + length, map)) tryWord(at);
  }
  if (swappedIn !== undefined) {
    const length = swapped.length;
    for (let at = text.indexOf(swappedIn); at >= 0 && (!best || at < best.at); at = text.indexOf(swappedIn, at + 1)) {
      if (!isWordChar(text, at - 1, map) && !isWordChar(text, at + length, map)) tryWord(at);
    }
  }
  return best;
}

/** Where the term matches the text: the value at a word start, a prefix at a word start, the value inside a word, then (approximate) the other layout or a typo. */
export function findTerm(text: string, term: Term, approximate: boolean): Found | undefined {
  return findIn(text, null, term, approximate);
}

/**
 * findTerm, skipping every search for a string whose trigrams the text's sieve (its postings,
 * else its bits) rules out. `map` is that of a packed text: offsets in it are those of the
 * folded text, unit for unit.
 */
function findIn(text: string, sieve: Sieve | null, term: Term, approximate: boolean, map: string | null = null): Found | undefined {
  const needles = sieve && (sieve.bits || sieve.postings) ? needlesOf(term) : null;
  let inside: Found | undefined;
  if (!needles || holds(sieve!, needles.value)) {
    const found = valueAt(text, term.value, map);
    if (found?.penalty === 0) return found;
    inside = found;
  }
  if (term.prefix !== undefined && (!needles || holds(sieve!, needles.prefix))) {
    const found = prefixAt(text, term.prefix, map);
    if (found) return found;
  }
  if (inside) return inside;
  if (!approximate) return undefined;
  if (term.alternate !== undefined && (!needles || holds(sieve!, needles.alternate))) {
    const alternate = packedAs(term.alternate, map);
    const other = alternate === undefined ? -1 : text.indexOf(alternate);
    if (other >= 0) return { at: other, length: term.alternate.length, penalty: OTHER_LAYOUT };
  }
  // A word one edit away holds one of the value's typo parts; with none there is none.
  if (term.typo) {
    const use = needles ? typoNeedles(sieve!, needles) : ALL_PARTS;
    if (use !== 0) return typoAt(text, term.value, use, map);
  }
  return undefined;
}

// ---- trigram bits: a quick test that a text cannot hold a string ----

const BITS = 4096;

/** The trigram's bit: its hash mixed first, since trigram hashes of similar strings lie close together. */
function bitOf(hash: number): number {
  let x = hash ^ (hash >>> 16);
  x = Math.imul(x, 0x85ebca6b);
  x ^= x >>> 13;
  x = Math.imul(x, 0xc2b2ae35);
  return (x ^ (x >>> 16)) & (BITS - 1);
}

/** The bits of a text without trigrams, shared: bits are never changed once counted. */
const NO_BITS = new Int32Array(BITS / 32);

/** One bit per trigram of the text (packed with `map`), in 4,096 bits. */
function textBits(text: string, map: string | null): Int32Array {
  return textBitsInto(new Int32Array(BITS / 32), text, 0, text.length, map);
}

/** Adds the bits of the trigrams that end from `from` to before `to`. */
function textBitsInto(bits: Int32Array, text: string, from: number, to: number, map: string | null): Int32Array {
  const first = Math.max(2, from);
  let a = unitAt(text, map, first - 2);
  let b = unitAt(text, map, first - 1);
  for (let k = first; k < to; k++) {
    const c = unitAt(text, map, k);
    const bit = bitOf((Math.imul(65599, a) + 257 * b + c) | 0);
    bits[bit >> 5]! |= 1 << (bit & 31);
    a = b;
    b = c;
  }
  return bits;
}

/** A string's trigrams: their hashes, and their bits counted once for all the texts a search sieves. */
interface Needle {
  grams: Int32Array;
  bits: Int32Array;
}

/** The trigrams of a string; undefined when it has none (it cannot be ruled out). */
function needleGrams(value: string | undefined): Needle | undefined {
  if (value === undefined || value.length < 3) return undefined;
  const grams = new Int32Array(value.length - 2);
  for (let k = 0; k + 2 < value.length; k++) grams[k] = trigramHash(value, k);
  return { grams, bits: grams.map(bitOf) };
}

/**
 * False when some trigram of the needle is missing from the text: from the posting lists when
 * the entry is posted (exact, and no bits kept beside them), else from its bits. A needle
 * without trigrams may be anywhere.
 */
function holds(sieve: Sieve, needle: Needle | undefined): boolean {
  if (!needle) return true;
  const postings = sieve.postings;
  if (postings) {
    const wanted = needle.grams;
    for (let k = 0; k < wanted.length; k++) if (!postings.posted(wanted[k]!, sieve.number)) return false;
    return true;
  }
  const bits = sieve.bits!;
  const wanted = needle.bits;
  for (let k = 0; k < wanted.length; k++) {
    const bit = wanted[k]!;
    if ((bits[bit >> 5]! & (1 << (bit & 31))) === 0) return false;
  }
  return true;
}

interface Needles {
  value?: Needle;
  prefix?: Needle;
  alternate?: Needle;
  /** Those of `typoParts`. */
  left?: Needle;
  right?: Needle;
  swapped?: Needle;
}

const needleCache = new WeakMap<Term, Needles>();

function needlesOf(term: Term): Needles {
  let needles = needleCache.get(term);
  if (!needles) {
    const parts = typoParts(term.value);
    needles = {
      value: needleGrams(term.value),
      prefix: needleGrams(term.prefix),
      alternate: needleGrams(term.alternate),
      left: needleGrams(parts.left),
      right: needleGrams(parts.right),
      swapped: needleGrams(parts.swapped),
    };
    needleCache.set(term, needles);
  }
  return needles;
}

/** The typo parts (`LEFT`, `RIGHT`, `SWAPPED`) the text's sieve leaves possible. */
function typoNeedles(sieve: Sieve, needles: Needles): number {
  return (holds(sieve, needles.left) ? LEFT : 0) | (holds(sieve, needles.right) ? RIGHT : 0) | (holds(sieve, needles.swapped) ? SWAPPED : 0);
}

// ---- scoring ----

/** The best score a body match of a term can have: on a heading line, with no penalty. */
const BODY_BEST = 59;
/** The best score of a body match on any other line. */
const BODY_LINE = 36;
/** The most a part match (link, tag, heading) can score. */
const PART_BEST = 70;
/** The most two neighbouring terms of a group gain by standing close. */
const NEAR_BEST = 22;

function partsOf(entry: Entry): Part[] {
  return (entry.parts ??= pageParts(entry.text));
}

/** Whether the line holding `at` is a heading line: "#" to "######" and a blank after an optional BOM. */
function headingLine(text: string, at: number, map: string | null = null): boolean {
  // Walked back to the line's start: `lastIndexOf('\r')` would read back to the text's start in
  // a text with no "\r", for every match scored.
  let start = at;
  while (start > 0) {
    const c = text.charCodeAt(start - 1);
    if (c === 10 || c === 13) break;
    start--;
  }
  if (unitAt(text, map, start) === 0xfeff) start++;
  let k = start;
  while (k < text.length && k - start < 7 && text.charCodeAt(k) === 35) k++;
  const hashes = k - start;
  return hashes >= 1 && hashes <= 6 && text.charCodeAt(k) === 32;
}

/** Heading lines of more units than this in all are not kept: a bound read from them would cost what a search of the text costs. */
const HEADING_UNITS = 512;

/**
 * The heading lines of a text held packed with `map`, as `headingLine` tells them, joined by
 * "\n" and packed alike; null when they are longer than `HEADING_UNITS`. Joined at once, not
 * added one to another: the engine would keep each line as a piece cut from the text and each
 * addition as a string of its own, several times what the lines hold.
 */
function headingLines(text: string, map: string | null): string | null {
  const lines: string[] = [];
  /** The length of the lines joined so far. */
  let units = 0;
  // The next "\r" from where the scan is; most texts have none, so it is looked for once.
  let cr = -1;
  for (let at = text.indexOf('#'); at >= 0; at = text.indexOf('#', at + 1)) {
    let start = at;
    if (start > 0 && unitAt(text, map, start - 1) === 0xfeff) start--;
    if (start > 0) {
      const before = text.charCodeAt(start - 1);
      if (before !== 10 && before !== 13) continue;
    }
    let k = at;
    while (k < text.length && k - at < 7 && text.charCodeAt(k) === 35) k++;
    // The line ends at its first "\n" or "\r", or with the text.
    if (cr !== Infinity && cr < k) {
      cr = text.indexOf('\r', k);
      if (cr < 0) cr = Infinity;
    }
    let end = text.indexOf('\n', k);
    if (end < 0) end = text.length;
    if (cr < end) end = cr;
    if (k - at <= 6 && text.charCodeAt(k) === 32) {
      if (units + end - start >= HEADING_UNITS) return null;
      units += (lines.length > 0 ? 1 : 0) + end - start;
      lines.push(text.slice(start, end));
    }
    at = end;
  }
  return lines.join('\n');
}

/** A string a term's body match is found by, short of a typo, with the penalty it scores. */
interface BodyString {
  value: string;
  penalty: number;
  needle: Needle | undefined;
  /** It holds a line break, so it may run past a heading line's end. */
  broken: boolean;
}

const bodyStringCache = new WeakMap<Term, BodyString[][]>();

/** The strings `findIn` finds a term's body match by in each pass, least penalty first; the typo apart. */
function bodyStrings(term: Term, approximate: boolean): BodyString[] {
  let held = bodyStringCache.get(term);
  if (!held) {
    const needles = needlesOf(term);
    const of = (value: string | undefined, penalty: number, needle: Needle | undefined): BodyString[] =>
      value === undefined ? [] : [{ value, penalty, needle, broken: /[\n\r]/.test(value) }];
    const exact = [...of(term.value, 0, needles.value), ...of(term.prefix, PREFIX, needles.prefix)];
    bodyStringCache.set(term, (held = [exact, [...exact, ...of(term.alternate, OTHER_LAYOUT, needles.alternate)]]));
  }
  return held[approximate ? 1 : 0]!;
}

/**
 * Whether the string may start on one of the heading lines (`Entry.headings`; null: any line may
 * be one): a string without a line break that starts on a line ends on it, so the joined lines hold it.
 */
function mayHead(lines: string | null, found: BodyString, map: string | null): boolean {
  if (lines === null || found.broken) return true;
  if (lines === '') return false;
  const packed = packedAs(found.value, map);
  return packed !== undefined && lines.includes(packed);
}

function scoreParts(entry: Entry, term: Term, approximate: boolean): Scored | undefined {
  const parts = partsOf(entry);
  if (term.field === 'is') {
    const wanted = term.value;
    const part = parts.find(
      (p) =>
        (wanted === 'link' && p.field === 'link') ||
        (p.field === 'is' && (p.value === wanted || (wanted === 'task' && (p.value === 'todo' || p.value === 'done')))),
    );
    return part ? { score: 12, location: { at: part.start, length: 0 } } : undefined;
  }
  let best: Scored | undefined;
  for (const part of parts) {
    if (part.field !== term.field) continue;
    if (term.field === 'tag' && part.value !== term.value && !part.value.startsWith(term.value + '/')) continue;
    const found = findTerm(part.value, term, approximate);
    if (!found) continue;
    const score = PART_BEST - found.penalty;
    if (!best || score > best.score) best = { score, location: { at: part.start + found.at, length: found.length } };
    if (found.penalty === 0) break;
  }
  return best;
}

/** The term's score on the page's folded path and file name alone (fields any, file, path), or none. */
function nameScore(entry: Entry, term: Term, approximate: boolean): number | undefined {
  const inFile = findIn(entry.file, null, term, approximate);
  if (inFile) {
    const base = entry.title === term.value || entry.file === term.value ? 130 : inFile.at === 0 ? 105 : 82;
    return base - inFile.penalty;
  }
  if (term.field === 'file') return undefined;
  const inPath = findIn(entry.name, null, term, approximate);
  return inPath ? 56 - inPath.penalty : undefined;
}

/** What `nameScore` looks for in a name: a name that holds none of these scores nothing. */
function nameStrings(term: Term, approximate: boolean): string[] {
  const out = [term.value];
  if (term.prefix !== undefined) out.push(term.prefix);
  if (approximate) {
    if (term.alternate !== undefined) out.push(term.alternate);
    if (term.typo) {
      const parts = typoParts(term.value);
      out.push(parts.left, parts.right, parts.swapped);
    }
  }
  return out;
}

/** The term's score on the entry, or none when it does not match. */
export function scoreTerm(entry: Entry, term: Term, approximate: boolean, named = true): Scored | undefined {
  switch (term.field) {
    case 'ext':
      return entry.file.endsWith('.' + term.value) ? { score: 10 } : undefined;
    case 'is':
    case 'link':
    case 'tag':
    case 'heading':
      return scoreParts(entry, term, approximate);
  }
  // `named` false: the caller knows the page's names hold none of the strings the term looks for.
  const name = term.field === 'body' || !named ? undefined : nameScore(entry, term, approximate);
  if (term.field === 'file' || term.field === 'path') return name === undefined ? undefined : { score: name };
  const inText = findIn(entry.haystack, entry, term, approximate, entry.map);
  if (!inText) return name === undefined ? undefined : { score: name };
  const location = { at: inText.at, length: inText.length };
  const body = (headingLine(entry.haystack, inText.at, entry.map) ? BODY_BEST : BODY_LINE) - inText.penalty;
  if (name === undefined || body > name) return { score: body, location };
  return inText.penalty <= 8 ? { score: name, location } : { score: name };
}

/** How closely a bound looks at a page: its names alone; then its heading lines too; then its text's sieve too. */
const NAMES = 0;
const HEADINGS = 1;
const BOTH = 2;
type Look = typeof NAMES | typeof HEADINGS | typeof BOTH;

/**
 * The looks a pass takes in turn, cheapest rule-out first. Where a page can only match exactly,
 * its heading lines rule most pages out before the sieve is read (the sieve lets most through
 * there); where it can match loosely, the sieve leaves few of the loose strings to look for in
 * the heading lines, so both are read at once.
 */
const LOOKS: readonly (readonly Look[])[] = [
  [NAMES, HEADINGS, BOTH],
  [NAMES, BOTH],
];

/**
 * A bound on a term's body score: its best; or for each string the match may be found by, least
 * penalty first, its best on a heading line where it may stand on one and else on a plain line,
 * taking only the strings the text's sieve leaves possible when the look reads it. Undefined
 * when the sieve rules out every one.
 */
function bodyCeiling(entry: Entry, term: Term, approximate: boolean, look: Look): number | undefined {
  if (look === NAMES) return BODY_BEST;
  const sifted = look === BOTH && (!!entry.bits || !!entry.postings);
  const lines = entry.headings;
  let line: number | undefined;
  for (const found of bodyStrings(term, approximate)) {
    if (sifted && !holds(entry, found.needle)) continue;
    line ??= BODY_LINE - found.penalty;
    // A heading's score beats every plain line's, and the strings after this one score less.
    if (mayHead(lines, found, entry.map)) return BODY_BEST - found.penalty;
  }
  if (!approximate || !term.typo) return line;
  const use = sifted ? typoNeedles(entry, needlesOf(term)) : ALL_PARTS;
  if (use === 0) return line;
  // A typo scores a heading's bonus only if a word one edit away stands on a heading line,
  // which the short joined lines tell exactly.
  const heading = lines === null || (lines !== '' && typoAt(lines, term.value, use, entry.map) !== undefined);
  return Math.max(line ?? -Infinity, (heading ? BODY_BEST : BODY_LINE) - TYPO);
}

/**
 * A bound on the group's score that reads no page text but its heading lines: names are short
 * and scored as they are, the body at its best on the lines it may be found on, parts at their
 * best. Undefined where a name-only term rules the entry out.
 */
function groupCeiling(entry: Entry, terms: readonly Term[], approximate: boolean, look: Look, names: (number | undefined)[], nameless: number): number | undefined {
  let ceiling = 0;
  let counted = 0;
  for (let t = 0; t < terms.length; t++) {
    const term = terms[t]!;
    if (term.exclude) continue;
    counted++;
    switch (term.field) {
      case 'ext':
        ceiling += 10;
        break;
      case 'is':
        ceiling += 12;
        break;
      case 'link':
      case 'tag':
      case 'heading':
        ceiling += PART_BEST;
        break;
      case 'body': {
        const body = bodyCeiling(entry, term, approximate, look);
        if (body === undefined) return undefined;
        ceiling += body;
        break;
      }
      default: {
        // Names are scored at the first look and read back at the closer ones.
        const name = look !== NAMES ? names[t] : (names[t] = nameless & (1 << t) ? undefined : nameScore(entry, term, approximate));
        if (term.field !== 'any') {
          if (name === undefined) return undefined;
          ceiling += name;
        } else {
          const body = bodyCeiling(entry, term, approximate, look);
          if (name === undefined && body === undefined) return undefined;
          ceiling += Math.max(name ?? -Infinity, body ?? -Infinity);
        }
      }
    }
  }
  return ceiling + NEAR_BEST * Math.max(counted - 1, 0);
}

/** The group's score: every required term matches, no excluded one does; near terms gain. */
export function scoreGroup(entry: Entry, terms: readonly Term[], approximate: boolean, nameless = 0): Scored | undefined {
  let score = 0;
  let location: Location | undefined;
  let replaced = false;
  let previous: Location | undefined;
  // Excluded terms first: one found rules the page out whatever the others score, and a word
  // left out is mostly a common one, found near the text's start.
  for (let t = 0; t < terms.length; t++) {
    const term = terms[t]!;
    if (term.exclude && scoreTerm(entry, term, approximate, (nameless & (1 << t)) === 0)) return undefined;
  }
  for (let t = 0; t < terms.length; t++) {
    const term = terms[t]!;
    if (term.exclude) continue;
    const result = scoreTerm(entry, term, approximate, (nameless & (1 << t)) === 0);
    if (!result) return undefined;
    score += result.score;
    const here = result.location;
    if (!here) continue;
    if (previous) {
      if (here.at < previous.at) score -= 2;
      else if (here.at - (previous.at + previous.length) <= 2) score += NEAR_BEST;
      else if (here.at - (previous.at + previous.length) <= 36) score += 8;
    }
    previous = here;
    if (!location) location = here;
    else if (!replaced && location.length === 0 && here.length > 0) {
      location = here;
      replaced = true;
    }
  }
  return location ? { score, location } : { score };
}

// ---- hits ----

const segmenter = typeof Intl !== 'undefined' && 'Segmenter' in Intl ? new Intl.Segmenter(undefined, { granularity: 'grapheme' }) : null;

/** Maps a folded range back to the body: cluster by cluster, an end inside a cluster taking all of it. */
function bodyRange(entry: Entry, at: number, length: number): { start: number; end: number } {
  if (entry.identical) return { start: at, end: at + length };
  const end = at + length;
  const body = entry.body;
  const clusters = segmenter ? segmenter.segment(body) : Array.from(body, (segment) => ({ segment }));
  let folded = 0;
  let offset = 0;
  let start = -1;
  let bodyEnd = -1;
  for (const { segment } of clusters) {
    const next = folded + searchFold(segment).length;
    if (start < 0 && at < next) start = offset;
    if (start >= 0 && end <= next) {
      bodyEnd = end <= folded ? offset : offset + segment.length;
      break;
    }
    folded = next;
    offset += segment.length;
  }
  if (start < 0) start = body.length;
  if (bodyEnd < 0) bodyEnd = body.length;
  if (length === 0 || bodyEnd < start) bodyEnd = start;
  return { start, end: bodyEnd };
}

const BIDI_CONTROLS = /[\u061c\u200e\u200f\u202a-\u202e\u2066-\u2069]/g;
const EXCERPT_BEFORE = 38;
const EXCERPT_AFTER = 80;

const isLow = (c: number) => c >= 0xdc00 && c <= 0xdfff;
const isHigh = (c: number) => c >= 0xd800 && c <= 0xdbff;

/** A line of the body around the match; bidirectional controls are dropped so no file can reorder what a result shows. */
export function excerptAt(body: string, start: number, end: number): string {
  const lineStart = Math.max(body.lastIndexOf('\n', start - 1), body.lastIndexOf('\r', start - 1)) + 1;
  let from = Math.max(lineStart, start - EXCERPT_BEFORE);
  if (from > 0 && isLow(body.charCodeAt(from)) && isHigh(body.charCodeAt(from - 1))) from++;
  let to = Math.min(body.length, end + EXCERPT_AFTER);
  if (to < body.length && isHigh(body.charCodeAt(to - 1)) && isLow(body.charCodeAt(to))) to--;
  const line = body.slice(from, to).split(/\r\n|\r|\n/)[0]!;
  return line.replace(BIDI_CONTROLS, '').trim();
}

function hitOf(entry: Entry, location: Location | undefined): Hit {
  if (!location) return { id: entry.id, path: entry.path };
  const { start, end } = bodyRange(entry, location.at, location.length);
  const body = entry.body;
  const hit: Hit = { id: entry.id, path: entry.path, offset: start, excerpt: excerptAt(body, start, end) };
  if (end > start) hit.match = body.slice(start, end);
  return hit;
}

// ---- ranking ----

type Ranked = [Entry, Scored];

/** Higher score first, ties by folded path in plain character-code order. */
function before(a: Ranked, b: Ranked): boolean {
  return a[1].score > b[1].score || (a[1].score === b[1].score && a[0].name < b[0].name);
}

/**
 * The best `k` entries offered, in a heap whose root is the worst kept: entries come and go as
 * they are offered, so that what `ranked` gives depends only on the order of offers.
 */
class Ranking {
  private readonly heap: Ranked[] = [];

  constructor(private readonly k: number) {}

  /** Whether an entry scoring `ceiling` at most could still be kept. */
  admits(entry: Entry, ceiling: number): boolean {
    const { heap, k } = this;
    if (heap.length < k) return true;
    if (k <= 0) return false;
    const worst = heap[0]!;
    return ceiling > worst[1].score || (ceiling === worst[1].score && entry.name < worst[0].name);
  }

  offer(item: Ranked): void {
    const { heap, k } = this;
    if (k <= 0) return;
    if (heap.length < k) {
      heap.push(item);
      for (let i = heap.length - 1; i > 0; ) {
        const parent = (i - 1) >> 1;
        if (!before(heap[parent]!, heap[i]!)) break;
        [heap[i], heap[parent]] = [heap[parent]!, heap[i]!];
        i = parent;
      }
    } else if (before(item, heap[0]!)) {
      heap[0] = item;
      for (let i = 0; ; ) {
        const l = 2 * i + 1;
        const r = l + 1;
        let worst = i;
        if (l < heap.length && before(heap[worst]!, heap[l]!)) worst = l;
        if (r < heap.length && before(heap[worst]!, heap[r]!)) worst = r;
        if (worst === i) break;
        [heap[i], heap[worst]] = [heap[worst]!, heap[i]!];
        i = worst;
      }
    }
  }

  /** The kept entries in rank order. */
  ranked(): Ranked[] {
    return this.heap.sort((a, b) => (before(a, b) ? -1 : before(b, a) ? 1 : 0));
  }
}

// ---- the index ----

function trigramHash(text: string, k: number): number {
  return (Math.imul(65599, text.charCodeAt(k)) + 257 * text.charCodeAt(k + 1) + text.charCodeAt(k + 2)) | 0;
}

/**
 * Collects a page's distinct trigram hashes in an open-addressing table that is reused from
 * page to page (a stamp per slot marks the current page), stopping once more than `room` are
 * found: a JavaScript Set costs several times as much per character.
 */
class GramCollector {
  private keys = new Int32Array(1 << 12);
  private stamps = new Uint32Array(1 << 12);
  private stamp = 0;
  private out = new Int32Array(1 << 11);
  private size = 0;

  /** The distinct hashes of the texts (each packed with its map, if any), sorted; null when there are more than `room`. */
  collect(texts: readonly string[], room: number, maps: readonly (string | null)[] = []): Int32Array | null {
    let length = 0;
    for (const text of texts) length += Math.max(text.length - 2, 0);
    // At most half full, so probes stay short.
    let capacity = this.keys.length;
    while (capacity < length * 2) capacity *= 2;
    if (capacity !== this.keys.length) {
      this.keys = new Int32Array(capacity);
      this.stamps = new Uint32Array(capacity);
      this.stamp = 0;
    }
    if (this.out.length < length) this.out = new Int32Array(length);
    if (++this.stamp === 0xffffffff) {
      this.stamps.fill(0);
      this.stamp = 1;
    }
    this.size = 0;
    const mask = capacity - 1;
    const shift = 32 - Math.log2(capacity);
    const { keys, stamps, out, stamp } = this;
    for (let n = 0; n < texts.length; n++) {
      const text = texts[n]!;
      const map = maps[n] ?? null;
      let a = unitAt(text, map, 0);
      let b = unitAt(text, map, 1);
      for (let k = 2; k < text.length; k++) {
        const c = unitAt(text, map, k);
        const hash = (Math.imul(65599, a) + 257 * b + c) | 0;
        a = b;
        b = c;
        let slot = Math.imul(hash, 0x9e3779b1) >>> shift;
        while (stamps[slot] === stamp && keys[slot] !== hash) slot = (slot + 1) & mask;
        if (stamps[slot] === stamp) continue;
        stamps[slot] = stamp;
        keys[slot] = hash;
        if (this.size === room) return null;
        out[this.size++] = hash;
      }
    }
    return out.slice(0, this.size).sort();
  }
}

const collector = new GramCollector();

/** Where `entry` is, or would go, in a posting list: the first place from 1 whose number is not below it. */
function placeOf(list: Int32Array, entry: number): number {
  let lo = 1;
  let hi = list[0]! + 1;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (list[mid]! < entry) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

/**
 * Trigram hash → posting list, by open addressing; a list that empties stays, empty. A list is
 * an Int32Array of entry numbers whose first element is its length, so a posting costs four
 * bytes and no object of its own. The numbers are kept in ascending order, so that a removal
 * finds an entry's posting by halving: an entry keeps no position per gram, which cost as much
 * again as the postings themselves.
 *
 * A full list grows by a quarter, not twice over: a first fill adds to every common gram's list
 * page after page, so doubled lists would all stand about half empty at once, some megabytes at
 * 10,000 pages until the fill ends and is trimmed. The extra copies are short-lived.
 */
class PostingTable implements Postings {
  private keys = new Int32Array(1 << 14);
  private lists: (Int32Array | undefined)[] = new Array(1 << 14);
  private used = 0;
  /** The slots all lists take, their length slots and unused room included. */
  private slots = 0;

  /** The slots all lists take, their length slots and unused room included. */
  get room(): number {
    return this.slots;
  }

  private slot(gram: number): number {
    const mask = this.keys.length - 1;
    let slot = Math.imul(gram, 0x9e3779b1) >>> (32 - Math.log2(this.keys.length));
    while (this.lists[slot] !== undefined && this.keys[slot] !== gram) slot = (slot + 1) & mask;
    return slot;
  }

  /** The gram's list: its length at 0, the entry numbers from 1. */
  get(gram: number): Int32Array | undefined {
    return this.lists[this.slot(gram)];
  }

  /** Adds the entry number to the gram's list, in order. */
  add(gram: number, entry: number): void {
    let slot = this.slot(gram);
    let list = this.lists[slot];
    if (!list) {
      if (2 * (this.used + 1) > this.keys.length) {
        this.grow();
        slot = this.slot(gram);
      }
      list = new Int32Array(4);
      this.keys[slot] = gram;
      this.lists[slot] = list;
      this.used++;
      this.slots += list.length;
    }
    const length = list[0]!;
    if (length + 1 === list.length) {
      const wider = new Int32Array(list.length + Math.max(4, list.length >> 2));
      wider.set(list);
      this.slots += wider.length - list.length;
      this.lists[slot] = list = wider;
    }
    // Entries are mostly numbered in the order they come: the number goes last.
    const at = length === 0 || list[length]! < entry ? length + 1 : placeOf(list, entry);
    if (at <= length) list.copyWithin(at + 1, at, length + 1);
    list[at] = entry;
    list[0] = length + 1;
  }

  posted(gram: number, entry: number): boolean {
    const list = this.get(gram);
    if (!list) return false;
    const at = placeOf(list, entry);
    return at <= list[0]! && list[at] === entry;
  }

  /** Takes the entry number out of the gram's list; false when the list does not hold it. */
  remove(gram: number, entry: number): boolean {
    const list = this.get(gram);
    if (!list) return false;
    const length = list[0]!;
    const at = placeOf(list, entry);
    if (at > length || list[at] !== entry) return false;
    list.copyWithin(at, at + 1, length + 1);
    list[0] = length - 1;
    return true;
  }

  clear(): void {
    this.keys = new Int32Array(1 << 14);
    this.lists = new Array(1 << 14);
    this.used = 0;
    this.slots = 0;
  }

  /**
   * Gives back the room of lists that hold much less than they could (emptied by removals, or
   * small lists, which grow by four slots at least), where it is over a quarter of what they
   * hold. A trimmed list keeps an eighth more, so that a page added later does not grow it at
   * once. The postings stay where they are. Returns the slots given back.
   */
  trim(): number {
    const lists = this.lists;
    let freed = 0;
    for (let slot = 0; slot < lists.length; slot++) {
      const list = lists[slot];
      if (list === undefined) continue;
      const needed = list[0]! + 1;
      if (list.length - needed <= needed >> 2) continue;
      const kept = new Int32Array(needed + (needed >> 3));
      kept.set(list.subarray(0, needed));
      lists[slot] = kept;
      freed += list.length - kept.length;
    }
    this.slots -= freed;
    return freed;
  }

  private grow(): void {
    const keys = this.keys;
    const lists = this.lists;
    this.keys = new Int32Array(keys.length * 2);
    this.lists = new Array(keys.length * 2);
    for (let k = 0; k < keys.length; k++) {
      const list = lists[k];
      if (list === undefined) continue;
      const slot = this.slot(keys[k]!);
      this.keys[slot] = keys[k]!;
      this.lists[slot] = list;
    }
  }
}

export interface IndexStats {
  entries: number;
  postings: number;
  overflow: number;
}

type Pool = Int32Array | null | 'overflow';
/** The text of every page known by its name alone (not read yet, or empty): one for all of them. */
const NO_TEXT = FoldedText.of('');
/** A pass that reads no posting list scores the overflow alone. */
const NO_NUMBERS = new Uint8Array(0);

class IndexEntry implements Entry {
  source: FoldedText;
  haystack: string;
  map: string | null;
  identical: boolean;
  postings: PostingTable | null = null;
  bits: Int32Array | null = null;
  number = -1;
  headings: string | null = '';
  parts: Part[] | null = null;
  /** False once the entry was removed or replaced: a search under way skips it. */
  live = true;
  /** Its place among the entries in name order, while that order is kept. */
  rank = -1;
  /** When it was stored, counted by the index. */
  stored = 0;

  constructor(
    readonly id: string,
    readonly path: string,
    readonly name: string,
    readonly file: string,
    readonly title: string,
    source: FoldedText,
  ) {
    this.source = source;
    this.haystack = source.haystack;
    this.map = source.map;
    this.identical = source.identical;
  }

  get text(): string {
    return this.source.folded;
  }

  get body(): string {
    return this.source.text;
  }

  /** Takes an equal text another holder keeps, so that one copy of it stays. */
  share(source: FoldedText): void {
    this.source = source;
    this.haystack = source.haystack;
    this.map = source.map;
    // The heading lines were cut from the text held before: they would keep it alive.
    this.headings = headingLines(source.haystack, source.map);
  }
}

function sameText(held: FoldedText, body: string | FoldedText): boolean {
  if (held === body) return true;
  if (held.length !== body.length) return false;
  return typeof body === 'string' ? held.is(body) : held.sameFolded(body) && held.is(body.text);
}

/**
 * Posting lists hold entry numbers in order. An entry keeps no list of its grams: removing it
 * takes its grams from its name and text again, and takes it out of those lists alone.
 */
export class SearchIndex {
  private readonly entries = new Map<string, IndexEntry>();
  private readonly postings = new PostingTable();
  private readonly overflow = new Set<IndexEntry>();
  /** Entries with grams by number; numbers of removed entries are given out again. */
  private readonly numbered: (IndexEntry | undefined)[] = [];
  private readonly free: number[] = [];
  private count = 0;
  /**
   * The entries by folded name, as ties rank: a pass that takes them in this order has kept the
   * best names of a score once it is full, so it reads no text of a page that cannot beat them.
   * Null once an entry came or went; a page stored again under its path keeps its place.
   */
  private byName: IndexEntry[] | null = null;
  /** The folded names of `byName` joined by "\n", and where each starts. */
  private joined: { order: IndexEntry[]; text: string; starts: Int32Array } | null = null;
  /** Entries stored so far: each entry's `stored` is its number in this count. */
  private stored = 0;

  constructor(private readonly budget = POSTING_BUDGET) {}

  /** Gives the posting lists' unused room back (see `PostingTable.trim`). Returns the slots given back. */
  trim(): number {
    return this.postings.trim();
  }

  /** The slots the posting lists take, unused room included: four bytes each. */
  get room(): number {
    return this.postings.room;
  }

  get stats(): IndexStats {
    return { entries: this.entries.size, postings: this.count, overflow: this.overflow.size };
  }

  clear(): void {
    for (const entry of this.entries.values()) entry.live = false;
    this.entries.clear();
    this.byName = this.joined = null;
    this.postings.clear();
    this.overflow.clear();
    this.numbered.length = 0;
    this.free.length = 0;
    this.count = 0;
  }

  has(id: string): boolean {
    return this.entries.has(id);
  }

  /** The entry of a page: its path, text and folded forms. */
  get(id: string): Entry | undefined {
    return this.entries.get(id);
  }

  delete(id: string): void {
    this.remove(id);
    this.byName = this.joined = null;
  }

  private remove(id: string): void {
    const entry = this.entries.get(id);
    if (!entry) return;
    this.entries.delete(id);
    entry.live = false;
    this.overflow.delete(entry);
    if (!entry.postings) return;
    // The grams it was posted with: its name and text are those it was put with.
    const grams = collector.collect([entry.name, entry.haystack], Infinity, [null, entry.map])!;
    const number = entry.number;
    for (let k = 0; k < grams.length; k++) if (this.postings.remove(grams[k]!, number)) this.count--;
    this.numbered[number] = undefined;
    this.free.push(number);
    entry.postings = null;
    entry.number = -1;
  }

  /**
   * `put` of a folded text in steps: a text too long for grams has the bits of its trigrams
   * counted a slice at a time, yielding between slices. The caller must not put the page
   * meanwhile, or must drop these steps.
   */
  *putting(id: string, path: string, source: FoldedText, slice = FOLD_SLICE): Steps<void> {
    const { haystack, map } = source;
    if (haystack.length <= INDEXED_LENGTH) return this.put(id, path, source);
    const bits = new Int32Array(BITS / 32);
    for (let start = 0; start < haystack.length; start += slice) {
      if (start > 0) yield;
      textBitsInto(bits, haystack, start, Math.min(haystack.length, start + slice), map);
    }
    this.put(id, path, source, bits);
  }

  /** Indexes the page's text, given as written or as a caller holds it folded (shared, not copied). */
  put(id: string, path: string, body: string | FoldedText, counted?: Int32Array): void {
    const old = this.entries.get(id);
    if (old && old.path === path && sameText(old.source, body)) {
      if (typeof body !== 'string') old.share(body);
      return;
    }
    this.remove(id);
    const name = searchFold(path);
    const file = name.slice(name.lastIndexOf('/') + 1);
    const source = typeof body === 'string' ? (body === '' ? NO_TEXT : FoldedText.of(body)) : body;
    const { haystack, map } = source;
    const entry = new IndexEntry(id, path, name, file, pageTitle(name), source);
    entry.headings = headingLines(haystack, map);
    entry.stored = ++this.stored;
    this.entries.set(id, entry);
    // An edit keeps the page's place in name order; a new page or path needs a new order.
    if (old && old.path === path && this.byName && this.byName[old.rank] === old) {
      entry.rank = old.rank;
      this.byName[old.rank] = entry;
    } else this.byName = this.joined = null;
    const room = this.budget - this.count;
    // A page held by its name alone (not read yet, or empty) takes no postings: a search reads
    // every name, and the page has no text to narrow down. Posted, every unread page's name
    // would be taken out again when its text comes, and would hold budget meanwhile that the
    // texts read first then try for and miss: filling 10,000 pages took twice as long.
    const grams = haystack.length === 0 || haystack.length > INDEXED_LENGTH || room <= 0 ? null : collector.collect([name, haystack], room, [null, map]);
    entry.bits = grams ? null : haystack.length === 0 ? NO_BITS : (counted ?? textBits(haystack, map));
    if (!grams) {
      this.overflow.add(entry);
      return;
    }
    const number = this.free.pop() ?? this.numbered.length;
    this.numbered[number] = entry;
    entry.number = number;
    for (let k = 0; k < grams.length; k++) this.postings.add(grams[k]!, number);
    entry.postings = this.postings;
    this.count += grams.length;
  }

  /** The entries that can match the terms: the smallest posting list of their trigrams and the overflow; null for every entry. */
  private pool(terms: readonly Term[]): Pool {
    let smallest: Int32Array | null = null;
    for (const term of terms) {
      if (term.exclude || term.field === 'is') continue;
      const value = term.prefix ?? term.value;
      for (let k = 0; k + 2 < value.length; k++) {
        const list = this.postings.get(trigramHash(value, k));
        if (!list || list[0] === 0) return 'overflow';
        if (!smallest || list[0]! < smallest[0]!) smallest = list;
      }
    }
    return smallest;
  }

  /**
   * The entries the second pass may match, as the first pass's `pool` but for every string the
   * loose matching looks for: the value, its stem, its other-layout form and, for a typo, the
   * parts a word one edit away holds one of (`typoParts`). Null for every entry, when each term
   * has a string too short for trigrams.
   */
  private loosePool(terms: readonly Term[]): Uint8Array | null {
    let chosen: Int32Array[] | null = null;
    let chosenSize = Infinity;
    for (const term of terms) {
      if (term.exclude || term.field === 'is') continue;
      const strings = [term.value, term.prefix, term.alternate];
      if (term.typo) {
        const parts = typoParts(term.value);
        strings.push(parts.left, parts.right, parts.swapped);
      }
      const lists: Int32Array[] = [];
      let size = 0;
      let open = false;
      for (const value of strings) {
        if (value === undefined) continue;
        if (value.length < 3) {
          open = true;
          break;
        }
        let smallest: Int32Array | null = null;
        for (let k = 0; k + 2 < value.length; k++) {
          const list = this.postings.get(trigramHash(value, k));
          // No page with grams holds this string.
          if (!list || list[0] === 0) {
            smallest = null;
            break;
          }
          if (!smallest || list[0]! < smallest[0]!) smallest = list;
        }
        if (!smallest) continue;
        lists.push(smallest);
        size += smallest[0]!;
      }
      if (!open && size < chosenSize) {
        chosen = lists;
        chosenSize = size;
      }
    }
    if (!chosen) return null;
    // By entry number; the overflow is in every pool.
    const listed = new Uint8Array(this.numbered.length);
    for (const list of chosen) for (let k = 1; k <= list[0]!; k++) listed[list[k]!] = 1;
    return listed;
  }

  /** The entries in name order (ties as stored), sorted again only after entries came or went. */
  private ordered(): IndexEntry[] {
    if (this.byName) return this.byName;
    const all = Array.from(this.entries.values());
    // Plain code-unit order, as ties rank; the sort is stable.
    all.sort((a, b) => (a.name < b.name ? -1 : a.name > b.name ? 1 : 0));
    for (let k = 0; k < all.length; k++) all[k]!.rank = k;
    return (this.byName = all);
  }

  /**
   * By place in `order`, the entries whose folded name holds one of the strings: one search of
   * all names joined, in place of two of each page's names.
   */
  private namesHolding(order: IndexEntry[], strings: readonly string[]): Uint8Array {
    if (this.joined?.order !== order) {
      const starts = new Int32Array(order.length);
      let at = 0;
      for (let k = 0; k < order.length; k++) {
        starts[k] = at;
        at += order[k]!.name.length + 1;
      }
      this.joined = { order, text: order.map((entry) => entry.name).join('\n'), starts };
    }
    const { text, starts } = this.joined;
    const marks = new Uint8Array(order.length);
    for (const value of strings) {
      // Occurrences come in order, so the name holding each is found by walking on from the last.
      let name = 0;
      for (let at = text.indexOf(value); at >= 0; ) {
        while (name + 1 < starts.length && starts[name + 1]! <= at) name++;
        marks[name] = 1;
        if (name + 1 >= starts.length) break;
        at = text.indexOf(value, starts[name + 1]!);
      }
    }
    return marks;
  }

  /**
   * The entries a pass scores for one group, as the index is now: by entry number those of the
   * posting lists it reads (entries without grams are the overflow, which every pass scores);
   * null for every entry.
   */
  private passMembers(group: readonly Term[], approximate: boolean): Uint8Array | null {
    if (approximate) return this.loosePool(group);
    const pool = this.pool(group);
    if (pool === null) return null;
    if (pool === 'overflow') return NO_NUMBERS;
    const listed = new Uint8Array(this.numbered.length);
    for (let k = 1; k <= pool[0]!; k++) listed[pool[k]!] = 1;
    return listed;
  }

  /** The ids of the candidate entries for one group's terms. */
  candidates(terms: readonly Term[]): Set<string> {
    const out = new Set<string>();
    for (const entry of this.members(this.pool(terms))) out.add(entry.id);
    return out;
  }

  /** The entries of a pool as they are now, in posting-list order and then the overflow. */
  private members(pool: Pool): IndexEntry[] {
    if (pool === null) return Array.from(this.entries.values());
    const out: IndexEntry[] = [];
    if (pool !== 'overflow') {
      // A list holds its entries' numbers after its length.
      const length = pool[0]!;
      for (let k = 1; k <= length; k++) out.push(this.numbered[pool[k]!]!);
    }
    for (const entry of this.overflow) out.push(entry);
    return out;
  }

  search(query: Query, filter: (id: string, path: string) => boolean = () => true, limit = query.limit ?? DEFAULT_LIMIT): SearchResult {
    return finish(this.searching(query, filter, limit));
  }

  /**
   * The same search in steps: it stops after every `SEARCH_STEP` entries scored, so that its
   * caller can hand the thread back between steps. The entries to score are taken when each
   * pass begins; one removed or replaced meanwhile is skipped, one added is left to the next
   * search.
   */
  *searching(query: Query, filter: (id: string, path: string) => boolean = () => true, limit = query.limit ?? DEFAULT_LIMIT): Steps<SearchResult> {
    const offset = query.offset ?? 0;
    if (query.groups.length === 0) {
      const hits: Hit[] = [];
      let seen = 0;
      for (const entry of this.entries.values()) {
        if (!filter(entry.id, entry.path)) continue;
        if (seen++ < offset) continue;
        if (hits.length === limit) return { hits, more: true, approximate: false };
        hits.push({ id: entry.id, path: entry.path });
      }
      return { hits, more: false, approximate: false };
    }
    const k = offset + limit;
    let found = yield* this.collect(query.groups, filter, false, k);
    let approximate = false;
    if (found.count === 0 && query.groups.some((group) => group.some((term) => term.typo || term.alternate !== undefined))) {
      found = yield* this.collect(query.groups, filter, true, k);
      approximate = found.count > 0;
    }
    const page = found.ranked.slice(offset);
    return { hits: page.map(([entry, scored]) => hitOf(entry, scored.location)), more: found.count > k, approximate };
  }

  /**
   * The first `k` matches in rank order, and how many entries matched, counted up to `k + 1`.
   * An entry takes its best group's score. Entries are taken in name order; those stored after
   * the pass began are left to the next search, those removed meanwhile are skipped.
   */
  private *collect(groups: readonly Term[][], filter: (id: string, path: string) => boolean, approximate: boolean, k: number): Steps<{ ranked: Ranked[]; count: number }> {
    const members = groups.map((group) => this.passMembers(group, approximate));
    const one = groups.length === 1;
    const isMember = (entry: IndexEntry, g: number) => {
      const listed = members[g]!;
      return listed === null || entry.number < 0 || listed[entry.number] === 1;
    };
    // The order as it is now; a page stored later (an edit takes its entry's place) is left out.
    const all = this.ordered();
    const stored = this.stored;
    const ranking = new Ranking(k);
    let count = 0;
    let taken = 0;
    const names = groups.map((group) => new Array<number | undefined>(group.length));
    // Per group and term, which names can score at all; the terms of an entry's other names are skipped.
    const named: (Uint8Array | null)[][] = [];
    for (const group of groups) {
      const marks: (Uint8Array | null)[] = [];
      for (const term of group) {
        const nameTerm = term.field === 'any' || term.field === 'file' || term.field === 'path';
        marks.push(nameTerm ? this.namesHolding(all, nameStrings(term, approximate)) : null);
        // Each search of all names is a step of its own: a short word is found in most of them.
        if (nameTerm) yield;
      }
      named.push(marks);
    }
    const namelessOf = (g: number, n: number) => {
      const marks = named[g]!;
      let mask = 0;
      for (let t = 0; t < marks.length; t++) if (marks[t] && marks[t]![n] === 0) mask |= 1 << t;
      return mask;
    };
    /** The best bound of the groups the entry may match; undefined when none can. */
    const looks = LOOKS[approximate ? 1 : 0]!;
    const ceilingOf = (entry: IndexEntry, n: number, look: Look) => {
      let ceiling: number | undefined;
      for (let g = 0; g < groups.length; g++) {
        if (!one && !isMember(entry, g)) continue;
        const bound = groupCeiling(entry, groups[g]!, approximate, look, names[g]!, namelessOf(g, n));
        if (bound !== undefined && (ceiling === undefined || bound > ceiling)) ceiling = bound;
      }
      return ceiling;
    };
    for (let n = 0; n < all.length; n++) {
      const entry = all[n]!;
      if (!entry.live || entry.stored > stored) continue;
      let member = isMember(entry, 0);
      for (let g = 1; g < groups.length && !member; g++) member = isMember(entry, g);
      if (!member) continue;
      if (taken > 0 && taken % SEARCH_STEP === 0) yield;
      taken++;
      // Once more than `k` matched, an entry that cannot outrank the worst kept one changes
      // nothing the search answers, so its text is not read. The cheaper bounds first: they
      // rule most pages out.
      if (count > k) {
        let admitted = true;
        for (let l = 0; admitted && l < looks.length; l++) {
          const ceiling = ceilingOf(entry, n, looks[l]!);
          admitted = ceiling !== undefined && ranking.admits(entry, ceiling);
        }
        if (!admitted) continue;
      }
      if (!filter(entry.id, entry.path)) continue;
      let scored: Scored | undefined;
      for (let g = 0; g < groups.length; g++) {
        if (!one && !isMember(entry, g)) continue;
        const found = scoreGroup(entry, groups[g]!, approximate, namelessOf(g, n));
        if (found && (!scored || found.score > scored.score)) scored = found;
      }
      if (!scored) continue;
      if (count <= k) count++;
      ranking.offer([entry, scored]);
    }
    return { ranked: ranking.ranked(), count };
  }
}
