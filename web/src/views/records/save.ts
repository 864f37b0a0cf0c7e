// Saving one record: a new page, or one edit of an existing page's front matter (and its title
// heading when the body starts with it). Every wait is followed by the same checks: the access
// the form was opened under, the view it belongs to, and the record as the form started from it.

import type { SharedWriter } from '../../cloud/sync/guarded';
import { fail } from '../../shell/host/errors';
import type { PageDoc } from '../../workspace/document/pagedoc';
import { cloudPath, isValidName, joinPath } from '../../workspace/files/paths';
import { newUuid } from '../../workspace/files/text';
import type { Work } from '../../workspace/work/work';
import { escapeHeading, identityInsert, isCollectionSection, isValidTitle, newRecordText, parseSectionRecord, replaceFrontMatter, writeSectionRecord, type RecordValue, type SectionRecord } from './format';
import { inFolder, type RecordSource } from './list';
import { RELATION_LIMIT } from './format';
import { validValue, type SectionDef } from './section';

export interface RelationColumn {
  type: 'relation';
  id: string;
  label: string | { ru: string; en: string };
  target: string;
  many: boolean;
}

export interface RollupColumn {
  type: 'rollup';
  id: string;
  label: string | { ru: string; en: string };
  relation: string;
  operation: 'count' | 'sum' | 'average' | 'min' | 'max';
  field?: string;
}

export type Column = RelationColumn | RollupColumn;

export interface SaveSource extends RecordSource {
  section: SectionDef;
  columns?: readonly Column[];
  /** A collection's definition page as the view read it: it must be unchanged on disk. */
  definition?: { page: string; path: string; text: string };
}

type Span = { from: number; to: number; insert: string };

/** What the form started from, compared again before an edit is written. */
export interface RecordBase {
  page: string;
  title: string;
  archived: boolean;
  values: ReadonlyMap<string, RecordValue>;
  relations: ReadonlyMap<string, readonly string[]>;
}

export type RecordChange =
  | { base?: RecordBase; title: string; values: ReadonlyMap<string, RecordValue>; relations?: ReadonlyMap<string, readonly string[]>; body?: string }
  | { base: RecordBase; archive: boolean };

type SaveWork = Pick<
  Work,
  'data' | 'user' | 'accessVersion' | 'connection' | 'folder' | 'closed' | 'state' | 'load' | 'flush' | 'availableName' | 'inUse' | 'createPage' | 'canEdit' | 'canWritePage' | 'docs' | 'pages'
>;

/** What a write depends on: project, user and session, connection, audience, role and scopes. */
export function accessSnapshot(work: SaveWork): string {
  const c = work.connection;
  return JSON.stringify([work.data.id, work.user?.id ?? null, work.user?.session ?? null, work.accessVersion, c?.id ?? null, c?.account ?? null, c?.visibility ?? null, c?.role ?? null, work.data.scopes, work.closed, work.state]);
}

function checkAccess(work: SaveWork, access: string, assert: () => void, shared: boolean): void {
  assert();
  if (accessSnapshot(work) !== access) fail('view_changed');
  if (work.closed || work.state === 'expired' || work.state === 'revoked') fail('read_only');
  if (!shared && !work.folder) fail('read_only');
  if (!work.canEdit(shared)) fail('read_only');
}

/** Field values and relations checked against the definition. */
export function checkValues(source: SaveSource, values: ReadonlyMap<string, RecordValue>, relations: ReadonlyMap<string, readonly string[]>): void {
  for (const field of source.section.fields) {
    const value = values.get(field.id);
    if (value === undefined) {
      if (field.required) fail('invalid_field', field.id);
    } else if (!validValue(field, value)) fail('invalid_field', field.id);
  }
  for (const key of values.keys()) if (!source.section.fields.some((f) => f.id === key)) fail('invalid_field', key);
  for (const [key, ids] of relations) {
    const column = source.columns?.find((c) => c.id === key);
    if (!column || column.type !== 'relation') fail('invalid_field', key);
    if (ids.length > (column.many ? RELATION_LIMIT : 1) || new Set(ids.map((id) => id.toLowerCase())).size !== ids.length) fail('invalid_field', key);
  }
}

