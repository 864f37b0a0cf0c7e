// Boards from CSV tables against the real folder store: the columns' roles and every refusal
// with its record and column, then the side files the install leaves on disk.

import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterEach, beforeAll, describe, expect, test } from 'vitest';
import { boardFileSchema, cardFileSchema } from '../files/sidefiles';
import { findDriver } from '../testing/driver';
import { codeOf, TestProject } from '../testing/project';
import type { Work } from '../work/work';
import { CsvBoardError } from './errors';
import { guessColumns, installCsvBoard, planCsvBoard, type ColumnChoice } from './plan';
import { parseCsvTable } from './table';

const binary = findDriver();

describe.skipIf(!binary)('boards from CSV', () => {
  let project: TestProject;
  let work: Work;
  beforeAll(async () => {
    project = new TestProject(binary!, { 'a.md': '# A\n' });
    work = await project.open();
    return () => project.end();
  });

  const table = (text: string) => parseCsvTable(text);
  const plan = (text: string, columns: (t: ReturnType<typeof table>) => ColumnChoice[], name = 'Plan') => {
    const t = table(text);
    return planCsvBoard(work, t, { name, columns: columns(t) });
  };
  const outcome = (run: () => unknown) => {
    try {
      run();
      return 'ok';
    } catch (e) {
      if (!(e instanceof CsvBoardError)) throw e;
      return [e.reason, e.row, e.column].filter((x) => x !== undefined).join(':');
    }
  };
  const roles = (...list: (ColumnChoice['role'] | ColumnChoice)[]) => (t: ReturnType<typeof table>) =>
    list.map((role, i) => (typeof role === 'string' ? { name: t.headers[i]!, role } : role));
  const statusMap = (entries: [string, string][]) => new Map(entries);

  test.each<[string, string, ReturnType<typeof roles>, string]>([
    ['no title column', 'A\nx', roles('text'), 'column'],
    ['two title columns', 'A,B\nx,y', roles('title', 'title'), 'column:2'],
    ['a date that is not a day', 'T,D\nx,2024-02-30', roles('title', 'due'), 'date:2:2'],
    ['a number with a leading zero', 'T,N\nx,1\ny,007', roles('title', 'number'), 'number:3:2'],
    ['a check word it does not know', 'T,C\nx,maybe', roles('title', 'check'), 'check:2:2'],
    ['a status value without a mapping', 'T,S\nx,Open\ny,', roles('title', { name: 'S', role: 'status', map: statusMap([['Open', 'doing']]) }), 'mapping:3:2'],
    ['a title with a leading space', 'T\n x', roles('title'), 'title:2:1'],
    ['a text cell over 4,096 bytes', `T,X\nx,${'y'.repeat(4097)}`, roles('title', 'text'), 'text:2:2'],
    ['a description over 16,000 bytes', `T,D\nx,${'y'.repeat(16_001)}`, roles('title', 'description'), 'description:2:2'],
    ['two fields of one key', 'T,a,A\nx,1,2', roles('title', 'text', 'text'), 'field:3'],
    ['an unnamed checklist', 'T,L\nx,one', roles('title', { name: ' ', role: 'checklist' }), 'list:2'],
    ['a checklist item over 1,024 characters', `T,L\nx,${'i'.repeat(1025)}`, roles('title', 'checklist'), 'item:2:2'],
    ['ids that name object members', 'T,__proto__,toString\n__proto__,constructor,hasOwnProperty', roles('title', 'text', 'text'), 'ok'],
    ['status values that name object members', 'T,S\nx,__proto__\ny,toString', roles('title', { name: 'S', role: 'status', map: statusMap([['__proto__', 'done'], ['toString', 'todo']]) }), 'ok'],
    ['a status value "__proto__" without a mapping', 'T,S\nx,__proto__', roles('title', { name: 'S', role: 'status', map: statusMap([]) }), 'mapping:2:2'],
  ])('%s', (_, text, columns, result) => expect(outcome(() => plan(text, columns))).toBe(result));

  test.each([
    ['', 'board'],
    ['a'.repeat(161), 'board'],
    ['Tab\there', 'board'],
  ])('the board name %j is refused', (name, result) => {
    expect(outcome(() => plan('T\nx', roles('title'), name))).toBe(result);
  });

  test('values by role: numbers, checks, dates, kept status texts, checklists', () => {
    const result = plan(
      'Title,Amount,Done,When,State,Steps\nOne,"1,50",ДА,2024-02-29,Open,"- [x] a\n- [ ] b"\nTwo,,,,,\n',
      roles('title', 'number', 'check', 'date', { name: 'State', role: 'status', keepText: true, map: statusMap([['Open', 'doing'], ['', 'todo']]) }, 'checklist'),
    );
    expect(result.fields).toEqual([
      { name: 'Amount', kind: 'number' },
      { name: 'Done', kind: 'check' },
      { name: 'When', kind: 'date' },
      { name: 'State', kind: 'text' },
    ]);
    expect(result.rows).toEqual([
      { title: 'One', due: null, status: 'doing', priority: 'normal', values: [1.5, true, '2024-02-29', 'Open'], checklists: [{ name: 'Steps', items: [{ text: 'a', checked: true }, { text: 'b', checked: false }] }] },
      { title: 'Two', due: null, status: 'todo', priority: 'normal', values: [null, null, null, ''] },
    ]);
    expect(result.defaults).toEqual({ status: false, priority: true });
  });

  test('a board export maps itself and skips the rest', () => {
    const header = 'Title,List,Status,Priority,Description,Start,Due,Due time,Reminder (min),Repeat,Labels,Checklists,Card archived,List archived,Field: Cost';
    const t = table(`${header}\nOne,Inbox,doing,high,Some text,,2024-05-01,,,,,,false,false,12\nTwo,,todo,normal,,,,,,,,,,,\n`);
    const guessed = guessColumns(t.headers, t.rows);
    expect(guessed.exported).toBe(true);
    expect(guessed.columns.map((c) => c.role)).toEqual(['title', 'skip', 'status', 'priority', 'description', 'skip', 'due', ...Array(7).fill('skip'), 'text']);
    const result = planCsvBoard(work, t, { name: 'Exported', columns: guessed.columns });
    expect(result.fields).toEqual([{ name: 'Cost', kind: 'text' }]);
    expect(result.rows[0]).toMatchObject({ title: 'One', status: 'doing', priority: 'high', due: '2024-05-01', description: 'Some text', values: ['12'] });
    expect(result.skipped.map((s) => [s.column, s.header, s.filled])).toEqual([
      [2, 'List', 1], [6, 'Start', 0], [8, 'Due time', 0], [9, 'Reminder (min)', 0], [10, 'Repeat', 0], [11, 'Labels', 0], [12, 'Checklists', 0], [13, 'Card archived', 1], [14, 'List archived', 1],
    ]);
    expect(guessColumns(['Title', 'List']).exported).toBe(false);
  });

  test('the install writes a board and cards that pass their schemas; skipped columns must be confirmed', async () => {
    const result = plan('Title,Notes,Cost\nFirst,hello,"2,5"\nSecond,,\n', roles('title', 'skip', 'number'), 'From CSV');
    await expect(installCsvBoard(work, result, () => true, [])).rejects.toMatchObject({ reason: 'skip' });
    expect(await codeOf(() => installCsvBoard(work, result, () => false, [2]))).toBe('audience_changed');
    const done = await installCsvBoard(work, result, () => true, [2]);
    const boardFile = JSON.parse(readFileSync(join(project.root, '.quillfen/boards', `${done.board}.json`), 'utf8'));
    expect(boardFileSchema.safeParse(boardFile).success).toBe(true);
    expect(boardFile.data).toMatchObject({ name: 'From CSV', fields: [{ name: 'Cost', kind: 'number' }] });
    const taskDir = join(project.root, '.quillfen/tasks');
    const cards = readdirSync(taskDir).map((name) => JSON.parse(readFileSync(join(taskDir, name), 'utf8')));
    expect(cards.every((card) => cardFileSchema.safeParse(card).success)).toBe(true);
    const field = `field:${boardFile.data.fields[0].id}`;
    expect(cards.map((card) => [card.data.title, card.data[field], card.data.order]).sort()).toEqual([['First', 2.5, 1024], ['Second', undefined, 2048]]);
    expect(work.nav.views[done.board]).toMatchObject({ view: 'table' });
    expect(outcome(() => plan('Title\nx', roles('title'), 'from csv'))).toBe('taken');
  });

  describe('page mode', () => {
    const pagePlan = (text: string, columns: (t: ReturnType<typeof table>) => ColumnChoice[], page: string, name = 'Tasks') => {
      const t = table(text);
      return planCsvBoard(work, t, { name, columns: columns(t), page });
    };

    test.each<[string, string, ReturnType<typeof roles>, string, string]>([
      ['a name with a slash', 'T\nx', roles('title'), 'Notes/Plan', 'name'],
      ['a name with a space before it', 'T\nx', roles('title'), ' Plan', 'name'],
      ['the name of a page the project has', 'T\nx', roles('title'), 'a', 'taken'],
      ['the same name in another case, with its extension', 'T\nx', roles('title'), 'A.md', 'taken'],
      ['a description column', 'T,D\nx,y', roles('title', 'description'), 'Plan', 'column:2'],
      ['a checklist column', 'T,L\nx,y', roles('title', 'checklist'), 'Plan', 'column:2'],
    ])('%s is refused', (_, text, columns, page, result) => expect(outcome(() => pagePlan(text, columns, page))).toBe(result));

    test('Plan becomes Plan.md; punctuation in the titles is escaped, so each row is one item', () => {
      const result = pagePlan('Title,State\nCall [x] back,done\n*Ship* it!,\n', roles('title', { name: 'State', role: 'status', map: statusMap([['done', 'done'], ['', 'todo']]) }), 'Plan', 'Q1: launch');
      expect(result.path).toBe('Plan.md');
      expect(result.text).toBe('# Q1\\: launch\n\n- [x] Call \\[x\\] back\n- [ ] \\*Ship\\* it\\!');
    });

    test('the install is one commit of the page, the board and a card tied to each item', async () => {
      const result = pagePlan('Title,Cost\nFirst,3\nSecond [x],\n', roles('title', 'number'), 'Launch plan', 'Launch board');
      let done: { board: string; page: string | null } | undefined;
      const commits = await project.commitsOf(async () => {
        done = await installCsvBoard(work, result, () => true, []);
      });
      expect(commits).toHaveLength(1);
      const paths = commits[0]!.commit.writes.map((write) => write.path);
      expect(paths).toContain('Launch plan.md');
      expect(paths).toContain(`.quillfen/boards/${done!.board}.json`);
      expect(readFileSync(join(project.root, 'Launch plan.md'), 'utf8')).toBe('# Launch board\n\n- [ ] First\n- [ ] Second \\[x\\]');
      const cards = work.tasks.filter((card) => card.data.boards.includes(done!.board)).sort((a, b) => (a.data.order as number) - (b.data.order as number));
      const blocks = work.docs.get(done!.page!)!.blocks;
      // Each card names its row's item, in the table's order.
      expect(cards.map((card) => [card.page, blocks.findIndex((block) => block.id === card.block), card.data.order])).toEqual([
        [done!.page, 2, 1024],
        [done!.page, 3, 2048],
      ]);
      for (const card of cards) {
        const file = JSON.parse(readFileSync(join(project.root, '.quillfen/tasks', `${card.id}.json`), 'utf8'));
        expect(cardFileSchema.safeParse(file).success).toBe(true);
      }
      expect(outcome(() => pagePlan('T\nx', roles('title'), 'Launch plan', 'Other'))).toBe('taken');
    });
  });
});
