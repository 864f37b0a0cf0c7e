// @vitest-environment jsdom
// The checklists of a card's detail as the user works them: ticks move their own checklist's
// count, "Hide checked items" is held per checklist across ticks elsewhere, and a checklist's
// head (rename, its menu) acts on the checklists as they are after the ticks.
import { act } from 'react';
import { afterEach, describe, expect, test } from 'vitest';
import { render, type Rendered } from '../../../../shell/testing/render';
import type { RoomContextValue } from '../../../room/context';
import { boardWith, localWork, LIST_A } from '../../fixture';
import { cardText } from '../messages';
import { ChecklistEditor } from './ChecklistEditor';
import { listsOf, type Checklist } from './model';

const uuid = (n: number) => `00000000-0000-4000-8000-${String(n).padStart(12, '0')}`;

function lists(...shape: number[]): Checklist[] {
  let n = 100;
  return shape.map((count, k) => ({ id: uuid(k + 1), name: `List ${k + 1}`, items: Array.from({ length: count }, (_, i) => ({ id: uuid(n++), text: `item ${k + 1}.${i + 1}`, checked: false })) }));
}

let view: Rendered | null = null;
afterEach(() => {
  view?.unmount();
  view = null;
});

function editor() {
  const w = localWork();
  const board = boardWith(w);
  const made = w.createCard(board.id, 'Trip', { [`list:${board.id}`]: LIST_A, checklists: lists(2, 3) });
  const t = cardText('en', (key) => key);
  const c = { locale: 'en', toast: () => {} } as unknown as RoomContextValue;
  // The detail draws the editor again with the card as it is after each change.
  const draw = () => <ChecklistEditor c={c} w={w} t={t} card={w.data.tasks[made.id]!} mac={false} writable />;
  view = render(draw());
  const again = () => view!.rerender(draw());
  const within = (list: number) => document.querySelector<HTMLElement>(`[data-checklist="${uuid(list)}"]`)!;
  const button = (list: number, text: string) => [...within(list).querySelectorAll<HTMLButtonElement>('button')].find((el) => el.textContent === text || el.getAttribute('aria-label') === text);
  const tick = (item: string) => {
    act(() => document.querySelector<HTMLInputElement>(`[data-row="${item}"] input[type="checkbox"]`)!.click());
    again();
  };
  const shown = (list: number) => [...within(list).querySelectorAll('.checklist-item .checklist-text')].map((el) => el.textContent);
  const count = (list: number) => within(list).querySelector('.checklist-count')!.textContent;
  return { w, id: made.id, within, button, tick, shown, count, again };
}

describe('the checklist editor', () => {
  test('ticks count in their own checklist; hiding checked items is held per checklist', () => {
    const e = editor();
    expect([e.count(1), e.count(2)]).toEqual(['0 of 2', '0 of 3']);
    expect(e.button(1, 'Hide checked items')).toBeUndefined();
    e.tick(uuid(100));
    expect([e.count(1), e.count(2)]).toEqual(['1 of 2', '0 of 3']);
    expect(e.within(1).querySelector('.checklist-bar span')!.getAttribute('style')).toBe('width: 50%;');
    act(() => e.button(1, 'Hide checked items')!.click());
    expect(e.shown(1)).toEqual(['item 1.2']);
    // A tick in the other checklist leaves the first one hiding.
    e.tick(uuid(102));
    expect([e.count(1), e.count(2)]).toEqual(['1 of 2', '1 of 3']);
    expect(e.shown(1)).toEqual(['item 1.2']);
    expect(e.shown(2)).toEqual(['item 2.1', 'item 2.2', 'item 2.3']);
    act(() => e.button(1, 'Show checked items')!.click());
    expect(e.shown(1)).toEqual(['item 1.1', 'item 1.2']);
    // Every item ticked: the head shows the checklist complete.
    e.tick(uuid(101));
    expect(e.within(1).querySelector('.checklist-head svg')!.classList.contains('complete')).toBe(true);
    expect(listsOf(e.w.data.tasks[e.id]!)[0]!.items.map((item) => item.checked)).toEqual([true, true]);
  });

  test("a checklist's head renames it and its menu counts its items as they are now", () => {
    const e = editor();
    e.tick(uuid(100));
    // Another device adds an item to the first checklist; its menu asks about three.
    const held = listsOf(e.w.data.tasks[e.id]!);
    act(() => void e.w.changeCard(e.w.data.tasks[e.id]!, { checklists: [{ ...held[0]!, items: [...held[0]!.items, { id: uuid(200), text: 'item 1.3', checked: false }] }, held[1]!] }));
    e.again();
    expect(e.count(1)).toBe('1 of 3');
    act(() => e.button(1, 'Checklist actions: List 1')!.click());
    const remove = [...document.querySelectorAll<HTMLButtonElement>('[role="menuitem"]')].find((el) => el.textContent === 'Delete');
    act(() => remove!.click());
    expect(document.body.textContent).toContain('Items to delete: 3');
    act(() => [...document.querySelectorAll<HTMLButtonElement>('dialog button')].find((el) => el.textContent === 'Cancel')!.click());
    // Rename from the head's name.
    act(() => e.button(2, 'List 2')!.click());
    const field = e.within(2).querySelector<HTMLInputElement>('.checklist-head input')!;
    expect(field.value).toBe('List 2');
    act(() => {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!.call(field, 'Packing');
      field.dispatchEvent(new Event('input', { bubbles: true }));
    });
    act(() => field.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true })));
    e.again();
    expect(listsOf(e.w.data.tasks[e.id]!).map((list) => list.name)).toEqual(['List 1', 'Packing']);
    expect(e.button(2, 'Packing')).toBeDefined();
  });
});
