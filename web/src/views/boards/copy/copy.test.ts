// The copy model: default names and their counters, what a plan copies and leaves out, fresh
// ids with field values, ties and view options mapped, linked cards made free, the refusals
// of linked blocks, templates, list copies, and installs that leave nothing behind on failure.

import { describe, expect, test } from 'vitest';
import { LocalCacheStore } from '../../../store/local';
import { localFake } from '../../../store/localFake';
import { newWorkspaceRecord, WorkspaceRecords, type PageRecord } from '../../../workspace/records/records';
import type { BoardRecord, CardRecord } from '../../../workspace/cards/cards';
import { PageDoc } from '../../../workspace/document/pagedoc';
import { Work } from '../../../workspace/work/work';
import type { Rule } from '../../../workspace/work/rules';
import { localDayText } from '../../../workspace/cards/schedule';
import { captureBoard } from '../model/guards';
import { copyName, installBoardCopy, planListCopy, toggleBoardTemplate, usableTemplates } from './install';
import { boardTemplateIds, planBoardCopy } from './model';
import { copyBoardName, copyListName, cutName, movedName } from './names';
import { codeOf } from '../../../workspace/testing/codes';

const OPEN = '00000000-0000-4000-8000-00000000a001';
const CLOSED = '00000000-0000-4000-8000-00000000a002';
const LABEL = '00000000-0000-4000-8000-00000000b001';
const COST = '00000000-0000-4000-8000-00000000c001';
const DONE = '00000000-0000-4000-8000-00000000c002';
const PAGE = '00000000-0000-4000-8000-00000000d001';

const always = () => true;

function setup() {
  const db = new LocalCacheStore(localFake().run);
  const work = new Work(db, 'vault:x:local:', newWorkspaceRecord('P'), new WorkspaceRecords(db, 'vault:x:local:'), null, null);
  const made = work.saveBoard('Plan', false);
  const board: BoardRecord = {
    ...made,
    data: {
      ...made.data,
      description: 'About',
      background: 'teal',
      kanbanColumns: ['todo', OPEN, CLOSED],
      lists: [
        { id: OPEN, name: 'Open', color: 'blue' },
        { id: CLOSED, name: 'Shut', closed: true },
      ],
      labels: [{ id: LABEL, name: 'Urgent', color: 'red' }],
      fields: [
        { id: COST, name: 'Cost', kind: 'number' },
        { id: DONE, name: 'Checked', kind: 'check' },
      ],
    },
  };
  work.data.boards[board.id] = board;
  const on = (patch: Record<string, unknown>) => ({ [`list:${board.id}`]: OPEN, ...patch });
  const a = work.createCard(board.id, 'Alpha', on({ order: 2048, [`labels:${board.id}`]: [LABEL], [`field:${COST}`]: 12, [`field:${DONE}`]: true, description: 'Line\r\nTwo' }));
  const b = work.createCard(board.id, 'Beta', on({ order: 2048 }));
  const c = work.createCard(board.id, 'Gamma', on({ order: 4096, checklists: [{ id: '00000000-0000-4000-8000-00000000e001', name: 'Steps', items: [{ id: '00000000-0000-4000-8000-00000000e002', text: 'one', checked: true }] }] }));
  const archived = work.createCard(board.id, 'Old', on({ order: 5000, [`archived:${board.id}`]: true }));
  const shut = work.createCard(board.id, 'Hidden', { [`list:${board.id}`]: CLOSED, order: 6000 });
  return { work, board: work.data.boards[board.id]!, cards: { a, b, c, archived, shut } };
}

function page(work: Work, text: string): PageDoc {
  const record: PageRecord = { id: PAGE, path: 'Tasks.md', shared: false, version: 0 };
  const doc = PageDoc.open(text);
  work.addPage(record, doc);
  return doc;
}

function blockOf(doc: PageDoc, start: string): string {
  return doc.blocks.find((row) => row.text.startsWith(start))!.id;
}

