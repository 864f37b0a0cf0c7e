// The table's rows and columns, its cell commits (the value stored, the guards), its totals and
// its window of built rows.

import { describe, expect, test } from 'vitest';
import { QuillfenError } from '../../../shell/host/errors';
import type { Work } from '../../../workspace/work/work';
import { boardWith, CHECK, DATE, linkedPage, localWork, NUMBER, TEXT, titles } from '../fixture';
import { cardPoint } from '../model';
import type { CardRecord } from '../../../workspace/cards/cards';
import { tableColumns, tableOption, tableRows, totalsFor, type TableColumn } from './columns';
import { cellValue, commitCell, utf8Bytes } from './commit';
import { columnTotal, compensatedSum, totalText } from './totals';
import { batchSpan, batchWindow } from './window';

function code(run: () => unknown): string {
  try {
    run();
  } catch (e) {
    if (e instanceof QuillfenError) return e.code;
    throw e;
  }
  return 'passed';
}

describe('columns', () => {
  test('title, status, due, priority, then the custom fields; people only on cloud boards', () => {
    const board = boardWith(localWork());
    expect(tableColumns(board, false, undefined).map((column) => `${column.key}:${column.kind}`)).toEqual([
      'title:title',
      'status:status',
      'due:date',
      'priority:priority',
      `field:${TEXT}:text`,
      `field:${NUMBER}:number`,
      `field:${CHECK}:check`,
      `field:${DATE}:date`,
    ]);
    expect(tableColumns(board, true, undefined)[3]!.key).toBe('assignee');
  });

  test('hidden columns and totals come from the option; the title cannot hide; a total the kind lacks is none', () => {
    const board = boardWith(localWork());
    const columns = tableColumns(board, false, { hidden: ['title', 'due'], totals: { [`field:${NUMBER}`]: 'sum', [`field:${TEXT}`]: 'sum', status: 'filled' } });
    const of = (key: string) => columns.find((column) => column.key === key)!;
    expect([of('title').hidden, of('due').hidden, of(`field:${NUMBER}`).total, of(`field:${TEXT}`).total, of('status').total]).toEqual([false, true, 'sum', null, 'filled']);
    expect(tableOption(columns)).toEqual({ hidden: ['due'], totals: { [`field:${NUMBER}`]: 'sum', status: 'filled' } });
    expect(tableOption(tableColumns(board, false, undefined))).toBeUndefined();
  });

  test.each([
    ['text', ['filled', 'empty']],
    ['number', ['filled', 'empty', 'sum', 'average']],
    ['date', ['filled', 'empty', 'earliest', 'latest']],
    ['check', ['filled', 'empty', 'checked']],
    ['people', ['filled', 'empty']],
  ] as const)('totals of a %s column', (kind, totals) => {
    expect(totalsFor(kind)).toEqual(totals);
  });

  // The view keeps the answers while the workspace and the loaded pages stay the same, and asks
  // anew (a new map) after they change.
  test.each([
    ['asked each time', () => undefined],
    ['kept per card while nothing changes', () => new WeakMap<CardRecord, boolean>()],
  ])('rows, %s: titled cards and linked cards whose line exists; a page not loaded yet keeps its rows', (_name, seen) => {
    const work = localWork();
    const board = boardWith(work);
    const { id, doc } = linkedPage(work, '- [ ] one\n- [ ] two\n');
    const titled = work.createCard(board.id, 'Titled');
    const one = work.bind(id, doc.blocks[0]!.id, [board.id]);
    const two = work.bind(id, doc.blocks[1]!.id, [board.id]);
    doc.edit('- [ ] one\n');
    const held = seen();
    const cards = [titled, one, two].map((card) => work.data.tasks[card.id]!);
    for (const pass of [1, 2]) expect(tableRows(work, board, cards, held).map((card) => card.id), `pass ${pass}`).toEqual([titled.id, one.id]);
    expect(tableRows(work, board, cards.slice(1), held).map((card) => card.id)).toEqual([one.id]);
    work.data.pages[id] = { ...work.data.pages[id]!, missing: true };
    expect(titles(tableRows(work, board, [titled, one].map((card) => work.data.tasks[card.id]!), seen()))).toEqual(['Titled']);
  });
});

