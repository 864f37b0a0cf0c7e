// @vitest-environment jsdom
import { act, useEffect, useState } from 'react';
import { afterEach, describe, expect, test } from 'vitest';
import { PageDoc } from '../../../workspace/document/pagedoc';
import { render, settle, type Rendered } from '../../../shell/testing/render';
import { say } from '../text';
import { TableEditor } from './TableEditor';

let shown: Rendered | null = null;
afterEach(() => {
  shown?.unmount();
  shown = null;
  document.body.replaceChildren();
});

/** The table of the page's first block, drawn again whenever the page changes, as the editor does. */
function Table({ doc, errors }: { doc: PageDoc; errors: string[] }) {
  const [, tick] = useState(0);
  useEffect(() => doc.onChange(() => tick((n) => n + 1)), [doc]);
  const block = doc.blocks[0]!;
  return <TableEditor doc={doc} block={block.id} raw={block.raw} readOnly={false} report={(c) => errors.push(c)} t={say} />;
}

function open(text: string) {
  const doc = PageDoc.open(text);
  const errors: string[] = [];
  shown = render(<Table doc={doc} errors={errors} />);
  const button = (label: string) =>
    [...document.querySelectorAll<HTMLButtonElement>('button')].find((b) => b.textContent === label || b.getAttribute('aria-label') === label);
  return {
    doc,
    errors,
    button,
    press: (label: string) => act(() => button(label)!.click()),
    input: (key: string) => document.querySelector<HTMLInputElement>(`[data-table-input="${key}"]`)!,
  };
}

const frames = () => act(() => new Promise((r) => requestAnimationFrame(() => r(undefined))));

describe('TableEditor', () => {
  test('"Delete column" is not offered on two columns', () => {
    const t = open('| a | b |\n|---|---|\n| 1 | 2 |');
    t.press('Column 1');
    const del = t.button('Delete column')!;
    expect(del.disabled).toBe(true);
    expect(del.title).toBe('At least two columns');
  });

  test('deleting a row with filled cells asks first; confirming deletes it', async () => {
    const t = open('| a | b |\n|---|---|\n| 1 |  |\n| 3 | 4 |');
    t.press('Row 1');
    t.press('Delete row');
    expect(document.body.textContent).toContain('Delete row 1?');
    expect(document.body.textContent).toContain('Filled cells to delete: 1');
    expect(t.doc.text).toBe('| a | b |\n|---|---|\n| 1 |  |\n| 3 | 4 |');
    [...document.querySelectorAll<HTMLButtonElement>('.dialog-actions button')].at(-1)!.click();
    await settle();
    expect(t.doc.text).toBe('| a | b |\n|---|---|\n| 3 | 4 |');
  });

  test('a column menu aligns right and moves left', () => {
    const t = open('| a | b |\n|---|---|\n| 1 | 2 |');
    t.press('Column 2');
    t.press('Align right');
    expect(t.doc.text).toBe('| a | b |\n|---|---:|\n| 1 | 2 |');
    t.press('Column 2');
    t.press('Move left');
    expect(t.doc.text).toBe('| b | a |\n|---:|---|\n| 2 | 1 |');
  });

  test('a pasted grid asks with its size, samples and overwritten count, then fills and grows', async () => {
    const t = open('| a | b |\n|---|---|\n| 1 | 2 |');
    const paste = new Event('paste', { bubbles: true, cancelable: true }) as Event & { clipboardData: unknown };
    paste.clipboardData = { getData: () => 'x\ty\n\tz\nu\tv\n' };
    act(() => {
      t.input('2:0').focus();
      t.input('2:0').dispatchEvent(paste);
    });
    const text = document.body.textContent!;
    expect(text).toContain('Paste cells · 3 × 2');
    expect(text).toContain('Filled cells to overwrite: 2');
    expect([...document.querySelectorAll('.table-samples td')].map((c) => c.textContent)).toEqual(['x', 'y', '—', 'z', 'u', 'v']);
    t.press('Insert');
    await settle();
    expect(t.doc.text).toBe('| a | b |\n|---|---|\n| x | y |\n|   | z |\n| u | v |');
  });

  test('a pasted grid cancelled gives the cell back its focus, text and selection', async () => {
    const t = open('| a | b |\n|---|---|\n| hello | 2 |');
    const input = t.input('2:0');
    act(() => input.focus());
    input.setSelectionRange(1, 3);
    const paste = new Event('paste', { bubbles: true, cancelable: true }) as Event & { clipboardData: unknown };
    paste.clipboardData = { getData: () => 'x\ty' };
    act(() => void input.dispatchEvent(paste));
    act(() => document.querySelector<HTMLButtonElement>('.dialog-actions button')!.click());
    await frames();
    expect(document.activeElement).toBe(input);
    expect([input.value, input.selectionStart, input.selectionEnd]).toEqual(['hello', 1, 3]);
    expect(t.doc.text).toBe('| a | b |\n|---|---|\n| hello | 2 |');
  });

  test('Tab after a change focuses the next cell of the table drawn again', async () => {
    const t = open('| a | b |\n|---|---|\n| 1 | 2 |');
    act(() => t.input('2:0').focus());
    t.input('2:0').value = '10';
    act(() => {
      t.input('2:0').dispatchEvent(new KeyboardEvent('keydown', { key: 'Tab', bubbles: true, cancelable: true }));
    });
    await frames();
    expect(t.doc.text).toBe('| a | b |\n|---|---|\n| 10 | 2 |');
    expect(document.activeElement).toBe(t.input('2:1'));
    expect(t.input('2:1').isConnected).toBe(true);
  });

  test('a cell shows its text without syntax; typing in bold keeps the delimiters; Escape restores', async () => {
    const t = open('| a | b |\n|---|---|\n| __bold__ x | 2 |');
    const input = t.input('2:0');
    expect(input.value).toBe('bold x');
    act(() => input.focus());
    const type = (value: string, caret: number) =>
      act(() => {
        input.value = value;
        input.setSelectionRange(caret, caret);
        input.dispatchEvent(new Event('input', { bubbles: true }));
      });
    type('boXld x', 3);
    act(() => void input.dispatchEvent(new KeyboardEvent('keydown', { key: 'Tab', bubbles: true, cancelable: true })));
    await frames();
    expect(t.doc.text).toBe('| a | b |\n|---|---|\n| __boXld__ x | 2 |');
    const again = t.input('2:0');
    act(() => again.focus());
    again.value = 'gone';
    act(() => void again.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true })));
    expect(again.value).toBe('boXld x');
    expect(t.doc.text).toBe('| a | b |\n|---|---|\n| __boXld__ x | 2 |');
  });

  test('Enter confirming a composition is the input method\'s, not a commit', () => {
    const t = open('| a | b |\n|---|---|\n| 1 | 2 |');
    act(() => t.input('2:0').focus());
    t.input('2:0').value = '日本';
    act(() => void t.input('2:0').dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', isComposing: true, bubbles: true, cancelable: true })));
    expect(t.doc.text).toBe('| a | b |\n|---|---|\n| 1 | 2 |');
    expect(document.activeElement).toBe(t.input('2:0'));
  });

  test('Enter in the last row after a change commits it and adds a row', async () => {
    const t = open('| a | b |\n|---|---|\n| 1 | 2 |');
    act(() => t.input('2:1').focus());
    t.input('2:1').value = '5';
    act(() => {
      t.input('2:1').dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true }));
    });
    await frames();
    expect(t.errors).toEqual([]);
    expect(t.doc.text).toBe('| a | b |\n|---|---|\n| 1 | 5 |\n|   |   |');
    expect(document.activeElement).toBe(t.input('3:1'));
  });
});