describe('names', () => {
  const long = 'x'.repeat(160);
  test.each([
    ['a plain name', 'Plan', [], 'en', 'Plan (copy)'],
    ['a second copy', 'Plan', ['Plan (copy)'], 'en', 'Plan (copy 2)'],
    ['a taken name in other case and form', 'Plan', ['plan (COPY)', 'Plan (copy 2)'], 'en', 'Plan (copy 3)'],
    ['Russian', 'План', [], 'ru', 'План (копия)'],
    ['160 characters', long, [], 'en', `${'x'.repeat(153)} (copy)`],
    ['160 characters, copy 2', long, [`${'x'.repeat(153)} (copy)`], 'en', `${'x'.repeat(151)} (copy 2)`],
    ['a cut that would split a surrogate pair', `${'x'.repeat(152)}😀tail`, [], 'en', `${'x'.repeat(152)} (copy)`],
    ['a cut that would end in a space', `${'x'.repeat(152)} yz`, [], 'en', `${'x'.repeat(152)} (copy)`],
  ] as const)('board copy: %s', (_name, source, names, language, expected) => {
    const name = copyBoardName(source, names, language);
    expect(name).toBe(expected);
    expect(name.length).toBeLessThanOrEqual(160);
  });

  test('a copied list keeps 86 characters and counts on when the default is taken', () => {
    const source = 'y'.repeat(100);
    const first = copyListName(source, [source], 'en');
    expect(first).toBe(`${'y'.repeat(86)} (copy)`);
    expect(copyListName(source, [source, first], 'en')).toBe(`${'y'.repeat(86)} (copy 2)`);
  });

  test.each([
    ['a free name', 'Ideas', ['Done'], 100, 'Ideas'],
    ['a taken name ignoring case', 'Ideas', ['ideas'], 100, 'Ideas (2)'],
    ['the next counter', 'Ideas', ['ideas', 'Ideas (2)'], 100, 'Ideas (3)'],
    ['a 100-character list name', 'z'.repeat(100), ['z'.repeat(100)], 100, `${'z'.repeat(96)} (2)`],
    ['an 80-character label name', 'w'.repeat(80), ['w'.repeat(80), `${'w'.repeat(76)} (2)`], 80, `${'w'.repeat(76)} (3)`],
    ['code points, not units', '😀'.repeat(100), ['😀'.repeat(100)], 100, `${'😀'.repeat(96)} (2)`],
  ] as const)('moved name: %s', (_name, source, names, max, expected) => {
    expect(movedName(source, names, max)).toBe(expected);
  });

  test('cutName keeps whole characters and drops trailing spaces', () => {
    expect(cutName('ab😀', 3, 'units')).toBe('ab');
    expect(cutName('ab😀', 3, 'points')).toBe('ab😀');
    expect(cutName('ab  cd', 4, 'units')).toBe('ab');
  });
});

