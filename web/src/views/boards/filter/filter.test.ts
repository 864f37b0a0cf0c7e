// The filter and sort pipeline on a cloud-linked workspace: conditions by field kind, blanks,
// labels and fields the board lacks, people, date words under a faked clock, nested groups,
// every text a search looks through, and sorting with empties and ties.

import { afterEach, describe, expect, test, vi } from 'vitest';
import type { CardRecord } from '../../../workspace/cards/cards';
import type { Work } from '../../../workspace/work/work';
import { boardWith, CHECK, cloudWork, DATE, LABEL_A, LABEL_B, LIST_A, LIST_B, NUMBER, TEXT, titles } from '../fixture';
import { filterCards } from './filter';
import type { ConditionGroup, ViewOptions } from './options';

const MISSING = 'field:00000000-0000-4000-8000-000000000000';

function setup() {
  const work = cloudWork();
  const board = boardWith(work, { columns: { done: 'Shipped' }, lists: [{ id: LIST_A, name: 'Inbox' }, { id: LIST_B, name: 'Closed', closed: true }] }, true);
  const other = boardWith(work, {}, true);
  const make = (title: string, patch: Record<string, unknown>, on = board.id) => work.createCard(on, title, patch);
  const alpha = make('Alpha', {
    priority: 'high',
    due: '2030-01-03',
    assignee: 'ann',
    [`labels:${board.id}`]: [LABEL_A],
    [`field:${NUMBER}`]: 5,
    [`field:${TEXT}`]: 'First line',
    [`field:${CHECK}`]: true,
    [`field:${DATE}`]: '2030-02-01',
  });
  const beta = make('Beta', { priority: 'low', due: '2030-01-01', status: 'done', members: ['me'], [`field:${NUMBER}`]: 47, [`field:${CHECK}`]: false, [`list:${board.id}`]: LIST_A });
  const gamma = make('Gamma 10', { description: 'needs paint', members: ['gone'], checklists: [{ id: '00000000-0000-4000-8000-0000000000d1', name: 'Prep', items: [{ id: '00000000-0000-4000-8000-0000000000d2', text: 'Sand the wall', checked: false }] }] });
  make('Delta', { [`archived:${board.id}`]: true });
  make('Epsilon', { [`list:${board.id}`]: LIST_B });
  make('Elsewhere', { [`labels:${other.id}`]: [LABEL_A] }, other.id);
  return { work, board, alpha, beta, gamma };
}

const when = (field: string, op: string, value?: string): ViewOptions => ({ rules: { join: 'and', items: [{ field, op, ...(value === undefined ? {} : { value }) }] } as ConditionGroup });

const onBoard = (work: Work, board: string) => work.tasks.filter((card) => card.data.boards.includes(board));

function shown(options: ViewOptions): string[] {
  const { work, board } = setup();
  return titles(filterCards(work, onBoard(work, board.id), { boardId: board.id, ...options }));
}

afterEach(() => {
  vi.useRealTimers();
});

describe('filterCards keeps', () => {
  test.each([
    ['without filters: the board in manual order, archived cards and closed lists left out', {}, ['Alpha', 'Beta', 'Gamma 10']],
    ['a status', { stage: 'done' }, ['Beta']],
    ['the user’s cards', { assignee: '@me' }, ['Beta']],
    ['a person’s cards', { assignee: 'ann' }, ['Alpha']],
    ['cards without people (expired people do not count)', { assignee: '-' }, ['Gamma 10']],
  ] as [string, ViewOptions, string[]][])('%s', (_name, options, expected) => {
    expect(shown(options)).toEqual(expected);
  });
});

