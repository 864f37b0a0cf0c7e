// @vitest-environment jsdom
// The description field holds what is typed without its text being written again at each key,
// and shows the card's text when it changes from elsewhere or a draft is dropped.
import { act } from 'react';
import { afterEach, describe, expect, test } from 'vitest';
import { render, type Rendered } from '../../../../shell/testing/render';
import type { CardRecord } from '../../../../workspace/cards/cards';
import { boardWith, localWork } from '../../fixture';
import { Drafts } from '../drafts';
import { cardText } from '../messages';
import { CardDescription } from './CardDescription';

let view: Rendered | null = null;
afterEach(() => {
  view?.unmount();
  view = null;
});

function setup(description: string) {
  const w = localWork();
  const board = boardWith(w);
  const id = w.createCard(board.id, 'Plan', { description }).id;
  const t = cardText('en', (key) => key);
  const drafts = new Drafts();
  const draw = (card: CardRecord) => <CardDescription w={w} card={card} t={t} names={(key) => [t(key)]} drafts={drafts} mac={false} follow={() => {}} />;
  view = render(draw(w.data.tasks[id]!));
  const field = () => document.querySelector<HTMLTextAreaElement>('.description-field')!;
  return { w, id, draw, field };
}

/** Types into the field as the browser does: its value, then an input event. */
function type(field: HTMLTextAreaElement, text: string) {
  const set = Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value')!.set!;
  act(() => {
    field.focus();
    set.call(field, field.value + text);
    field.dispatchEvent(new Event('input', { bubbles: true }));
  });
}

describe('the description field', () => {
  test('keys typed at the end: the field holds them and its children are never rewritten', () => {
    const { field } = setup('First line\r\nsecond');
    expect(field().value).toBe('First line\nsecond');
    const changes: MutationRecord[] = [];
    const observer = new MutationObserver((records) => changes.push(...records));
    observer.observe(field(), { childList: true, characterData: true, subtree: true });
    for (const key of ['!', ' and', ' more']) type(field(), key);
    observer.takeRecords().forEach((record) => changes.push(record));
    observer.disconnect();
    expect(field().value).toBe('First line\nsecond! and more');
    expect(changes).toEqual([]);
  });

  test.each<[string, (s: ReturnType<typeof setup>) => void, string]>([
    ['the card’s text changed elsewhere while no draft is open', ({ w, id, draw }) => {
      w.changeCard(w.data.tasks[id]!, { description: 'From another window' });
      view!.rerender(draw(w.data.tasks[id]!));
    }, 'From another window'],
    ['a draft dropped with Escape', ({ field }) => {
      type(field(), ' typed');
      act(() => void field().dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true })));
    }, 'Stored'],
  ])('%s: the field shows it', (_name, change, shown) => {
    const s = setup('Stored');
    change(s);
    expect(s.field().value).toBe(shown);
  });
});