describe('planBoardCopy', () => {
  test('copies open lists, labels, fields and visible cards with fresh ids; field values, ties and orders follow', async () => {
    const { work, board, cards } = setup();
    const { plan, review } = await planBoardCopy(work, board.id, { cards: true, locale: 'en' }, always);
    expect(plan.archived).toBe(2);
    expect(plan.name).toBe('Plan (copy)');
    // Alpha and Beta share 2048: their ids settle which comes first.
    const [first, second] = [cards.a, cards.b].sort((x, y) => (x.id < y.id ? -1 : 1));
    expect(plan.cards.map((card) => card.title)).toEqual([first!.data.title, second!.data.title, 'Gamma']);
    const copy = review.board;
    expect(copy.id).not.toBe(board.id);
    expect(copy.data.lists!.map((list) => [list.name, list.color])).toEqual([['Open', 'blue']]);
    const newList = copy.data.lists![0]!.id;
    expect(copy.data.kanbanColumns).toEqual(['todo', newList]);
    const cost = copy.data.fields.find((entry) => entry.name === 'Cost')!.id;
    const label = copy.data.labels![0]!.id;
    expect(new Set([newList, cost, label, copy.id]).has(OPEN)).toBe(false);
    expect(copy.data).toMatchObject({ description: 'About', background: 'teal' });
    const alpha = review.rows.find((row) => row.data.title === 'Alpha')!;
    expect(alpha.data).toMatchObject({ [`field:${cost}`]: 12, [`list:${copy.id}`]: newList, [`labels:${copy.id}`]: [label], description: 'Line\r\nTwo', boards: [copy.id] });
    expect(Object.keys(alpha.data).some((key) => key.includes(board.id) || key.includes(COST))).toBe(false);
    // The two at 2048 get their places in the copy as ties; Gamma keeps none.
    const ties = review.rows.map((row) => row.data[`tie:${copy.id}`]);
    expect(review.rows.map((row) => row.source.id)).toEqual([first!.id, second!.id, cards.c.id]);
    expect(ties).toEqual(['00000000', '00000001', undefined]);
    const gamma = review.rows.find((row) => row.data.title === 'Gamma')!;
    expect(gamma.data.checklists![0]).toMatchObject({ name: 'Steps', items: [{ text: 'one', checked: true }] });
    expect(gamma.data.checklists![0]!.id).not.toBe('00000000-0000-4000-8000-00000000e001');
  });

  test('without cards only the structure; export mode takes archived cards and closed lists, renumbered', async () => {
    const { work, board } = setup();
    const bare = await planBoardCopy(work, board.id, { cards: false, locale: 'en' }, always);
    expect([bare.review.rows.length, bare.plan.archived]).toEqual([0, 0]);
    const all = await planBoardCopy(work, board.id, { cards: true, locale: 'en', archive: true }, always, true);
    expect(all.review.board.data.lists!.map((list) => list.name)).toEqual(['Open', 'Shut']);
    expect(all.review.rows.map((row) => [row.data.title, row.data.order, row.data[`order:${all.review.board.id}`], row.data[`tie:${all.review.board.id}`]])).toEqual([
      [expect.any(String), 1024, 1024, undefined],
      [expect.any(String), 2048, 2048, undefined],
      ['Gamma', 3072, 3072, undefined],
      ['Old', 4096, 4096, undefined],
      ['Hidden', 5120, 5120, undefined],
    ]);
    expect(all.review.rows[3]!.data[`archived:${all.review.board.id}`]).toBe(true);
    expect(all.review.view).toBeNull();
  });

  test('view options: grouping, sort and table keys follow the fields; a sort on a field not copied goes', async () => {
    const { work, board } = setup();
    work.nav.views[board.id] = {
      group: 'status',
      view: 'table',
      sort: 'order',
      sorts: [{ field: `field:${COST}`, direction: 'desc' }, { field: `field:00000000-0000-4000-8000-00000000ffff`, direction: 'asc' }, { field: 'due', direction: 'asc' }],
      table: { hidden: [`field:${DONE}`], totals: { [`field:${COST}`]: 'sum' } },
      month: '2026-03',
      query: 'not copied',
    };
    const { review, plan } = await planBoardCopy(work, board.id, { cards: false, locale: 'en' }, always);
    const cost = review.map.get(COST)!;
    const done = review.map.get(DONE)!;
    expect(review.view).toEqual({
      group: 'status',
      view: 'table',
      sort: 'order',
      sorts: [{ field: `field:${cost}`, direction: 'desc' }, { field: 'due', direction: 'asc' }],
      table: { hidden: [`field:${done}`], totals: { [`field:${cost}`]: 'sum' } },
      month: '2026-03',
    });
    expect([plan.group, plan.view]).toEqual(['status', 'table']);
  });

  test('a linked card becomes free: its block text as title, nested items as "Checklist", a skipped item counted', async () => {
    const { work, board, cards } = setup();
    const doc = page(work, '# Tasks\n\n- [ ] **Write** the report\n    - [x] draft\n    - [ ] tables\n    - [ ] archived one\n');
    const linked = work.bind(PAGE, blockOf(doc, '**Write**'), [board.id], { [`list:${board.id}`]: OPEN, order: 7000 });
    const tables = work.bind(PAGE, blockOf(doc, 'tables'), [board.id], { [`list:${board.id}`]: OPEN, order: 7100 });
    work.changeCard(work.data.tasks[tables.id]!, { status: 'done' });
    work.bind(PAGE, blockOf(doc, 'archived one'), [board.id], { [`list:${board.id}`]: OPEN, [`archived:${board.id}`]: true, order: 7200 });
    const { plan, review } = await planBoardCopy(work, board.id, { cards: true, locale: 'en' }, always);
    const row = review.rows.find((entry) => entry.source.id === linked.id)!;
    expect(row.data.title).toBe('Write the report');
    expect(row.data.checklists).toEqual([{ id: expect.any(String), name: 'Checklist', items: [{ id: expect.any(String), text: 'draft', checked: true }, { id: expect.any(String), text: 'tables', checked: true }] }]);
    expect([plan.linked, plan.skippedItems, plan.archived]).toEqual([2, 1, 3]);
    expect(cards.a.id in work.data.tasks).toBe(true);
  });

  test.each([
    ['a wiki link', '- [ ] see [[Other]]', 'copy_structure'],
    ['a Markdown link', '- [ ] see [x](https://a.b)', 'copy_structure'],
    ['an image', '- [ ] ![a](b.png) look', 'copy_structure'],
    ['an HTML tag', '- [ ] <span>x</span>', 'copy_structure'],
    ['an HTML comment', '- [ ] x <!-- note -->', 'copy_structure'],
    ['a hidden section', '- [ ] x %%secret%%', 'copy_structure'],
    ['a block marker', '- [ ] x ^abc', 'copy_structure'],
    ['a block inside a hidden section', '%%\n\n- [ ] x\n\n%%', 'copy_structure'],
    ['a title over 500 characters', `- [ ] ${'t'.repeat(501)}`, 'copy_structure'],
    ['a nested item with a link', '- [ ] x\n    - [ ] see [[Other]]', 'copy_structure'],
    ['a broken nesting', '- [ ] x\n    - [ ] a\n      - [ ] b', 'copy_structure'],
  ])('a linked block with %s is refused', async (_name, text, expected) => {
    const { work, board } = setup();
    const doc = page(work, `# T\n\n${text}\n`);
    const row = doc.blocks.find((entry) => entry.kind === 'check')!;
    work.bind(PAGE, row.id, [board.id], { [`list:${board.id}`]: OPEN });
    expect(await codeOf(() => planBoardCopy(work, board.id, { cards: true, locale: 'en' }, always))).toBe(expected);
    expect(await codeOf(() => planBoardCopy(work, board.id, { cards: false, locale: 'en' }, always))).toBe('passed');
  });

  test('refusals: a missing page, a template no longer listed, a field value of the wrong kind, a plan no longer wanted', async () => {
    const { work, board, cards } = setup();
    expect(await codeOf(() => planBoardCopy(work, board.id, { cards: true, template: true, locale: 'en' }, always))).toBe('stale_edit');
    work.data.tasks[cards.a.id] = { ...cards.a, data: { ...cards.a.data, [`field:${COST}`]: 'twelve' } };
    expect(await codeOf(() => planBoardCopy(work, board.id, { cards: true, locale: 'en' }, always))).toBe('invalid_field');
    work.data.tasks[cards.a.id] = cards.a;
    const doc = page(work, '- [ ] linked\n');
    work.bind(PAGE, doc.blocks[0]!.id, [board.id], { [`list:${board.id}`]: OPEN });
    work.data.pages[PAGE] = { ...work.data.pages[PAGE]!, missing: true };
    expect(await codeOf(() => planBoardCopy(work, board.id, { cards: true, locale: 'en' }, always))).toBe('copy_source');
    delete work.data.pages[PAGE]!.missing;
    expect(await codeOf(() => planBoardCopy(work, board.id, { cards: true, locale: 'en' }, () => false))).toBe('cancelled');
  });

  test('the review sees a changed card, board, page or view options', async () => {
    const { work, board, cards } = setup();
    const doc = page(work, '- [ ] linked\n- [ ] on no board\n');
    work.bind(PAGE, doc.blocks[0]!.id, [board.id], { [`list:${board.id}`]: OPEN });
    const changes: [string, () => void][] = [
      ['card', () => work.changeCard(work.data.tasks[cards.a.id]!, { priority: 'high' })],
      ['hidden card shown', () => work.changeCard(work.data.tasks[cards.archived.id]!, { [`archived:${board.id}`]: false })],
      ['page', () => doc.replace(doc.blocks[0]!.id, '- [ ] linked again\n')],
      ['a card of the page on no board', () => work.bind(PAGE, doc.blocks[1]!.id, [], {})],
      ['a card added to the board', () => work.createCard(board.id, 'new', {})],
      ['views', () => (work.nav.views = { ...work.nav.views, [board.id]: { group: 'status' } })],
    ];
    for (const [name, change] of changes) {
      const { review } = await planBoardCopy(work, board.id, { cards: true, locale: 'en' }, always);
      review.recheck();
      change();
      expect([name, await codeOf(() => review.recheck())]).toEqual([name, 'stale_edit']);
    }
  });
});

