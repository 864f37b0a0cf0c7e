// The board model against the real folder store: what each operation writes, and in how many commits.

import { afterEach, describe, expect, test, vi } from 'vitest';
import { cardFileSchema, formatJsonFile, metadataPath } from '../../../workspace/files/sidefiles';
import { findDriver, until } from '../../../workspace/testing/driver';
import { codeOf, TestProject } from '../../../workspace/testing/project';
import { columnCards } from '../../../workspace/cards/order';
import type { BoardRecord } from '../../../workspace/cards/cards';
import type { Work } from '../../../workspace/work/work';
import { applyCardPatch, bulkEdit, captureBoard, captureSelection, cardPoint, createCards, moveCardToBoard, placeCard, planCardDeletion } from './index';

const binary = findDriver();
if (!binary) console.warn('model.driver.test: no quillfen_local_driver in build/*/native; skipping');

const LIST_A = '00000000-0000-4000-8000-0000000000a1';
const LIST_B = '00000000-0000-4000-8000-0000000000a2';

describe.skipIf(!binary)('the board model on the real folder store', () => {
  let project: TestProject;
  afterEach(async () => {
    await project?.end();
  });

  async function settled(work: Work): Promise<void> {
    await until(() => !work.busy, 8000, 'the save');
  }

  async function boardOf(work: Work): Promise<BoardRecord> {
    const made = work.saveBoard('Work', false);
    const board = work.saveBoard('Work', false, { ...made, data: { ...made.data, lists: [{ id: LIST_A, name: 'Now' }, { id: LIST_B, name: 'Later' }] } });
    await settled(work);
    return board;
  }

  const paths = (commit: { commit: { writes: { path: string }[] } }) => commit.commit.writes.map((write) => write.path).sort();

  test('a pasted run of 100 lines and a bulk edit of 200 cards are one commit each', async () => {
    project = new TestProject(binary!, { 'a.md': 'a\n' });
    const work = await project.open();
    const board = await boardOf(work);
    const titles = Array.from({ length: 100 }, (_, i) => `line ${i + 1}`);
    let made: ReturnType<typeof createCards> = [];
    const pasted = await project.commitsOf(async () => {
      made = createCards(work, captureBoard(work, board), LIST_A, titles);
      await work.flush();
    });
    expect(pasted).toHaveLength(1);
    expect(paths(pasted[0]!)).toEqual(made.map((card) => metadataPath('tasks', card.id)).sort());
    expect(columnCards(board, work.tasks, 'lists', LIST_A).map((card) => card.data.title)).toEqual(titles);
    made.push(...createCards(work, captureBoard(work, board), LIST_B, titles));
    await settled(work);

    const picked = made.map((card) => work.data.tasks[card.id]!);
    const edited = await project.commitsOf(async () => {
      expect(bulkEdit(work, captureSelection(work, board.id, picked, { boardId: board.id }), { status: 'doing', due: '2030-04-01' }).count).toBe(200);
      await work.flush();
    });
    expect(edited).toHaveLength(1);
    expect(paths(edited[0]!)).toHaveLength(200);
    expect(JSON.parse(project.read(metadataPath('tasks', made[150]!.id))).data).toMatchObject({ status: 'doing', due: '2030-04-01' });

    // Cards of the common kinds are checked without the schema, both by the check of each
    // change and by the save that writes the file the check built.
    const checks = vi.spyOn(cardFileSchema, 'safeParse');
    try {
      const again = made.map((card) => work.data.tasks[card.id]!);
      await project.commitsOf(async () => {
        expect(bulkEdit(work, captureSelection(work, board.id, again, { boardId: board.id }), { priority: 'high' }).count).toBe(200);
        await work.flush();
      });
      expect(checks).not.toHaveBeenCalled();
    } finally {
      checks.mockRestore();
    }
    const held = work.data.tasks[made[7]!.id]!;
    const { assignee: _assignee, members: _members, ...data } = held.data;
    expect(project.read(metadataPath('tasks', held.id))).toBe(formatJsonFile(cardFileSchema.parse({ id: held.id, version: 1, page: held.page, block: held.block, data })));
  });

  test('a move inside the board and a move to another board each write the one card file', async () => {
    project = new TestProject(binary!, { 'a.md': 'a\n' });
    const work = await project.open();
    const board = await boardOf(work);
    const other = work.saveBoard('Other', false);
    const cards = ['a', 'b', 'c'].map((title) => work.createCard(board.id, title, { [`list:${board.id}`]: LIST_A }));
    await settled(work);
    const file = metadataPath('tasks', cards[2]!.id);

    const inside = await project.commitsOf(async () => {
      placeCard(work, captureBoard(work, work.data.boards[board.id]!), { key: LIST_B, manual: true, index: 0 }, cards[2]!.id);
      await work.flush();
    });
    expect(inside.map(paths)).toEqual([[file]]);
    expect(JSON.parse(project.read(file)).data[`list:${board.id}`]).toBe(LIST_B);

    const across = await project.commitsOf(async () => {
      moveCardToBoard(work, cardPoint(work, work.data.tasks[cards[2]!.id]!, board.id), other.id, false);
      await work.flush();
    });
    expect(across.map(paths)).toEqual([[file]]);
    const data = JSON.parse(project.read(file)).data;
    expect([data.boards, data[`list:${board.id}`]]).toEqual([[other.id], undefined]);
  });

  test('deleting a linked card takes its lines out of a CRLF page with a byte order mark, in the card file’s commit', async () => {
    const text = '\uFEFF# Tasks\r\n\r\n- [ ] parent\r\n    - [ ] child\r\n    - [x] done\r\n- [ ] after\r\n';
    project = new TestProject(binary!, { 'Tasks.md': text });
    const work = await project.open();
    const page = project.page(work, 'Tasks.md');
    const doc = await work.load(page);
    const board = await boardOf(work);
    const parent = doc.blocks.find((row) => row.raw.includes('parent'))!;
    const card = work.bind(page, parent.id, [board.id]);
    await settled(work);
    const file = metadataPath('tasks', card.id);
    expect(project.exists(file)).toBe(true);

    const removal = planCardDeletion(work, work.data.tasks[card.id]!);
    const commits = await project.commitsOf(async () => {
      removal();
      await work.flush();
    });
    expect(commits).toHaveLength(1);
    // The page's side file follows its blocks.
    expect(paths(commits[0]!)).toEqual(['Tasks.md', metadataPath('pages', page), file].sort());
    expect(project.read('Tasks.md')).toBe('\uFEFF# Tasks\r\n\r\n- [ ] after\r\n');
    expect(project.exists(file)).toBe(false);
    expect(work.conflicts[page]).toBeUndefined();
  });

  test('a page edited outside between the snapshot and the write: stale_edit, nothing written', async () => {
    project = new TestProject(binary!, { 'Tasks.md': '# Tasks\n\n- [ ] one\n- [ ] two\n' });
    const work = await project.open();
    const page = project.page(work, 'Tasks.md');
    const doc = await work.load(page);
    const board = await boardOf(work);
    const [one, two] = doc.blocks.filter((row) => row.kind === 'check').map((row) => work.bind(page, row.id, [board.id]));
    await settled(work);
    const intent = captureBoard(work, work.data.boards[board.id]!, 'status');
    const seen = work.data.tasks[one!.id]!;
    const removal = planCardDeletion(work, work.data.tasks[two!.id]!);

    // The box of the first card is ticked in another program: the card moves to Done.
    const outside = '# Tasks\n\n- [x] one\n- [ ] two\n';
    project.write('Tasks.md', outside);
    await work.reconcileDisk(true);
    await settled(work);
    expect(work.data.tasks[one!.id]!.data.status).toBe('done');
    const files = [metadataPath('tasks', one!.id), metadataPath('tasks', two!.id)].map((path) => project.read(path));

    const commits = await project.commitsOf(async () => {
      expect(await codeOf(() => applyCardPatch(work, intent, { card: seen, patch: { [`archived:${board.id}`]: true } }))).toBe('stale_edit');
      expect(await codeOf(() => placeCard(work, intent, { key: 'doing', manual: true }, seen.id))).toBe('stale_edit');
      expect(await codeOf(() => removal())).toBe('stale_edit');
      await work.flush();
    });
    expect(commits).toHaveLength(0);
    expect(project.read('Tasks.md')).toBe(outside);
    expect([metadataPath('tasks', one!.id), metadataPath('tasks', two!.id)].map((path) => project.read(path))).toEqual(files);
  });
});