describe('a condition', () => {
  test.each([
    // numbers compare as numbers: as text "5" would be greater than "10"
    ['number <', when(`field:${NUMBER}`, 'lt', '10'), ['Alpha']],
    ['number >', when(`field:${NUMBER}`, 'gt', '10'), ['Beta']],
    ['number = in another spelling', when(`field:${NUMBER}`, 'eq', '5.0'), ['Alpha']],
    ['number against no number', when(`field:${NUMBER}`, 'gt', 'ten'), []],
    ['number ≥ with a blank card left out', when(`field:${NUMBER}`, 'gte', '0'), ['Alpha', 'Beta']],
    ['text contains, any case', when(`field:${TEXT}`, 'contains', 'LINE'), ['Alpha']],
    ['text equals, trimmed', when(`field:${TEXT}`, 'eq', '  first line '), ['Alpha']],
    ['check is true', when(`field:${CHECK}`, 'eq', 'true'), ['Alpha']],
    ['check is false', when(`field:${CHECK}`, 'eq', 'false'), ['Beta']],
    ['check is not true: a blank fails', when(`field:${CHECK}`, 'neq', 'true'), ['Beta']],
    ['date field ≥', when(`field:${DATE}`, 'gte', '2030-01-15'), ['Alpha']],
    ['due <', when('due', 'lt', '2030-01-02'), ['Beta']],
    ['due ≠: a blank fails', when('due', 'neq', '2030-01-01'), ['Alpha']],
    ['due is empty', when('due', 'empty'), ['Gamma 10']],
    ['status equals', when('status', 'eq', 'done'), ['Beta']],
    ['priority does not equal', when('priority', 'neq', 'normal'), ['Alpha', 'Beta']],
    ['title is set', when('title', 'filled'), ['Alpha', 'Beta', 'Gamma 10']],
    ['title contains', when('title', 'contains', 'MMA'), ['Gamma 10']],
    ['labels has', when('labels', 'eq', LABEL_A), ['Alpha']],
    ['labels does not have', when('labels', 'neq', LABEL_A), ['Beta', 'Gamma 10']],
    ['labels has one the board lacks', when('labels', 'eq', '00000000-0000-4000-8000-0000000000c9'), []],
    ['labels has a label nobody carries', when('labels', 'eq', LABEL_B), []],
    ['labels is empty', when('labels', 'empty'), ['Beta', 'Gamma 10']],
    ['a field the board lacks, even "is empty"', when(MISSING, 'empty'), []],
    ['assignee is me', when('assignee', 'eq', '@me'), ['Beta']],
    ['assignee contains a name part', when('assignee', 'contains', 'LEE'), ['Alpha']],
    ['assignee is an expired person', when('assignee', 'eq', 'gone'), []],
    ['assignee is empty', when('assignee', 'empty'), ['Gamma 10']],
  ] as [string, ViewOptions, string[]][])('%s', (_name, options, expected) => {
    expect(shown(options)).toEqual(expected);
  });

  test('a label condition holds only for cards on the board', () => {
    const { work, board } = setup();
    const rest = work.tasks.filter((card) => !card.data.boards.includes(board.id));
    expect(titles(filterCards(work, rest, { boardId: board.id, ...when('labels', 'empty') }))).toEqual([]);
  });
});

describe('groups', () => {
  test.each([
    ['OR of a condition and an AND', { join: 'or', items: [{ field: 'priority', op: 'eq', value: 'low' }, { join: 'and', items: [{ field: 'title', op: 'contains', value: 'gam' }, { field: 'status', op: 'eq', value: 'todo' }] }] }, ['Beta', 'Gamma 10']],
    ['AND of an OR and a number', { join: 'and', items: [{ join: 'or', items: [{ field: 'status', op: 'eq', value: 'done' }, { field: 'priority', op: 'eq', value: 'high' }] }, { field: `field:${NUMBER}`, op: 'gt', value: '1' }] }, ['Alpha', 'Beta']],
    ['an empty OR holds for nothing', { join: 'or', items: [] }, []],
    ['an empty AND holds for everything', { join: 'and', items: [] }, ['Alpha', 'Beta', 'Gamma 10']],
  ] as [string, ConditionGroup, string[]][])('%s', (_name, rules, expected) => {
    expect(shown({ rules })).toEqual(expected);
  });
});

describe('date words', () => {
  test.each([
    ['today at midnight', 'today', new Date(2030, 0, 1, 0, 0), ['Beta']],
    ['today, a minute before midnight', 'today', new Date(2030, 0, 3, 23, 59), ['Alpha']],
    ['yesterday', 'yesterday', new Date(2030, 0, 4, 8), ['Alpha']],
    ['tomorrow, late in the year', 'tomorrow', new Date(2029, 11, 31, 23, 30), ['Beta']],
  ] as [string, string, Date, string[]][])('%s on the faked clock', (_name, word, at, expected) => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(at);
    expect(shown(when('due', 'eq', word))).toEqual(expected);
  });

  test('a date word on a date field, and on a text field where it is text', () => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(new Date(2030, 1, 1, 12));
    expect(shown(when(`field:${DATE}`, 'eq', 'today'))).toEqual(['Alpha']);
    expect(shown(when(`field:${TEXT}`, 'eq', 'today'))).toEqual([]);
  });
});

