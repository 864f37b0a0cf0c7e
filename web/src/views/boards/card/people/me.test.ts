// The menu's one-click ways onto a cloud card, and when a cloud card's source may change: for each
// kind of card and state of the project, what the user is offered.
import { describe, expect, test } from 'vitest';
import type { CardRecord } from '../../../../workspace/cards/cards';
import { PageDoc } from '../../../../workspace/document/pagedoc';
import type { Work } from '../../../../workspace/work/work';
import { boardWith, cloudWork } from '../../fixture';
import { waitsForSync } from '../LinkDialog';
import { meAction, type MeAction } from './me';

const LINE_PAGE = '00000000-0000-4000-8000-0000000000e9';

interface Shown {
  w: Work;
  card: CardRecord;
  board: string;
}

function titled(data: Record<string, unknown> = {}, change: (w: Work) => void = () => {}, shared = true): Shown {
  const w = cloudWork();
  const board = boardWith(w, {}, shared);
  const card = w.createCard(board.id, 'Plan', data);
  change(w);
  return { w, card: w.data.tasks[card.id]!, board: board.id };
}

function line(assignee: string | null): Shown {
  const w = cloudWork();
  const board = boardWith(w, {}, true);
  const doc = PageDoc.open('- [ ] Call the printer\n');
  w.addPage({ id: LINE_PAGE, path: 'Tasks.md', shared: true, version: 0 }, doc);
  const card = w.bind(LINE_PAGE, doc.blocks[0]!.id, [board.id], assignee === null ? undefined : { assignee });
  return { w, card: w.data.tasks[card.id]!, board: board.id };
}

const crowd = Array.from({ length: 33 }, (_, k) => `p${k}`);

describe('what the card menu offers to put the user on a card', () => {
  test.each<[string, () => Shown, MeAction | null]>([
    ['a titled cloud card without the user', () => titled(), { kind: 'add', state: 'ready' }],
    ['a titled cloud card the user is a member of', () => titled({ assignee: 'ann', members: ['me'] }), { kind: 'add', state: 'on' }],
    ['a titled cloud card with the user as its assignee', () => titled({ assignee: 'me' }), { kind: 'add', state: 'on' }],
    [
      'a titled cloud card with a primary assignee and 32 members',
      () => titled({ assignee: crowd[0], members: crowd.slice(1) }, (w) => (w.data.people = [...w.data.people, ...crowd.map((id) => ({ id, name: id }))])),
      { kind: 'add', state: 'full' },
    ],
    ['a titled card of a user who may only comment', () => titled({}, (w) => (w.data.connection = { ...w.data.connection!, role: 2 })), null],
    ['a titled card once the project has no connection', () => titled({}, (w) => (w.data.connection = null)), null],
    ['a titled card on a board kept to this device', () => titled({}, () => {}, false), null],
    ['a titled card of a user whose access has ended', () => titled({}, (w) => (w.data.people = w.data.people.map((person) => ((person as { id: string }).id === 'me' ? { ...(person as object), expires: 1 } : person)))), null],
    ['a page line’s card on a cloud board, unassigned', () => line(null), { kind: 'assign', state: 'ready', assignee: null }],
    ['a page line’s card assigned to someone else', () => line('ann'), { kind: 'assign', state: 'ready', assignee: 'ann' }],
    ['a page line’s card assigned to the user', () => line('me'), { kind: 'assign', state: 'mine', assignee: 'me' }],
  ])('%s', (_name, make, expected) => {
    const { w, card, board } = make();
    expect(meAction(w, card, board)).toEqual(expected);
  });
});

describe('a card’s source changes only with the project synced', () => {
  test.each<[string, () => Shown, (w: Work) => void, boolean]>([
    ['a cloud card, synced with nothing queued', () => titled(), (w) => ((w.state = 'synced'), (w.data.queue = [])), false],
    ['a cloud card while the project is offline', () => titled(), (w) => ((w.state = 'offline'), (w.data.queue = [])), true],
    ['a cloud card, synced but with a change queued', () => titled(), (w) => (w.state = 'synced'), true],
    ['a card kept to this device, offline', () => titled({}, () => {}, false), (w) => ((w.state = 'offline'), (w.data.queue = [])), false],
  ])('%s', (_name, make, state, waits) => {
    const { w, card } = make();
    state(w);
    expect(waitsForSync(w, card)).toBe(waits);
  });
});
