// "Set property" against the real folder store: three pages take the value in one commit of
// their side files, and a page edited outside meanwhile stops it with nothing written.

import { afterEach, describe, expect, test } from 'vitest';
import { metadataPath } from '../../workspace/files/sidefiles';
import { findDriver, until } from '../../workspace/testing/driver';
import { codeOf, TestProject } from '../../workspace/testing/project';
import type { Work } from '../../workspace/work/work';
import { setProperty, showPage, showWindow } from './setproperty';

const binary = findDriver();
if (!binary) console.warn('setproperty.driver.test: no quillfen_local_driver in build/*/native; skipping');

describe.skipIf(!binary)('"Set property" on the real folder store', () => {
  let project: TestProject;
  afterEach(async () => {
    await project?.end();
  });

  const files = { 'a.md': '# A\n', 'b.md': '# B\r\n\r\nbody\r\n', 'notes/c.md': '\ufeff# C\n', 'd.md': '# D\n' };
  const settled = (work: Work) => until(() => !work.busy, 8000, 'the saves');

  test('three pages take the value in one commit of their side files; the pages themselves are left alone', async () => {
    project = new TestProject(binary!, files);
    const work = await project.open();
    const ids = ['a.md', 'b.md', 'notes/c.md'].map((path) => project.page(work, path));
    // One page is open with a value already, and one already has the new value.
    const open = await work.load(ids[0]!);
    open.configure('page', { props: { status: 'draft', other: 'x' } });
    await work.flush();
    const done = project.page(work, 'd.md');
    (await work.load(done)).configure('page', { props: { status: 'done' } });
    await work.flush();
    await settled(work);

    const rows = [...ids, done].map((id) => showPage(work, id, 'status'));
    expect(rows.map((row) => row.value)).toEqual(['draft', null, null, 'done']);
    const commits = await project.commitsOf(() => setProperty(showWindow(work, 'local'), rows, 'status', 'done', () => work));
    expect(commits).toHaveLength(1);
    const written = commits[0]!.commit.writes.map((write) => write.path).sort();
    expect(written).toEqual(ids.map((id) => metadataPath('pages', id)).sort());
    for (const id of ids) expect(JSON.parse(project.read(metadataPath('pages', id))).layout.page.props.status).toBe('done');
    expect(JSON.parse(project.read(metadataPath('pages', ids[0]!))).layout.page.props.other).toBe('x');
    for (const [path, text] of Object.entries(files)) expect(project.read(path)).toBe(text);
  });

  test('an outside edit of one page meanwhile refuses with stale_edit and writes nothing', async () => {
    project = new TestProject(binary!, files);
    const work = await project.open();
    const ids = ['a.md', 'b.md', 'notes/c.md'].map((path) => project.page(work, path));
    const rows = ids.map((id) => showPage(work, id, 'status'));
    project.write('b.md', '# B\r\n\r\nchanged outside\r\n');
    await work.reconcileDisk(true);
    await settled(work);
    const since = project.host.sent.length;
    expect(await codeOf(() => setProperty(showWindow(work, 'local'), rows, 'status', 'done', () => work))).toBe('stale_edit');
    await work.flush();
    expect(project.commits(since)).toHaveLength(0);
    for (const id of ids) expect(project.exists(metadataPath('pages', id)) && JSON.parse(project.read(metadataPath('pages', id))).layout.page?.props).toBeFalsy();
  });

  test('refusals: a bad field, no rows or too many, a closed window', async () => {
    project = new TestProject(binary!, files);
    const work = await project.open();
    const row = showPage(work, project.page(work, 'a.md'), 'status');
    const set = (key: string, value: string, rows = [row], current: () => Work | null = () => work) => codeOf(() => setProperty(showWindow(work, 'local'), rows, key, value, current));
    expect(await set('status', '   ')).toBe('invalid_field');
    expect(await set('status', 'x'.repeat(1_001))).toBe('invalid_field');
    expect(await set('status', 'bad \ud800')).toBe('invalid_field');
    expect(await set('__proto__', 'x')).toBe('invalid_field');
    expect(await set('quillfen.page.heading-name', 'x')).toBe('invalid_field');
    expect(await set('status', 'x', [])).toBe('stale_edit');
    expect(await set('status', 'x', [row, row])).toBe('stale_edit');
    expect(await set('status', 'x', Array.from({ length: 41 }, () => row))).toBe('stale_edit');
    expect(await set('status', 'x', [row], () => null)).toBe('read_only');
    expect(await set('status', 'x'.repeat(1_000))).toBe('passed');
  });
});
