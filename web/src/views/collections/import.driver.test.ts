// Collections on the real folder store: a CSV import is one commit (500 rows too), an armed
// failure leaves no page behind, a second import of the same rows adds nothing, and an outside
// edit of the collection page makes both a record save and an import stale.

import { afterEach, describe, expect, test } from 'vitest';
import { findDriver, until } from '../../workspace/testing/driver';
import { codeOf, TestProject } from '../../workspace/testing/project';
import type { Work } from '../../workspace/work/work';
import { PageIndexer } from '../indexer';
import { listRecords } from '../records/list';
import { accessSnapshot, saveRecord } from '../records/save';
import { planImport, mapColumns } from './csv';
import { newCollectionText, readCollectionDefinition, type CollectionDefinition, type DefinitionJson } from './definition';
import { importCollectionCsv } from './operations';

const binary = findDriver();
if (!binary) console.warn('collections import.driver.test: no quillfen_local_driver; skipping');

const json: DefinitionJson = {
  format: 1,
  id: '8b1f7f1e-7a43-4a8e-9f0e-4a1a2f7f9c11',
  section: { name: 'Books', fields: [{ id: 'pages', label: 'Pages', type: 'number', required: true }], views: [{ id: 'table', name: 'Table', type: 'table' }] },
};
const PAGE = 'Collections/Books.md';
const table = { headers: ['Title', 'Pages', 'Body'], rows: [['Dune', '412', 'Sand'], ['Emma', '300', '']] };
const ok = () => {};

describe.skipIf(!binary)('collection imports', () => {
  let project: TestProject;
  let indexer: PageIndexer | null = null;
  afterEach(async () => {
    indexer?.stop();
    await project?.end();
  });

  async function open(extra: Record<string, string> = {}): Promise<{ work: Work; definition: () => CollectionDefinition }> {
    project = new TestProject(binary!, { [PAGE]: newCollectionText(json, 'Books'), ...extra });
    const work = await project.open();
    indexer = new PageIndexer(work);
    indexer.start();
    const definition = () => {
      const page = work.pages.find((p) => p.path === PAGE)!;
      return readCollectionDefinition(page, work.docs.has(page.id) ? work.text(page.id) : work.indexText.get(PAGE)!)!;
    };
    await until(() => work.indexText.has(PAGE) || work.docs.size > 0, 8000, 'the collection page read');
    return { work, definition };
  }

  const plan = (work: Work, definition: CollectionDefinition) =>
    planImport(table, mapColumns(table.headers, definition.section), definition.sectionId, definition.section, listRecords(work, { id: definition.sectionId, folder: definition.folder, shared: false }).records.map((r) => r.text), { shared: false, locale: 'en' });

  test('one commit of both pages; the same rows again add nothing', async () => {
    const { work, definition } = await open();
    const commits = await project.commitsOf(() => importCollectionCsv(work, definition(), plan(work, definition()), accessSnapshot(work), ok));
    expect(commits.length).toBe(1);
    expect(project.read('Collections/Books/Dune.md')).toMatch(/^---\nquillfen-section: "collection\.8b1f7f1e-7a43-4a8e-9f0e-4a1a2f7f9c11\/records"\ntitle: "Dune"\narchived: false\nquillfen-record-id: "[0-9a-f-]{36}"\npages: 412\n---\n# Dune\n\nSand$/);
    expect(project.exists('Collections/Books/Emma.md')).toBe(true);
    await until(() => listRecords(work, { id: definition().sectionId, folder: definition().folder, shared: false }).records.length === 2, 8000, 'both records listed');
    const again = plan(work, definition());
    expect([again.add.length, again.present]).toEqual([0, 2]);
    expect(await project.commitsOf(() => importCollectionCsv(work, definition(), again, accessSnapshot(work), ok))).toEqual([]);
  });

  test('500 rows, as many as an import takes, are one commit too: the free targets are checked in batches', async () => {
    const { work, definition } = await open();
    const many = { headers: ['Title', 'Pages'], rows: Array.from({ length: 500 }, (_, k) => [`Book ${k}`, String(k + 1)]) };
    const d = definition();
    const planned = planImport(many, mapColumns(many.headers, d.section), d.sectionId, d.section, [], { shared: false, locale: 'en' });
    expect(planned.add.length).toBe(500);
    expect(await project.commitsOf(() => importCollectionCsv(work, d, planned, accessSnapshot(work), ok))).toHaveLength(1);
    expect(project.exists('Collections/Books/Book 0.md') && project.exists('Collections/Books/Book 499.md')).toBe(true);
  });

  test('an armed failure in the commit leaves no page', async () => {
    const { work, definition } = await open();
    await project.host.fault('journal.after-intent', 'throw');
    expect(await codeOf(() => importCollectionCsv(work, definition(), plan(work, definition()), accessSnapshot(work), ok))).not.toBe('passed');
    await project.host.fault('journal.after-intent', null);
    expect(project.exists('Collections/Books/Dune.md')).toBe(false);
    expect(project.exists('Collections/Books/Emma.md')).toBe(false);
  });

  test('an outside edit of the collection page makes an import and a new record stale', async () => {
    const { work, definition } = await open();
    const seen = definition();
    const planned = plan(work, seen);
    project.write(PAGE, `${newCollectionText(json, 'Books')}changed\n`);
    expect(await codeOf(() => importCollectionCsv(work, seen, planned, accessSnapshot(work), ok))).toBe('stale_edit');
    const source = { id: seen.sectionId, folder: seen.folder, shared: false, section: seen.section, definition: { page: seen.page, path: seen.path, text: seen.text } };
    expect(await codeOf(() => saveRecord(work, source, accessSnapshot(work), { title: 'New', values: new Map([['pages', 1]]) }, false, ok))).toBe('stale_edit');
    expect(project.exists('Collections/Books/Dune.md')).toBe(false);
    expect(project.exists('Collections/Books/New.md')).toBe(false);
  });
});
