// Duplicating page trees against the real folder store: the copies and their side files in one
// commit, new block ids, and refusals that write nothing.

import { afterEach, describe, expect, test } from 'vitest';
import { metadataPath } from '../files/sidefiles';
import { findDriver } from '../testing/driver';
import { codeOf, TestProject } from '../testing/project';

const binary = findDriver();
if (!binary) console.warn('copy.driver.test: no quillfen_local_driver in build/*/native; skipping');

describe.skipIf(!binary)('duplicating page trees on the real folder store', () => {
  let project: TestProject;
  afterEach(async () => {
    await project?.end();
  });

  test('a copy with its nested pages is one commit of new files and side files', async () => {
    project = new TestProject(binary!, {
      'Hub.md': '# Hub\n\nSee [[Hub/Child]] and [[Other]].\n\ntoken: 123\n',
      'Hub/Child.md': '# Child\n\n- [x] done\n- [ ] open\n\nBack to [up](../Hub.md)\n',
      'Other.md': '# Other\n',
    });
    const work = await project.open();
    const hub = project.page(work, 'Hub.md');
    const blockIds = new Set((await work.load(hub)).blocks.map((row) => row.id));

    const preview = await work.prepareCopy({ page: hub, name: 'Hub copy', folder: '', branch: true });
    expect(preview.pages.map((page) => [page.from, page.path])).toEqual([
      ['Hub.md', 'Hub copy.md'],
      ['Hub/Child.md', 'Hub copy/Child.md'],
    ]);
    expect(preview.pages[0]!.losses).toMatchObject({ links: 1, blocks: 1 });
    const sent = await project.commitsOf(() => work.duplicateTree(preview));
    expect(sent).toHaveLength(1);
    const writes = sent[0]!.commit.writes;
    expect(writes.filter((write) => write.path.endsWith('.md')).map((write) => [write.path, write.expected])).toEqual(
      expect.arrayContaining([
        ['Hub copy.md', null],
        ['Hub copy/Child.md', null],
      ]),
    );
    expect(project.read('Hub copy.md')).toBe('# Hub\n\nSee [[Hub%20copy/Child.md]] and .\n\n\n');
    expect(project.read('Hub copy/Child.md')).toBe('# Child\n\n- [x] done\n- [ ] open\n\nBack to [up](../Hub%20copy.md)\n');
    expect(project.read('Hub.md')).toBe('# Hub\n\nSee [[Hub/Child]] and [[Other]].\n\ntoken: 123\n');
    const copy = project.page(work, 'Hub copy.md');
    expect(writes.some((write) => write.path === metadataPath('pages', copy))).toBe(true);
    expect(project.exists(metadataPath('pages', copy))).toBe(true);
    const copied = work.docs.get(copy)!.blocks.map((row) => row.id);
    expect(copied.some((id) => blockIds.has(id))).toBe(false);
    // A second install of the same preview is refused.
    expect(await codeOf(() => work.duplicateTree(preview))).toBe('stale_edit');
  });

  test('a source changed outside between preview and install writes nothing', async () => {
    project = new TestProject(binary!, { 'A.md': '# A\n\nbody\n' });
    const work = await project.open();
    const a = project.page(work, 'A.md');
    const preview = await work.prepareCopy({ page: a, name: 'A 2', folder: '', branch: false });
    project.write('A.md', '# A\n\nchanged outside\n');
    await work.reconcileDisk(true);
    await work.flush();
    const since = project.host.sent.length;
    expect(await codeOf(() => work.duplicateTree(preview))).toBe('stale_edit');
    expect(project.commits(since)).toHaveLength(0);
    expect(project.exists('A 2.md')).toBe(false);
  });

  test('a name whose key is taken is refused before anything is read', async () => {
    project = new TestProject(binary!, { 'A.md': '# A\n', 'Notes.md': 'n\n' });
    const work = await project.open();
    const a = project.page(work, 'A.md');
    for (const name of ['notes', 'Ｎｏｔｅｓ', 'A']) expect(await codeOf(() => work.prepareCopy({ page: a, name, folder: '', branch: false })), name).toBe('already_exists');
  });
});