describe('a cell', () => {
  test.each([
    ['an empty text writes null', 'text', '   ', undefined, null],
    ['a text keeps the stored CRLF line ends', 'text', 'one\ntwo\nthree', 'one\r\ntwo', 'one\r\ntwo\r\nthree'],
    ['a text of 4,096 bytes', 'text', 'é'.repeat(2048), undefined, 'é'.repeat(2048)],
    ['a number', 'number', ' -2.5e3 ', undefined, -2500],
    ['an empty number writes null', 'number', '', 5, null],
    ['a date', 'date', '2024-02-29', undefined, '2024-02-29'],
    ['a check', 'check', false, true, false],
  ] as const)('%s', (_name, kind, input, stored, expected) => {
    expect(cellValue(kind, input, stored)).toEqual(expected);
  });

  test.each([
    // 2,049 two-byte letters are 4,098 bytes but only 2,049 characters
    ['a text over 4,096 bytes', 'text', 'é'.repeat(2049), undefined],
    ['a text whose restored CR LF ends pass 4,096 bytes', 'text', `${'a'.repeat(2047)}\n${'b'.repeat(2047)}\n`, 'x\r\ny'],
    ['a lone surrogate', 'text', 'a\ud800', undefined],
    ['no number', 'number', '12 apples', undefined],
    ['Infinity', 'number', '1e999', undefined],
    ['a date past 9999-12-31', 'date', '10000-01-01', undefined],
    ['year 0000', 'date', '0000-01-01', undefined],
  ] as const)('refuses %s', (_name, kind, input, stored) => {
    expect(code(() => cellValue(kind, input, stored))).toBe('invalid_field');
  });

  test('bytes are counted as stored', () => {
    expect(utf8Bytes('aé😀')).toBe(7);
  });

  function setup() {
    const work = localWork();
    const board = boardWith(work);
    const card = work.createCard(board.id, 'Brief', { [`field:${TEXT}`]: 'old\r\nline' });
    return { work, board, card, point: cardPoint(work, card, board.id) };
  }
  const key = `field:${TEXT}`;

  test('a commit writes the value once; the same value again writes nothing', () => {
    const { work, card, point } = setup();
    expect(commitCell(work, point, key, 'text', 'old\nline\nmore')).toBe(true);
    expect(work.data.tasks[card.id]!.data[key]).toBe('old\r\nline\r\nmore');
    const again = cardPoint(work, work.data.tasks[card.id]!, point.board);
    expect(commitCell(work, again, key, 'text', 'old\nline\nmore')).toBe(false);
    expect(work.data.tasks[card.id]!.versions[key]).toBe(2);
  });

  test.each([
    ['the value changed elsewhere', (work: Work, id: string) => work.changeCard(work.data.tasks[id]!, { [key]: 'theirs' }), 'stale_edit'],
    ['the field was deleted from the board', (work: Work, _id: string, board: string) => work.saveBoard('Work', false, { ...work.data.boards[board]!, data: { ...work.data.boards[board]!.data, fields: [] } }), 'stale_edit'],
    ['the field became a number', (work: Work, _id: string, board: string) => work.saveBoard('Work', false, { ...work.data.boards[board]!, data: { ...work.data.boards[board]!.data, fields: [{ id: TEXT, name: 'Notes', kind: 'number' }] } }), 'stale_edit'],
    ['the card left the board', (work: Work, id: string, board: string) => {
      const other = work.saveBoard('Other', false);
      work.changeCard(work.data.tasks[id]!, { boards: [other.id] });
      return board;
    }, 'stale_edit'],
    ['the access counter moved', (work: Work) => void work.accessVersion++, 'read_only'],
    ['the board closed', (work: Work, _id: string, board: string) => work.setBoardClosed(work.data.boards[board]!, true), 'read_only'],
  ] as [string, (work: Work, id: string, board: string) => unknown, string][])('refused when %s', (_name, change, expected) => {
    const { work, board, card, point } = setup();
    change(work, card.id, board.id);
    expect(code(() => commitCell(work, point, key, 'text', 'mine'))).toBe(expected);
  });
});

