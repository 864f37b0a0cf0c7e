// Writing collections: a new collection page, a changed definition (one edit of the page), CSV
// rows installed as record pages in one batch, and a view exported as CSV. A shared
// collection's definition goes to the cloud at once, guarded by the page's version.

import type { SharedWriter } from '../../cloud/sync/guarded';
import { fail } from '../../shell/host/errors';
import { PageDoc } from '../../workspace/document/pagedoc';
import { writeCsv } from '../../workspace/export/csv';
import { saveFile, type SaveSession } from '../../workspace/export/save';
import { cloudPath, isValidName, joinPath } from '../../workspace/files/paths';
import { newUuid } from '../../workspace/files/text';
import type { Work } from '../../workspace/work/work';
import { listRecords } from '../records/list';
import { accessSnapshot, recordFileName } from '../records/save';
import { labelText, type ViewDef } from '../records/section';
import { formatValue, type Row } from '../records/view';
import { newCollectionText, readCollectionDefinition, recordsFolder, replaceDefinition, type CollectionDefinition, type DefinitionJson } from './definition';
import type { ImportPlan } from './csv';

export const NAME_LIMIT = 96;

function checkAccess(work: Work, access: string, assert: () => void, shared = false): void {
  assert();
  if (accessSnapshot(work) !== access) fail('view_changed');
  if ((!shared && !work.folder) || work.closed || work.readOnly || !work.canEdit(shared)) fail('read_only');
}

/** Creates `Collections/<name>.md` at the next free name whose records folder is free too. */
export async function createCollection(work: Work, json: DefinitionJson, name: string, shared: boolean, access: string, assert: () => void): Promise<string> {
  const trimmed = name.trim();
  if (trimmed === '' || trimmed.length > NAME_LIMIT || !isValidName(trimmed) || !isValidName(`${trimmed}.md`)) fail('invalid_name');
  if (shared) fail('cloud_unverified');
  checkAccess(work, access, assert);
  const text = newCollectionText(json, trimmed);
  if (text.length > 32_768) fail('too_large');
  if (!readCollectionDefinition({ id: '', path: 'Collections/x.md' }, text)) fail('invalid_field');
  let path = '';
  for (let n = 1; ; n++) {
    const candidate = joinPath('Collections', n === 1 ? `${trimmed}.md` : `${trimmed} ${n}.md`);
    if (!work.inUse(candidate) && !work.inUse(recordsFolder(candidate).slice(0, -1))) {
      path = candidate;
      break;
    }
  }
  if (!(await work.folder!.canCreate(path))) fail('already_exists');
  checkAccess(work, access, assert);
  const page = await work.createPage(path, text, true);
  await work.flush();
  return page.id;
}

/** Writes a changed definition as one edit of the collection page; nothing when nothing changed. */
export async function editCollection(work: Work, definition: CollectionDefinition, json: DefinitionJson, access: string, assert: () => void, writer: SharedWriter | null = null): Promise<void> {
  const shared = !!work.data.pages[definition.page]?.shared;
  const check = () => checkAccess(work, access, assert, shared);
  check();
  const doc = await work.load(definition.page);
  check();
  const file = work.folder ? await work.folder.read(definition.path) : null;
  check();
  if (doc.text !== definition.text || (work.folder && file?.text !== definition.text)) fail('stale_edit');
  const plan = (text: string) => {
    if (text !== definition.text) fail('stale_edit');
    const next = replaceDefinition(text, json);
    if (!next) fail('stale_edit');
    if (next.text === text) return null;
    if (!readCollectionDefinition({ id: definition.page, path: definition.path }, next.text)) fail('invalid_field');
    return next;
  };
  // Another device may change the same definition: a shared one goes at once, guarded by the
  // page's version, never through the queue.
  if (shared) {
    if (!writer) fail('cloud_unverified');
    return writer.edit(definition.page, (held) => {
      check();
      return plan(held.text);
    });
  }
  const next = plan(doc.text);
  if (!next) return;
  doc.edit(next.text, { span: next.span });
  await work.flush();
}

/**
 * Installs the planned rows as record pages in one batch, rechecked right before writing. A
 * shared collection's rows go to the service at once through `writer`, as shared records do.
 */
