// Cards found by a card query: each card the user can see is tested per place (each open board
// it is on), scored by its best group of terms, and ranked with its places that are not archived
// first. The work gives the thread back every few cards and stops when the project, the access
// or the session changed meanwhile. With nothing found, plain words are tried again by their
// similar forms, and the hits are marked approximate.

import type { Steps } from '../../workspace/search/index';
import { searchFold } from '../../workspace/search/fold';
import { titleScorer } from '../../workspace/search/words';
import type { CardRecord } from '../../workspace/cards/cards';
import { hasTitle } from '../../workspace/cards/cards';
import { colours } from '../../workspace/files/sidefiles';
import { dayValue, dueState, localDayText, DAY_MS } from '../../workspace/cards/schedule';
import type { CardQuery, CardTerm } from './cardquery';

/** What the card search reads of the open project. */
export interface CardScope {
  /** The project, the access and the session as one text: a change ends the search unanswered. */
  stamp(): string;
  cards(): Iterable<CardRecord>;
  /** Whether the card can be shown at all (open project, readable, a place or a page line it can be read on). */
  visible(card: CardRecord): boolean;
  label(card: CardRecord): string;
  /** The open boards the card is on with their names, lists and labels. */
  places(card: CardRecord): readonly CardPlace[];
  /** The card's comments (cloud cards), with whether they are resolved. */
  comments(card: CardRecord): readonly { body: string; resolved: boolean }[];
  /** Whether comment terms apply to the card: a shared, titled, non-inbox card readable as shared. */
  commentable(card: CardRecord): boolean;
  /** The names of the card's people (shared cards), and whether the user is among them. */
  people(card: CardRecord): { names: readonly string[]; me: boolean };
  /** Whether an attachment of the card still exists. */
  attached(card: CardRecord): boolean;
  now(): number;
  /** Milliseconds on a steady clock: the scan hands the thread back once a slice's time is spent. */
  clock(): number;
  /**
   * What holds the cards (the last scan's candidates are kept with it, and go with it), and the
   * card set and the boards as a list of values compared one by one: while they are the same, a
   * titled card's match on the fields of `NARROWED` depends only on its record and places.
   * Without it every query reads all cards.
   */
  held?(): { readonly owner: object; readonly parts: readonly unknown[] };
}

export interface CardPlace {
  /** The board, or null for a card on no board (a page line or an inbox card). */
  readonly board: { readonly id: string; readonly name: string } | null;
  readonly list: string | null;
  readonly archived: boolean;
  readonly labels: readonly { readonly id: string; readonly name: string; readonly color: string }[];
  /** "Inbox" instead of a board. */
  readonly inbox?: boolean;
}

export type CardReason = 'name' | 'description' | 'checklist' | 'comment' | 'resolvedComment' | 'hasComments' | 'label' | 'other';

export interface CardHit {
  readonly id: string;
  readonly rank: number;
  readonly places: readonly CardPlace[];
  readonly reason: CardReason;
  /** The matched label's name, or the text around the match. */
  readonly quote: { readonly before: string; readonly match: string; readonly after: string } | string | null;
}

export interface CardHits {
  readonly hits: readonly CardHit[];
  readonly more: boolean;
  readonly approximate: boolean;
}

/** Cards between two looks at the clock, and the time after which the scan hands the thread back. */
const CHECK_EVERY = 8;
const SLICE_MS = 5;
const BEFORE = 28;
const AFTER = 48;
const BIDI = /[\u061c\u200e\u200f\u202a-\u202e\u2066-\u2069]/g;

interface Match {
  readonly score: number;
  readonly reason: CardReason;
  readonly quote: CardHit['quote'];
}

/** The text around a match, within its line, as the detail of a hit shows it. */
export function quoteOf(text: string, at: number, length: number): { before: string; match: string; after: string } {
  const lineStart = Math.max(text.lastIndexOf('\n', at - 1), text.lastIndexOf('\r', at - 1)) + 1;
  const rest = text.slice(at).search(/\r|\n/);
  const lineEnd = rest < 0 ? text.length : at + rest;
  const end = Math.min(at + length, lineEnd);
  const before = [...text.slice(lineStart, at)].slice(-BEFORE).join('');
  const after = [...text.slice(end, lineEnd)].slice(0, AFTER).join('');
  return { before: before.replace(BIDI, ''), match: text.slice(at, end).replace(BIDI, ''), after: after.replace(BIDI, '') };
}

