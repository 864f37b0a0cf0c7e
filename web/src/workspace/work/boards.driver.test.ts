// Boards, cards, card rules and block checklists against the real folder store: what each
// change writes to disk, and in how many commits.

import { afterEach, describe, expect, test, vi } from 'vitest';
import { metadataPath } from '../files/sidefiles';
import { findDriver, until } from '../testing/driver';
import { codeOf, TestProject } from '../testing/project';
import { PageDoc } from '../document/pagedoc';
import { checklistOf } from './checklists';
import type { Rule } from './rules';
import type { Work } from './work';

const binary = findDriver();
if (!binary) console.warn('boards.driver.test: no quillfen_local_driver in build/*/native; skipping');

const LIST = '00000000-0000-4000-8000-0000000000a1';

describe.skipIf(!binary)('boards and cards on the real folder store', () => {
  let project: TestProject;
  afterEach(async () => {
    vi.useRealTimers();
    await project?.end();
  });

  async function settled(work: Work): Promise<void> {
    await until(() => !work.busy, 8000, 'the save');
  }

  test('a linked checkbox and its card follow each other, each change one commit of the page and the card file', async () => {
    project = new TestProject(binary!, { 'Tasks.md': '# Tasks\n\n- [ ] write the report\n' });
    const work = await project.open();
    const page = project.page(work, 'Tasks.md');
    const doc = await work.load(page);
    const block = doc.blocks.find((row) => row.kind === 'check')!.id;
    const board = work.saveBoard('Work', false);
    const card = work.bind(page, block, [board.id]);
    await settled(work);
    const cardFile = metadataPath('tasks', card.id);

    const ticked = await project.commitsOf(async () => {
      work.toggle(page, block);
      await work.flush();
    });
    expect(ticked).toHaveLength(1);
    expect(ticked[0]!.commit.writes.map((write) => write.path).sort()).toEqual(['Tasks.md', cardFile].sort());
    expect(project.read('Tasks.md')).toBe('# Tasks\n\n- [x] write the report\n');
    expect(JSON.parse(project.read(cardFile)).data.status).toBe('done');

    const reopened = await project.commitsOf(async () => {
      work.changeCard(work.data.tasks[card.id]!, { status: 'todo' });
      await work.flush();
    });
    expect(reopened).toHaveLength(1);
    expect(project.read('Tasks.md')).toBe('# Tasks\n\n- [ ] write the report\n');
    expect(JSON.parse(project.read(cardFile)).data.status).toBe('todo');

    project.write('Tasks.md', '# Tasks\n\n- [x] write the report\n');
    await work.reconcileDisk(true);
    await settled(work);
    expect(work.data.tasks[card.id]!.data.status).toBe('done');
    expect(JSON.parse(project.read(cardFile)).data.status).toBe('done');
  });

  test('board names and new card order', async () => {
    project = new TestProject(binary!, { 'a.md': 'a\n' });
    const work = await project.open();
    expect(await codeOf(() => work.saveBoard('x'.repeat(161), false))).toBe('invalid_name');
    expect(await codeOf(() => work.saveBoard('  ', false))).toBe('invalid_name');
    const board = work.saveBoard('x'.repeat(160), false);
    const first = work.createCard(board.id, 'first', { order: 2048 });
    const second = work.createCard(board.id, 'second');
    expect([first.data.order, second.data.order]).toEqual([2048, 3072]);
    expect(await codeOf(() => work.createCard(board.id, '   '))).toBe('invalid_name');
    expect(await codeOf(() => work.createCard('00000000-0000-4000-8000-000000000000', 'x'))).toBe('invalid_reference');
    await work.flush();
    expect(JSON.parse(project.read(metadataPath('tasks', second.id))).data).toMatchObject({ title: 'second', boards: [board.id] });

    expect(await codeOf(() => work.removeBoard(board.id))).toBe('stale_edit');
    work.setBoardClosed(work.data.boards[board.id]!, true);
    work.removeBoard(board.id);
    expect(work.data.tasks[first.id]!.data.boards).toEqual([]);
    await work.flush();
    expect(project.exists(metadataPath('boards', board.id))).toBe(false);
  });

  test('completing a repeating card moves it to its next date instead', async () => {
    vi.useFakeTimers({ toFake: ['Date'] });
    project = new TestProject(binary!, { 'a.md': 'a\n' });
    const work = await project.open();
    const board = work.saveBoard('Chores', false);
    const checklists = [{ id: '00000000-0000-4000-8000-0000000000c1', name: 'Steps', items: [{ id: '00000000-0000-4000-8000-0000000000c2', text: 'one', checked: true }] }];
    const table: [string, string, string, string][] = [
      ['2026-01-03T12:00:00', 'weekly', '2026-01-05', '2026-01-12'],
      ['2026-01-20T12:00:00', 'weekly', '2026-01-05', '2026-01-26'],
      ['2026-01-10T12:00:00', 'monthly', '2026-01-31', '2026-02-28'],
    ];
    for (const [today, repeat, due, next] of table) {
      vi.setSystemTime(new Date(today));
      const card = work.createCard(board.id, `${repeat} ${due}`, { due, repeat, checklists });
      work.changeCard(work.data.tasks[card.id]!, { status: 'done' });
      const after = work.data.tasks[card.id]!.data;
      expect([after.status, after.due], `${today} ${repeat} ${due}`).toEqual(['todo', next]);
      expect(after.checklists![0]!.items[0]!.checked).toBe(false);
    }
  });

  test('card rules: problems, the per-board cap, a due date on creation and a conflicting patch', async () => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(new Date('2026-05-04T09:00:00'));
    project = new TestProject(binary!, { 'a.md': 'a\n' });
    const work = await project.open();
    const board = work.saveBoard('Flow', false);
    const id = (n: number) => `00000000-0000-4000-8000-${n.toString(16).padStart(12, '0')}`;
    const rule = (n: number, when: Rule['when'], then: Rule['then'], enabled = true): Rule => ({ id: id(n), enabled, when, then });
    const held = () => work.data.boards[board.id]!;

    await work.saveRule(held(), null, rule(1, { kind: 'created' }, { kind: 'due', days: 0 }));
    const card = work.createCard(board.id, 'new');
    expect(card.data.due).toBe('2026-05-04');

    await work.saveRule(held(), null, rule(2, { kind: 'status', value: 'done' }, { kind: 'priority', value: 'high' }));
    expect(await codeOf(() => work.saveRule(held(), null, rule(3, { kind: 'status', value: 'done' }, { kind: 'priority', value: 'low' })))).toBe('invalid_field');
    expect(await codeOf(() => work.saveRule(held(), null, rule(4, { kind: 'status' }, { kind: 'status', value: 'done' })))).toBe('invalid_field');
    // A faulty rule already stored can always be switched off.
    const self = rule(5, { kind: 'priority' }, { kind: 'priority', value: 'low' });
    work.nav.cardRules = { [board.id]: [...work.boardRules(board.id)!, self] };
    await work.saveRule(held(), self, { ...self, enabled: false });
    expect(work.boardRules(board.id)!.find((r) => r.id === self.id)!.enabled).toBe(false);

    const message = vi.spyOn(work, 'message');
    work.changeCard(work.data.tasks[card.id]!, { status: 'done', priority: 'low' });
    expect(work.data.tasks[card.id]!.data.priority).toBe('low');
    expect(message).toHaveBeenCalledWith('field_changed');

    const filler = Array.from({ length: 50 - work.boardRules(board.id)!.length }, (_, k) => rule(100 + k, { kind: 'list', value: null }, { kind: 'archive' }, false));
    work.nav.cardRules = { [board.id]: [...work.boardRules(board.id)!, ...filler] };
    expect(await codeOf(() => work.saveRule(held(), null, rule(999, { kind: 'created' }, { kind: 'priority', value: 'high' })))).toBe('too_large');
  });

  test('a block checklist: the items beneath a card block, added and ticked through the page text', async () => {
    const text = '# Plan\n\n- [ ] ship it\n    - [ ] a\n    - [x] b\n\nafter\n';
    project = new TestProject(binary!, { 'Plan.md': text });
    const work = await project.open();
    const page = project.page(work, 'Plan.md');
    const doc = await work.load(page);
    const top = doc.blocks.find((row) => row.raw === '- [ ] ship it')!;
    const list = checklistOf(doc, top.id);
    expect('items' in list && list.items.map((row) => row.raw)).toEqual(['    - [ ] a', '    - [x] b']);
    const board = work.saveBoard('Board', false);
    const card = work.bind(page, top.id, [board.id]);
    expect(work.checklistProgress(card)).toEqual({ total: 2, done: 1 });

    const capture = work.captureBlockCard(card);
    expect(await codeOf(() => work.editChecklist(capture, { kind: 'add', text: 'see [[Other]]' }))).toBe('invalid_line');
    const added = work.editChecklist(capture, { kind: 'add', text: 'c' });
    const first = (checklistOf(doc, top.id) as { items: { id: string }[] }).items[0]!.id;
    expect(await codeOf(() => work.editChecklist(work.captureBlockCard(card), { kind: 'move', id: first, step: -1 }))).toBe('stale_edit');
    work.editChecklist(work.captureBlockCard(card), { kind: 'toggle', id: first });
    await work.flush();
    expect(project.read('Plan.md')).toBe('# Plan\n\n- [ ] ship it\n    - [x] a\n    - [x] b\n    - [ ] c\n\nafter\n');
    expect(doc.block(added.id)?.raw).toBe('    - [ ] c');
  });
});

describe('which lines form a block checklist', () => {
  const cases: [string, string, string[] | string][] = [
    ['items beneath, one done', '- [x] top\n    - [ ] a\n    - [x] b\n', ['    - [ ] a', '    - [x] b']],
    ['a paragraph right after the block', '- [ ] top\nparagraph\n', 'structure'],
    ['a heading is no list block', '# top\n    - [ ] a\n', 'parent'],
    ['an item four columns deeper than the one above is skipped', '- [ ] top\n        - [ ] deep\n', 'structure'],
    ['items in a fence never count', '```\n- [ ] top\n    - [ ] a\n```\n', 'parent'],
    ['an empty checklist', '- [ ] top\n\nafter\n', []],
  ];
  test.each(cases)('%s', (_name, text, expected) => {
    const doc = PageDoc.open(text);
    const top = doc.blocks.find((row) => row.raw.includes('top'))!;
    const list = checklistOf(doc, top.id);
    if (typeof expected === 'string') expect(list).toEqual({ issue: expected });
    else expect('items' in list ? list.items.map((row) => row.raw) : list).toEqual(expected);
  });
});
