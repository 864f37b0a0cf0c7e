// Copying cards: the copies' places, what each option keeps, labels and fields only on the same
// board, attachments only when asked and only while their files are unchanged, and an undo that
// never deletes a copy edited since.

import { describe, expect, test } from 'vitest';
import { LocalCacheStore } from '../../../../store/local';
import { localFake } from '../../../../store/localFake';
import { QuillfenError } from '../../../../shell/host/errors';
import { newWorkspaceRecord, WorkspaceRecords } from '../../../../workspace/records/records';
import { columnCards } from '../../../../workspace/cards/order';
import type { BoardRecord, CardRecord } from '../../../../workspace/cards/cards';
import { boardWith, cloudWork } from '../../fixture';
import { Work } from '../../../../workspace/work/work';
import { COPY_DEFAULTS, planCardCopy, type CopyOptions } from './model';

const LIST_A = '00000000-0000-4000-8000-0000000000a1';
const LIST_B = '00000000-0000-4000-8000-0000000000a2';
const LABEL = '00000000-0000-4000-8000-0000000000c1';
const FIELD = '00000000-0000-4000-8000-0000000000f1';

function code(run: () => unknown): string {
  try {
    run();
  } catch (e) {
    if (e instanceof QuillfenError) return e.code;
    throw e;
  }
  return 'passed';
}

function workWith() {
  const db = new LocalCacheStore(localFake().run);
  const work = new Work(db, 'vault:x:local:', newWorkspaceRecord('P'), new WorkspaceRecords(db, 'vault:x:local:'), null, null);
  const board = (name: string): BoardRecord => {
    const made = work.saveBoard(name, false);
    work.data.boards[made.id] = { ...made, data: { ...made.data, lists: [{ id: LIST_A, name: 'Now' }, { id: LIST_B, name: 'Later' }], labels: [{ id: LABEL, name: 'Urgent', color: 'red' }], fields: [{ id: FIELD, name: 'Cost', kind: 'number' }] } };
    return work.data.boards[made.id]!;
  };
  return { work, board };
}

const full = (board: string) => ({
  status: 'doing',
  priority: 'high',
  due: '2030-01-10',
  start: '2030-01-01',
  dueTime: '10:00',
  reminder: 15,
  repeat: 'weekly',
  description: 'Notes',
  [`labels:${board}`]: [LABEL],
  [`field:${FIELD}`]: 7,
  checklists: [{ id: '00000000-0000-4000-8000-0000000000d1', name: 'Steps', items: [{ id: '00000000-0000-4000-8000-0000000000d2', text: 'One', checked: true }] }],
});

