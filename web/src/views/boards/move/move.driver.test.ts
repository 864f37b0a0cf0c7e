// A list move and its undo against the real folder store: one commit each, the undo writing
// back the very bytes of every board and card file the move changed.

import { afterEach, describe, expect, test } from 'vitest';
import { metadataPath } from '../../../workspace/files/sidefiles';
import { findDriver, until } from '../../../workspace/testing/driver';
import { TestProject } from '../../../workspace/testing/project';
import { applyListMove, planListMove } from './model';

const binary = findDriver();
if (!binary) console.warn('move.driver.test: no quillfen_local_driver in build/*/native; skipping');

const IDEAS = '00000000-0000-4000-8000-0000000000a1';
const LABEL = '00000000-0000-4000-8000-0000000000b1';

describe.skipIf(!binary)('a list move on the real folder store', () => {
  let project: TestProject;
  afterEach(async () => {
    await project?.end();
  });

  test('move and undo are one commit each; the undo restores the bytes', async () => {
    project = new TestProject(binary!, { 'a.md': 'a\n' });
    const work = await project.open();
    const made = work.saveBoard('From', false);
    const source = work.saveBoard('From', false, { ...made, data: { ...made.data, lists: [{ id: IDEAS, name: 'Ideas' }], labels: [{ id: LABEL, name: 'Red', color: 'red' }] } });
    const target = work.saveBoard('To', false);
    const cards = [1, 2].map((n) => work.createCard(source.id, `Card ${n}`, { [`list:${source.id}`]: IDEAS, [`labels:${source.id}`]: [LABEL] }));
    await work.flush();
    await until(() => !work.busy, 8000, 'the save');
    const paths = [metadataPath('boards', source.id), metadataPath('boards', target.id), ...cards.map((card) => metadataPath('tasks', card.id))];
    const before = paths.map((path) => project.read(path));

    const plan = planListMove(work, source.id, IDEAS, target.id);
    let undo: () => Promise<void> = async () => {};
    const moved = await project.commitsOf(async () => {
      undo = (await applyListMove(work, plan, null, plan.name)).undo;
    });
    expect(moved).toHaveLength(1);
    expect(moved[0]!.commit.writes.map((write) => write.path).sort()).toEqual([...paths].sort());
    expect(JSON.parse(project.read(metadataPath('tasks', cards[0]!.id))).data.boards).toEqual([target.id]);

    const undone = await project.commitsOf(async () => {
      await undo();
    });
    expect(undone).toHaveLength(1);
    expect(paths.map((path) => project.read(path))).toEqual(before);
  });

  test('linked cards of more pages than the memory budget keeps move, their pages held while written', async () => {
    project = new TestProject(binary!, { 'Notes/A.md': '- [ ] a one\n', 'Notes/B.md': '- [ ] b one\n', 'C.md': '- [ ] c one\n' });
    const work = await project.open();
    const made = work.saveBoard('From', false);
    const source = work.saveBoard('From', false, { ...made, data: { ...made.data, lists: [{ id: IDEAS, name: 'Ideas' }] } });
    const target = work.saveBoard('To', false);
    for (const path of ['Notes/A.md', 'Notes/B.md', 'C.md']) {
      const page = project.page(work, path);
      const doc = await work.load(page);
      work.bind(page, doc.blocks[0]!.id, [source.id], { [`list:${source.id}`]: IDEAS });
    }
    await work.flush();
    await until(() => !work.busy, 8000, 'the save');
    work.documents.budget = { documents: 1, units: 1 << 20 };
    work.documents.trim();
    expect(work.docs.size).toBeLessThanOrEqual(1);
    const plan = planListMove(work, source.id, IDEAS, target.id);
    const moved = await applyListMove(work, plan, null, plan.name);
    expect(work.tasks.filter((card) => card.data.boards.includes(target.id))).toHaveLength(3);
    await moved.undo();
    expect(work.tasks.filter((card) => card.data.boards.includes(source.id))).toHaveLength(3);
  });
});
