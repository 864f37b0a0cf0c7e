// The board export: golden CSV and JSON of a small board (ids numbered in order of appearance),
// the ZIP's entries, the archive choice, comments only with JSON, file names and the limits.

import { unzipSync } from 'fflate';
import { describe, expect, test } from 'vitest';
import { LocalCacheStore } from '../../../store/local';
import { localFake } from '../../../store/localFake';
import { newWorkspaceRecord, WorkspaceRecords } from '../../../workspace/records/records';
import type { BoardRecord } from '../../../workspace/cards/cards';
import { Work } from '../../../workspace/work/work';
import { planBoardCopy } from '../copy/model';
import { csvBlob, exportName, prepareBoardExport, tableAhead, zipFits } from './export';
import { codeOf } from '../../../workspace/testing/codes';

const OPEN = '00000000-0000-4000-8000-00000000a001';
const SHUT = '00000000-0000-4000-8000-00000000a002';
const RED = '00000000-0000-4000-8000-00000000b001';
const COST = '00000000-0000-4000-8000-00000000c001';

/** Every UUID replaced by <n>, numbered in order of first appearance. */
function numbered(text: string): string {
  const seen = new Map<string, number>();
  return text.replace(/[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}/g, (id) => {
    if (!seen.has(id)) seen.set(id, seen.size + 1);
    return `<${seen.get(id)}>`;
  });
}

function setup() {
  const db = new LocalCacheStore(localFake().run);
  const work = new Work(db, 'vault:x:local:', newWorkspaceRecord('P'), new WorkspaceRecords(db, 'vault:x:local:'), null, null);
  const made = work.saveBoard('Plan', false);
  const board: BoardRecord = {
    ...made,
    data: {
      ...made.data,
      lists: [
        { id: OPEN, name: 'Open' },
        { id: SHUT, name: 'Shut', closed: true },
      ],
      labels: [{ id: RED, name: 'Red', color: 'red' }],
      fields: [{ id: COST, name: 'Cost', kind: 'number' }],
    },
  };
  work.data.boards[board.id] = board;
  const id = board.id;
  work.createCard(id, 'Listed', { order: 1024, [`list:${id}`]: OPEN, [`labels:${id}`]: [RED], [`field:${COST}`]: 3, description: 'One\r\nTwo', due: '2030-01-02', dueTime: '09:30', reminder: 15, repeat: 'weekly' });
  work.createCard(id, '=SUM(A1)', { order: 2048, checklists: [{ id: '00000000-0000-4000-8000-00000000e001', name: 'Steps', items: [{ id: '00000000-0000-4000-8000-00000000e002', text: 'first', checked: true }, { id: '00000000-0000-4000-8000-00000000e003', text: 'second', checked: false }] }] });
  work.createCard(id, 'No due', { order: 3072, [`list:${id}`]: OPEN, dueTime: '10:00', reminder: 5, repeat: 'daily' });
  work.createCard(id, 'Closed list', { order: 4096, [`list:${id}`]: SHUT });
  work.createCard(id, 'Archived', { order: 5120, [`list:${id}`]: OPEN, [`archived:${id}`]: true });
  return { work, board: work.data.boards[id]! };
}

async function text(blob: Blob): Promise<string> {
  return new TextDecoder('utf-8', { ignoreBOM: true }).decode(await blob.arrayBuffer());
}

/** The golden card table of the small board, archived cards included. */
const GOLDEN_CSV = [
  '\ufeff"Title","List","Status","Priority","Description","Start","Due","Due time","Reminder (min)","Repeat","Labels","Checklists","Card archived","List archived","Field: Cost"',
  `"'=SUM(A1)","","todo","normal","","","","","","","","Steps\n[x] first\n[ ] second","false","false",""`,
  '"Listed","Open","todo","normal","One\r\nTwo","","2030-01-02","09:30","15","weekly","Red","","false","false","3"',
  '"No due","Open","todo","normal","","","","","","","","","false","false",""',
  '"Archived","Open","todo","normal","","","","","","","","","true","false",""',
  '"Closed list","Shut","todo","normal","","","","","","","","","false","true",""',
  '',
].join('\r\n');