/**
 * Where the folded value stands in the text, from the text's folding: its place when the folding
 * kept the text's length, else 0 when it is there at all, or -1.
 */
function foldedAt(text: string, folded: string, value: string): number {
  return folded.length === text.length ? folded.indexOf(value) : folded.includes(value) ? 0 : -1;
}

/** Where the folded value stands in the text, or -1. */
function find(text: string, value: string): number {
  return foldedAt(text, searchFold(text), value);
}

function checklistTexts(card: CardRecord): string[] {
  const lists = Array.isArray(card.data.checklists) ? card.data.checklists : [];
  return lists.flatMap((list) => [list.name, ...list.items.map((item) => item.text)]);
}

function daysUntil(due: string, now: number): number {
  return Math.round((dayValue(due) - dayValue(localDayText(now))) / DAY_MS);
}

function dueTest(card: CardRecord, value: string, now: number): boolean {
  const due = card.data.due;
  if (value === 'none') return typeof due !== 'string';
  if (value === 'complete') return card.data.status === 'done';
  if (value === 'incomplete') return card.data.status !== 'done';
  if (typeof due !== 'string') return false;
  if (value === 'soon') return dueState(card, now) === 'dueSoon';
  if (value === 'overdue') return dueState(card, now) === 'overdue';
  const days = daysUntil(due, now);
  switch (value) {
    case 'today':
    case 'day':
      return days === 0;
    case 'tomorrow':
      return days === 1;
    case 'week':
      return days >= 0 && days <= 6;
    case 'month':
      return days >= 0 && days <= 29;
  }
  if (/^\d+$/.test(value)) return days >= 0 && days <= Number(value) - 1;
  return due === value;
}

/** How well the folded label holds the value: all of it, its start, or within. */
function nameScore(folded: string, value: string): number {
  return folded === value ? 5 : folded.startsWith(value) ? 4 : 3;
}

/** `find` on the card's label, from the folding done once per card. */
function nameAt(seen: Scanned, value: string): number {
  return foldedAt(seen.name, foldedLabel(seen), value);
}

/**
 * A card's texts folded, each when a term first needs it. Kept per record, which every change
 * replaces, so a query typed key by key folds each card's texts once and not once per key; the
 * label of a card without a title comes from its page line, so it is kept with the label it was
 * folded from.
 */
interface Folds {
  readonly name: string;
  label: string | null;
  description: string | null;
  checklists: (readonly [text: string, folded: string])[] | null;
  /** The letters and letter pairs of the folded label, description and checklists (`bitsOf`). */
  bits: Int32Array | null;
}
const folds = new WeakMap<CardRecord, Folds>();

function foldsOf(card: CardRecord, name: string): Folds {
  let held = folds.get(card);
  if (held?.name !== name) folds.set(card, (held = { name, label: null, description: null, checklists: null, bits: null }));
  return held;
}

/** One card as a scan reads it: its label, read once for all its terms and places, and its folded texts. */
interface Scanned {
  readonly card: CardRecord;
  readonly name: string;
  readonly description: string;
  readonly folds: Folds;
}

function foldedLabel(seen: Scanned): string {
  return (seen.folds.label ??= searchFold(seen.name));
}

/** `textMatch` on the card's description, from its folded text. */
function descriptionMatch(seen: Scanned, value: string): Match | null {
  const text = seen.description;
  const at = foldedAt(text, (seen.folds.description ??= searchFold(text)), value);
  return at < 0 ? null : { score: 1, reason: 'description', quote: quoteOf(text, at, value.length) };
}

/** Place names (boards, lists, labels) are few and folded for every card: each is folded once. */
const foldedNames = new Map<string, string>();
function foldName(text: string): string {
  let folded = foldedNames.get(text);
  if (folded === undefined) {
    if (foldedNames.size >= 4096) foldedNames.clear();
    folded = searchFold(text);
    foldedNames.set(text, folded);
  }
  return folded;
}

/** A text's match of the value, with the text around it. */
function textMatch(reason: CardReason, source: string, value: string): Match | null {
  const at = find(source, value);
  return at < 0 ? null : { score: 1, reason, quote: quoteOf(source, at, value.length) };
}

