// Records on the real folder store: a new record and an edit each write one commit with exactly
// the bytes expected, and a record changed outside after the form opened is refused.

import { afterEach, describe, expect, test } from 'vitest';
import { findDriver, until } from '../../workspace/testing/driver';
import { codeOf, TestProject } from '../../workspace/testing/project';
import type { Work } from '../../workspace/work/work';
import { listRecords } from './list';
import { accessSnapshot, saveRecord, type RecordBase, type SaveSource } from './save';
import { parseManifest } from '../plugins/manifest';
import { PageIndexer } from '../indexer';

const binary = findDriver();
if (!binary) console.warn('records save.driver.test: no quillfen_local_driver; skipping');

const manifest = parseManifest({
  id: 'my.money',
  version: '1.0.0',
  name: 'Money',
  description: 'Money',
  format: 2,
  sections: [
    {
      id: 'spend',
      name: 'Spend',
      icon: 'wallet',
      fields: [
        { id: 'amount', label: 'Amount', type: 'number', required: true },
        { id: 'note', label: 'Note', type: 'text' },
      ],
      views: [{ id: 'all', name: 'All', type: 'table' }],
    },
  ],
});
const section = manifest.format === 2 ? manifest.sections[0]! : (null as never);
const source: SaveSource = { id: 'my.money/spend', folder: 'Plugins/my.money/', shared: false, section };
const ok = () => {};

describe.skipIf(!binary)('saving records', () => {
  let project: TestProject;
  let indexer: PageIndexer | null = null;
  afterEach(async () => {
    indexer?.stop();
    await project?.end();
  });

  // Record texts come from the indexer's held texts, as in the window.
  async function open(files: Record<string, string>): Promise<Work> {
    project = new TestProject(binary!, files);
    const work = await project.open();
    indexer = new PageIndexer(work);
    indexer.start();
    return work;
  }

  const baseOf = (work: Work, path: string): RecordBase => {
    const listed = listRecords(work, source).records.find((r) => r.page.path === path)!;
    return { page: listed.page.id, title: listed.record.title, archived: listed.record.archived, values: listed.record.values, relations: listed.record.relations };
  };

  test('a new record is one commit of the page the format gives', async () => {
    const work = await open({ 'Plugins/my.money/.keep.md': '' });
    const commits = await project.commitsOf(() => saveRecord(work, source, accessSnapshot(work), { title: 'Lunch', values: new Map<string, number | string>([['amount', 12.5], ['note', 'yes']]) }, false, ok));
    expect(commits.length).toBe(1);
    expect(project.read('Plugins/my.money/Lunch.md')).toBe(
      '---\nquillfen-section: "my.money/spend"\ntitle: "Lunch"\narchived: false\namount: 12.5\nnote: "yes"\n---\n# Lunch\n\n',
    );
    // A second record of the same title takes the next free name.
    await saveRecord(work, source, accessSnapshot(work), { title: 'Lunch', values: new Map([['amount', 3]]) }, false, ok);
    expect(project.exists('Plugins/my.money/Lunch 2.md')).toBe(true);
  });

  test('an edit of a CRLF record changes only its front matter and heading, in one commit', async () => {
    const rest = '# Lunch\r\nbody line\r\n\r\nlast';
    const text = `\ufeff---\r\n# mine\r\nquillfen-section: my.money/spend\r\ntitle: Lunch\r\nextra: [1, 2]\r\namount: 12\r\n---\r\n${rest}`;
    const work = await open({ 'Plugins/my.money/lunch.md': text });
    await until(() => listRecords(work, source).records.length === 1, 8000, 'the record listed');
    const base = baseOf(work, 'Plugins/my.money/lunch.md');
    const commits = await project.commitsOf(() => saveRecord(work, source, accessSnapshot(work), { base, title: 'Dinner', values: new Map([['amount', 13]]) }, false, ok));
    expect(commits.length).toBe(1);
    expect(project.read('Plugins/my.money/lunch.md')).toBe(`\ufeff---\r\n# mine\r\nquillfen-section: my.money/spend\r\ntitle: Dinner\r\nextra: [1, 2]\r\namount: 13\r\n---\r\n# Dinner\r\nbody line\r\n\r\nlast`);
    const archived = await project.commitsOf(() => saveRecord(work, source, accessSnapshot(work), { base: baseOf(work, 'Plugins/my.money/lunch.md'), archive: true }, false, ok));
    expect(archived.length).toBe(1);
    expect(project.read('Plugins/my.money/lunch.md')).toContain('amount: 13\r\narchived: true\r\n---\r\n# Dinner\r\n');
  });

  test('a record changed outside after the form opened is a stale edit; nothing is written', async () => {
    const text = '---\nquillfen-section: my.money/spend\ntitle: Lunch\namount: 12\n---\n# Lunch\n';
    const work = await open({ 'Plugins/my.money/lunch.md': text });
    await until(() => listRecords(work, source).records.length === 1, 8000, 'the record listed');
    const base = baseOf(work, 'Plugins/my.money/lunch.md');
    const outside = text.replace('amount: 12', 'amount: 99');
    project.write('Plugins/my.money/lunch.md', outside);
    expect(await codeOf(() => saveRecord(work, source, accessSnapshot(work), { base, title: 'Lunch', values: new Map([['amount', 13]]) }, false, ok))).toBe('stale_edit');
    expect(project.read('Plugins/my.money/lunch.md')).toBe(outside);
  });

  test('checks before writing: access, the view, the values', async () => {
    const work = await open({});
    const access = accessSnapshot(work);
    const changed = () => {
      throw new Error('view');
    };
    expect(await codeOf(() => saveRecord(work, source, access, { title: 'X', values: new Map() }, false, ok))).toBe('invalid_field');
    expect(await codeOf(() => saveRecord(work, source, access, { title: ' ', values: new Map([['amount', 1]]) }, false, ok))).toBe('invalid_name');
    expect(await codeOf(() => saveRecord(work, source, `${access}x`, { title: 'X', values: new Map([['amount', 1]]) }, false, ok))).toBe('view_changed');
    expect(await codeOf(() => saveRecord(work, source, access, { title: 'X', values: new Map([['amount', 1]]) }, true, ok))).toBe('cloud_unverified');
    await expect(saveRecord(work, source, access, { title: 'X', values: new Map([['amount', 1]]) }, false, changed)).rejects.toThrow('view');
    expect(project.exists('Plugins/my.money/X.md')).toBe(false);
  });
});
