// @vitest-environment jsdom
import { act } from 'react';
import { afterEach, describe, expect, test, vi } from 'vitest';
import { click, key, render, type Rendered } from '../../shell/testing/render';
import { EmojiPicker } from './EmojiPicker';

let view: Rendered | null = null;
afterEach(() => {
  view?.unmount();
  view = null;
  document.body.innerHTML = '';
});

function type(input: HTMLInputElement, text: string): void {
  const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!;
  act(() => {
    setter.call(input, text);
    input.dispatchEvent(new Event('input', { bubbles: true }));
  });
}

const field = () => document.querySelector<HTMLInputElement>('input[type=search]')!;
const cells = () => [...document.querySelectorAll<HTMLButtonElement>('.emoji-cell')];
const status = () => document.querySelector('[role=status]')!.textContent;

describe('EmojiPicker', () => {
  test('a query on the wrong layout finds the cat, and Enter chooses it', () => {
    const choose = vi.fn();
    view = render(<EmojiPicker choose={choose} locale="ru" />);
    expect(document.activeElement).toBe(field());
    type(field(), 'rjn');
    expect(cells()[0]!.getAttribute('aria-label')).toBe('🐱 · Кот');
    expect(status()).toMatch(/^Результаты · \d+$/);
    key(field(), 'Enter');
    expect(choose).toHaveBeenCalledWith('🐱');
  });

  test('Escape clears the query first, then dismisses', () => {
    const onDismiss = vi.fn();
    view = render(<EmojiPicker choose={() => {}} onDismiss={onDismiss} locale="en" />);
    type(field(), 'cat');
    key(field(), 'Escape');
    expect(field().value).toBe('');
    expect(onDismiss).not.toHaveBeenCalled();
    key(field(), 'Escape');
    expect(onDismiss).toHaveBeenCalledOnce();
  });

  test('shows "All" with the current value first, pressed, and a remove button', () => {
    const choose = vi.fn();
    view = render(<EmojiPicker value="🦩" recent={['🐱']} choose={choose} locale="en" />);
    expect(cells().slice(0, 2).map((cell) => cell.textContent)).toEqual(['🦩', '🐱']);
    expect(cells()[0]!.getAttribute('aria-pressed')).toBe('true');
    expect(cells()[0]!.getAttribute('aria-label')).toBe('🦩');
    expect(status()).toBe('All · 541');
    click([...document.querySelectorAll('button')].find((button) => button.textContent === 'Remove emoji')!);
    expect(choose).toHaveBeenCalledWith(null);
  });

  test('categories: Recent is disabled without recent emoji; arrows move and select, clearing the query', () => {
    view = render(<EmojiPicker choose={() => {}} locale="en" />);
    const toolbar = [...document.querySelectorAll<HTMLButtonElement>('[role=toolbar] button')];
    expect(toolbar).toHaveLength(11);
    expect(toolbar[1]!.disabled).toBe(true);
    type(field(), 'cat');
    key(toolbar[0]!, 'ArrowRight');
    expect(field().value).toBe('');
    expect(status()).toBe('Work · 76');
    expect(document.activeElement).toBe(toolbar[2]);
    key(toolbar[2]!, 'ArrowLeft');
    expect(status()).toBe('All · 540');
    key(toolbar[0]!, 'ArrowLeft');
    expect(status()).toBe('Symbols · 62');
  });

  test('in the grid: arrows move, up from the first row returns to the field, a letter is appended to the query', () => {
    view = render(<EmojiPicker choose={() => {}} locale="en" />);
    key(field(), 'ArrowDown');
    expect(document.activeElement).toBe(cells()[0]);
    key(cells()[0]!, 'ArrowRight');
    expect(document.activeElement).toBe(cells()[1]);
    expect(cells().filter((cell) => cell.tabIndex === 0)).toEqual([cells()[1]]);
    key(cells()[1]!, 'End');
    expect(document.activeElement).toBe(cells().at(-1));
    key(cells().at(-1)!, 'Home');
    key(cells()[0]!, 'ArrowUp');
    expect(document.activeElement).toBe(field());
    key(field(), 'ArrowDown');
    key(cells()[0]!, 'к');
    expect(field().value).toBe('к');
    expect(document.activeElement).toBe(field());
  });

  test('a query is cut to 60 characters and an unknown one shows "No matches"', () => {
    view = render(<EmojiPicker choose={() => {}} locale="en" />);
    type(field(), 'q'.repeat(61));
    expect(field().value).toHaveLength(60);
    expect(document.querySelector('.emoji-empty')!.textContent).toBe('No matches');
  });

  test('inside the dialog the field is not focused on opening, but is once the picker is enabled again', () => {
    const outside = document.createElement('button');
    document.body.append(outside);
    outside.focus();
    view = render(<EmojiPicker choose={() => {}} locale="en" inDialog />);
    expect(document.activeElement).toBe(outside);
    view.rerender(<EmojiPicker choose={() => {}} locale="en" inDialog disabled />);
    view.rerender(<EmojiPicker choose={() => {}} locale="en" inDialog />);
    expect(document.activeElement).toBe(field());
  });
});