function checklistFolds(seen: Scanned): readonly (readonly [text: string, folded: string])[] {
  return (seen.folds.checklists ??= checklistTexts(seen.card).map((text) => [text, searchFold(text)] as const));
}

/** The first checklist name or item holding the value. */
function checklistMatch(seen: Scanned, value: string): Match | null {
  for (const [text, folded] of checklistFolds(seen)) {
    const at = foldedAt(text, folded, value);
    if (at >= 0) return { score: 1, reason: 'checklist', quote: quoteOf(text, at, value.length) };
  }
  return null;
}

function labelMatch(place: CardPlace, value: string): Match | null {
  for (const entry of place.labels) if (foldName(entry.name).includes(value) || entry.color === value) return { score: 2, reason: 'label', quote: entry.name };
  return null;
}

/** Whether the card has what a `has` term names at the place. */
function present(scope: CardScope, seen: Scanned, place: CardPlace, value: string): boolean {
  const card = seen.card;
  switch (value) {
    case 'description':
      return seen.description.trim() !== '';
    case 'checklist':
    case 'checklists':
      return Array.isArray(card.data.checklists) && card.data.checklists.length > 0;
    case 'comment':
    case 'comments':
      return scope.comments(card).length > 0;
    case 'label':
    case 'labels':
      return place.labels.length > 0;
    case 'member':
    case 'members':
      return scope.people(card).names.length > 0;
    case 'due':
      return typeof card.data.due === 'string';
    case 'attachment':
    case 'attachments':
    case 'cover':
      return scope.attached(card);
  }
  return false;
}

/**
 * Which letters and pairs of neighbouring letters a text holds, as 256 bits. A text holds a value
 * only if it holds each letter and pair of the value, so a card whose bits lack a term's cannot
 * match that term, and is passed over without a text searched.
 */
const BIT_WORDS = 8;

function addBits(bits: Int32Array, text: string): void {
  let before = -1;
  for (let k = 0; k < text.length; k++) {
    const code = text.charCodeAt(k);
    const letter = Math.imul(code, 0x9e3779b1) >>> 24;
    bits[letter >>> 5] = bits[letter >>> 5]! | (1 << (letter & 31));
    if (before >= 0) {
      const pair = (Math.imul(before, 0x9e3779b1) ^ Math.imul(code + 1, 0x85ebca6b)) >>> 24;
      bits[pair >>> 5] = bits[pair >>> 5]! | (1 << (pair & 31));
    }
    before = code;
  }
}

function valueBits(value: string): Int32Array {
  const bits = new Int32Array(BIT_WORDS);
  addBits(bits, value);
  return bits;
}

/** The bits of every text a plain term reads but the labels: the label, the description and the checklists, folded. */
function bitsOf(seen: Scanned): Int32Array {
  const held = seen.folds;
  if (held.bits) return held.bits;
  const bits = new Int32Array(BIT_WORDS);
  addBits(bits, foldedLabel(seen));
  addBits(bits, (held.description ??= searchFold(seen.description)));
  for (const [, folded] of checklistFolds(seen)) addBits(bits, folded);
  return (held.bits = bits);
}

function holds(bits: Int32Array, wanted: Int32Array): boolean {
  for (let k = 0; k < BIT_WORDS; k++) if ((bits[k]! & wanted[k]!) !== wanted[k]) return false;
  return true;
}

/** Terms whose match is a text holding their value: a card lacking the value's bits fails them. */
const TEXT_FIELDS: ReadonlySet<string> = new Set(['any', 'name', 'description', 'checklist']);

/** Each included text term's bits; none for similar forms, which match words by their likeness. */
function textBits(groups: readonly (readonly CardTerm[])[], approximate: boolean): Map<CardTerm, Int32Array> | null {
  if (approximate) return null;
  const out = new Map<CardTerm, Int32Array>();
  for (const group of groups) for (const term of group) if (!term.exclude && TEXT_FIELDS.has(term.field)) out.set(term, valueBits(term.value));
  return out.size > 0 ? out : null;
}

/**
 * Whether no group can hold on a card with these bits: each lacks some included text term's
 * bits, where for a plain term no place of the card has labels it could match instead.
 */