function sameRecord(record: SectionRecord, base: RecordBase, source: SaveSource): boolean {
  if (record.title !== base.title || record.archived !== base.archived) return false;
  for (const field of source.section.fields) if (record.values.get(field.id) !== base.values.get(field.id)) return false;
  const relations = (m: ReadonlyMap<string, readonly string[]>) => JSON.stringify([...m].filter(([, ids]) => ids.length > 0).sort());
  return relations(record.relations) === relations(base.relations);
}

async function checkDefinition(work: SaveWork, source: SaveSource): Promise<void> {
  if (!source.definition || !work.folder) return;
  const file = await work.folder.read(source.definition.path);
  if (!file || file.text !== source.definition.text) fail('stale_edit');
}

/** The name of a new record's page: its title, or an id when the title is not a valid file name. */
export function recordFileName(title: string, shared: boolean, collection: boolean): string {
  const suffix = shared && collection ? ` — ${newUuid().replace(/-/g, '').slice(0, 8)}` : '';
  const name = `${title.trim()}${suffix}.md`;
  return isValidName(name) && isValidName(`${title.trim()}${suffix}`) ? name : `${newUuid()}.md`;
}

/** Creates or edits a record; returns the page id. A shared record goes through `writer`. */
export async function saveRecord(
  work: SaveWork,
  source: SaveSource,
  access: string,
  change: RecordChange,
  shared: boolean,
  assert: () => void,
  writer: SharedWriter | null = null,
): Promise<string> {
  checkAccess(work, access, assert, shared);
  // Shared records must not race another device's edit: without the sync engine to send them
  // at once under the page's version, they are not written at all.
  if (shared && !writer) fail('cloud_unverified');
  const cloud = shared ? writer : null;
  if ('archive' in change) return editRecord(work, source, access, change.base, { archive: change.archive }, assert, cloud);
  if (!isValidTitle(change.title)) fail('invalid_name');
  const relations = change.relations ?? new Map<string, readonly string[]>();
  checkValues(source, change.values, relations);
  if (change.base) return editRecord(work, source, access, change.base, { title: change.title, values: change.values, relations }, assert, cloud);

  const collection = isCollectionSection(source.id);
  const text = newRecordText(source.id, change.title.trim(), change.values, change.body ?? '', collection ? newUuid() : undefined, relations);
  const folder = source.folder.slice(0, -1);
  const path = work.availableName(joinPath(folder, recordFileName(change.title, shared, collection)));
  if (!inFolder(path, source.folder)) fail('already_exists');
  const remote = cloudPath(path, work.data.scopes);
  if (shared && remote === null) fail('scope_boundary');
  if (work.folder && !(await work.folder.canCreate(path))) fail('already_exists');
  checkAccess(work, access, assert, shared);
  await checkDefinition(work, source);
  checkAccess(work, access, assert, shared);
  if (work.inUse(path)) fail('already_exists');
  if (cloud) return cloud.create(remote!, text);
  const page = await work.createPage(path, text, false, remote !== null);
  await work.flush();
  return page.id;
}

