import { afterEach, beforeEach, describe, expect, test } from 'vitest';
import { TrelloError, trelloErrorText } from './errors';
import { guardJson } from './guard';
import { planTrelloBoard } from './plan';
import { trelloBoard } from './testing/board';

function outcome(run: () => unknown): unknown {
  try {
    run();
    return 'ok';
  } catch (e) {
    if (!(e instanceof TrelloError)) throw e;
    return e.field ? `${e.reason}:${e.field}` : e.reason;
  }
}

const plan = (overrides: Record<string, unknown> = {}, locale = 'en') => planTrelloBoard(guardJson(JSON.stringify(trelloBoard(overrides))), locale);
const cards = () => trelloBoard().cards as Record<string, unknown>[];
const withCard = (k: number, change: Record<string, unknown>) => ({ cards: cards().map((card, i) => (i === k ? { ...card, ...change } : card)) });

describe('the JSON guard', () => {
  test.each<[string, string, unknown]>([
    ['a key twice in one object', '{"a":1,"a":2}', 'format'],
    ['a key twice once decoded', '{"a":1,"\\u0061":2}', 'format'],
    ['the same key in two objects', '[{"a":1},{"a":2}]', 'ok'],
    ['brackets and commas inside strings do not count', `{"a":"${'[,'.repeat(40_000)}"}`, 'ok'],
    ['a key-like string as a value', '{"a":"a","b":"a"}', 'ok'],
    ['64 levels pass', `${'['.repeat(64)}${']'.repeat(64)}`, 'ok'],
    ['65 levels', `${'['.repeat(65)}${']'.repeat(65)}`, 'limit'],
    ['more than 350,000 values', `[${'0,'.repeat(350_000)}0]`, 'limit'],
    ['a lone surrogate', '{"a":"\ud800"}', 'file'],
    ['a bad escape in a key', '{"\\x":1}', 'format'],
    ['not JSON', '{"a":', 'format'],
    ['a byte order mark', '\ufeff{"a":1}', 'ok'],
    ['over 8 MiB', `"${'x'.repeat(8_388_608)}"`, 'limit'],
  ])('%s', (_, text, result) => expect(outcome(() => guardJson(text))).toBe(result));
});

