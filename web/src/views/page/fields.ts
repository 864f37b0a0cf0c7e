// Page fields: the `props` of the page's layout entry, less the two keys the program keeps there.

import { fail } from '../../shell/host/errors';
import { CANVAS_DEFAULT_KEY, HEADING_NAME_KEY } from '../../workspace/files/sidefiles';
import { isWellFormed } from '../../workspace/files/text';
import type { PageDoc } from '../../workspace/document/pagedoc';

export const FIELD_NAME_LIMIT = 100;
export const FIELD_VALUE_LIMIT = 1000;

export type Field = readonly [name: string, value: string];

function reserved(name: string, value?: string): boolean {
  return name === HEADING_NAME_KEY || name === '__proto__' || (name === CANVAS_DEFAULT_KEY && (value === undefined || value === '1'));
}

/** The fields a user sees, in stored order. */
export function pageFields(props: Readonly<Record<string, string>> | undefined): Field[] {
  return Object.entries(props ?? {}).filter(([name, value]) => !(name === HEADING_NAME_KEY || name === '__proto__' || (name === CANVAS_DEFAULT_KEY && value === '1')));
}

export interface FieldEdit {
  page: string;
  doc: PageDoc;
  previous?: Field | undefined;
}

export interface FieldHost {
  writable: boolean;
  /** The page's current document, or none when the workspace closed. */
  current: PageDoc | undefined;
}

/** Adds, renames, changes or (with null) removes one field. */
export function setPageField(host: FieldHost, edit: FieldEdit, next: Field | null): void {
  if (!host.writable) fail('read_only');
  if (host.current !== edit.doc) fail('stale_edit');
  const props: Record<string, string> = { ...(edit.doc.meta('page').props ?? {}) };
  const previous = edit.previous;
  if (previous && (!Object.hasOwn(props, previous[0]) || props[previous[0]] !== previous[1])) fail('stale_edit');
  if (previous && reserved(previous[0], previous[1])) fail('invalid_field');
  if (!previous && !next) fail('invalid_field');
  let entries = Object.entries(props);
  if (next) {
    const name = previous && next[0] === previous[0] ? next[0] : next[0].trim();
    const value = next[1];
    if (!name || name.length > FIELD_NAME_LIMIT || value.length > FIELD_VALUE_LIMIT || !isWellFormed(name) || !isWellFormed(value)) fail('invalid_field');
    if (reserved(name)) fail('invalid_field');
    if (name !== previous?.[0] && Object.hasOwn(props, name)) fail('invalid_field');
    if (previous && previous[0] === name && previous[1] === value) return;
    entries = previous ? entries.map((entry) => (entry[0] === previous[0] ? [name, value] : entry)) : [...entries, [name, value]];
  } else {
    entries = entries.filter(([name]) => name !== previous![0]);
  }
  const result = Object.fromEntries(entries);
  edit.doc.configure('page', { props: entries.length ? result : undefined });
}
