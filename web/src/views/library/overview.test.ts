import { describe, expect, test } from 'vitest';
import type { BoardRecord, CardRecord } from '../../workspace/cards/cards';
import { collatorOf } from './model';
import { openCards, overviewBoards, overviewPages } from './overview';

const board = (id: string, name: string, closed = false) => ({ id, version: 1, data: { name, lists: [], labels: [], ...(closed ? { closed: true } : {}) } }) as unknown as BoardRecord;
const card = (title: string | undefined, data: Record<string, unknown> = {}, place: { page?: string; block?: string } = {}) =>
  ({ id: `id-${title ?? place.block}`, version: 1, versions: {}, page: place.page ?? null, block: place.block ?? null, data: { status: 'todo', priority: 'normal', boards: ['b1'], due: null, order: 0, title, ...data } }) as unknown as CardRecord;

describe('project overview', () => {
  test('pages by last visit, newest first, the never visited after them by path', () => {
    const pages = overviewPages([
      { id: 'a', path: 'z.md', visited: null },
      { id: 'b', path: 'b.md', visited: 5 },
      { id: 'c', path: 'a.md', visited: null },
      { id: 'd', path: 'c.md', visited: 9 },
    ]);
    expect(pages.map((page) => page.id)).toEqual(['d', 'b', 'c', 'a']);
  });

  test('open boards by name; shared ones hidden while access has expired', () => {
    const boards = [board('b1', 'beta'), board('b2', 'Alpha'), board('b3', 'Old', true), board('b4', 'Shared')];
    const names = (expired: boolean) => overviewBoards(boards, (id) => id === 'b4', expired, collatorOf('en')).map((b) => b.data.name);
    expect(names(false)).toEqual(['Alpha', 'beta', 'Shared']);
    expect(names(true)).toEqual(['Alpha', 'beta']);
  });

  test('open cards: not done, not archived, on a listed board or none, titled or on a line; by due date and time', () => {
    const boards = { b1: board('b1', 'One'), b2: board('b2', 'Two', true) };
    const cards = [
      card('later', { due: '2026-05-02' }),
      card('undated'),
      card('soon', { due: '2026-05-01', dueTime: '18:00' }),
      card('sooner', { due: '2026-05-01', dueTime: '08:00' }),
      card('done', { status: 'done' }),
      card('archived', { 'archived:b1': true }),
      card('closed board', { boards: ['b2'] }),
      card('loose', { boards: [] }),
      card('inbox archived', { boards: [], inboxAt: 1, inboxArchived: true }),
      card('hidden'),
      card(undefined, {}, { page: 'p', block: 'line' }),
      card(undefined, {}, { page: 'p', block: 'gone' }),
    ];
    const open = openCards({ tasks: cards, boards, listed: new Set(['b1']), visible: (c) => c.data.title !== 'hidden', lineExists: (c) => c.block === 'line' });
    expect(open.map((c) => c.data.title ?? c.block)).toEqual(['sooner', 'soon', 'later', 'undated', 'loose', 'line']);
  });
});
