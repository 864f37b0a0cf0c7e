// A CSV import into a shared collection, through the in-process stand-in: the rows go to the
// service at once in import batches (one by one where the service takes none), nothing enters
// the queue, the same rows again add nothing, and a collection changed at the service before the
// send is refused with nothing written.
import { afterEach, describe, expect, test } from 'vitest';
import { sharedWriter } from '../../cloud/sync/guarded';
import { standIn, type Service } from '../../cloud/testing/relay';
import { openReplica, type Replica } from '../../cloud/testing/replica';
import { codeOf } from '../../workspace/testing/codes';
import { listRecords } from '../records/list';
import { accessSnapshot } from '../records/save';
import { mapColumns, planImport } from './csv';
import { newCollectionText, readCollectionDefinition, type DefinitionJson } from './definition';
import { importCollectionCsv } from './operations';

const json: DefinitionJson = {
  format: 1,
  id: '8b1f7f1e-7a43-4a8e-9f0e-4a1a2f7f9c11',
  section: { name: 'Books', fields: [{ id: 'pages', label: 'Pages', type: 'number', required: true }], views: [{ id: 'table', name: 'Table', type: 'table' }] },
};
const PAGE = 'Collections/Books.md';
const ok = () => {};
const rows = (count: number) => ({ headers: ['Title', 'Pages'], rows: Array.from({ length: count }, (_, k) => [`Book ${k}`, String(k + 1)]) });

const open: Replica[] = [];
afterEach(async () => {
  for (const r of open.splice(0)) await r.close().catch(() => {});
});

async function sharedCollection() {
  const service: Service = standIn();
  const ann = service.addUser({ email: 'ann@example.com', name: 'Ann' });
  const project = service.createProject({ name: 'Library', owner: ann.id });
  const r = await openReplica(service, project.id, { idle: true });
  open.push(r);
  const page = await r.work.createPage(PAGE, newCollectionText(json, 'Books'), false);
  await r.work.flush();
  await r.engine.sync();
  const definition = () => readCollectionDefinition(r.work.data.pages[page.id]!, r.work.text(page.id))!;
  const existing = () => listRecords(r.work, { id: definition().sectionId, folder: definition().folder, shared: true }).records.map((record) => record.text);
  const plan = (table: ReturnType<typeof rows>) => {
    const d = definition();
    return planImport(table, mapColumns(table.headers, d.section), d.sectionId, d.section, existing(), { shared: true, locale: 'en' });
  };
  const calls = (path: string) => service.log.filter((entry) => entry.method === 'POST' && entry.path === `/projects/${project.id}/${path}`).length;
  const records = () => [...project.pages.values()].filter((p: { path: string; deleted: boolean }) => !p.deleted && p.path.startsWith('Collections/Books/'));
  return { service, project, r, page: page.id, definition, plan, calls, records };
}

describe('a CSV import into a shared collection', () => {
  test.each([
    ['in import batches of 32', false, { import: 2, commands: 0 }],
    ['one by one where the service takes no batches', true, { import: 1, commands: 40 }],
  ])('40 rows reach the service %s, with nothing queued; the same rows again add nothing', async (_name, refused, expected) => {
    const { service, r, definition, plan, calls, records } = await sharedCollection();
    if (refused) service.importRefused = 404;
    const before = { import: calls('import'), commands: calls('commands') };
    expect(await importCollectionCsv(r.work, definition(), plan(rows(40)), accessSnapshot(r.work), ok, sharedWriter(r.engine, r.work))).toBe(40);
    expect({ import: calls('import') - before.import, commands: calls('commands') - before.commands }).toEqual(expected);
    expect(r.work.data.queue).toEqual([]);
    const made = records();
    expect(made).toHaveLength(40);
    // A shared record's name carries a suffix so that two devices never pick the same one.
    expect(made.every((p: { path: string }) => /^Collections\/Books\/Book \d+ — [0-9a-f]{8}\.md$/.test(p.path))).toBe(true);
    const one = made.find((p: { path: string }) => p.path.startsWith('Collections/Books/Book 7 '))!;
    expect(service.pageText(r.work.data.id, one.path)).toMatch(/^---\nquillfen-section: "collection\.8b1f7f1e-7a43-4a8e-9f0e-4a1a2f7f9c11\/records"\ntitle: "Book 7"\narchived: false\nquillfen-record-id: "[0-9a-f-]{36}"\npages: 8\n---\n# Book 7\n\n$/);
    // The replica has them from the pull; read them all before planning again.
    await Promise.all(Object.values(r.work.data.pages).map((p) => r.work.load(p.id)));
    const again = plan(rows(40));
    expect([again.add.length, again.present]).toEqual([0, 40]);
    expect(await importCollectionCsv(r.work, definition(), again, accessSnapshot(r.work), ok, sharedWriter(r.engine, r.work))).toBe(0);
    expect(records()).toHaveLength(40);
  });

  test('a collection changed at the service after the rows were planned is refused and nothing is written; no writer, no import', async () => {
    const { service, project, r, page, definition, plan, records } = await sharedCollection();
    const seen = definition();
    const planned = plan(rows(3));
    expect(await codeOf(() => importCollectionCsv(r.work, seen, planned, accessSnapshot(r.work), ok, null))).toBe('cloud_unverified');
    // Another device renames the collection; the import's own sync brings that in first.
    const held = service.projects.get(project.id).pages.get(page);
    const Y = service.Y as typeof import('yjs');
    const doc = new Y.Doc();
    Y.applyUpdate(doc, Y.encodeStateAsUpdate(held.doc));
    const vector = Y.encodeStateVector(doc);
    const text = doc.getText('markdown');
    const at = text.toString().indexOf('"Books"');
    doc.transact(() => {
      text.delete(at, '"Books"'.length);
      text.insert(at, '"Novels"');
    });
    service.applyChange(project.id, { kind: 'page', id: page, update: Buffer.from(Y.encodeStateAsUpdate(doc, vector)).toString('base64') }, project.owner);
    expect(await codeOf(() => importCollectionCsv(r.work, seen, planned, accessSnapshot(r.work), ok, sharedWriter(r.engine, r.work)))).toBe('stale_edit');
    expect(records()).toEqual([]);
  });
});
