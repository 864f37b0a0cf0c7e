// Completing a linked card from the list against the real folder store: the page's check box
// and the card file are one commit.

import { afterEach, describe, expect, test } from 'vitest';
import { metadataPath } from '../../../workspace/files/sidefiles';
import { findDriver, until } from '../../../workspace/testing/driver';
import { TestProject } from '../../../workspace/testing/project';
import { checkCardField, cardPoint } from '../model';
import { writeRow } from '../table/commit';

const binary = findDriver();
if (!binary) console.warn('list.driver.test: no quillfen_local_driver in build/*/native; skipping');

describe.skipIf(!binary)('a linked card completed from a view', () => {
  let project: TestProject;
  afterEach(async () => {
    await project?.end();
  });

  test('writes the page and the card file in one commit', async () => {
    project = new TestProject(binary!, { 'Tasks.md': '# Tasks\r\n\r\n- [ ] Call\r\n' });
    const work = await project.open();
    const board = work.saveBoard('Work', false);
    const page = work.pages.find((held) => held.path === 'Tasks.md')!;
    const doc = await work.load(page.id);
    const card = work.bind(page.id, doc.blocks.find((block) => block.kind === 'check')!.id, [board.id]);
    await until(() => !work.busy, 8000, 'the save');
    const point = cardPoint(work, work.data.tasks[card.id]!, board.id);
    const commits = await project.commitsOf(() =>
      writeRow(work, card, () => {
        const held = checkCardField(work, point, 'status');
        work.changeCard(held, { status: 'done' });
      }),
    );
    expect(commits).toHaveLength(1);
    expect(commits[0]!.commit.writes.map((write) => write.path).sort()).toEqual([metadataPath('tasks', card.id), 'Tasks.md'].sort());
    expect(project.read('Tasks.md')).toBe('# Tasks\r\n\r\n- [x] Call\r\n');
    expect(JSON.parse(project.read(metadataPath('tasks', card.id))).data.status).toBe('done');
  });
});