function lacks(bits: Int32Array, labelled: boolean, groups: readonly (readonly CardTerm[])[], wanted: ReadonlyMap<CardTerm, Int32Array>): boolean {
  for (const group of groups) {
    let may = true;
    for (const term of group) {
      const need = wanted.get(term);
      if (need && !holds(bits, need) && !(labelled && term.field === 'any')) {
        may = false;
        break;
      }
    }
    if (may) return false;
  }
  return true;
}

/** The term's match on the card at one place, or null. `approximate` tries plain words by their similar forms. */
function termMatch(scope: CardScope, seen: Scanned, place: CardPlace, term: CardTerm, approximate: boolean, similar: (value: string) => (name: string) => number): Match | null {
  const value = term.value;
  const { card, name } = seen;
  switch (term.field) {
    case 'any': {
      if (approximate) return similar(value)(name) > 0 ? { score: 3, reason: 'name', quote: null } : null;
      if (nameAt(seen, value) >= 0) return { score: nameScore(foldedLabel(seen), value), reason: 'name', quote: null };
      return descriptionMatch(seen, value) ?? checklistMatch(seen, value) ?? labelMatch(place, value);
    }
    case 'name':
      return nameAt(seen, value) >= 0 ? { score: nameScore(foldedLabel(seen), value), reason: 'name', quote: null } : null;
    case 'description':
      return descriptionMatch(seen, value);
    case 'checklist':
      return checklistMatch(seen, value);
    case 'comment': {
      for (const comment of scope.comments(card)) {
        const match = textMatch(comment.resolved ? 'resolvedComment' : 'comment', comment.body, value);
        if (match) return match;
      }
      return null;
    }
    case 'board':
      if (value === 'none') return place.board === null ? { score: 1, reason: 'other', quote: null } : null;
      return place.board && foldName(place.board.name).includes(value) ? { score: 1, reason: 'other', quote: null } : null;
    case 'list':
      if (value === 'none') return place.list === null ? { score: 1, reason: 'other', quote: null } : null;
      return place.list !== null && foldName(place.list).includes(value) ? { score: 1, reason: 'other', quote: null } : null;
    case 'label':
      return labelMatch(place, value);
    case 'member': {
      const people = scope.people(card);
      const hit = value === 'none' ? people.names.length === 0 : value === 'me' ? people.me : people.names.some((person) => searchFold(person).includes(value));
      return hit ? { score: 1, reason: 'other', quote: null } : null;
    }
    case 'due':
      return dueTest(card, value, scope.now()) ? { score: 1, reason: 'other', quote: null } : null;
    case 'priority':
      return card.data.priority === value ? { score: 1, reason: 'other', quote: null } : null;
    case 'status':
      return card.data.status === value ? { score: 1, reason: 'other', quote: null } : null;
    case 'has':
      // Only the asked part is read: comments and people are looked up across the project.
      if (!present(scope, seen, place, value)) return null;
      return value === 'comments' ? { score: 0, reason: 'hasComments', quote: null } : { score: 1, reason: 'other', quote: null };
    case 'is':
      switch (value) {
        case 'card':
          return { score: 1, reason: 'other', quote: null };
        case 'open':
          return !place.archived ? { score: 1, reason: 'other', quote: null } : null;
        case 'archived':
          return place.archived ? { score: 1, reason: 'other', quote: null } : null;
        case 'complete':
          return card.data.status === 'done' ? { score: 1, reason: 'other', quote: null } : null;
        case 'incomplete':
          return card.data.status !== 'done' ? { score: 1, reason: 'other', quote: null } : null;
        case 'overdue':
          return dueState(card, scope.now()) === 'overdue' ? { score: 1, reason: 'other', quote: null } : null;
      }
      return null;
  }
  return null;
}

function isComment(reason: CardReason): boolean {
  return reason === 'comment' || reason === 'resolvedComment';
}

/** The group's match at a place: every term holds, an excluded one must not; the best term's score, the reason kept as the Part orders it. */
function groupMatch(scope: CardScope, seen: Scanned, place: CardPlace, group: readonly CardTerm[], approximate: boolean, similar: (value: string) => (name: string) => number): Match | null {
  let best: Match | null = null;
  for (const term of group) {
    const match = termMatch(scope, seen, place, term, approximate, similar);
    if (term.exclude) {
      if (match) return null;
      continue;
    }
    if (!match) return null;
    if (!best) best = match;
    else {
      // The first match gives the reason; a higher score takes its place unless the reason is a
      // comment, and a comment takes any other's place.
      const held: Match = best;
      const score = Math.max(held.score, match.score);
      const replace: boolean = !isComment(held.reason) && (isComment(match.reason) || match.score > held.score);
      best = replace ? { ...match, score } : { ...held, score };
    }
  }
  return best ?? { score: 1, reason: 'other', quote: null };
}

