import { describe, expect, test } from 'vitest';
import { chosenProjects, overviewItems, overviewTarget } from './overview';

const projects = [
  { id: 'team', name: 'Team' },
  { id: 'side', name: 'Side' },
  { id: 'mine', name: 'Ann’s space', personal: true },
];
const card = (fields: Record<string, unknown>) => ({ project: 'team', id: 'c1', title: 'Launch', status: 'todo', ...fields });

describe('overviewItems', () => {
  test.each([
    ['a project not chosen', card({ project: 'side' })],
    ['a personal space, even when chosen', card({ project: 'mine' })],
    ['a project the user no longer has', card({ project: 'gone' })],
    ['a done item', card({ status: 'done' })],
    ['an item without an id', card({ id: 7 })],
    ['no object at all', 'card'],
  ])('leaves out %s', (_name, item) => {
    expect(overviewItems([item], ['team', 'mine', 'gone'], projects, false)).toEqual([]);
  });

  test('done items with "Show completed"; the kind from what the item names; where each opens', () => {
    const items = overviewItems(
      [card({ board: 'b1', status: 'done' }), card({ id: 'c2', page: 'p1', block: 'k1', title: '' }), card({ id: 'c3' })],
      ['team'],
      projects,
      true,
    );
    expect(items.map((item) => [item.id, item.kind])).toEqual([
      ['c1', 'board'],
      ['c2', 'page'],
      ['c3', 'card'],
    ]);
    expect(items.map(overviewTarget)).toEqual([
      { tab: { kind: 'board', id: 'b1' }, card: 'c1', block: null },
      { tab: { kind: 'page', id: 'p1' }, card: null, block: 'k1' },
      { tab: { kind: 'day', id: 'day' }, card: 'c3', block: null },
    ]);
  });

  test('an answer that is not a list has no items; the preference reads only its ids', () => {
    expect(overviewItems({ items: [] }, ['team'], projects, false)).toEqual([]);
    expect(chosenProjects({ summary: ['team', 3, null, 'side'] })).toEqual(['team', 'side']);
    expect(chosenProjects({ summary: 'team' })).toEqual([]);
    expect(chosenProjects(undefined)).toEqual([]);
  });
});
