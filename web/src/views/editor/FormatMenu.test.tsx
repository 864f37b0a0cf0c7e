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
});