describe('a search finds', () => {
  test.each([
    ['the title', 'alpha', ['Alpha']],
    ['the description', ' PAINT ', ['Gamma 10']],
    ['the due date', '2030-01-03', ['Alpha']],
    ['the status column’s own name', 'shipped', ['Beta']],
    ['a status name in English', 'done', ['Beta']],
    ['a status name in Russian', 'готово', ['Beta']],
    ['a priority name in Russian', 'высокий', ['Alpha']],
    ['a priority name in English', 'low', ['Beta']],
    ['a person’s name', 'ann lee', ['Alpha']],
    ['a checklist name', 'prep', ['Gamma 10']],
    ['a checklist item', 'sand the', ['Gamma 10']],
    ['a label name', 'bug', ['Alpha']],
    ['the list name', 'inbox', ['Beta']],
    ['a number field', '47', ['Beta']],
    ['a text field', 'first line', ['Alpha']],
    ['a true check as "yes"', 'yes', ['Alpha']],
    ['a false check as "нет"', 'нет', ['Beta']],
  ] as [string, string, string[]][])('%s', (_name, query, expected) => {
    expect(shown({ query })).toEqual(expected);
  });

  test('a card changed since the last search is searched as it is now', () => {
    const { work, board, gamma } = setup();
    const options = { boardId: board.id, query: 'fresh' };
    expect(filterCards(work, onBoard(work, board.id), options)).toEqual([]);
    work.changeCard(gamma, { description: 'fresh coat' });
    expect(titles(filterCards(work, onBoard(work, board.id), options))).toEqual(['Gamma 10']);
  });
});

describe('sorting', () => {
  test.each([
    ['due ascending, no date last', { sort: 'due' }, ['Beta', 'Alpha', 'Gamma 10']],
    ['due descending, no date still last', { sorts: [{ field: 'due', direction: 'desc' }] }, ['Alpha', 'Beta', 'Gamma 10']],
    ['priority by rank', { sort: 'priority' }, ['Alpha', 'Gamma 10', 'Beta']],
    ['priority low first', { sorts: [{ field: 'priority', direction: 'desc' }] }, ['Beta', 'Gamma 10', 'Alpha']],
    ['people by name, none last', { sorts: [{ field: 'assignee', direction: 'asc' }] }, ['Alpha', 'Beta', 'Gamma 10']],
    ['people descending, none last', { sorts: [{ field: 'assignee', direction: 'desc' }] }, ['Beta', 'Alpha', 'Gamma 10']],
    ['a number field descending', { sorts: [{ field: `field:${NUMBER}`, direction: 'desc' }] }, ['Beta', 'Alpha', 'Gamma 10']],
    ['two keys: status, then cost', { sorts: [{ field: 'status', direction: 'asc' }, { field: `field:${NUMBER}`, direction: 'desc' }] }, ['Alpha', 'Gamma 10', 'Beta']],
    ['a field the board lacks is skipped', { sorts: [{ field: MISSING, direction: 'asc' }, { field: 'title', direction: 'desc' }] }, ['Gamma 10', 'Beta', 'Alpha']],
  ] as [string, ViewOptions, string[]][])('%s', (_name, options, expected) => {
    expect(shown(options)).toEqual(expected);
  });

  test('ties keep the board’s manual order', () => {
    const { work, board, alpha, gamma } = setup();
    const byStatus = { boardId: board.id, sort: 'title', sorts: [{ field: 'status', direction: 'asc' as const }] };
    expect(titles(filterCards(work, onBoard(work, board.id), byStatus))).toEqual(['Alpha', 'Gamma 10', 'Beta']);
    work.changeCard(gamma, { [`order:${board.id}`]: alpha.data.order - 1 });
    expect(titles(filterCards(work, onBoard(work, board.id), byStatus))).toEqual(['Gamma 10', 'Alpha', 'Beta']);
  });
});

test('the board is the options’ board, else the one given, else the only board of the first card', () => {
  const { work, board, beta } = setup();
  const done = (cards: readonly CardRecord[], boardId?: string) => titles(filterCards(work, cards, { stage: '', query: 'inbox' }, boardId));
  expect(done(onBoard(work, board.id), board.id)).toEqual(['Beta']);
  expect(done([beta])).toEqual(['Beta']);
});
