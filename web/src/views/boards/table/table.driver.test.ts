// The table's writes against the real folder store: a cell commit is one commit of one card file.

import { afterEach, describe, expect, test } from 'vitest';
import { metadataPath } from '../../../workspace/files/sidefiles';
import { findDriver, until } from '../../../workspace/testing/driver';
import { TestProject } from '../../../workspace/testing/project';
import { cardPoint } from '../model';
import { commitCell, writeRow } from './commit';

const binary = findDriver();
if (!binary) console.warn('table.driver.test: no quillfen_local_driver in build/*/native; skipping');

const FIELD = '00000000-0000-4000-8000-0000000000f1';

describe.skipIf(!binary)('a table cell on the real folder store', () => {
  let project: TestProject;
  afterEach(async () => {
    await project?.end();
  });

  test('a text commit writes one card file, its CR LF line ends kept', async () => {
    project = new TestProject(binary!, { 'a.md': 'a\n' });
    const work = await project.open();
    const made = work.saveBoard('Work', false);
    const board = work.saveBoard('Work', false, { ...made, data: { ...made.data, fields: [{ id: FIELD, name: 'Notes', kind: 'text' }] } });
    const card = work.createCard(board.id, 'Brief', { [`field:${FIELD}`]: 'one\r\ntwo' });
    await until(() => !work.busy, 8000, 'the save');
    const point = cardPoint(work, work.data.tasks[card.id]!, board.id);
    const commits = await project.commitsOf(() => writeRow(work, card, () => void commitCell(work, point, `field:${FIELD}`, 'text', 'one\ntwo\nthree')));
    expect(commits).toHaveLength(1);
    expect(commits[0]!.commit.writes.map((write) => write.path)).toEqual([metadataPath('tasks', card.id)]);
    expect(JSON.parse(project.read(metadataPath('tasks', card.id))).data[`field:${FIELD}`]).toBe('one\r\ntwo\r\nthree');
  });
});
