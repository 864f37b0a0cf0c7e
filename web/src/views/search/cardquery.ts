// The card query language: the page query grammar with card fields. A field rides through the
// page parser as a tag or link term and is restored afterwards, so quoting, exclusion, OR
// groups and the term limits are the page search's own.

import { parseQuery, VALUE_LENGTH, type Term } from '../../workspace/search/query';
import { searchFold } from '../../workspace/search/fold';
import { fail } from '../../shell/host/errors';

export type CardField =
  | 'any'
  | 'name'
  | 'description'
  | 'checklist'
  | 'comment'
  | 'board'
  | 'list'
  | 'label'
  | 'member'
  | 'has'
  | 'due'
  | 'priority'
  | 'status'
  | 'is';

export interface CardTerm {
  field: CardField;
  value: string;
  exclude: boolean;
}

export interface CardQuery {
  groups: CardTerm[][];
  /** A field the cards cannot be searched by (`created`, `edited`, `sort`): nothing is found. */
  unsupported: boolean;
}

const FIELDS: ReadonlySet<string> = new Set(['name', 'title', 'description', 'checklist', 'comment', 'board', 'list', 'label', 'member', 'has', 'due', 'priority', 'status', 'is']);
const UNSUPPORTED: ReadonlySet<string> = new Set(['created', 'edited', 'sort']);
const IS = new Set(['card', 'open', 'archived', 'complete', 'incomplete', 'overdue']);
const HAS = new Set(['description', 'checklist', 'checklists', 'comment', 'comments', 'label', 'labels', 'member', 'members', 'due', 'attachment', 'attachments', 'cover']);
const DUE = new Set(['none', 'today', 'tomorrow', 'day', 'week', 'month', 'soon', 'overdue', 'complete', 'incomplete']);
const PRIORITY = new Set(['high', 'normal', 'low']);
const STATUS = new Set(['todo', 'doing', 'done']);

const FIELD_AT = /(^|[\s|(-])([A-Za-z]+):/g;

function invalid(): never {
  fail('invalid_search');
}

/** Whether the text is a card query: a `:` or `@` and at least one card field. */
export function isCardQuery(text: string): boolean {
  if (!text.includes(':') && !text.includes('@')) return false;
  if (/(^|[\s|-])@(?=[^\s|])/.test(text)) return true;
  // `is:` with a page value (`is:todo`) is the page filter.
  for (const match of text.matchAll(FIELD_AT)) {
    const field = match[2]!.toLowerCase();
    if (UNSUPPORTED.has(field)) return true;
    if (!FIELDS.has(field)) continue;
    if (field !== 'is') return true;
    const value = /^[A-Za-z]*/.exec(text.slice(match.index + match[0].length))![0].toLowerCase();
    if (IS.has(value)) return true;
  }
  return false;
}

function validValue(field: CardField, value: string): boolean {
  if (value.trim() === '') return false;
  switch (field) {
    case 'is':
      return IS.has(value);
    case 'has':
      return HAS.has(value);
    case 'due':
      return DUE.has(value) || (/^\d{1,4}$/.test(value) && Number(value) >= 1) || /^\d{4}-\d{2}-\d{2}$/.test(value);
    case 'priority':
      return PRIORITY.has(value);
    case 'status':
      return STATUS.has(value);
    default:
      return true;
  }
}

/**
 * Parses a card query; throws `invalid_search`. Each card field is written as a `tag:` term
 * (for `@`, `#` and fields under 4 letters) or a `link:` term, with a marker that keeps the
 * field's name, so the page parser checks quoting and limits and the fields come back in order.
 */
export function parseCardQuery(text: string): CardQuery {
  const fields: CardField[] = [];
  let unsupported = false;
  let rewritten = '';
  let i = 0;
  while (i < text.length) {
    const rest = text.slice(i);
    const before = i === 0 ? '' : text[i - 1]!;
    const boundary = i === 0 || /[\s|-]/.test(before);
    const named = boundary ? /^([A-Za-z]+):/.exec(rest) : null;
    if (named) {
      const name = named[1]!.toLowerCase();
      if (UNSUPPORTED.has(name)) unsupported = true;
      if (FIELDS.has(name) || UNSUPPORTED.has(name)) {
        const field = (name === 'title' ? 'name' : UNSUPPORTED.has(name) ? 'any' : name) as CardField;
        fields.push(field);
        rewritten += field.length < 4 ? 'tag:' : 'link:';
        i += named[0].length;
        continue;
      }
      // The page fields that carry card fields through the parser hold none of their own.
      if (name === 'tag' || name === 'link') fields.push('any');
    }
    if (boundary && (rest[0] === '@' || rest[0] === '#') && rest.length > 1 && !/[\s|]/.test(rest[1]!)) {
      fields.push(rest[0] === '@' ? 'member' : 'label');
      rewritten += 'tag:';
      i += 1;
      continue;
    }
    rewritten += text[i];
    i++;
  }
  const parsed = parseQuery(rewritten);
  let k = 0;
  const groups = parsed.groups.map((group) =>
    group.map((term: Term): CardTerm => {
      const field: CardField = term.field === 'tag' || term.field === 'link' ? fields[k++] ?? 'any' : 'any';
      const value = searchFold(term.value).slice(0, VALUE_LENGTH);
      if (!validValue(field, value)) invalid();
      return { field, value, exclude: term.exclude };
    }),
  );
  return { groups, unsupported };
}