describe('installBoardCopy', () => {
  test('installs the board, its options and cards under the given name; source untouched', async () => {
    const { work, board } = setup();
    const before = JSON.stringify([work.data.boards[board.id], work.tasks.filter((task) => task.data.boards.includes(board.id))]);
    const { review } = await planBoardCopy(work, board.id, { cards: true, locale: 'en' }, always);
    const made = await installBoardCopy(work, review, ' Copy ', always);
    expect(made.data.name).toBe('Copy');
    const copies = work.tasks.filter((task) => task.data.boards.includes(made.id));
    expect(copies.map((task) => task.id).sort()).toEqual(review.rows.map((row) => row.id).sort());
    expect(JSON.stringify([work.data.boards[board.id], work.tasks.filter((task) => task.data.boards.includes(board.id))])).toBe(before);
    expect(work.nav.views[made.id]).toEqual(review.view);
    expect(copyName(work, board, 'en')).toBe('Plan (copy)');
  });

  test('the copies enter the activity log as if created one by one: the last newest, the log kept to 300', async () => {
    const { work, board } = setup();
    const old = Array.from({ length: 299 }, (_, k) => ({ id: `old ${k}`, at: k, fields: ['title'] }));
    work.nav.cardLog = old;
    const { review } = await planBoardCopy(work, board.id, { cards: true, locale: 'en' }, always);
    await installBoardCopy(work, review, 'Copy', always);
    const created = review.rows.map((row) => row.id).reverse();
    expect(created.length).toBeGreaterThan(1);
    const log = work.nav.cardLog as { id: string; fields: string[] }[];
    expect(log.map((entry) => entry.id)).toEqual([...created, ...old.slice(0, 300 - created.length).map((entry) => entry.id)]);
    expect(log.slice(0, created.length).every((entry) => entry.fields.join() === 'created')).toBe(true);
  });

  test.each([
    ['a taken name', (work: Work) => work.saveBoard('Taken', false), 'Taken', 'already_exists'],
    ['a blank name', () => {}, '   ', 'invalid_name'],
    ['a bidi control', () => {}, 'a\u202eb', 'invalid_name'],
    ['a line separator', () => {}, 'a\u2028b', 'invalid_name'],
    ['161 units', () => {}, 'n'.repeat(161), 'invalid_name'],
    ['a planned id now taken', (work: Work, card: CardRecord) => work.createCard(card.data.boards[0]!, 'x', { [`field:${COST}`]: 1 }), 'Fresh', 'passed'],
  ] as const)('refuses %s and leaves record, queue and nav unchanged', async (_name, prepare, name, expected) => {
    const { work, board, cards } = setup();
    const { review } = await planBoardCopy(work, board.id, { cards: false, locale: 'en' }, always);
    prepare(work, cards.a);
    if (expected === 'passed') {
      // A card made meanwhile changes the board: the plan is stale.
      expect(await codeOf(() => installBoardCopy(work, review, name, always))).toBe('stale_edit');
      return;
    }
    const held = JSON.stringify([work.data.boards, work.data.tasks, work.data.queue, work.nav]);
    expect(await codeOf(() => installBoardCopy(work, review, name, always))).toBe(expected);
    expect(JSON.stringify([work.data.boards, work.data.tasks, work.data.queue, work.nav])).toBe(held);
  });

  test('an id of the plan already used in the project is refused, nothing installed', async () => {
    const { work, board } = setup();
    const { review } = await planBoardCopy(work, board.id, { cards: true, locale: 'en' }, always);
    const boards = Object.keys(work.data.boards).length;
    const tasks = Object.keys(work.data.tasks).length;
    // The copy's first card id taken by a page meanwhile.
    work.addPage({ id: review.rows[0]!.id, path: 'Clash.md', shared: false, version: 0 }, PageDoc.open('x\n'));
    expect(await codeOf(() => installBoardCopy(work, review, 'Fresh', always))).toBe('already_exists');
    expect([Object.keys(work.data.boards).length, Object.keys(work.data.tasks).length]).toEqual([boards, tasks]);
  });
});