describe('totals', () => {
  function rowsWith(values: unknown[], kind: 'number' | 'date' | 'check' | 'text') {
    const work = localWork();
    const board = boardWith(work);
    const field = { number: NUMBER, date: DATE, check: CHECK, text: TEXT }[kind];
    const rows = values.map((value, i) => work.createCard(board.id, `card ${i}`, value === undefined ? {} : { [`field:${field}`]: value }));
    const column = (total: TableColumn['total']): TableColumn => ({ key: `field:${field}`, kind, field, name: kind, hidden: false, total });
    return { work, rows, column };
  }

  test.each([
    ['a sum that plain addition would make 0', 'number', [1e16, 1, -1e16], 'sum', '1'],
    ['an average', 'number', [1, 2, undefined, 4], 'average', '2.33333333333333'],
    ['an average of no numbers', 'number', [undefined, undefined], 'average', '—'],
    ['a sum of no rows', 'number', [], 'sum', '—'],
    ['a sum past what a number holds', 'number', [1.7e308, 1.7e308], 'sum', '—'],
    ['filled numbers', 'number', [0, undefined, 3], 'filled', '2'],
    ['empty numbers', 'number', [0, undefined, 3], 'empty', '1'],
    ['15 significant digits', 'number', [0.1, 0.2], 'sum', '0.3'],
    ['the earliest date', 'date', ['2024-05-01', '0009-01-02', undefined], 'earliest', 'Jan 2, 9'],
    ['the latest date', 'date', ['2024-05-01', '9999-12-31'], 'latest', 'Dec 31, 9999'],
    ['no date', 'date', [undefined], 'latest', '—'],
    ['checked', 'check', [true, false, true, undefined], 'checked', '2'],
    ['filled checks count false too', 'check', [true, false, undefined], 'filled', '2'],
    ['filled text leaves blanks out', 'text', ['a', undefined, 'b'], 'filled', '2'],
  ] as [string, 'number' | 'date' | 'check' | 'text', unknown[], TableColumn['total'], string][])('%s', (_name, kind, values, total, shown) => {
    const { work, rows, column } = rowsWith(values, kind);
    expect(totalText(columnTotal(work, column(total), rows), 'en')).toBe(shown);
  });

  test('the compensated sum keeps what each step rounds away', () => {
    expect(compensatedSum([1e16, 1, -1e16])).toBe(1);
    expect([1e16, 1, -1e16].reduce((a, b) => a + b)).toBe(0);
  });

  test('a date total in Russian', () => {
    expect(totalText({ kind: 'date', value: '2024-01-05' }, 'ru')).toBe('5 янв. 2024 г.');
  });
});

describe('the window of built rows', () => {
  // The bench's table: 3,600 rows of 40 px in a view 648 px high, 17 rows on a screen.
  const COUNT = 3600;
  const HIGH = 648;
  const END = COUNT * 40 - HIGH;

  test.each([
    ['a short table builds every row', 160, 2000, { start: 0, end: 160 }],
    ['at the top', COUNT, 0, { start: 0, end: 60 }],
    ['the last row of the first batch at the top', COUNT, 35 * 40, { start: 0, end: 60 }],
    ['the second batch, from 6 rows above it', COUNT, 36 * 40, { start: 30, end: 90 }],
    ['between two rows', COUNT, 71 * 40 + 39, { start: 30, end: 90 }],
    ['at the end', COUNT, END, { start: 3558, end: COUNT }],
    ['scrolled past the end', COUNT, COUNT * 40, { start: 3594, end: COUNT }],
  ])('%s', (_name, count, scrollTop, expected) => {
    expect(batchWindow(count, scrollTop, HIGH, 40)).toEqual(expected);
  });

  test.each([256, HIGH, 1000])('wherever a view %i px high is, the window holds the visible rows and at most a screen and 42 more', (high) => {
    const wrong: number[] = [];
    for (let top = 0; top <= COUNT * 40 - high; top += 7) {
      const { start, end } = batchWindow(COUNT, top, high, 40);
      const visible = [Math.floor(top / 40), Math.ceil((top + high) / 40)];
      if (start > visible[0]! || end < visible[1]! || end - start > Math.ceil(high / 40) + 1 + 42) wrong.push(top);
    }
    expect(wrong).toEqual([]);
  });

  test('wheel steps of 720 px move the window every second step', () => {
    const moved: number[] = [];
    for (let step = 1; step <= 10; step++) if (batchWindow(COUNT, step * 720, HIGH, 40).start !== batchWindow(COUNT, (step - 1) * 720, HIGH, 40).start) moved.push(step);
    expect(moved).toEqual([2, 4, 6, 8, 10]);
  });

  test.each([
    ['a step inside the window keeps every row', COUNT, { start: 0, end: 60 }, 18 * 40, { start: 0, end: 60 }, { start: 0, end: 60 }],
    ['a step into the next batch drops the rows above it and keeps the rest', COUNT, { start: 0, end: 60 }, 36 * 40, { start: 30, end: 60 }, { start: 30, end: 90 }],
    ['a step up builds the visible rows above at once', COUNT, { start: 30, end: 90 }, 18 * 40, { start: 18, end: 60 }, { start: 0, end: 60 }],
    ['rows built up to the visible ones are kept', COUNT, { start: 30, end: 50 }, 50 * 40, { start: 30, end: 67 }, { start: 30, end: 90 }],
    ['a jump far away builds the visible rows alone', COUNT, { start: 0, end: 60 }, 1000 * 40, { start: 1000, end: 1017 }, { start: 966, end: 1026 }],
    ['a short table builds every row', 100, { start: 0, end: 0 }, 0, { start: 0, end: 100 }, { start: 0, end: 100 }],
  ])('%s', (_name, count, built, scrollTop, span, target) => {
    expect(batchSpan(count, built, scrollTop, HIGH, 40)).toEqual({ span, target });
  });
});
