// Draft restores against the real folder store: one commit of the new card and its board file,
// new ids for the card and its checklists, and a board file rewritten outside stops it.

import { afterEach, describe, expect, test } from 'vitest';
import { metadataPath } from '../../../workspace/files/sidefiles';
import { UNLISTED } from '../../../workspace/cards/order';
import { findDriver, until } from '../../../workspace/testing/driver';
import { codeOf, TestProject } from '../../../workspace/testing/project';
import type { Work } from '../../../workspace/work/work';
import { planDraftRestore } from './plan';
import type { CardDraft } from './read';

const binary = findDriver();
if (!binary) console.warn('plan.driver.test: no quillfen_local_driver in build/*/native; skipping');

const LIST = '00000000-0000-4000-8000-0000000000a1';

function draftOf(checklistId: string, itemId: string, inbox = false): CardDraft {
  return {
    title: 'Call the printer',
    private: inbox,
    content: { status: 'doing', priority: 'high', due: '2027-02-03', description: 'Ask for proofs', checklists: [{ id: checklistId, name: 'Steps', items: [{ id: itemId, text: 'Phone', checked: true }] }] },
    attachments: 0,
    comments: 0,
  };
}

describe.skipIf(!binary)('card draft restores on the real folder store', () => {
  let project: TestProject;
  afterEach(async () => {
    await project?.end();
  });

  async function board(work: Work) {
    const made = work.saveBoard('Plan', false);
    const withList = work.saveBoard('Plan', false, { ...made, data: { ...made.data, lists: [{ id: LIST, name: 'Ideas' }] } });
    const cards = [1, 2].map((n) => work.createCard(withList.id, `Card ${n}`, { [`list:${withList.id}`]: LIST }));
    await work.flush();
    await until(() => !work.busy, 8000, 'the save');
    return { board: work.data.boards[withList.id]!, cards };
  }

  test('a restore is one commit of the new card at the list end; ids are new even when the draft reuses taken ones; a second install is refused', async () => {
    project = new TestProject(binary!, { 'a.md': 'a\n' });
    const work = await project.open();
    const { board: target, cards } = await board(work);
    // The draft's checklist ids are those of an existing card: the restore must not take them.
    const taken = cards[0]!.id;
    const plan = planDraftRestore(work, draftOf(taken, cards[1]!.id, true), '  Call the printer ', target.id, LIST);
    expect([plan.board, plan.list, plan.shared, plan.title]).toEqual(['Plan', 'Ideas', false, 'Call the printer']);
    const highest = Math.max(...work.tasks.map((task) => task.data.order as number));
    let id = '';
    const commits = await project.commitsOf(async () => {
      id = (await plan.install()).id;
    });
    expect(commits).toHaveLength(1);
    expect(commits[0]!.commit.writes.map((write) => write.path)).toEqual([metadataPath('tasks', id)]);
    const file = JSON.parse(project.read(metadataPath('tasks', id)));
    expect(file.data).toMatchObject({ title: 'Call the printer', status: 'doing', priority: 'high', due: '2027-02-03', description: 'Ask for proofs', boards: [target.id], [`list:${target.id}`]: LIST, order: highest + 1024 });
    expect('inboxAt' in file.data).toBe(false);
    const [list] = file.data.checklists;
    expect([list.id, list.items[0].id].some((used: string) => cards.some((card) => card.id === used))).toBe(false);
    expect(list.items[0]).toMatchObject({ text: 'Phone', checked: true });
    expect(await codeOf(() => plan.install())).toBe('stale_edit');
    expect(work.tasks).toHaveLength(3);
  });

  test.each([
    ['a title of control characters', (work: Work, board: string) => planDraftRestore(work, draftOf(LIST, LIST), '\u0007', board, UNLISTED), 'invalid_name'],
    ['a board that is gone', (work: Work) => planDraftRestore(work, draftOf(LIST, LIST), 'x', '00000000-0000-4000-8000-0000000000ff', UNLISTED), 'stale_edit'],
    ['a list the board does not have', (work: Work, board: string) => planDraftRestore(work, draftOf(LIST, LIST), 'x', board, '00000000-0000-4000-8000-0000000000fe'), 'stale_edit'],
  ])('%s is refused', async (_, plan, code) => {
    project = new TestProject(binary!, { 'a.md': 'a\n' });
    const work = await project.open();
    const { board: target } = await board(work);
    expect(await codeOf(() => plan(work, target.id))).toBe(code);
  });

  test('the board file rewritten outside between preview and create gives metadata_changed and writes nothing; a list closed meanwhile gives stale_edit', async () => {
    project = new TestProject(binary!, { 'a.md': 'a\n' });
    const work = await project.open();
    const { board: target } = await board(work);
    const plan = planDraftRestore(work, draftOf(LIST, LIST), 'Draft', target.id, UNLISTED);
    const path = metadataPath('boards', target.id);
    project.write(path, project.read(path).replace('"Plan"', '"Plan B"'));
    const commits = await project.commitsOf(async () => {
      expect(await codeOf(() => plan.install())).toBe('metadata_changed');
    });
    expect(commits).toHaveLength(0);
    expect(work.tasks).toHaveLength(2);
    await project.end();

    project = new TestProject(binary!, { 'a.md': 'a\n' });
    const again = await project.open();
    const { board: other } = await board(again);
    const listed = planDraftRestore(again, draftOf(LIST, LIST), 'Draft', other.id, LIST);
    again.saveBoard('Plan', false, { ...other, data: { ...other.data, lists: [{ id: LIST, name: 'Ideas', closed: true }] } });
    expect(await codeOf(() => listed.install())).toBe('stale_edit');
  });
});
