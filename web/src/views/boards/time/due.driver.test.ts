// A timeline key against the real folder store: the new due date is one commit of one card file.

import { afterEach, describe, expect, test } from 'vitest';
import { metadataPath } from '../../../workspace/files/sidefiles';
import { findDriver, until } from '../../../workspace/testing/driver';
import { TestProject } from '../../../workspace/testing/project';
import { writeRow } from '../table/commit';
import { dueIntent, setDue } from './due';
import { keyDate } from './rail';

const binary = findDriver();
if (!binary) console.warn('due.driver.test: no quillfen_local_driver in build/*/native; skipping');

describe.skipIf(!binary)('a timeline key on the real folder store', () => {
  let project: TestProject;
  afterEach(async () => {
    await project?.end();
  });

  test('Shift+Right writes one card file a week later', async () => {
    project = new TestProject(binary!, { 'a.md': 'a\n' });
    const work = await project.open();
    const board = work.saveBoard('Work', false);
    const card = work.createCard(board.id, 'Brief', { due: '2024-02-26' });
    await until(() => !work.busy, 8000, 'the save');
    const date = keyDate('ArrowRight', true, card.data.due, '2024-01-01');
    const commits = await project.commitsOf(() => writeRow(work, card, () => void setDue(work, dueIntent(work, work.data.tasks[card.id]!, board.id), date!)));
    expect(commits).toHaveLength(1);
    expect(commits[0]!.commit.writes.map((write) => write.path)).toEqual([metadataPath('tasks', card.id)]);
    expect(JSON.parse(project.read(metadataPath('tasks', card.id))).data.due).toBe('2024-03-04');
  });
});