describe('the board plan', () => {
  let zone: string | undefined;
  beforeEach(() => {
    zone = process.env.TZ;
    process.env.TZ = 'America/New_York';
  });
  afterEach(() => {
    process.env.TZ = zone;
  });

  test('lists by position, cards by list and position, labels, dates in the device zone, checklists, counts', () => {
    const result = plan();
    expect(result.name).toBe('Launch');
    expect(result.zone).toBe('America/New_York');
    expect(result.lists).toEqual([{ name: 'To do', closed: false }, { name: 'Doing', closed: false }]);
    expect(result.labels).toEqual([
      { name: 'Urgent', color: 'red' },
      { name: 'Sky', color: 'teal' },
      { name: 'Plain', color: 'gray' },
    ]);
    expect(result.cards.map((card) => [card.title, card.list])).toEqual([['Plan', 0], ['Write copy', 0], ['Ship', 1]]);
    const [first, second, third] = result.cards;
    expect(first).toMatchObject({ start: '2024-03-01', due: '2024-03-02', dueTime: null, reminder: null, done: true, labels: [1, 2] });
    expect(second).toMatchObject({ due: '2024-03-10', dueTime: '11:30', reminder: 60, labels: [0], description: 'Words' });
    expect(second!.checklists).toEqual([{ name: 'Steps', items: [{ text: 'first', checked: true }, { text: 'second', checked: false }] }]);
    expect(third).toMatchObject({ due: '2024-03-20', dueTime: '02:00', archived: true, reminder: null });
    expect(result.counts).toEqual({ archived: 1, closedLists: 0, checklists: 1, items: 2, renamed: 0, unnamed: 1 });
    expect(result.omitted).toMatchObject({ comments: 1, actions: 2, itemDates: 1, reminders: 1, assignments: 1, members: 1 });
  });

  test('an unnamed label takes its colour’s name in the chosen language', () => {
    expect(plan({}, 'ru').labels[1]).toEqual({ name: 'Голубой', color: 'teal' });
  });

  test('a list named No list becomes No list (2); names are made unique', () => {
    const lists = [
      { id: 'l1', name: 'No list', pos: 1 },
      { id: 'l2', name: 'Doing', pos: 2 },
      { id: 'l3', name: 'doing', pos: 3 },
    ];
    const result = plan({ lists, cards: [], checklists: [] });
    expect(result.lists.map((l) => l.name)).toEqual(['No list (2)', 'Doing', 'doing (2)']);
    expect(result.counts.renamed).toBe(2);
  });

  test.each<[string, Record<string, unknown>, string]>([
    ['ids that name object members', { lists: [{ id: '__proto__', name: 'A' }, { id: 'toString', name: 'B' }], cards: [{ id: 'constructor', name: 'x', idList: '__proto__' }], labels: [{ id: 'hasOwnProperty', name: 'L', color: 'red' }], checklists: [] }, 'ok'],
    ['a card naming no list', withCard(0, { idList: 'nope' }), 'reference:cards[0].idList'],
    ['a card naming "__proto__" as its list', withCard(0, { idList: '__proto__' }), 'reference:cards[0].idList'],
    ['two cards of one id', withCard(1, { id: 'c2' }), 'reference:cards[1].id'],
    ['a record of another board', withCard(1, { idBoard: 'bbbbbbbbbbbbbbbbbbbbbbbb' }), 'reference:cards[1].idBoard'],
    ['a bad id', withCard(0, { id: 'a b' }), 'reference:cards[0].id'],
    ['inline labels and idLabels that differ', withCard(0, { idLabels: ['g2'] }), 'reference:cards[0].idLabels'],
    ['a label copy with another colour', withCard(0, { labels: [{ id: 'g1', name: 'Urgent', color: 'blue' }] }), 'label:cards[0].labels[0]'],
    ['a label copy without its colour is the same label', withCard(0, { labels: [{ id: 'g1', name: 'Urgent' }] }), 'ok'],
    ['a label copy with null colour where the label has none', withCard(1, { labels: [{ id: 'g3', name: 'Plain', color: null }], idLabels: ['g3'] }), 'ok'],
    ['an unknown colour', { labels: [{ id: 'g1', name: 'X', color: 'mauve' }] }, 'label:labels[0].color'],
    ['a label without name and colour', { labels: [{ id: 'g9' }] }, 'reference:labels[0]'],
    ['65 labels', { labels: Array.from({ length: 65 }, (_, i) => ({ id: `g${i}`, name: `L${i}`, color: 'red' })) }, 'limit:labels'],
    ['101 lists', { lists: Array.from({ length: 101 }, (_, i) => ({ id: `l${i}`, name: `L${i}` })) }, 'limit:lists'],
    ['no cards array', { cards: undefined }, 'format:cards'],
    ['a list that is an array', { lists: [[]] }, 'format:lists[0]'],
    ['a control character in a name', withCard(0, { name: 'a\u0007b' }), 'name:cards[0].name'],
    ['a blank name', withCard(0, { name: ' \u200b ' }), 'name:cards[0].name'],
    ['a name of 501 points', withCard(0, { name: 'x'.repeat(501) }), 'name:cards[0].name'],
    ['a description over 16,000 bytes', withCard(0, { desc: 'я'.repeat(8001) }), 'description:cards[0].desc'],
    ['a board description over 4,000 bytes', { desc: 'x'.repeat(4001) }, 'boardDescription:desc'],
    ['a position that is not a number', withCard(0, { pos: 'top' }), 'format:cards[0].pos'],
    ['a due day that does not exist', withCard(0, { due: '2023-02-29' }), 'date:cards[0].due'],
    ['a stamp without a zone', withCard(0, { due: '2024-03-10T15:30:00' }), 'date:cards[0].due'],
    ['an offset past 14 hours', withCard(0, { due: '2024-03-10T15:30:00+14:30' }), 'date:cards[0].due'],
    ['a start after the due day', withCard(1, { start: '2024-03-05' }), 'date:cards[1].start'],
    ['a reminder below −1', withCard(0, { dueReminder: -2 }), 'format:cards[0].dueReminder'],
    ['an item state it does not know', { checklists: [{ id: 'k1', idCard: 'c2', name: 'S', checkItems: [{ name: 'a', state: 'done' }] }] }, 'format:checklists[0].checkItems[0].state'],
    ['an item of another checklist', { checklists: [{ id: 'k1', idCard: 'c2', name: 'S', checkItems: [{ name: 'a', state: 'complete', idChecklist: 'k2' }] }] }, 'reference:checklists[0].checkItems[0].idChecklist'],
    ['a checklist whose card lists another', { checklists: [{ id: 'k1', idCard: 'c1', name: 'S', checkItems: [] }] }, 'reference:cards[0].idChecklists'],
    ['a checklist of no card', { checklists: [{ id: 'k1', idCard: 'c2', name: 'S', checkItems: [] }, { id: 'k2', idCard: 'zz', name: 'T', checkItems: [] }] }, 'reference:checklists[1].idCard'],
    ['21 checklists on a card', { checklists: Array.from({ length: 21 }, (_, i) => ({ id: `k${i}`, idCard: 'c1', name: `S${i}`, checkItems: [] })), ...withCard(0, { idChecklists: undefined }) }, 'checklists:cards[1].checklists'],
  ])('%s', (_, overrides, result) => expect(outcome(() => plan(overrides))).toBe(result));

  test('idBoard is tested on the records the plan reads, not inside actions', () => {
    expect(plan().omitted.actions).toBe(2);
  });

  test('the error text names the field', () => {
    expect(trelloErrorText(new TrelloError('reference', 'cards[3].idList'), 'en')).toBe('cards[3].idList: Duplicate ID or inconsistent references. Export the board again.');
    expect(trelloErrorText(new TrelloError('file'), 'ru')).toBe('Выбери один файл Trello JSON в UTF-8.');
  });
});