describe('copying cards', () => {
  test('three cards copied into the middle of a list stand there in their source order', () => {
    const { work, board } = workWith();
    const a = board('A');
    const cards = ['One', 'Two', 'Three'].map((title) => work.createCard(a.id, title, { [`list:${a.id}`]: LIST_A }));
    for (const title of ['x', 'y']) work.createCard(a.id, title, { [`list:${a.id}`]: LIST_B });
    const plan = planCardCopy(work, cards, a.id);
    plan.install({ board: a.id, list: LIST_B, index: 1, options: COPY_DEFAULTS });
    expect(columnCards(work.data.boards[a.id]!, work.tasks, 'lists', LIST_B).map((card) => card.data.title)).toEqual(['x', 'One', 'Two', 'Three', 'y']);
  });

  test.each([
    ['everything kept', {}, { status: 'doing', priority: 'high', due: '2030-01-10', dueTime: '10:00', reminder: 15, repeat: 'weekly', description: 'Notes', labels: [LABEL], field: 7, checked: [true] }],
    ['no status and priority', { stage: false }, { status: 'todo', priority: 'normal' }],
    ['no dates', { dates: false }, { due: null, dueTime: undefined, reminder: undefined, repeat: undefined, start: undefined }],
    ['no description', { description: false }, { description: undefined }],
    ['no checklists', { checklists: false }, { checked: undefined }],
    ['no completed items', { checked: false }, { checked: [false] }],
    ['no labels and fields', { labels: false, fields: false }, { labels: undefined, field: undefined }],
  ])('a copy on the same board with %s', (_name, options, expected) => {
    const { work, board } = workWith();
    const a = board('A');
    const card = work.createCard(a.id, 'Source', { [`list:${a.id}`]: LIST_A, ...full(a.id) });
    const { copies } = planCardCopy(work, [card], a.id).install({ board: a.id, list: LIST_A, index: 1, options: { ...COPY_DEFAULTS, ...(options as Partial<CopyOptions>) } });
    const data = copies[0]!.data;
    const seen: Record<string, unknown> = { status: data.status, priority: data.priority, due: data.due, dueTime: data.dueTime, reminder: data.reminder, repeat: data.repeat, start: data.start, description: data.description, labels: data[`labels:${a.id}`], field: data[`field:${FIELD}`], checked: data.checklists?.[0]?.items.map((item) => item.checked) };
    expect(seen).toMatchObject(expected);
    expect(data.checklists?.[0]?.id ?? 'none').not.toBe('00000000-0000-4000-8000-0000000000d1');
  });

  test('a copy on another board leaves the labels and fields behind and says so', () => {
    const { work, board } = workWith();
    const a = board('A');
    const b = board('B');
    const card = work.createCard(a.id, 'Source', { [`list:${a.id}`]: LIST_A, ...full(a.id) });
    const plan = planCardCopy(work, [card], a.id);
    expect(plan.leaves).toBe(true);
    const { copies } = plan.install({ board: b.id, list: LIST_A, index: 0, options: COPY_DEFAULTS });
    expect(copies[0]!.data[`labels:${b.id}`]).toBeUndefined();
    expect(copies[0]!.data[`field:${FIELD}`]).toBeUndefined();
    expect(copies[0]!.data.boards).toEqual([b.id]);
  });

  test('the undo deletes the copies, but not once a copy was edited', () => {
    const { work, board } = workWith();
    const a = board('A');
    const card = work.createCard(a.id, 'Source', { [`list:${a.id}`]: LIST_A });
    const first = planCardCopy(work, [card], a.id).install({ board: a.id, list: LIST_A, index: 1, options: COPY_DEFAULTS });
    first.undo();
    expect(work.data.tasks[first.copies[0]!.id]).toBeUndefined();
    const second = planCardCopy(work, [work.data.tasks[card.id]!], a.id).install({ board: a.id, list: LIST_A, index: 1, options: COPY_DEFAULTS });
    work.changeCard(work.data.tasks[second.copies[0]!.id]!, { title: 'Mine now' });
    expect(code(() => second.undo())).toBe('stale_edit');
    expect(work.data.tasks[second.copies[0]!.id]).toBeDefined();
  });

  test.each([
    ['the card changed since the plan', (work: Work, id: string) => work.changeCard(work.data.tasks[id]!, { priority: 'low' }), 'stale_edit'],
    ['the access changed', (work: Work) => (work.accessVersion += 1), 'audience_changed'],
  ])('a copy is refused when %s', (_name, change, expected) => {
    const { work, board } = workWith();
    const a = board('A');
    const card = work.createCard(a.id, 'Source');
    const plan = planCardCopy(work, [card], a.id);
    change(work, card.id);
    expect(code(() => plan.install({ board: a.id, list: 'unlisted', index: 0, options: COPY_DEFAULTS }))).toBe(expected);
  });

  test('a title beyond 500 characters is refused', () => {
    const { work, board } = workWith();
    const a = board('A');
    const card = work.createCard(a.id, 'Source');
    expect(code(() => planCardCopy(work, [card], a.id).install({ board: a.id, list: 'unlisted', index: 0, titles: ['x'.repeat(501)], options: COPY_DEFAULTS }))).toBe('invalid_name');
  });
});

