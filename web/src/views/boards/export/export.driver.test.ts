// The export against the real folder store: a card file rewritten on disk after the plan was
// made stops the file with metadata_changed; the project's files stay as they were.

import { afterEach, describe, expect, test } from 'vitest';
import { metadataPath } from '../../../workspace/files/sidefiles';
import { findDriver, until } from '../../../workspace/testing/driver';
import { codeOf, TestProject } from '../../../workspace/testing/project';
import { prepareBoardExport } from './export';

const binary = findDriver();
if (!binary) console.warn('export.driver.test: no quillfen_local_driver in build/*/native; skipping');

describe.skipIf(!binary)('a board export on the real folder store', () => {
  let project: TestProject;
  afterEach(async () => {
    await project?.end();
  });

  test('a side file changed after preparing: metadata_changed, nothing written', async () => {
    project = new TestProject(binary!, { 'a.md': 'a\n' });
    const work = await project.open();
    const board = work.saveBoard('Plan', false);
    const card = work.createCard(board.id, 'Card');
    await work.flush();
    await until(() => !work.busy, 8000, 'the save');
    const plan = await prepareBoardExport(work, board.id, 'en', false, () => true);
    const path = metadataPath('tasks', card.id);
    project.write(path, project.read(path).replace('"Card"', '"Changed"'));
    const commits = await project.commitsOf(async () => {
      expect(await codeOf(() => plan.file('json', false))).toBe('metadata_changed');
    });
    expect(commits).toHaveLength(0);
    expect(project.read(path)).toContain('"Changed"');
  });
});
