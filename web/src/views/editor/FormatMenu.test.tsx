// @vitest-environment jsdom
import { act } from 'react';
import { afterEach, describe, expect, test } from 'vitest';
import { render, type Rendered } from '../../shell/testing/render';
import { FormatMenu, type FormatMenuProps } from './FormatMenu';

let shown: Rendered | null = null;
afterEach(() => {
  shown?.unmount();
  shown = null;
  document.body.replaceChildren();
});

function open(props: Partial<FormatMenuProps> = {}) {
  const calls: string[] = [];
  shown = render(<FormatMenu format={(n) => calls.push(n)} active={[]} {...props} />);
  const labels = (selector: string) => [...document.querySelectorAll(`${selector} > button, ${selector} > * > button`)].map((b) => b.getAttribute('aria-label'));
  const press = (label: string) => act(() => document.querySelector<HTMLButtonElement>(`button[aria-label="${label}"]`)!.click());
  const key = (key: string) => act(() => void document.activeElement!.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true })));
  return { calls, labels, press, key };
}

describe('FormatMenu', () => {
  test.each([
    [{}, ['Bold', 'Italic', 'Underline', 'Strikethrough', 'Inline code', 'Text and background colors', 'Highlight', 'More formatting'], ['Superscript', 'Subscript', 'Clear formatting']],
    [{ compact: true }, ['Bold', 'Italic', 'Underline', 'Text and background colors', 'Highlight', 'More formatting'], ['Strikethrough', 'Inline code', 'Superscript', 'Subscript', 'Clear formatting']],
    [{ minimal: true, narrow: true }, ['Bold', 'Italic', 'Strikethrough', 'Inline code', 'Text and background colors', 'More formatting'], ['Underline', 'Highlight', 'Superscript', 'Subscript', 'Clear formatting']],
    [{ context: true }, ['Text and background colors', 'Bold', 'Italic', 'Underline', 'Clear formatting', 'Strikethrough', 'Inline code', 'Highlight', 'More formatting'], ['Superscript', 'Subscript']],
  ] as [Partial<FormatMenuProps>, string[], string[]][])('layout %j: the bar, then what "More formatting" holds', (layout, bar, more) => {
    const t = open(layout);
    expect(t.labels(layout.context ? '.format-grid' : '.format-groups')).toEqual(bar);
    t.press('More formatting');
    expect(t.labels('.format-more-panel')).toEqual(more);
  });

  test('keyed titles, pressed formats and marked disclosures', () => {
    open({ active: ['bold', 'superscript', 'color:red'] });
    const bold = document.querySelector('button[aria-label="Bold"]')!;
    expect(bold.getAttribute('title')).toBe('Bold · Ctrl+B');
    expect(bold.getAttribute('aria-pressed')).toBe('true');
    expect(document.querySelector('button[aria-label="Italic"]')!.getAttribute('aria-pressed')).toBe('false');
    expect(document.querySelector('.format-more')!.getAttribute('data-marked')).toBe('true');
    expect(document.querySelector('.format-colours')!.getAttribute('data-marked')).toBe('true');
    expect(document.querySelector('.format-sample')!.getAttribute('data-color')).toBe('red');
  });

  test('colours: swatches and the default buttons send their formats; the current one is checked', () => {
    const t = open({ active: ['background:teal'] });
    t.press('Text and background colors');
    t.press('Text color: Red');
    act(() => [...document.querySelectorAll<HTMLButtonElement>('.swatch-default')].find((b) => b.textContent === 'None')!.click());
    expect(t.calls).toEqual(['color:red', 'background:default']);
    const teal = document.querySelector('button[aria-label="Background color: Teal"]')!;
    expect([teal.getAttribute('aria-pressed'), teal.textContent]).toEqual(['true', '✓']);
  });

  test('arrow keys wrap over the bar; Escape closes a disclosure and returns to its button', () => {
    const t = open();
    const buttons = [...document.querySelectorAll<HTMLButtonElement>('.format-groups button')];
    act(() => buttons.at(-1)!.focus());
    t.key('ArrowRight');
    expect(document.activeElement).toBe(buttons[0]);
    t.key('End');
    expect(document.activeElement).toBe(buttons.at(-1));
    t.press('More formatting');
    act(() => document.querySelector<HTMLButtonElement>('.format-more-panel button')!.focus());
    t.key('Escape');
    expect(document.querySelector('.format-more-panel')).toBeNull();
    expect(document.activeElement).toBe(document.querySelector('.format-more'));
  });

  test('a pointer press outside an open disclosure closes it', () => {
    const t = open();
    t.press('Text and background colors');
    expect(document.querySelector('.format-colours-panel')).not.toBeNull();
    act(() => void document.body.dispatchEvent(new Event('pointerdown', { bubbles: true })));
    expect(document.querySelector('.format-colours-panel')).toBeNull();
  });

  /** Lays a grid's buttons out in rows of `perRow`, as the style sheet would. */
  const lay = (grid: Element, perRow: number) =>
    grid.querySelectorAll<HTMLButtonElement>('button').forEach((b, k) => {
      b.getBoundingClientRect = () => ({ top: Math.floor(k / perRow) * 30, left: (k % perRow) * 30, bottom: 0, right: 0, width: 28, height: 28, x: 0, y: 0, toJSON: () => null });
    });
  const focused = () => document.activeElement?.getAttribute('aria-label') ?? document.activeElement?.textContent;

  test('Up and Down in a swatch grid move by its rows, then into the other palette', () => {
    const t = open();
    t.press('Text and background colors');
    document.querySelectorAll('.swatches').forEach((g) => lay(g, 6));
    act(() => document.querySelector<HTMLButtonElement>('button[aria-label="Text color: Gray"]')!.focus());
    t.key('ArrowDown');
    expect(focused()).toBe('Text color: Blue');
    t.key('ArrowDown');
    expect(focused()).toBe('Background color: Gray');
    t.key('ArrowUp');
    expect(focused()).toBe('Text color: Blue');
    t.key('ArrowRight');
    expect(focused()).toBe('Text color: Purple');
  });

  test('Up and Down in the context grid move by rows; past its edge to the menu around it', () => {
    shown = render(
      <div role="menu">
        <button type="button">Before</button>
        <FormatMenu context format={() => {}} active={[]} />
        <button type="button">After</button>
      </div>,
    );
    lay(document.querySelector('.format-grid')!, 5);
    const key = (name: string) => act(() => void document.activeElement!.dispatchEvent(new KeyboardEvent('keydown', { key: name, bubbles: true, cancelable: true })));
    act(() => document.querySelector<HTMLButtonElement>('button[aria-label="Bold"]')!.focus());
    key('ArrowDown');
    expect(focused()).toBe('Inline code');
    key('ArrowDown');
    expect(focused()).toBe('After');
    act(() => document.querySelector<HTMLButtonElement>('button[aria-label="Bold"]')!.focus());
    key('ArrowUp');
    expect(focused()).toBe('Before');
  });
});