describe('copying the attachments of cloud cards', () => {
  const FILES = ['00000000-0000-4000-8000-0000000000b1', '00000000-0000-4000-8000-0000000000b2', '00000000-0000-4000-8000-0000000000b3'];

  /** Two shared boards; the first card holds a picture and a PDF, the second one PDF. */
  function cloudCopy() {
    const work = cloudWork();
    work.data.scopes = [{ folder: '', name: '' }];
    const files = [
      { path: 'Attachments/cover.webp', size: 2048, mime: 'image/webp' },
      { path: 'Attachments/menu.pdf', size: 10, mime: 'application/pdf' },
      { path: 'Attachments/prices.pdf', size: 20, mime: 'application/pdf' },
    ];
    files.forEach((file, k) => ((work.data.assets as Record<string, unknown>)[FILES[k]!] = { id: FILES[k], version: 1, deleted: false, ...file }));
    const a = boardWith(work, {}, true);
    const b = boardWith(work, {}, true);
    const first = work.createCard(a.id, 'Menu', { [`list:${a.id}`]: LIST_A, attachments: [FILES[0], FILES[1]] });
    const second = work.createCard(a.id, 'Prices', { [`list:${a.id}`]: LIST_A, attachments: [FILES[2]] });
    return { work, a: a.id, b: b.id, cards: [first, second] };
  }

  test('the plan counts the references and lists the files in the cards’ order', () => {
    const { work, a, cards } = cloudCopy();
    const plan = planCardCopy(work, cards, a);
    expect([plan.attachments.count, plan.attachments.files.map((file) => [file.path, file.size]), plan.attachments.issue]).toEqual([
      3,
      [['Attachments/cover.webp', 2048], ['Attachments/menu.pdf', 10], ['Attachments/prices.pdf', 20]],
      null,
    ]);
  });

  test.each([
    ['left off, on the same board', false, 'same', () => {}, [undefined, undefined]],
    ['ticked, on the same board', true, 'same', () => {}, [[FILES[0], FILES[1]], [FILES[2]]]],
    ['ticked, on another board', true, 'other', () => {}, [[FILES[0], FILES[1]], [FILES[2]]]],
    ['ticked, a file deleted before the plan', true, 'same', (work: Work) => delete (work.data.assets as Record<string, unknown>)[FILES[1]!], 'attachment_changed'],
    ['left off, a file deleted before the plan', false, 'same', (work: Work) => delete (work.data.assets as Record<string, unknown>)[FILES[1]!], [undefined, undefined]],
  ])('attachments %s', (_name, ticked, where, change, expected) => {
    const { work, a, b, cards } = cloudCopy();
    change(work);
    const plan = planCardCopy(work, cards, a);
    let copies: CardRecord[] = [];
    const result = code(() => ({ copies } = plan.install({ board: where === 'same' ? a : b, list: LIST_A, index: 0, options: { ...COPY_DEFAULTS, attachments: ticked } })));
    if (typeof expected === 'string') {
      expect([plan.attachments.issue, result]).toEqual([expected, expected]);
      return;
    }
    expect(result).toBe('passed');
    expect(copies.map((copy) => copy.data.attachments)).toEqual(expected);
  });

  test.each([
    ['uploaded again as a new version', (work: Work) => Object.assign((work.data.assets as Record<string, Record<string, unknown>>)[FILES[0]!]!, { version: 2 })],
    ['deleted', (work: Work) => Object.assign((work.data.assets as Record<string, Record<string, unknown>>)[FILES[2]!]!, { deleted: true })],
    ['moved', (work: Work) => Object.assign((work.data.assets as Record<string, Record<string, unknown>>)[FILES[1]!]!, { path: 'Attachments/old menu.pdf' })],
  ])('a file %s after the plan refuses a copy with attachments, not one without', (_name, change) => {
    const { work, a, cards } = cloudCopy();
    const plan = planCardCopy(work, cards, a);
    change(work);
    expect(code(() => plan.install({ board: a, list: LIST_A, index: 0, options: { ...COPY_DEFAULTS, attachments: true } }))).toBe('attachment_changed');
    expect(code(() => plan.install({ board: a, list: LIST_A, index: 0, options: COPY_DEFAULTS }))).toBe('passed');
  });
});
