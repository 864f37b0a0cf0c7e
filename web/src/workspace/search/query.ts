// The search language: a typed query becomes OR groups of AND terms, each term folded and,
// where it is a plain word, widened by its stem, its other-layout form and a typo allowance.

import { isWellFormed } from '../files/text';
import { searchFold } from './fold';
import { isScriptWord, stemRoot, swapLayout, transliterate } from './words';
import { fail } from '../../shell/host/errors';

export type Field = 'any' | 'file' | 'path' | 'body' | 'heading' | 'tag' | 'link' | 'ext' | 'is';

export interface Term {
  field: Field;
  value: string;
  exclude: boolean;
  prefix?: string;
  alternate?: string;
  typo?: boolean;
}

export interface Query {
  groups: Term[][];
  offset?: number;
  limit?: number;
}

export const QUERY_LENGTH = 512;
export const QUERY_TERMS = 24;
export const QUERY_GROUPS = 6;
export const VALUE_LENGTH = 256;

const FIELDS: ReadonlySet<string> = new Set(['file', 'path', 'body', 'heading', 'tag', 'link', 'ext', 'is']);
const IS_VALUES: ReadonlySet<string> = new Set(['todo', 'done', 'task', 'link', 'image', 'code']);

function invalid(): never {
  fail('invalid_search');
}

const isBlank = (ch: string | undefined) => ch !== undefined && /\s/.test(ch);

/** A term of the field with the value as typed; throws `invalid_search` for a value it cannot hold. */
export function makeTerm(field: Field, value: string, exclude: boolean, quoted: boolean): Term {
  let folded = searchFold(value);
  if (field === 'tag' && folded.startsWith('#')) folded = folded.slice(1);
  if (field === 'ext' && folded.startsWith('.')) folded = folded.slice(1);
  if (folded === '' || folded.length > VALUE_LENGTH || folded.includes('\0') || !isWellFormed(folded)) invalid();
  if (field === 'is' && !IS_VALUES.has(folded)) invalid();
  const term: Term = { field, value: folded, exclude };
  const loose = field === 'any' || field === 'file' || field === 'body' || field === 'heading';
  if (quoted || !loose || folded.length < 3 || folded.length > 48) return term;
  if (isScriptWord(folded)) {
    const stem = stemRoot(folded);
    if (stem !== undefined) term.prefix = stem;
    if (!exclude && folded.length >= 4) term.typo = true;
  }
  if (!exclude) {
    const swapped = swapLayout(folded);
    if (swapped !== undefined) term.alternate = swapped;
  }
  return term;
}

/** Parses typed search text; throws `invalid_search`. A blank text gives no groups. */
export function parseQuery(text: string): Query {
  if (text.length > QUERY_LENGTH) invalid();
  const groups: Term[][] = [];
  let group: Term[] = [];
  let terms = 0;
  const close = () => {
    // An empty group would match every page: it is never kept.
    if (group.length > 0) groups.push(group);
    group = [];
  };
  const add = (term: Term) => {
    if (++terms > QUERY_TERMS) invalid();
    if (group.length === 0 && groups.length >= QUERY_GROUPS) invalid();
    group.push(term);
  };

  let i = 0;
  const n = text.length;
  while (i < n) {
    const ch = text[i]!;
    if (isBlank(ch)) {
      i++;
      continue;
    }
    if (ch === '|') {
      close();
      i++;
      continue;
    }
    let exclude = false;
    if (ch === '-' && i + 1 < n && !isBlank(text[i + 1])) {
      exclude = true;
      i++;
    }
    let field: Field = 'any';
    const named = /^([A-Za-z]+):/.exec(text.slice(i, i + 16));
    if (named && FIELDS.has(named[1]!.toLowerCase())) {
      field = named[1]!.toLowerCase() as Field;
      i += named[0].length;
    } else if (text[i] === '#' && i + 1 < n && !isBlank(text[i + 1])) {
      field = 'tag';
    }
    let value = '';
    let quoted = false;
    let inQuotes = false;
    while (i < n) {
      const c = text[i]!;
      if (!inQuotes && (isBlank(c) || c === '|')) break;
      if (c === '\\' && (text[i + 1] === '"' || text[i + 1] === '\\' || text[i + 1] === '|')) {
        value += text[i + 1];
        i += 2;
        continue;
      }
      if (c === '"') {
        inQuotes = !inQuotes;
        quoted = true;
        i++;
        continue;
      }
      value += c;
      i++;
    }
    if (!quoted && !exclude && field === 'any') {
      if (value === 'OR') {
        close();
        continue;
      }
      if (value === 'AND' && group.length > 0) continue;
    }
    add(makeTerm(field, value, exclude, quoted));
  }
  close();
  if (groups.length === 0 && text.trim() !== '') invalid();
  return { groups };
}

function transliterated(term: Term): Term | undefined {
  if (term.exclude || term.alternate === undefined) return undefined;
  const value = transliterate(term.value)[0];
  if (value === undefined) return undefined;
  const out: Term = { field: term.field, value, exclude: false, alternate: term.value };
  const stem = stemRoot(value);
  if (stem !== undefined) out.prefix = stem;
  return out;
}

/** The query written in the other alphabet, or none when no term can be. */
export function transliterateQuery(query: Query): Query | undefined {
  const groups: Term[][] = [];
  for (const group of query.groups) {
    let changed = false;
    const terms = group.map((term) => {
      const other = transliterated(term);
      if (!other) return term;
      changed = true;
      return other;
    });
    if (changed) groups.push(terms);
  }
  if (groups.length === 0) return undefined;
  return { ...query, groups };
}

/** The query with a transliterated copy of each group that has one, within 6 groups and 24 terms. */
export function expandQuery(query: Query): Query {
  const groups = [...query.groups];
  let terms = groups.reduce((sum, group) => sum + group.length, 0);
  for (const group of query.groups) {
    if (groups.length >= QUERY_GROUPS || terms + group.length > QUERY_TERMS) break;
    let changed = false;
    const copy = group.map((term) => {
      const other = transliterated(term);
      if (!other) return term;
      changed = true;
      return { ...term, alternate: other.prefix ?? other.value, typo: false };
    });
    if (!changed) continue;
    groups.push(copy);
    terms += copy.length;
  }
  return { ...query, groups };
}
