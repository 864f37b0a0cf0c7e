// The capture list's filter and order: search over titles, descriptions and checklists in the
// interface language's lower case, "Created since" at local midnight, ties newest then id.

import { afterEach, describe, expect, test, vi } from 'vitest';
import type { CardRecord } from '../../../workspace/cards/cards';
import { newCardData } from '../../../workspace/cards/cards';
import { inboxCards, localMidnight, NO_FILTER, shownInbox, type InboxFilter } from './model';

let n = 0;
function card(title: string, inboxAt: number, data: Record<string, unknown> = {}, id?: string): CardRecord {
  n += 1;
  return { id: id ?? `00000000-0000-4000-8000-${String(n).padStart(12, '0')}`, page: null, block: null, version: 1, versions: {}, data: { ...newCardData(), title, inboxAt, boards: [], ...data } as CardRecord['data'] };
}

const titles = (cards: readonly CardRecord[]) => cards.map((c) => c.data.title);
const at = (text: string) => new Date(text).getTime();

afterEach(() => {
  vi.useRealTimers();
});

describe('the inbox list', () => {
  const milk = card('buy milk', at('2027-01-03T09:00'), { due: '2027-01-10', status: 'done' });
  const call = card('Call Ivan', at('2027-01-04T09:00'), { description: 'about the ROOF' });
  const trip = card('trip', at('2027-01-02T23:59'), { checklists: [{ id: 'a', name: 'Packing', items: [{ id: 'b', text: 'Ёлка lights', checked: false }] }], due: '2027-01-05' });
  const zebra = card('Zebra', at('2027-01-04T09:00'), {}, 'ffffffff-0000-4000-8000-000000000000');
  const apple = card('apple', at('2027-01-04T09:00'), {}, '00000000-0000-4000-8000-000000000000');
  const all = [milk, call, trip, zebra, apple];
  const f = (change: Partial<InboxFilter>): InboxFilter => ({ ...NO_FILTER, ...change });

  test.each<[string, Partial<InboxFilter>, string, string[]]>([
    ['newest first; equal times by id', {}, 'en', ['apple', 'Call Ivan', 'Zebra', 'buy milk', 'trip']],
    ['oldest first', { sort: 'oldest' }, 'en', ['trip', 'buy milk', 'apple', 'Call Ivan', 'Zebra']],
    ['alphabetical, case aside', { sort: 'alpha' }, 'en', ['apple', 'buy milk', 'Call Ivan', 'trip', 'Zebra']],
    ['due date, cards without one last (newest first among them)', { sort: 'due' }, 'en', ['trip', 'buy milk', 'apple', 'Call Ivan', 'Zebra']],
    ['search in the description, any case', { search: ' roof ' }, 'en', ['Call Ivan']],
    ['search in checklist items in Russian lower case', { search: 'ёлка' }, 'ru', ['trip']],
    ['search in checklist names', { search: 'PACK' }, 'en', ['trip']],
    ['status', { status: 'done' }, 'en', ['buy milk']],
    ['due date equal', { due: '2027-01-05' }, 'en', ['trip']],
    ['created since: the date counts from local midnight', { since: '2027-01-03' }, 'en', ['apple', 'Call Ivan', 'Zebra', 'buy milk']],
    ['created since a day that is no date is ignored', { since: '2027-02-30' }, 'en', ['apple', 'Call Ivan', 'Zebra', 'buy milk', 'trip']],
  ])('%s', (_name, change, locale, expected) => {
    expect(titles(shownInbox(all, f(change), locale))).toEqual(expected);
  });

  test('local midnight follows the zone the clock is in, not UTC', () => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(new Date(2027, 0, 3, 12));
    expect(localMidnight('2027-01-03')).toBe(new Date(2027, 0, 3).getTime());
    expect(localMidnight('2027-1-3')).toBeNull();
  });

  test('open and archived cards are apart; page cards and board cards are never inbox cards', () => {
    const archived = card('old', 1, { inboxArchived: true });
    const board = { ...card('on board', 1), data: { ...newCardData(), title: 'on board', boards: ['b'] } } as CardRecord;
    expect(titles(inboxCards([milk, archived, board], false))).toEqual(['buy milk']);
    expect(titles(inboxCards([milk, archived, board], true))).toEqual(['old']);
  });
});