describe('prepareBoardExport', () => {
  test.each([false, true])('CSV (made ahead: %s): "No list" first, lists in their place among all lists, the guard, dependents empty without due', async (ahead) => {
    const { work, board } = setup();
    const plan = await prepareBoardExport(work, board.id, 'en', true, () => true);
    expect(plan.lists).toEqual([
      { name: 'No list', closed: false, count: 1 },
      { name: 'Open', closed: false, count: 3 },
      { name: 'Shut', closed: true, count: 1 },
    ]);
    if (ahead) plan.prepare('csv');
    const file = await plan.file('csv', false);
    expect([file.name, file.blob.type]).toEqual(['Plan.csv', 'text/csv;charset=utf-8']);
    expect(await text(file.blob)).toBe(GOLDEN_CSV);
  });

  test('the card table made ahead, a row a slice or finished at once halfway, is the table made at once', async () => {
    const { work, board } = setup();
    const { review } = await planBoardCopy(work, board.id, { cards: true, locale: 'en', archive: true }, () => true, true);
    expect(await text(csvBlob(review))).toBe(GOLDEN_CSV);
    const sliced = tableAhead(review, () => true, 0);
    await sliced.sliced;
    expect(await text(sliced.finish())).toBe(GOLDEN_CSV);
    let asked = 0;
    const rushed = tableAhead(review, () => ++asked < 3, 0);
    await rushed.sliced;
    expect(asked).toBe(3);
    expect(await text(rushed.finish())).toBe(GOLDEN_CSV);
    expect(await text(tableAhead(review, () => true).finish())).toBe(GOLDEN_CSV);
  });

  test('JSON: the format, the board record and card records in board order, renumbered, a final newline', async () => {
    const { work, board } = setup();
    const plan = await prepareBoardExport(work, board.id, 'en', false, () => true);
    expect([plan.count, plan.archived]).toEqual([3, 2]);
    const file = await plan.file('json', false);
    const body = await text(file.blob);
    expect(body.endsWith('}\n')).toBe(true);
    expect(numbered(body)).toBe(
      `${JSON.stringify({
        format: 'quillfen-board-1',
        board: { id: '<1>', version: 1, data: { name: 'Plan', fields: [{ id: '<2>', name: 'Cost', kind: 'number' }], columns: {}, lists: [{ id: '<3>', name: 'Open' }, { id: '<4>', name: 'Shut', closed: true }], labels: [{ id: '<5>', name: 'Red', color: 'red' }] } },
        cards: [
          { version: 1, id: '<6>', page: null, block: null, data: { status: 'todo', priority: 'normal', boards: ['<1>'], due: '2030-01-02', order: 1024, title: 'Listed', description: 'One\r\nTwo', dueTime: '09:30', reminder: 15, repeat: 'weekly', 'list:<1>': '<3>', 'labels:<1>': ['<5>'], 'order:<1>': 1024, 'field:<2>': 3 } },
          { version: 1, id: '<7>', page: null, block: null, data: { status: 'todo', priority: 'normal', boards: ['<1>'], due: null, order: 2048, title: '=SUM(A1)', checklists: [{ id: '<8>', name: 'Steps', items: [{ id: '<9>', text: 'first', checked: true }, { id: '<10>', text: 'second', checked: false }] }], 'order:<1>': 2048 } },
          { version: 1, id: '<11>', page: null, block: null, data: { status: 'todo', priority: 'normal', boards: ['<1>'], due: null, order: 3072, title: 'No due', dueTime: '10:00', reminder: 5, repeat: 'daily', 'list:<1>': '<3>', 'order:<1>': 3072 } },
        ],
      })}\n`,
    );
    expect(await codeOf(() => plan.file('csv', true))).toBe('invalid_field');
    expect(await codeOf(() => plan.file('zip', true))).toBe('invalid_field');
  });

  test('ZIP: a project marker with a new id, the board and one file per card, each indented with a final newline', async () => {
    const { work, board } = setup();
    const plan = await prepareBoardExport(work, board.id, 'en', false, () => true);
    const file = await plan.file('zip', false);
    const entries = unzipSync(new Uint8Array(await file.blob.arrayBuffer()));
    const names = Object.keys(entries);
    expect(names.slice(0, 2).map(numbered)).toEqual(['.quillfen/project.json', '.quillfen/boards/<1>.json']);
    expect(names.slice(2).every((name) => /^\.quillfen\/tasks\/[0-9a-f-]{36}\.json$/.test(name))).toBe(true);
    expect(names).toHaveLength(5);
    const marker = JSON.parse(new TextDecoder().decode(entries['.quillfen/project.json']));
    expect(marker.version).toBe(1);
    expect(marker.id).not.toBe(work.data.id);
    const boardText = new TextDecoder().decode(entries[names[1]!]);
    expect(boardText).toBe(`${JSON.stringify(JSON.parse(boardText), null, 2)}\n`);
    expect(file.name).toBe('Plan.zip');
  });

  test('the archive choice changes the plan; a changed card makes the plan stale and refuses its file', async () => {
    const { work, board } = setup();
    const plan = await prepareBoardExport(work, board.id, 'en', false, () => true);
    expect(plan.current(false)).toBe(true);
    const card = work.tasks.find((task) => task.data.title === 'Listed')!;
    plan.prepare('csv');
    work.changeCard(card, { priority: 'high' });
    expect(plan.current(false)).toBe(false);
    expect(await codeOf(() => plan.file('csv', false))).toBe('stale_edit');
  });
});

describe('names and limits', () => {
  test.each([
    ['Plan', 'csv', 'Plan.csv'],
    ['a/b', 'zip', 'Quillfen.zip'],
    ['Ends with a dot.', 'json', 'Ends with a dot..json'],
    ['evil\u202egpj', 'csv', 'Quillfen.csv'],
    ['mark\u200e', 'csv', 'Quillfen.csv'],
    ['Отчёт', 'zip', 'Отчёт.zip'],
  ] as const)('%s as %s', (name, format, expected) => {
    expect(exportName(name, format)).toBe(expected);
  });

  test('a ZIP holds 65,532 cards, not 65,533', () => {
    expect(zipFits(65_532)).toBe(true);
    expect(zipFits(65_533)).toBe(false);
  });
});