describe('board templates', () => {
  test('saved at the front, removed, refused twice or while another change runs; listed for new boards', async () => {
    const { work, board } = setup();
    const other = work.saveBoard('Other', false);
    expect(await toggleBoardTemplate(work, other, true)).toBe('templateSaved');
    expect(await toggleBoardTemplate(work, board, true)).toBe('templateSaved');
    expect(boardTemplateIds(work)).toEqual([board.id, other.id]);
    expect(await codeOf(() => toggleBoardTemplate(work, board, true))).toBe('stale_edit');
    const running = toggleBoardTemplate(work, other, false);
    expect(await codeOf(() => toggleBoardTemplate(work, board, false))).toBe('stale_edit');
    expect(await running).toBe('templateRemoved');
    expect(usableTemplates(work).map((entry) => entry.id)).toEqual([board.id]);
    work.nav.boardTemplates = ['NOT-A-UUID', board.id, board.id];
    expect(boardTemplateIds(work)).toEqual([board.id]);
    expect(await codeOf(() => planBoardCopy(work, board.id, { cards: false, template: true, locale: 'en' }, always))).toBe('passed');
  });
});

describe('planListCopy', () => {
  test('copies the visible cards right after the source list, numbered 1024, 2048, …', async () => {
    const { work, board, cards } = setup();
    const plan = planListCopy(work, captureBoard(work, board), OPEN, 'en');
    expect([plan.count, plan.name]).toEqual([3, 'Open (copy)']);
    const id = await plan.install(plan.name, true, false);
    const next = work.data.boards[board.id]!;
    expect(next.data.lists!.map((list) => [list.name, list.color ?? null])).toEqual([
      ['Open', 'blue'],
      ['Open (copy)', 'blue'],
      ['Shut', null],
    ]);
    const copies = work.tasks.filter((task) => task.data[`list:${board.id}`] === id);
    const ordered = copies.sort((x, y) => (x.data.order as number) - (y.data.order as number));
    expect(ordered.map((task) => [task.data.title, task.data.order, task.data[`order:${board.id}`]])).toEqual([
      [expect.any(String), 1024, 1024],
      [expect.any(String), 2048, 2048],
      ['Gamma', 3072, 3072],
    ]);
    expect(ordered.find((task) => task.data.title === 'Alpha')!.data).toMatchObject({ [`field:${COST}`]: 12, [`labels:${board.id}`]: [LABEL] });
    expect(work.data.tasks[cards.a.id]).toBe(cards.a);
    // The next copy's default counts on.
    expect(planListCopy(work, captureBoard(work, next), OPEN, 'en').name).toBe('Open (copy 2)');
  });

  // The copies are new cards of the board: its "Card created" rules run on each, as on any
  // card made there; rules of other events do not.
  const rule = (n: number, when: Rule['when'], then: Rule['then'], enabled = true): Rule => ({ id: `00000000-0000-4000-8000-00000000f00${n}`, enabled, when, then });
  const byTitle = (cards: readonly CardRecord[]) => Object.fromEntries(cards.map((card) => [card.data.title, card.data]));
  test.each<[string, (board: string) => Rule[], (copies: Record<string, Record<string, unknown>>, board: string) => unknown, unknown, string | null]>([
    ['a created rule sets the priority', () => [rule(1, { kind: 'created' }, { kind: 'priority', value: 'high' })], (copies) => [copies.Alpha!.priority, copies.Beta!.priority, copies.Gamma!.priority], ['high', 'low', 'high'], 'field_changed'],
    ['a created rule adds a label after the copied ones', () => [rule(1, { kind: 'created' }, { kind: 'labels', ids: [LABEL] })], (copies, board) => [copies.Alpha![`labels:${board}`], copies.Beta![`labels:${board}`]], [[LABEL], [LABEL]], null],
    ['a created rule archives the copies on the board', () => [rule(1, { kind: 'created' }, { kind: 'archive' })], (copies, board) => [copies.Alpha![`archived:${board}`], copies.Gamma![`archived:${board}`]], [true, true], null],
    ['a created rule gives a due date from today', () => [rule(1, { kind: 'created' }, { kind: 'due', days: 0 })], (copies) => [copies.Alpha!.due, copies.Beta!.due], [localDayText(Date.now()), localDayText(Date.now())], null],
    [
      'a switched-off rule and rules of other events leave the copies as copied',
      () => [rule(1, { kind: 'created' }, { kind: 'archive' }, false), rule(2, { kind: 'list' }, { kind: 'priority', value: 'high' }), rule(3, { kind: 'status', value: 'done' }, { kind: 'archive' })],
      (copies, board) => [copies.Alpha!.priority, copies.Alpha![`archived:${board}`] ?? null],
      ['normal', null],
      null,
    ],
  ])('%s', async (_name, rules, read, expected, notice) => {
    const { work, board, cards } = setup();
    // Beta's own priority is copied: the rule's other value gives way to it.
    work.changeCard(work.data.tasks[cards.b.id]!, { priority: 'low' });
    for (const each of rules(board.id)) await work.saveRule(work.data.boards[board.id]!, null, each);
    work.notice = null;
    const plan = planListCopy(work, captureBoard(work, work.data.boards[board.id]!), OPEN, 'en');
    const id = await plan.install(plan.name, true, false);
    const copies = work.tasks.filter((task) => task.data[`list:${board.id}`] === id);
    expect(copies).toHaveLength(3);
    expect(read(byTitle(copies), board.id)).toEqual(expected);
    expect(work.notice).toBe(notice);
    // The sources are not touched by the rules.
    expect(work.data.tasks[cards.a.id]!.data.priority).toBe('normal');
    expect(work.data.tasks[cards.a.id]!.data[`archived:${board.id}`]).toBeUndefined();
  });

  test('a copied done card with a repeat stays done with its date; a rule completes a copy as it would any new card', async () => {
    const { work, board, cards } = setup();
    work.changeCard(work.data.tasks[cards.a.id]!, { due: '2030-01-10', repeat: 'weekly', status: 'done' }, false, false);
    work.changeCard(work.data.tasks[cards.b.id]!, { due: '2030-01-10', repeat: 'weekly' }, false, false);
    await work.saveRule(work.data.boards[board.id]!, null, rule(1, { kind: 'created' }, { kind: 'status', value: 'done' }));
    const plan = planListCopy(work, captureBoard(work, work.data.boards[board.id]!), OPEN, 'en');
    const id = await plan.install(plan.name, true, false);
    const copies = byTitle(work.tasks.filter((task) => task.data[`list:${board.id}`] === id));
    expect([copies.Alpha!.status, copies.Alpha!.due, copies.Alpha!.repeat]).toEqual(['done', '2030-01-10', 'weekly']);
    // A card made done is not completed from an earlier state: its series does not move on.
    const made = work.createCard(board.id, 'Fresh', { due: '2030-01-10', repeat: 'weekly' });
    expect([copies.Beta!.status, copies.Beta!.due]).toEqual([made.data.status, made.data.due]);
    expect(copies.Gamma!.status).toBe('done');
  });

  test('a taken name is refused; a stale plan is refused; nothing changes', async () => {
    const { work, board, cards } = setup();
    const plan = planListCopy(work, captureBoard(work, board), OPEN, 'en');
    expect(await codeOf(() => plan.install('open', true, false))).toBe('invalid_name');
    work.changeCard(work.data.tasks[cards.a.id]!, { [`archived:${board.id}`]: true });
    const count = Object.keys(work.data.tasks).length;
    expect(await codeOf(() => plan.install('Fresh', true, false))).toBe('stale_edit');
    expect([Object.keys(work.data.tasks).length, work.data.boards[board.id]!.data.lists!.length]).toEqual([count, 2]);
    expect(await codeOf(() => planListCopy(work, captureBoard(work, board), CLOSED, 'en'))).toBe('stale_edit');
  });
});
