// "Set property" for the selected pages of the library: every check for every row first, then
// the new value in each page's layout, then one flush, so that all the side files are written in
// one journaled commit or none is. What the dialog showed is compared again after every wait.

import { fail } from '../../shell/host/errors';
import { isWellFormed } from '../../workspace/files/text';
import { isUserPropertyKey } from '../../workspace/files/sidefiles';
import type { PageDoc } from '../../workspace/document/pagedoc';
import type { Work } from '../../workspace/work/work';
import { VALUE_LIMIT } from './properties';

export const MAX_ROWS = 40;
const LAYOUT_BYTES = 65_536;
const LAYOUT_ENTRIES = 100_001;

/** One page as the dialog showed it. */
export interface ShownPage {
  readonly id: string;
  readonly path: string;
  readonly fileId: string | undefined;
  /** The open document's revision then, or null when it was not open. */
  readonly revision: number | null;
  /** The file's listing then (size, modification time, identity). */
  readonly listed: string;
  /** The file's content hash as last read then, when it had been read. */
  readonly hash: string | null;
  /** The key's value then, null when the page had none. */
  readonly value: string | null;
}

/** The window as the dialog showed it: who may write, and to whom it is shown. */
export interface ShownWindow {
  readonly work: Work;
  readonly connection: unknown;
  readonly audience: unknown;
  readonly scope: 'local' | 'shared';
}

function listedOf(work: Work, path: string): string {
  const entry = work.files.find((file) => file.path === path);
  return `${entry?.size ?? ''}|${entry?.modified ?? ''}|${entry?.fileId ?? ''}`;
}

function storedValue(props: unknown, key: string): string | null {
  if (typeof props !== 'object' || props === null || !Object.hasOwn(props, key)) return null;
  const value = (props as Record<string, unknown>)[key];
  return typeof value === 'string' ? value : null;
}

/** A page as shown now, for the dialog to hold. */
export function showPage(work: Work, id: string, key: string): ShownPage {
  const page = work.data.pages[id]!;
  const doc = work.docs.get(id);
  const props = doc ? doc.meta('page').props : work.metadata.get(id)?.layout.page?.props;
  return { id, path: page.path, fileId: page.fileId, revision: doc ? doc.revision : null, listed: listedOf(work, page.path), hash: work.disk.get(page.path)?.hash ?? null, value: storedValue(props, key) };
}

export function showWindow(work: Work, scope: 'local' | 'shared'): ShownWindow {
  const connection = work.connection as { id?: unknown; visibility?: unknown } | null;
  return { work, connection: connection?.id ?? null, audience: connection?.visibility ?? null, scope };
}

/** Whether the row may be written: write access, not detached, not in conflict, in its scope. */
export function writableRow(work: Work, id: string): boolean {
  const page = work.data.pages[id];
  if (!page || page.detached || !work.canWritePage(id)) return false;
  const scopes = work.data.scopes ?? [];
  const inShared = scopes.some((scope) => scope.folder === '' || page.path === scope.folder || page.path.startsWith(scope.folder + '/'));
  return page.shared ? inShared : !inShared || !work.connection;
}

export function checkField(key: string, value: string): void {
  if (!isUserPropertyKey(key)) fail('invalid_field');
  if (value.trim() === '' || !isWellFormed(value) || value.length > VALUE_LIMIT) fail('invalid_field');
}

function checkWindow(shown: ShownWindow, current: Work | null): void {
  const work = shown.work;
  if (current !== work || work.isClosed || work.readOnly || !work.canEdit(shown.scope === 'shared')) fail('read_only');
  const connection = work.connection as { id?: unknown; visibility?: unknown } | null;
  if ((connection?.id ?? null) !== shown.connection || (connection?.visibility ?? null) !== shown.audience) fail('audience_changed');
}

function checkRow(work: Work, row: ShownPage, key: string): void {
  const page = work.data.pages[row.id];
  if (!page || page.missing || page.path !== row.path || page.fileId !== row.fileId || !writableRow(work, row.id)) fail('stale_edit');
  if (work.conflicts[row.id] || listedOf(work, row.path) !== row.listed) fail('stale_edit');
  // A file read since may only have been read as it was.
  const hash = work.disk.get(row.path)?.hash ?? null;
  if (row.hash !== null && hash !== row.hash) fail('stale_edit');
  const doc = work.docs.get(row.id);
  if (doc) {
    if (row.revision !== null && doc.revision !== row.revision) fail('stale_edit');
    if (doc.conflicts.length > 0 || storedValue(doc.meta('page').props, key) !== row.value) fail('stale_edit');
  }
}

function utf8Length(text: string): number {
  return new TextEncoder().encode(text).length;
}

/**
 * Sets the key to the value on every shown page whose value differs, in one commit; returns how
 * many pages changed. `current` is the session's open workspace, read after every wait.
 */
export async function setProperty(shown: ShownWindow, rows: readonly ShownPage[], key: string, value: string, current: () => Work | null): Promise<number> {
  checkField(key, value);
  const ids = new Set(rows.map((row) => row.id));
  if (rows.length < 1 || rows.length > MAX_ROWS || ids.size !== rows.length) fail('stale_edit');
  const work = shown.work;
  checkWindow(shown, current());
  for (const row of rows) checkRow(work, row, key);
  const changing = rows.filter((row) => row.value !== value);
  if (changing.length === 0) return 0;

  const docs = await Promise.all(changing.map((row) => work.load(row.id)));
  checkWindow(shown, current());
  const patches: [PageDoc, Record<string, string>][] = [];
  changing.forEach((row, index) => {
    checkRow(work, row, key);
    const doc = docs[index]!;
    if (work.docs.get(row.id) !== doc) fail('stale_edit');
    // The document opened meanwhile: its value must still be the one shown.
    if (storedValue(doc.meta('page').props, key) !== row.value) fail('stale_edit');
    const entry = doc.meta('page');
    const props = { ...((entry.props as Record<string, string> | undefined) ?? {}) };
    Object.defineProperty(props, key, { value, writable: true, enumerable: true, configurable: true });
    if (utf8Length(JSON.stringify({ ...entry, props })) > LAYOUT_BYTES) fail('too_large');
    const layout = doc.metadata(row.id, row.path).layout;
    if (!Object.hasOwn(layout, 'page') && Object.keys(layout).length + 1 > LAYOUT_ENTRIES) fail('too_large');
    patches.push([doc, props]);
  });
  // Nothing is changed before every row has passed; the layouts change as one write, marked
  // and redrawn once.
  work.model.write('user', () => {
    for (const [doc, props] of patches) doc.configure('page', { props });
  });
  await work.flush();
  return patches.length;
}
