// Board and list copies against the real folder store: each is one commit of exactly the files
// it adds or changes, and a side file rewritten behind the program's back stops the copy.

import { afterEach, describe, expect, test } from 'vitest';
import { metadataPath } from '../../../workspace/files/sidefiles';
import { findDriver, until } from '../../../workspace/testing/driver';
import { codeOf, TestProject } from '../../../workspace/testing/project';
import type { Work } from '../../../workspace/work/work';
import { captureBoard } from '../model/guards';
import { installBoardCopy, planListCopy } from './install';
import { planBoardCopy } from './model';

const binary = findDriver();
if (!binary) console.warn('copy.driver.test: no quillfen_local_driver in build/*/native; skipping');

const LIST = '00000000-0000-4000-8000-0000000000a1';
const always = () => true;

describe.skipIf(!binary)('copies on the real folder store', () => {
  let project: TestProject;
  afterEach(async () => {
    await project?.end();
  });

  async function board(work: Work) {
    const made = work.saveBoard('Plan', false);
    const withList = work.saveBoard('Plan', false, { ...made, data: { ...made.data, lists: [{ id: LIST, name: 'Ideas' }] } });
    const cards = [1, 2, 3].map((n) => work.createCard(withList.id, `Card ${n}`, { [`list:${withList.id}`]: LIST }));
    await work.flush();
    await until(() => !work.busy, 8000, 'the save');
    return { board: work.data.boards[withList.id]!, cards };
  }

  test('a board copy is one commit of exactly the new board and card files; the source files stay', async () => {
    project = new TestProject(binary!, { 'a.md': 'a\n' });
    const work = await project.open();
    const { board: source, cards } = await board(work);
    const before = cards.map((card) => project.read(metadataPath('tasks', card.id)));
    const { review } = await planBoardCopy(work, source.id, { cards: true, locale: 'en' }, always);
    let made: string | undefined;
    const commits = await project.commitsOf(async () => {
      made = (await installBoardCopy(work, review, 'Plan (copy)', always)).id;
    });
    expect(commits).toHaveLength(1);
    const written = commits[0]!.commit.writes.map((write) => write.path).sort();
    expect(written).toEqual([metadataPath('boards', made!), ...review.rows.map((row) => metadataPath('tasks', row.id))].sort());
    expect(cards.map((card) => project.read(metadataPath('tasks', card.id)))).toEqual(before);
    expect(JSON.parse(project.read(metadataPath('boards', made!))).data.name).toBe('Plan (copy)');
  });

  test('a list copy is one commit of the board file and the new cards', async () => {
    project = new TestProject(binary!, { 'a.md': 'a\n' });
    const work = await project.open();
    const { board: source } = await board(work);
    const plan = planListCopy(work, captureBoard(work, source), LIST, 'en');
    let list = '';
    const commits = await project.commitsOf(async () => {
      list = await plan.install(plan.name, true, false);
    });
    expect(commits).toHaveLength(1);
    const copies = work.tasks.filter((task) => task.data[`list:${source.id}`] === list);
    expect(copies.map((task) => task.data.order).sort()).toEqual([1024, 2048, 3072]);
    expect(commits[0]!.commit.writes.map((write) => write.path).sort()).toEqual([metadataPath('boards', source.id), ...copies.map((task) => metadataPath('tasks', task.id))].sort());
  });

  test('a card file rewritten on disk after the plan stops the copy with metadata_changed, nothing written', async () => {
    project = new TestProject(binary!, { 'a.md': 'a\n' });
    const work = await project.open();
    const { board: source, cards } = await board(work);
    const { review } = await planBoardCopy(work, source.id, { cards: true, locale: 'en' }, always);
    const path = metadataPath('tasks', cards[0]!.id);
    project.write(path, project.read(path).replace('Card 1', 'Card one'));
    const commits = await project.commitsOf(async () => {
      expect(await codeOf(() => installBoardCopy(work, review, 'Plan (copy)', always))).toBe('metadata_changed');
    });
    expect(commits).toHaveLength(0);
    expect(Object.keys(work.data.boards)).toEqual([source.id]);
  });

  test('linked pages let go from memory between preview and install still copy; one edited on disk meanwhile does not', async () => {
    project = new TestProject(binary!, { 'A.md': '- [ ] a one\n', 'B.md': '- [ ] b one\n' });
    const work = await project.open();
    const { board: source } = await board(work);
    for (const path of ['A.md', 'B.md']) {
      const page = project.page(work, path);
      const doc = await work.load(page);
      work.bind(page, doc.blocks[0]!.id, [source.id], { [`list:${source.id}`]: LIST });
    }
    await work.flush();
    await until(() => !work.busy, 8000, 'the save');
    const first = await planBoardCopy(work, source.id, { cards: true, locale: 'en' }, always);
    work.documents.budget = { documents: 0, units: 0 };
    work.documents.trim();
    const made = await installBoardCopy(work, first.review, 'Plan (copy)', always);
    expect(work.tasks.filter((task) => task.data.boards.includes(made.id)).map((task) => task.data.title).sort()).toEqual(['Card 1', 'Card 2', 'Card 3', 'a one', 'b one']);

    const second = await planBoardCopy(work, source.id, { cards: true, locale: 'en' }, always);
    work.documents.trim();
    project.write('B.md', '- [ ] b changed\n');
    expect(await codeOf(() => installBoardCopy(work, second.review, 'Plan (copy 2)', always))).toBe('stale_edit');
  });
});
