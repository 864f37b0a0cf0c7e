// The card search over a real workspace: what a hit says of its places follows every change of
// the card and of its boards between two searches, however the places were read before.

import { describe, expect, test } from 'vitest';
import type { Work } from '../../workspace/work/work';
import { finish } from '../../workspace/search/index';
import { boardWith, LABEL_A, linkedPage, LIST_A, LIST_B, localWork } from '../boards/fixture';
import { parseCardQuery } from './cardquery';
import { cardResults } from './cardsource';

function hits(work: Work, text: string): string[] {
  const found = finish(cardResults(work, 'en', parseCardQuery(text), 0, 40));
  return found!.results.map((result) => `${result.name} · ${result.detail}`);
}

describe('card hits after a change between searches', () => {
  const rename = (work: Work, id: string, patch: Record<string, unknown>) => {
    const board = work.data.boards[id]!;
    work.data.boards[id] = { ...board, data: { ...board.data, ...patch } };
  };
  test.each<[string, (work: Work, board: string, card: string) => void, string, string[]]>([
    ['the board renamed', (work, board) => void work.saveBoard('Roadmap', false, work.data.boards[board]), 'name:plan board:roadmap', ['Plan launch · Card · Roadmap / Inbox']],
    ['its list renamed', (work, board) => rename(work, board, { lists: [{ id: LIST_A, name: 'Now' }, { id: LIST_B, name: 'Later' }] }), 'list:now', ['Plan launch · Card · Work / Now']],
    ['a label of the board renamed', (work, board) => rename(work, board, { labels: [{ id: LABEL_A, name: 'Urgent', color: 'red' }] }), 'label:urgent', ['Plan launch · Card · Work / Inbox · Label: Urgent']],
    ['its list closed', (work, board) => rename(work, board, { lists: [{ id: LIST_A, name: 'Inbox', closed: true }, { id: LIST_B, name: 'Later' }] }), 'name:plan', ['Plan launch · Card · Archived: Work / Inbox']],
    ['the card moved to another list', (work, board, card) => void work.changeCard(work.data.tasks[card]!, { [`list:${board}`]: LIST_B }), 'name:plan list:later', ['Plan launch · Card · Work / Later']],
    ['its board closed', (work, board) => void work.setBoardClosed(work.data.boards[board]!, true), 'name:plan', []],
  ])('%s', (_, change, query, expected) => {
    const work = localWork();
    const board = boardWith(work).id;
    const card = work.createCard(board, 'Plan launch', { [`list:${board}`]: LIST_A, [`labels:${board}`]: [LABEL_A] }).id;
    work.createCard(board, 'Other card', { [`list:${board}`]: LIST_B });
    // The first search reads the places as they are.
    expect(hits(work, 'name:plan')).toEqual(['Plan launch · Card · Work / Inbox']);
    change(work, board, card);
    expect(hits(work, query)).toEqual(expected);
  });
});

describe('a query that grows from the one before, with a change between its keys', () => {
  const relabel = (work: Work, id: string, name: string) => {
    const board = work.data.boards[id]!;
    work.data.boards[id] = { ...board, data: { ...board.data, labels: [{ id: LABEL_A, name, color: 'red' }] } };
  };
  test.each<[string, string, (work: Work, board: string, other: string, line: () => void) => void, string, string[]]>([
    ['a card renamed', 'name:pl', (work, _board, other) => void work.changeCard(work.data.tasks[other]!, { title: 'Plan other' }), 'name:pla', ['Plan launch', 'Plan other']],
    ['a card made', 'name:pl', (work, board) => void work.createCard(board, 'Plan more', { [`list:${board}`]: LIST_B }), 'name:pla', ['Plan launch', 'Plan more']],
    ['a label renamed', 'label:ur', (work, board) => relabel(work, board, 'Urgent work'), 'label:urg', ['Plan launch']],
    ['a page line edited under its card', 'pl', (_work, _board, _other, line) => line(), 'pla', ['Plan launch', 'plant trees']],
  ])('%s', (_, first, change, then, expected) => {
    const work = localWork();
    const board = boardWith(work).id;
    work.createCard(board, 'Plan launch', { [`list:${board}`]: LIST_A, [`labels:${board}`]: [LABEL_A] });
    const other = work.createCard(board, 'Other card', { [`list:${board}`]: LIST_B }).id;
    const { id, doc } = linkedPage(work, '- [ ] water\n');
    work.bind(id, doc.blocks[0]!.id, [board]);
    // The line's card has no title: its label is the line, which changes without the card.
    const line = () => doc.edit('- [ ] plant trees\n');
    hits(work, first);
    change(work, board, other, line);
    expect(hits(work, then).map((hit) => hit.split(' · ')[0])).toEqual(expected);
  });
});