function hasCommentTerm(group: readonly CardTerm[]): boolean {
  return group.some((term) => term.field === 'comment' || (term.field === 'has' && (term.value === 'comment' || term.value === 'comments')));
}

/** The highest score a term can give (see `termMatch`). */
function termCeiling(term: CardTerm, approximate: boolean): number {
  switch (term.field) {
    case 'any':
      return approximate ? 3 : 5;
    case 'name':
      return 5;
    case 'label':
      return 2;
    case 'has':
      return term.value === 'comments' ? 0 : 1;
    default:
      return 1;
  }
}

/** The highest score any card can reach on the query: no card's rank exceeds twice it plus one. */
function queryCeiling(groups: readonly (readonly CardTerm[])[], approximate: boolean): number {
  let ceiling = 0;
  for (const group of groups) {
    let best = -1;
    for (const term of group) if (!term.exclude) best = Math.max(best, termCeiling(term, approximate));
    ceiling = Math.max(ceiling, best < 0 ? 1 : best);
  }
  return ceiling;
}

/** Whether a query's plain words have similar forms to try when nothing matched. */
function approximable(query: CardQuery): boolean {
  return query.groups.some((group) => group.some((term) => term.field === 'any' && !term.exclude));
}

/** The places with the archived ones last; most cards have one place, which is returned as it is. */
function archivedLast(places: readonly CardPlace[]): readonly CardPlace[] {
  let open = true;
  for (const place of places) {
    if (place.archived) open = false;
    else if (!open) return [...places].sort((a, b) => Number(a.archived) - Number(b.archived));
  }
  return places;
}

/** Fields whose match reads only the card's record, its label and its places. */
const NARROWED: ReadonlySet<string> = new Set(['any', 'name', 'description', 'checklist', 'board', 'list', 'label', 'priority', 'status', 'is']);
const COLOURS: ReadonlySet<string> = new Set(colours);

/** Whether the term's match reads only the card's record, its label and its places. */
function narrowable(term: CardTerm): boolean {
  return NARROWED.has(term.field) && !(term.field === 'is' && term.value === 'overdue');
}

/**
 * Whether every card the query finds is also found by the one before: the same terms, but for
 * included name, plain or label terms whose value grew around the one before (`includes` of the
 * longer text holds the shorter), and for terms added after them (a group holds only where all
 * its terms do). A colour name matches by equality, not within, so a value grown into one does
 * not narrow.
 */
function narrows(before: CardQuery, query: CardQuery): boolean {
  if (before.unsupported || query.unsupported || before.groups.length !== query.groups.length) return false;
  return query.groups.every((group, g) => {
    const held = before.groups[g]!;
    return (
      group.length >= held.length &&
      group.every((term, k) => {
        const old = held[k];
        if (!narrowable(term)) return false;
        if (old === undefined) return true;
        if (term.field !== old.field || term.exclude !== old.exclude) return false;
        if (term.value === old.value) return true;
        if (term.exclude || !term.value.includes(old.value)) return false;
        return term.field === 'name' || ((term.field === 'any' || term.field === 'label') && !COLOURS.has(term.value));
      })
    );
  });
}

function hasPlain(query: CardQuery): boolean {
  return query.groups.some((group) => group.some((term) => term.field === 'any'));
}

function sameHeld(a: readonly unknown[], b: readonly unknown[]): boolean {
  return a.length === b.length && a.every((value, k) => value === b[k]);
}

/**
 * A card as scans read it: its places and folded texts, once read, hold while the cards and
 * boards are those they were read against, so a narrower query reads them from here and not
 * from the project again.
 */
interface Row {
  readonly card: CardRecord;
  places: readonly CardPlace[] | null;
  /** Whether a place has labels (a plain word may match one). */
  labelled: boolean;
  folds: Folds | null;
}

/**
 * The last exact scan: its query, what it was read against, and the cards it did not rule out,
 * in the order read. A card ruled out is a titled one none of whose places matched; an untitled
 * card's label comes from its page line, which can change meanwhile, so it always stays.
 */
