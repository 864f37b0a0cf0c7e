// @vitest-environment jsdom
// "Add to card": which parts it offers for each kind of card ("Members" only where the user may
// pick a cloud card's people, never on a card that has none), and its "Members" opening the
// same picker as the people row's button.
import { afterEach, describe, expect, test } from 'vitest';
import { render, type Rendered } from '../../../shell/testing/render';
import type { BoardRecord, CardRecord } from '../../../workspace/cards/cards';
import type { Work } from '../../../workspace/work/work';
import { boardWith, cloudWork, localWork } from '../fixture';
import { addParts, type AddPart } from './addto';
import { labelBoards } from './fields';
import { cardText } from './messages';
import { CardMembers } from './people/CardMembers';

const t = cardText('en', (key) => key);
const uuid = (n: number) => `00000000-0000-4000-8000-${String(n).padStart(12, '0')}`;

let view: Rendered | null = null;
afterEach(() => {
  view?.unmount();
  view = null;
});

interface Shown {
  w: Work;
  card: CardRecord;
  board: BoardRecord;
}

function cloudCard(change: (w: Work) => void = () => {}): Shown {
  const w = cloudWork();
  const board = boardWith(w, {}, true);
  const card = w.createCard(board.id, 'Plan');
  change(w);
  return { w, card: w.data.tasks[card.id]!, board };
}

describe('the parts "Add to card" offers', () => {
  test.each<[string, () => Shown, AddPart[]]>([
    ['a local card', () => {
      const w = localWork();
      const board = boardWith(w);
      return { w, card: w.createCard(board.id, 'Plan'), board };
    }, ['labels', 'dates', 'checklist']],
    ['a cloud card the user may edit', () => cloudCard(), ['labels', 'dates', 'checklist', 'members']],
    ['a cloud card of a user who may only comment', () => cloudCard((w) => (w.data.connection = { ...w.data.connection!, role: 2 })), ['labels', 'dates', 'checklist']],
    ['a cloud card once the project has no connection', () => cloudCard((w) => (w.data.connection = null)), ['labels', 'checklist']],
    ['a card on a board of a cloud project kept to this device', () => {
      const w = cloudWork();
      const board = boardWith(w);
      return { w, card: w.createCard(board.id, 'Plan'), board };
    }, ['labels', 'dates', 'checklist']],
    ['a cloud card with 20 checklists', () => {
      const w = cloudWork();
      const board = boardWith(w, {}, true);
      const checklists = Array.from({ length: 20 }, (_, k) => ({ id: uuid(k + 1), name: `List ${k + 1}`, items: [] }));
      return { w, card: w.createCard(board.id, 'Plan', { checklists }), board };
    }, ['labels', 'dates', 'members']],
  ])('%s', (_name, make, expected) => {
    const { w, card, board } = make();
    expect(addParts(w, card, board, labelBoards(w, card, () => true))).toEqual(expected);
  });
});

describe('"Members" in "Add to card"', () => {
  function people(shown: Shown) {
    const draw = (asked: number) => <CardMembers w={shown.w} t={t} locale="en" card={shown.w.data.tasks[shown.card.id]!} toast={() => {}} asked={asked} />;
    view = render(draw(0));
    const picker = () => document.querySelector('.members-dialog');
    return { picker, ask: (asked: number) => view!.rerender(draw(asked)) };
  }

  test('opens the people picker each time it is chosen, not when the card is drawn again', () => {
    const { picker, ask } = people(cloudCard());
    expect(picker()).toBeNull();
    ask(1);
    expect(picker()?.querySelector('h2')?.textContent).toBe('Members');
    [...picker()!.querySelectorAll<HTMLButtonElement>('.dialog-actions button')].find((button) => button.textContent === 'Cancel')!.click();
    ask(1);
    expect(picker()).toBeNull();
    ask(2);
    expect(picker()).not.toBeNull();
  });

  test('opens nothing for a user who may not change the people, who sees them all the same', () => {
    const w = cloudWork();
    const board = boardWith(w, {}, true);
    const card = w.createCard(board.id, 'Plan', { assignee: 'ann' });
    w.data.connection = { ...w.data.connection!, role: 2 };
    const { picker, ask } = people({ w, card, board });
    ask(1);
    expect([document.querySelector('.card-members-primary')?.textContent, picker()]).toEqual(['Ann Lee', null]);
  });
});