async function editRecord(
  work: SaveWork,
  source: SaveSource,
  access: string,
  base: RecordBase,
  next: { archive: boolean } | { title: string; values: ReadonlyMap<string, RecordValue>; relations: ReadonlyMap<string, readonly string[]> },
  assert: () => void,
  cloud: SharedWriter | null,
): Promise<string> {
  const page = work.pages.find((p) => p.id === base.page);
  if (!page || page.missing || !inFolder(page.path, source.folder) || !work.canWritePage(page.id)) fail('stale_edit');
  await work.flush();
  const doc = await work.load(page.id);
  checkAccess(work, access, assert, !!cloud);
  await checkDefinition(work, source);
  // What the folder holds must be what the document holds: an outside edit not yet taken in
  // would otherwise be overwritten by a form that never showed it.
  const file = work.folder ? await work.folder.read(page.path) : null;
  checkAccess(work, access, assert, !!cloud);
  if (work.docs.get(page.id) !== doc || (work.folder && file?.text !== doc.text)) fail('stale_edit');
  const plan = (held: PageDoc) => {
    if (held !== doc) fail('stale_edit');
    return recordEdit(doc.text, source, base, next);
  };
  if (cloud) {
    await cloud.edit(page.id, (held) => {
      checkAccess(work, access, assert, true);
      return plan(held);
    });
    return page.id;
  }
  const edit = plan(doc);
  if (!edit) return page.id;
  doc.edit(edit.text, { span: edit.span });
  await work.flush();
  return page.id;
}

/** The page's text with the record's new front matter (and title heading), or null when unchanged. */
function recordEdit(
  text: string,
  source: SaveSource,
  base: RecordBase,
  next: { archive: boolean } | { title: string; values: ReadonlyMap<string, RecordValue>; relations: ReadonlyMap<string, readonly string[]> },
): { text: string; span: Span } | null {
  const record = parseSectionRecord(text, source.id);
  if (!record || !sameRecord(record, base, source)) fail('stale_edit');
  const content =
    'archive' in next
      ? { title: record.title, archived: next.archive, values: record.values, relations: record.relations }
      : { title: next.title.trim(), archived: record.archived, values: next.values, relations: next.relations };
  const yaml = writeSectionRecord(source.id, record, content, source.section.fields.map((f) => f.id));
  let { text: after, span } = replaceFrontMatter(text, record, yaml);
  // A body that starts with the old title as a heading is renamed with it, in the same edit.
  const restStart = text.length - record.rest.length;
  const oldHeading = `# ${escapeHeading(record.title)}`;
  if (content.title !== record.title && record.rest.startsWith(oldHeading) && /^(?:\r\n|\n|\r|$)/.test(record.rest.slice(oldHeading.length))) {
    const headingEnd = restStart + oldHeading.length;
    const insert = yaml + text.slice(record.yamlEnd, restStart) + `# ${escapeHeading(content.title)}`;
    span = { from: record.yamlStart, to: headingEnd, insert };
    after = text.slice(0, span.from) + insert + text.slice(headingEnd);
  }
  if (!parseSectionRecord(after, source.id)) fail('too_large');
  return after === text ? null : { text: after, span };
}

/** Gives a collection record its identity on first use: one line after the opening `---`. */
export async function ensureIdentity(work: SaveWork, source: SaveSource, pageId: string, access: string, assert: () => void, writer: SharedWriter | null = null): Promise<string> {
  const shared = !!source.shared;
  checkAccess(work, access, assert, shared);
  const doc = await work.load(pageId);
  checkAccess(work, access, assert, shared);
  const record = parseSectionRecord(doc.text, source.id);
  if (!record) fail('stale_edit');
  if (record.identity) return record.identity;
  const plan = (text: string) => {
    const current = parseSectionRecord(text, source.id);
    if (!current) fail('stale_edit');
    if (current.identity) return null;
    const span = identityInsert(current, pageId);
    return { text: text.slice(0, span.from) + span.insert + text.slice(span.to), span };
  };
  if (shared) {
    if (!writer) fail('cloud_unverified');
    let identity = pageId;
    await writer.edit(pageId, (held) => {
      checkAccess(work, access, assert, true);
      const edit = plan(held.text);
      if (!edit) identity = parseSectionRecord(held.text, source.id)!.identity!;
      return edit;
    });
    return identity;
  }
  const edit = plan(doc.text)!;
  doc.edit(edit.text, { span: edit.span });
  await work.flush();
  return pageId;
}