interface Candidates {
  readonly parts: readonly unknown[];
  readonly stamp: string;
  readonly query: CardQuery;
  readonly cards: readonly Row[];
  /**
   * The cards that may hold the query's terms other than plain words, or null for all: only
   * they can match its similar forms. A query that narrows one without plain words has the
   * cards that one did not rule out; one that narrows a query with plain words, that one's.
   */
  readonly near: readonly Row[] | null;
}
let candidates = new WeakMap<object, Candidates>();

/** Forgets the last scans' candidates (tests). */
export function forgetCandidates(): void {
  candidates = new WeakMap();
}

interface Scan {
  readonly hits: CardHit[];
  readonly more: boolean;
  /** What the cards were read against, and the cards its similar forms may match (null: all). */
  readonly held: { readonly owner: object; readonly parts: readonly unknown[] } | null;
  readonly near: readonly Row[] | null;
}

function* scan(scope: CardScope, query: CardQuery, offset: number, limit: number, approximate: boolean, stamp: string, from: readonly Row[] | null = null): Steps<Scan | null> {
  // A query that only narrows the last one reads only the cards that one did not rule out.
  const held = approximate ? null : (scope.held?.() ?? null);
  const last = held ? candidates.get(held.owner) : undefined;
  const narrowed = held !== null && last !== undefined && last.stamp === stamp && sameHeld(last.parts, held.parts) && narrows(last.query, query);
  const near = narrowed ? (hasPlain(last!.query) ? last!.near : last!.cards) : null;
  const given = narrowed || from ? null : scope.cards();
  const source: readonly Row[] = narrowed ? last!.cards : from ?? Array.from(given!, (card): Row => ({ card, places: null, labelled: false, folds: null }));
  const kept: Row[] = [];
  let at = 0;
  let ended = false;
  try {
    const found = yield* scanCards(scope, source, query, offset, limit, approximate, stamp, held ? kept : null, (index) => (at = index));
    ended = found !== null;
    return found && { ...found, held, near };
  } finally {
    // A scan cancelled part way still rules out what it read; the cards after it stay.
    const now = held ? scope.held!() : null;
    if (held !== null && now !== null && now.owner === held.owner && scope.stamp() === stamp && sameHeld(now.parts, held.parts)) {
      if (!ended) for (let k = at; k < source.length; k++) kept.push(source[k]!);
      candidates.set(held.owner, { parts: held.parts, stamp, query, cards: kept, near });
    }
  }
}

