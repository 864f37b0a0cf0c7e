// The card detail's writes of several files against the real folder store: each is one commit,
// and a crash in the middle of it leaves all of it or none after the journal's replay.

import { afterEach, describe, expect, test } from 'vitest';
import { metadataPath } from '../../../workspace/files/sidefiles';
import { findDriver, until } from '../../../workspace/testing/driver';
import { TestProject } from '../../../workspace/testing/project';
import type { Work } from '../../../workspace/work/work';
import { addToBoards } from './AddToBoard';
import { checklistPoint, copyChecklist, itemToCard, listsOf } from './checklists/model';
import { COPY_DEFAULTS, planCardCopy } from './copy/model';
import { templatePreview, useTemplate } from './templates/model';
import { codeOf } from '../../../workspace/testing/project';

const binary = findDriver();
if (!binary) console.warn('card.driver.test: no quillfen_local_driver in build/*/native; skipping');

const LIST = '00000000-0000-4000-8000-0000000000a1';
const CHECKLIST = [{ id: '00000000-0000-4000-8000-0000000000d1', name: 'Steps', items: [{ id: '00000000-0000-4000-8000-0000000000d2', text: 'Book rooms', checked: false }, { id: '00000000-0000-4000-8000-0000000000d3', text: 'Pack', checked: false }] }];

describe.skipIf(!binary)('the card detail on the real folder store', () => {
  let project: TestProject;
  afterEach(async () => {
    await project?.end();
  });

  const settled = (work: Work) => until(() => !work.busy, 8000, 'the save');
  const paths = (commit: { commit: { writes: { path: string }[] } }) => commit.commit.writes.map((write) => write.path).sort();

  async function boardWithCard(work: Work) {
    const made = work.saveBoard('Trip', false);
    const board = work.saveBoard('Trip', false, { ...made, data: { ...made.data, lists: [{ id: LIST, name: 'Now' }] } });
    const card = work.createCard(board.id, 'Plan', { [`list:${board.id}`]: LIST, checklists: CHECKLIST });
    const other = work.createCard(board.id, 'Other', { [`list:${board.id}`]: LIST });
    await settled(work);
    return { board, card, other };
  }

  test('"Add to board" with a new board writes the board, the card and the page in one commit', async () => {
    project = new TestProject(binary!, { 'a.md': '- [ ] Ship it\n' });
    const work = await project.open();
    const page = project.page(work, 'a.md');
    const doc = await work.load(page);
    const row = doc.blocks[0]!;
    const commits = await project.commitsOf(async () => {
      addToBoards(work, page, row.id, { raw: row.raw, card: undefined, access: work.accessVersion }, { boards: [], create: { name: 'Cards', byStatus: false, language: 'en' }, due: null });
      await work.flush();
    });
    expect(commits).toHaveLength(1);
    const card = work.linked(page, row.id)!;
    expect(paths(commits[0]!)).toEqual(expect.arrayContaining([metadataPath('boards', card.data.boards[0]!), metadataPath('tasks', card.id)]));
  });

  test('an item moved to a card and a checklist copied are one commit each', async () => {
    project = new TestProject(binary!, { 'a.md': 'a\n' });
    const work = await project.open();
    const { board, card, other } = await boardWithCard(work);
    let made = '';
    const moved = await project.commitsOf(async () => {
      made = itemToCard(work, checklistPoint(work, work.data.tasks[card.id]!), CHECKLIST[0]!.items[0]!.id, board.id).card.id;
      await work.flush();
    });
    expect(moved.map(paths)).toEqual([[metadataPath('tasks', card.id), metadataPath('tasks', made)].sort()]);
    const copied = await project.commitsOf(async () => {
      copyChecklist(work, checklistPoint(work, work.data.tasks[card.id]!), CHECKLIST[0]!.id, board.id, other.id).install();
      await work.flush();
    });
    expect(copied.map(paths)).toEqual([[metadataPath('tasks', other.id)]]);
    expect(JSON.parse(project.read(metadataPath('tasks', other.id))).data.checklists[0].items.map((item: { text: string }) => item.text)).toEqual(['Pack']);
  });

  test('a crash in the middle of moving an item to a card leaves both files changed or neither', async () => {
    project = new TestProject(binary!, { 'a.md': 'a\n' });
    const work = await project.open();
    const { board, card } = await boardWithCard(work);
    await project.host.fault('journal.after-file', 'exit');
    const made = itemToCard(work, checklistPoint(work, work.data.tasks[card.id]!), CHECKLIST[0]!.items[0]!.id, board.id).card.id;
    await work.flush().catch(() => undefined);
    await project.host.gone();
    const reopened = await project.reopen();
    await until(() => !reopened.busy, 8000, 'the replay');
    const source = JSON.parse(project.read(metadataPath('tasks', card.id)));
    const items = source.data.checklists[0].items.map((item: { text: string }) => item.text);
    if (project.exists(metadataPath('tasks', made))) {
      expect(items).toEqual(['Pack']);
      expect(JSON.parse(project.read(metadataPath('tasks', made))).data.title).toBe('Book rooms');
    } else {
      expect(items).toEqual(['Book rooms', 'Pack']);
    }
    expect(listsOf(reopened.data.tasks[card.id]!)[0]!.items.map((item) => item.text)).toEqual(items);
  });

  test('copying two cards is one commit of their two new files', async () => {
    project = new TestProject(binary!, { 'a.md': 'a\n' });
    const work = await project.open();
    const { board, card, other } = await boardWithCard(work);
    let made: string[] = [];
    const commits = await project.commitsOf(async () => {
      made = planCardCopy(work, [work.data.tasks[card.id]!, work.data.tasks[other.id]!], board.id)
        .install({ board: board.id, list: LIST, index: 0, options: COPY_DEFAULTS })
        .copies.map((copy) => copy.id);
      await work.flush();
    });
    expect(commits.map(paths)).toEqual([made.map((id) => metadataPath('tasks', id)).sort()]);
  });

  test('using a template reads its card and board files again, and refuses one changed outside', async () => {
    project = new TestProject(binary!, { 'a.md': 'a\n' });
    const work = await project.open();
    const { board, card } = await boardWithCard(work);
    const preview = templatePreview(work, board.id, work.data.tasks[card.id]!);
    expect(await codeOf(() => useTemplate(work, preview))).toBe('passed');
    const path = metadataPath('tasks', card.id);
    const record = JSON.parse(project.read(path));
    record.data.description = 'changed by another program';
    project.write(path, JSON.stringify(record, null, 2) + '\n');
    expect(await codeOf(() => useTemplate(work, preview))).toBe('stale_edit');
  });
});
