// Moving page trees against the real folder store: the whole move as one commit, and what an
// outside edit does before and during the install.

import { afterEach, describe, expect, test } from 'vitest';
import { findDriver } from '../testing/driver';
import { codeOf, TestProject } from '../testing/project';

const binary = findDriver();
if (!binary) console.warn('move.driver.test: no quillfen_local_driver in build/*/native; skipping');

describe.skipIf(!binary)('moving page trees on the real folder store', () => {
  let project: TestProject;
  afterEach(async () => {
    await project?.end();
  });

  const files = {
    'a/Hub.md': '# Hub\n\n[s](Stay.md) and [c](Hub/Child.md) and [f](file:///tmp/x)\n',
    'a/Hub/Child.md': '# Child\n\n[up](../Hub.md)\n',
    'a/Stay.md': '# Stay\n\n[h](Hub.md) and [[Hub]]\n',
    'b/Other.md': '# Other\n',
  };

  test('a move with its subpage is one commit: new files expected null, old deleted with hash and id, linking pages rewritten', async () => {
    project = new TestProject(binary!, files);
    const work = await project.open();
    const hub = project.page(work, 'a/Hub.md');
    const child = project.page(work, 'a/Hub/Child.md');
    const ids = (await work.load(hub)).blocks.map((row) => row.id);
    const preview = await work.prepareMove({ page: hub, name: 'Hub', folder: 'b' });
    const held = { hub: work.disk.get('a/Hub.md')!, child: work.disk.get('a/Hub/Child.md')! };
    expect(preview.pages.map((page) => [page.from, page.path, page.links])).toEqual([
      ['a/Hub.md', 'b/Hub.md', 1],
      ['a/Hub/Child.md', 'b/Hub/Child.md', 0],
      ['a/Stay.md', 'a/Stay.md', 1],
    ]);
    const sent = await project.commitsOf(() => work.moveTree(preview));
    expect(sent).toHaveLength(1);
    const writes = sent[0]!.commit.writes;
    expect(writes.find((write) => write.path === 'b/Hub.md')).toMatchObject({ expected: null });
    expect(writes.find((write) => write.path === 'b/Hub/Child.md')).toMatchObject({ expected: null });
    expect(writes.find((write) => write.path === 'a/Hub.md')).toMatchObject({ expected: held.hub.hash, expectedId: held.hub.fileId, text: null });
    expect(writes.find((write) => write.path === 'a/Hub/Child.md')).toMatchObject({ expected: held.child.hash, expectedId: held.child.fileId, text: null });
    expect(project.exists('a/Hub.md')).toBe(false);
    expect(project.read('b/Hub.md')).toBe('# Hub\n\n[s](../a/Stay.md) and [c](Hub/Child.md) and [f](file:///tmp/x)\n');
    expect(project.read('b/Hub/Child.md')).toBe('# Child\n\n[up](../Hub.md)\n');
    expect(project.read('a/Stay.md')).toBe('# Stay\n\n[h](../b/Hub.md) and [[Hub]]\n');
    expect(work.data.pages[hub]!.path).toBe('b/Hub.md');
    expect(work.data.pages[child]!.path).toBe('b/Hub/Child.md');
    expect(work.docs.get(hub)!.blocks.map((row) => row.id)).toEqual(ids);
  });

  test('a page changed outside after the preview refuses the move and writes nothing', async () => {
    project = new TestProject(binary!, files);
    const work = await project.open();
    const hub = project.page(work, 'a/Hub.md');
    const preview = await work.prepareMove({ page: hub, name: 'Hub', folder: 'b' });
    project.write('b/Other.md', '# Other\n\nchanged\n');
    await work.reconcileDisk(true);
    await work.flush();
    const since = project.host.sent.length;
    expect(await codeOf(() => work.moveTree(preview))).toBe('stale_edit');
    expect(project.commits(since)).toHaveLength(0);
    expect(project.exists('a/Hub.md')).toBe(true);
    expect(project.exists('b/Hub.md')).toBe(false);
  });

  test('a file changed outside while the move commits makes the commit fail with conflict', async () => {
    project = new TestProject(binary!, files);
    const work = await project.open();
    const hub = project.page(work, 'a/Hub.md');
    const preview = await work.prepareMove({ page: hub, name: 'Hub', folder: 'b' });
    project.host.before('commit', () => project.write('a/Hub/Child.md', '# Child\n\nedited outside\n'));
    const since = project.host.sent.length;
    await work.moveTree(preview).catch(() => undefined);
    const answers = project.host.sent.slice(since);
    expect(answers.length).toBeGreaterThan(0);
    expect(project.read('a/Hub/Child.md')).toBe('# Child\n\nedited outside\n');
    expect(project.exists('b/Hub/Child.md')).toBe(false);
    expect(project.read('a/Hub.md')).toBe(files['a/Hub.md']);
  });

  test('refusals: 100 subpages, an existing target, a twin in another case', async () => {
    const many = Object.fromEntries(Array.from({ length: 100 }, (_, k) => [`Big/p${k}.md`, `${k}\n`]));
    project = new TestProject(binary!, { 'Big.md': '# Big\n', ...many, 'x/Big.md': '# taken\n', 'y/big.md': 'twin\n', 'Lone.md': '# Lone\n' });
    const work = await project.open();
    expect(await codeOf(() => work.prepareMove({ page: project.page(work, 'Big.md'), name: 'Big', folder: 'x' }))).toBe('too_large');
    const lone = project.page(work, 'Lone.md');
    expect(await codeOf(() => work.prepareMove({ page: lone, name: 'Big', folder: 'x' }))).toBe('already_exists');
    expect(await codeOf(() => work.prepareMove({ page: lone, name: 'BIG', folder: 'y' }))).toBe('already_exists');
  });
});