function* scanCards(
  scope: CardScope,
  source: readonly Row[],
  query: CardQuery,
  offset: number,
  limit: number,
  approximate: boolean,
  stamp: string,
  stays: Row[] | null,
  reading: (index: number) => void,
): Steps<{ hits: CardHit[]; more: boolean } | null> {
  // Hits by rank, highest last; within a rank in the order the cards come.
  const buckets: CardHit[][] = Array.from({ length: 12 }, () => []);
  const cap = offset + limit;
  let found = 0;
  // The highest rank at which `cap` hits of that rank or above are kept, or -1: a card that
  // cannot rank above it lands past the page, as ties go to the card found first. Once more
  // than `cap` cards matched, `more` is settled and such a card is not tested at all.
  let floor = -1;
  let seen = 0;
  // Only a query with comment terms asks whether the card's comments count.
  const commented = query.groups.some(hasCommentTerm);
  const uncommented = commented ? query.groups.filter((group) => !hasCommentTerm(group)) : query.groups;
  const ceiling = queryCeiling(query.groups, approximate) * 2;
  const wanted = textBits(query.groups, approximate);
  const scorers = new Map<string, (name: string) => number>();
  const similar = (value: string) => {
    let scorer = scorers.get(value);
    if (!scorer) scorers.set(value, (scorer = titleScorer(value)));
    return scorer;
  };
  // A slice's cards are many when each is quickly ruled out: the clock is read every few cards,
  // and the thread handed back (through every generator above) only once the time is spent.
  let since = scope.clock();
  for (let index = 0; index < source.length; index++) {
    const row = source[index]!;
    const card = row.card;
    if (++seen % CHECK_EVERY === 0 && scope.clock() - since > SLICE_MS) {
      reading(index);
      yield;
      if (scope.stamp() !== stamp) return null;
      since = scope.clock();
    }
    // A titled card a scan read before is ruled out by its bits first, before anything more is
    // read of it: a narrowed query passes over most of the cards the key before left this way.
    const known = wanted && !commented && row.places && row.folds?.bits;
    if (known && hasTitle(card) && lacks(known, row.labelled, query.groups, wanted)) continue;
    // Unless ruled out below, the card stays a candidate of a narrower query.
    const settled = found > cap;
    if (settled && ceiling + 1 <= floor) {
      stays?.push(row);
      continue;
    }
    const name = scope.label(card);
    if (name === '') {
      stays?.push(row);
      continue;
    }
    const groups = commented && !scope.commentable(card) ? uncommented : query.groups;
    if (groups.length === 0) {
      stays?.push(row);
      continue;
    }
    if (!row.places) {
      row.places = archivedLast(scope.places(card));
      row.labelled = row.places.some((place) => place.labels.length > 0);
    }
    const places = row.places;
    const open = places[0] && !places[0].archived ? 1 : 0;
    if (settled && ceiling + open <= floor) {
      stays?.push(row);
      continue;
    }
    if (row.folds?.name !== name) row.folds = foldsOf(card, name);
    const scanned: Scanned = { card, name, description: typeof card.data.description === 'string' ? card.data.description : '', folds: row.folds };
    if (wanted && lacks(bitsOf(scanned), row.labelled, groups, wanted)) {
      if (stays && !hasTitle(card)) stays.push(row);
      continue;
    }
    let best: Match | null = null;
    for (const place of places) {
      for (const group of groups) {
        const match = groupMatch(scope, scanned, place, group, approximate, similar);
        if (match && (!best || match.score > best.score)) best = match;
      }
    }
    if (stays && (best || !hasTitle(card))) stays.push(row);
    if (!best) continue;
    const rank = best.score * 2 + open;
    const at = Math.min(11, Math.max(0, rank));
    // With `more` settled, a hit that cannot reach the page changes nothing: whether the card
    // can be shown at all is asked only of the matches that may count.
    if (settled && at <= floor) continue;
    if (!scope.visible(card)) continue;
    found++;
    if (at <= floor) continue;
    buckets[at]!.push({ id: card.id, rank, places, reason: best.reason, quote: best.quote });
    let kept = 0;
    floor = -1;
    for (let r = 11; r >= 0; r--) {
      kept += buckets[r]!.length;
      if (kept >= cap) {
        floor = r;
        break;
      }
    }
  }
  const all = buckets.reverse().flat();
  return { hits: all.slice(offset, cap), more: found > cap };
}

/** The cards the query finds, from the offset; null when the project, access or session changed meanwhile. */
export function* searchCards(scope: CardScope, query: CardQuery, offset: number, limit: number): Steps<CardHits | null> {
  if (query.unsupported) return { hits: [], more: false, approximate: false };
  const stamp = scope.stamp();
  const found = yield* scan(scope, query, offset, limit, false, stamp);
  if (found === null) return null;
  if (found.hits.length > 0 || offset > 0 || !approximable(query)) return { hits: found.hits, more: found.more, approximate: false };
  // Similar forms change only how plain words match: the cards that may hold the other terms are
  // all they can find, while the cards are those the exact scan read against.
  const now = found.held ? scope.held!() : null;
  const from = found.near && now && now.owner === found.held!.owner && sameHeld(now.parts, found.held!.parts) ? found.near : null;
  const similar = yield* scan(scope, { ...query, groups: query.groups.map((group) => group.filter((term) => !(term.field === 'any' && term.exclude))) }, offset, limit, true, stamp, from);
  if (similar === null) return null;
  return { hits: similar.hits, more: similar.more, approximate: similar.hits.length > 0 };
}

/** A hit's places in words: board and list, "Inbox" or "No board", "Archived: " before an archived one. */
export function placesText(places: readonly CardPlace[], words: { inbox: string; noBoard: string; archived: string }): string {
  return places
    .map((place) => {
      const where = place.inbox ? words.inbox : place.board ? (place.list ? `${place.board.name} / ${place.list}` : place.board.name) : words.noBoard;
      return place.archived ? `${words.archived}${where}` : where;
    })
    .join(', ');
}
