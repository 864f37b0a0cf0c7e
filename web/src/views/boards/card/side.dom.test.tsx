// @vitest-environment jsdom
// The card dialog's side column: what it holds for each kind of card (nothing for the kinds the
// side panel shows), and its footer button, which hides the column without losing what was typed
// in it and without leaving the focus on a hidden field.
import { act } from 'react';
import { afterEach, describe, expect, test } from 'vitest';
import { render, type Rendered } from '../../../shell/testing/render';
import { newCardData, type CardRecord } from '../../../workspace/cards/cards';
import type { Work } from '../../../workspace/work/work';
import { boardWith, cloudWork, linkedPage, localWork } from '../fixture';
import { CardDiscussion } from './discussion/CardDiscussion';
import { cardText } from './messages';
import { CardColumns, sideParts } from './side';

const t = cardText('en', (key) => key);

let view: Rendered | null = null;
afterEach(() => {
  view?.unmount();
  view = null;
});

function lineCard(w: Work): CardRecord {
  const { id, doc } = linkedPage(w, '- [ ] Buy milk\n');
  const board = boardWith(w);
  const card = w.bind(id, doc.blocks[0]!.id, [board.id]);
  return w.data.tasks[card.id]!;
}

describe('what the side column holds', () => {
  test.each<[string, () => { w: Work; card: CardRecord }, string[]]>([
    ['a titled card of a local project', () => {
      const w = localWork();
      return { w, card: w.createCard(boardWith(w).id, 'Plan') };
    }, ['activity']],
    ['a card of a page line, without a title of its own (the side panel)', () => {
      const w = localWork();
      return { w, card: lineCard(w) };
    }, []],
    ['a cloud card on a shared board', () => {
      const w = cloudWork();
      return { w, card: w.createCard(boardWith(w, {}, true).id, 'Plan') };
    }, ['discussion', 'activity']],
    ['a card on a board of a cloud project kept to this device', () => {
      const w = cloudWork();
      return { w, card: w.createCard(boardWith(w).id, 'Plan') };
    }, ['activity']],
    ['a cloud card once the project has no connection', () => {
      const w = cloudWork();
      const card = w.createCard(boardWith(w, {}, true).id, 'Plan');
      w.data.connection = null;
      return { w, card };
    }, ['activity']],
    ['an inbox card (the side panel)', () => {
      const w = cloudWork();
      const card: CardRecord = { id: '00000000-0000-4000-8000-000000000101', page: null, block: null, version: 1, versions: {}, data: { ...newCardData(), title: 'Idea', inboxAt: 1, boards: [] } };
      return { w, card };
    }, []],
  ])('%s', (_name, make, expected) => {
    const { w, card } = make();
    expect(sideParts(w, card)).toEqual(expected);
  });
});

describe('the footer button "Comments and activity"', () => {
  function dialog() {
    const w = cloudWork();
    const card = w.createCard(boardWith(w, {}, true).id, 'Plan');
    view = render(<CardColumns t={t} main={<p>content</p>} side={<CardDiscussion w={w} t={t} locale="en" card={w.data.tasks[card.id]!} me="Me" />} />);
    const toggle = view.host.querySelector<HTMLButtonElement>('.card-side-toggle')!;
    const side = view.host.querySelector<HTMLElement>('.card-side')!;
    const state = () => ({ expanded: toggle.getAttribute('aria-expanded'), hidden: side.hidden });
    return { toggle, side, state };
  }

  test('names the column it shows, which is shown when the card opens', () => {
    const { toggle, side, state } = dialog();
    expect([toggle.textContent, toggle.getAttribute('aria-controls'), side.getAttribute('aria-label')]).toEqual(['Comments and activity', side.id, 'Comments and activity']);
    expect(state()).toEqual({ expanded: 'true', hidden: false });
  });

  test('hides and shows the column; a comment half typed stays, and the focus moves to the button', () => {
    const { toggle, side, state } = dialog();
    const field = side.querySelector('textarea')!;
    act(() => {
      Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value')!.set!.call(field, 'Half a thought');
      field.dispatchEvent(new Event('input', { bubbles: true }));
    });
    field.focus();
    act(() => toggle.click());
    expect(state()).toEqual({ expanded: 'false', hidden: true });
    expect(document.activeElement).toBe(toggle);
    act(() => toggle.click());
    expect(state()).toEqual({ expanded: 'true', hidden: false });
    expect(side.querySelector('textarea')!.value).toBe('Half a thought');
    expect(document.activeElement).toBe(toggle);
  });
});