export async function importCollectionCsv(work: Work, definition: CollectionDefinition, plan: ImportPlan, access: string, assert: () => void, writer: SharedWriter | null = null): Promise<number> {
  const shared = !!work.data.pages[definition.page]?.shared;
  checkAccess(work, access, assert, shared);
  if (shared && !writer) fail('cloud_unverified');
  const list = listRecords(work, { id: definition.sectionId, folder: definition.folder, shared });
  if (list.pending.local + list.pending.shared > 0) fail('collection_csv_wait');
  if (plan.add.length === 0) return 0;
  const folder = definition.folder.slice(0, -1);
  const taken = new Set<string>();
  const pages = plan.add.map((item) => {
    const path = work.availableName(joinPath(folder, recordFileName(item.title, shared, true)), (p) => taken.has(p.toLowerCase()));
    taken.add(path.toLowerCase());
    return { id: newUuid(), path, text: item.text };
  });
  const check = () => checkAccess(work, access, assert, shared);
  if (shared) return importShared(work, definition, pages, check, writer!);
  await work.installDirectory(
    folder,
    pages.map(({ id, path, text }) => ({ id, path, doc: PageDoc.open(text) })),
    [],
    check,
    {
      shared: false,
      verifyDisk: async () => {
        const [page] = await work.folder!.readMany([definition.path]);
        if (page?.file?.text !== definition.text) fail('stale_edit');
        // The host reads a bounded number of paths per request: the targets go in batches, and
        // one that cannot be read is not taken to be free.
        for await (const batch of work.folder!.fingerprints(pages.map((p) => p.path))) {
          if (batch.some((t) => t.file || t.error)) fail('already_exists');
        }
      },
    },
  );
  return pages.length;
}

/** The rows of a shared collection: checked on the synced replica, then sent in batches. */
async function importShared(work: Work, definition: CollectionDefinition, pages: { path: string; text: string }[], check: () => void, writer: SharedWriter): Promise<number> {
  const remote = pages.map((page) => {
    const path = cloudPath(page.path, work.data.scopes);
    if (path === null) fail('scope_boundary');
    return { path, text: page.text };
  });
  const ids = await writer.createMany(remote, async () => {
    check();
    // The collection as the service has it now must be the one the rows were planned on.
    const doc = await work.load(definition.page);
    check();
    if (doc.text !== definition.text) fail('stale_edit');
    if (pages.some((page) => work.inUse(page.path))) fail('already_exists');
  });
  return ids.length;
}

/** A cell of the export: select values as their labels, checks as Yes/No, the rest as stored. */
function exportCell(field: Parameters<typeof formatValue>[0], value: string | number | boolean | undefined, locale: string, texts: { yes: string; no: string }): string | number {
  if (value === undefined) return '';
  if (field?.type === 'select' || typeof value === 'boolean') return formatValue(field, value, locale, [texts.yes, texts.no]);
  return value;
}

/** The view's rows as CSV: the name and the view's fields, select values as labels. */
export async function exportView(
  session: SaveSession,
  work: Work,
  definition: CollectionDefinition,
  view: ViewDef,
  rows: readonly Row[],
  fields: readonly string[],
  locale: string,
  texts: { name: string; yes: string; no: string },
  columnLabel: (id: string) => string,
): Promise<boolean> {
  const access = accessSnapshot(work);
  const seen = listRecords(work, { id: definition.sectionId, folder: definition.folder, shared: false }).records.map((r) => [r.page.id, r.text]);
  const fieldsById = new Map(definition.section.fields.map((f) => [f.id, f]));
  const table = [[texts.name, ...fields.map(columnLabel)], ...rows.map((row) => [row.title, ...fields.map((id) => exportCell(fieldsById.get(id), row.values.get(id), locale, texts))])];
  const name = `${labelText(definition.section.name, locale)}.csv`;
  const check = () => {
    if (accessSnapshot(work) !== access) fail('view_changed');
    const now = listRecords(work, { id: definition.sectionId, folder: definition.folder, shared: false }).records.map((r) => [r.page.id, r.text]);
    if (JSON.stringify(now) !== JSON.stringify(seen)) fail('stale_edit');
  };
  void view;
  return saveFile(session, isValidName(name) ? name : 'Quillfen.csv', writeCsv(table), { check, verify: check });
}