describe('the table\'s context menu', () => {
  let clipboard = '';
  const stub = (read: () => Promise<string> = async () => clipboard) =>
    Object.defineProperty(navigator, 'clipboard', {
      configurable: true,
      value: { writeText: async (s: string) => void (clipboard = s), readText: read },
    });

  const menuAt = (input: HTMLInputElement) =>
    act(() => {
      input.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: 5, clientY: 5 }));
    });
  const items = () => [...document.querySelectorAll('.table-menu button')].map((b) => b.textContent);

  test('outside an edit: "Copy cell" copies the whole value', async () => {
    stub();
    const t = open('| a | b |\n|---|---|\n| one | 2 |');
    menuAt(t.input('2:0'));
    expect(items()).toEqual(['Copy cell', 'Select all']);
    t.press('Copy cell');
    await settle();
    expect(clipboard).toBe('one');
  });

  test('while editing: copy the selection, paste into it, and the row actions', async () => {
    stub();
    const t = open('| a | b |\n|---|---|\n| hello | 2 |');
    const input = t.input('2:0');
    act(() => input.focus());
    input.setSelectionRange(1, 3);
    menuAt(input);
    expect(items()).toEqual(['Copy', 'Cut', 'Paste', 'Select all', 'Row 1', 'Column 1']);
    t.press('Copy');
    await settle();
    expect(clipboard).toBe('el');
    input.focus();
    input.setSelectionRange(0, 5);
    clipboard = 'bye';
    menuAt(input);
    t.press('Paste');
    await settle();
    expect(input.value).toBe('bye');
    expect(t.doc.text).toBe('| a | b |\n|---|---|\n| hello | 2 |');
    menuAt(input);
    act(() => [...document.querySelectorAll<HTMLButtonElement>('.table-menu button')].find((b) => b.textContent === 'Row 1')!.click());
    expect(items()).toEqual(['Insert above', 'Insert below', 'Move up', 'Move down', 'Delete row']);
    t.press('Insert below');
    expect(t.doc.text).toBe('| a | b |\n|---|---|\n| hello | 2 |\n|   |   |');
    expect(document.querySelector('.table-menu')).toBeNull();
  });

  test('a paste of cells asks first; a cell changed while the clipboard was read is stale', async () => {
    let release: (s: string) => void = () => {};
    stub(() => new Promise((r) => (release = r)));
    const t = open('| a | b |\n|---|---|\n| x | y |');
    const input = t.input('2:0');
    act(() => input.focus());
    menuAt(input);
    t.press('Paste');
    input.value = 'typed meanwhile';
    await act(async () => release('1\t2'));
    expect(t.errors).toEqual(['stale_edit']);
    expect(document.body.textContent).not.toContain('Paste cells');
    stub(async () => '1\t2\n3\t4');
    act(() => input.focus());
    menuAt(input);
    t.press('Paste');
    await settle();
    expect(document.body.textContent).toContain('Paste cells · 2 × 2');
  });
});
