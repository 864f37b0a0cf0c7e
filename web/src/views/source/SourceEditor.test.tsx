// @vitest-environment jsdom
import { createRef } from 'react';
import { act } from 'react';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { PageDoc } from '../../workspace/document/pagedoc';
import { render, type Rendered } from '../../shell/testing/render';
import { pageLinkAt, SourceEditor, type SourceEditorHandle, type SourceEditorProps } from './SourceEditor';

// jsdom lays nothing out; the editor measures text ranges for its selection layer.
Range.prototype.getClientRects = () => [] as unknown as DOMRectList;
Range.prototype.getBoundingClientRect = () => new DOMRect();

let view: Rendered | null = null;
afterEach(() => {
  view?.unmount();
  view = null;
  document.body.innerHTML = '';
});

const BOM = '\uFEFF';

function open(text: string, props: Partial<Omit<SourceEditorProps, 'doc' | 'locale'>> = {}) {
  const doc = PageDoc.open(text);
  const ref = createRef<SourceEditorHandle>();
  view = render(<SourceEditor ref={ref} doc={doc} locale="en" {...props} />);
  const editor = ref.current!.view()!;
  const type = (from: number, insert: string, to = from) => act(() => editor.dispatch({ changes: { from, to, insert }, userEvent: 'input.type' }));
  const keys = (key: string, init: KeyboardEventInit = {}) =>
    act(() => {
      editor.contentDOM.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true, ...init }));
    });
  return { doc, ref, editor, type, keys, shown: () => editor.state.doc.toString() };
}

describe('SourceEditor', () => {
  test('kept while its tab lives: shown again, it is the same editor, caught up with the changes made meanwhile, the host\'s place taken', () => {
    const doc = PageDoc.open('# Title\r\n\r\nfirst\r\nlast\r\n');
    const ref = createRef<SourceEditorHandle>();
    let keep = true;
    const show = (position?: SourceEditorProps['position']) => render(<SourceEditor ref={ref} doc={doc} locale="en" keep={() => keep} position={position} />);
    view = show();
    const editor = ref.current!.view()!;
    view.unmount();
    // Out of view it does not follow each change.
    const row = (raw: string) => doc.blocks.find((b) => b.raw === raw)!;
    doc.replace(row('first').id, 'first, changed');
    doc.replace(row('last').id, 'last, changed');
    expect(editor.state.doc.toString()).toBe('# Title\n\nfirst\nlast\n');
    const last = row('last, changed');
    view = show({ block: last.id, offset: 4, relative: '' });
    expect(ref.current!.view()).toBe(editor);
    expect(editor.state.doc.toString()).toBe('# Title\n\nfirst, changed\nlast, changed\n');
    expect(editor.state.selection.main.head).toBe('# Title\n\nfirst, changed\nlast'.length);
    // It writes to the page as before, with the page's line ends.
    act(() => editor.dispatch({ changes: { from: 0, insert: 'A' }, userEvent: 'input.type' }));
    expect(doc.text).toBe('A# Title\r\n\r\nfirst, changed\r\nlast, changed\r\n');
    // Not kept once the tab is gone: the next showing makes a new editor.
    keep = false;
    view.unmount();
    view = show();
    expect(ref.current!.view()).not.toBe(editor);
  });

  test('shows the page without its mark and CR LF, and writes typing with the page line end', () => {
    const { doc, type, shown } = open(BOM + '# Title\r\n\r\nText\r\n');
    expect(shown()).toBe('# Title\n\nText\n');
    type(0, 'A');
    type(15, 'more\nlines');
    expect(doc.text).toBe(BOM + 'A# Title\r\n\r\nText\r\nmore\r\nlines');
  });

  test('takes the focus when made with autoFocus, the caret at the bookmark; else leaves it', () => {
    const doc = PageDoc.open('# Title\r\n\r\n![Photo](<pics/photo.png>)\r\n');
    const image = doc.blocks.find((b) => b.kind === 'image')!;
    const ref = createRef<SourceEditorHandle>();
    view = render(<SourceEditor ref={ref} doc={doc} locale="en" autoFocus position={{ block: image.id, offset: 0, relative: '' }} />);
    const editor = ref.current!.view()!;
    expect(document.activeElement).toBe(editor.contentDOM);
    expect(editor.state.selection.main.head).toBe('# Title\n\n'.length);
    view.unmount();
    view = null;
    const left = open('text');
    expect(document.activeElement).not.toBe(left.editor.contentDOM);
  });

  test('undo keys run the page history, one history for both sides', () => {
    const { doc, type, keys, shown } = open('a\r\nb\n');
    type(1, 'x');
    doc.boundary();
    type(4, 'y');
    keys('z', { ctrlKey: true });
    expect(doc.text).toBe('ax\r\nb\n');
    expect(shown()).toBe('ax\nb\n');
    keys('Z', { ctrlKey: true, shiftKey: true, keyCode: 90 } as KeyboardEventInit);
    expect(doc.text).toBe('ax\r\nby\n');
    keys('y', { ctrlKey: true });
    expect(shown()).toBe('ax\nby\n');
  });

  test('the web view\u2019s own undo input is consumed and goes to the page', () => {
    const { doc, type, editor } = open('abc');
    type(3, 'd');
    const event = new InputEvent('beforeinput', { inputType: 'historyUndo', bubbles: true, cancelable: true });
    act(() => {
      editor.contentDOM.dispatchEvent(event);
    });
    expect(event.defaultPrevented).toBe(true);
    expect(doc.text).toBe('abc');
  });

  test('read-only: the undo key is still consumed and nothing changes', () => {
    const { doc, editor } = open('abc', { readOnly: true });
    doc.edit('abcd');
    const event = new KeyboardEvent('keydown', { key: 'z', ctrlKey: true, bubbles: true, cancelable: true });
    act(() => {
      editor.contentDOM.dispatchEvent(event);
    });
    expect(event.defaultPrevented).toBe(true);
    expect(doc.text).toBe('abcd');
  });

  test('follows an edit made elsewhere without writing it back', () => {
    const { doc, shown } = open('one\r\ntwo');
    const spy = vi.spyOn(doc, 'editSource');
    act(() => doc.edit('one\r\nTWO\r\nthree', { external: true }));
    expect(shown()).toBe('one\nTWO\nthree');
    expect(spy).not.toHaveBeenCalled();
  });

  test('an edit made elsewhere while typing keeps the caret where the user types, not at the opening bookmark', () => {
    const doc = PageDoc.open('# Title\r\n\r\ntyped here\r\n\r\nlast line\r\n');
    const title = doc.blocks[0]!;
    const ref = createRef<SourceEditorHandle>();
    view = render(<SourceEditor ref={ref} doc={doc} locale="en" autoFocus position={{ block: title.id, offset: 0, relative: '' }} />);
    const editor = ref.current!.view()!;
    const end = '# Title\n\ntyped here'.length;
    act(() => editor.dispatch({ selection: { anchor: end } }));
    act(() => editor.dispatch({ changes: { from: end, insert: 'a' }, selection: { anchor: end + 1 }, userEvent: 'input.type' }));
    act(() => doc.edit(doc.text + 'appended\r\n', { external: true }));
    expect(editor.state.selection.main.head).toBe(end + 1);
    act(() => editor.dispatch(editor.state.replaceSelection('b')));
    expect(doc.text).toBe('# Title\r\n\r\ntyped hereab\r\n\r\nlast line\r\nappended\r\n');
  });

  test('a change elsewhere during a composition waits, and the composed text lands in its place', async () => {
    const { doc, editor, type, shown } = open('ab\r\ncd');
    act(() => {
      editor.contentDOM.dispatchEvent(new CompositionEvent('compositionstart'));
    });
    act(() => doc.edit('XXab\r\ncd', { external: true }));
    expect(shown()).toBe('ab\ncd');
    type(5, '日本');
    expect(doc.text).toBe('XXab\r\ncd日本');
    act(() => {
      editor.contentDOM.dispatchEvent(new CompositionEvent('compositionend'));
    });
    await act(() => new Promise((resolve) => requestAnimationFrame(() => resolve(undefined))));
    await act(() => new Promise((resolve) => setTimeout(resolve, 20)));
    expect(shown()).toBe('XXab\ncd日本');
  });

  test('refuses NUL, reports it and shows the page again', async () => {
    const onError = vi.fn();
    const { doc, type, shown } = open('ab', { onError });
    type(1, '\0');
    expect(onError).toHaveBeenCalledWith('unsupported');
    await act(async () => {});
    expect(shown()).toBe('ab');
    expect(doc.text).toBe('ab');
  });
});

describe('the page-link trigger before the caret', () => {
  test.each([
    ['See [[Ide', { query: 'Ide', length: 5 }],
    ['[[', { query: '', length: 2 }],
    ['See ![[Ide', null],
    ['See \\[[Ide', null],
    ['See [[[Ide', null],
    ['See [[a]b', null],
    ['See [[a\nb', null],
    [`[[${'x'.repeat(120)}`, { query: 'x'.repeat(120), length: 122 }],
    [`[[${'x'.repeat(121)}`, null],
  ])('%j', (before, expected) => expect(pageLinkAt(before)).toEqual(expected));
});

/** A key typed at an offset, the caret after it, as the keyboard would. */
function typeAt(editor: SourceEditorHandle['view'] extends () => infer V ? NonNullable<V> : never, at: number, insert: string): void {
  act(() => editor.dispatch({ changes: { from: at, insert }, selection: { anchor: at + insert.length }, userEvent: 'input.type' }));
}

describe('page links while typing', () => {
  // jsdom's document never has the system focus; the editor asks for it.
  beforeEach(() => void vi.spyOn(document, 'hasFocus').mockReturnValue(true));
  test('"[[" in a paragraph lists the suggestions and the create item; Enter chooses, one undo step', () => {
    const created: string[] = [];
    const { doc, editor, keys } = open('See \r\n', {
      suggest: () => [{ id: 'p', title: 'Plan', insert: '[[Plan]]' }],
      wikiCreate: (menu) => ({ title: `Create “${menu.query}”`, open: () => created.push(menu.query) }),
    });
    act(() => editor.focus());
    for (const [at, key] of [[4, '['], [5, '['], [6, 'P']] as const) typeAt(editor, at, key);
    const items = () => [...document.querySelectorAll('.insert-menu .menu-title')].map((e) => e.textContent);
    expect(items()).toEqual(['Plan', 'Create “P”']);
    keys('Enter');
    expect(doc.text).toBe('See [[Plan]]\r\n');
    expect(document.querySelector('.insert-menu')).toBeNull();
    doc.undo();
    expect(doc.text).toBe('See [[P\r\n');
  });

  test.each([
    ['plain mode', { plain: true }, 'See '],
    ['inside inline code', {}, 'See `'],
    ['in a code block', {}, '```\n'],
  ])('nothing in %s', (_name, props, text) => {
    const { editor } = open(text, { ...props, wikiCreate: () => ({ title: 'x', open: () => {} }) });
    act(() => editor.focus());
    const at = editor.state.doc.length;
    typeAt(editor, at, '[');
    typeAt(editor, at + 1, '[');
    expect(document.querySelector('.insert-menu')).toBeNull();
  });
});


describe('"Text actions"', () => {
  const menu = () => document.querySelector('.source-text-menu');
  const labels = () => [...menu()!.querySelectorAll(':scope > button, :scope > hr')].map((el) => (el.tagName === 'HR' ? '|' : [...el.children].map((part) => part.textContent).join(' · ')));
  function opened(text: string, props: Partial<Omit<SourceEditorProps, 'doc' | 'locale'>> = {}) {
    const editor = open(text, { onSearch: () => {}, ...props });
    act(() => editor.editor.dispatch({ selection: { anchor: 2, head: 7 } }));
    editor.keys('F10', { shiftKey: true });
    return editor;
  }

  test('the format bar, then the edit menu with find in project before undo; a plain page has no format bar', () => {
    const { doc, type, keys } = opened('# Title text\n');
    expect(menu()!.querySelector('.format-grid, [aria-label="Bold"]')).not.toBeNull();
    expect(labels()).toEqual(['|', 'Copy · Ctrl+C', 'Cut · Ctrl+X', 'Paste · Ctrl+V', '|', 'Select line', 'Select all · Ctrl+A', 'Find in project']);
    expect(menu()!.querySelector('[aria-label="Bold"]')!.getAttribute('aria-pressed')).toBe('false');
    act(() => (document.querySelector('.source-text-menu [aria-label="Bold"]') as HTMLButtonElement).click());
    expect(doc.text).toBe('# **Title** text\n');
    expect(menu()).toBeNull();
    // Opened again on the bold word: the bar shows it bold.
    keys('F10', { shiftKey: true });
    expect(menu()!.querySelector('[aria-label="Bold"]')!.getAttribute('aria-pressed')).toBe('true');
    type(0, 'x');
    view?.unmount();
    opened('plain words', { plain: true });
    expect(menu()!.querySelector('[aria-label="Bold"]')).toBeNull();
    expect(labels()).toEqual(['Copy · Ctrl+C', 'Cut · Ctrl+X', 'Paste · Ctrl+V', '|', 'Select line', 'Select all · Ctrl+A', 'Find in project']);
  });

  test('closes when the text changes under it or the selection moves', () => {
    const { doc, editor } = opened('one two three\n');
    expect(menu()).not.toBeNull();
    act(() => doc.replace(doc.rowAt(0)!.id, 'one two four'));
    expect(menu()).toBeNull();
    act(() => editor.dispatch({ selection: { anchor: 1, head: 3 } }));
    act(() => editor.contentDOM.dispatchEvent(new KeyboardEvent('keydown', { key: 'F10', shiftKey: true, bubbles: true, cancelable: true })));
    expect(menu()).not.toBeNull();
    act(() => editor.dispatch({ selection: { anchor: 0 } }));
    expect(menu()).toBeNull();
  });

  test('a paste is an undo step of its own', async () => {
    vi.stubGlobal('navigator', { clipboard: { readText: async () => 'P\r\nQ' } });
    try {
      const { editor, type, keys, shown } = open('ab\n', { onSearch: () => {} });
      type(1, 'x');
      act(() => editor.dispatch({ selection: { anchor: 2 } }));
      keys('F10', { shiftKey: true });
      const paste = [...menu()!.querySelectorAll('button')].find((b) => b.firstChild?.textContent === 'Paste')!;
      await act(async () => {
        paste.click();
        await new Promise((resolve) => setTimeout(resolve, 0));
      });
      expect(shown()).toBe('axP\nQb\n');
      keys('z', { ctrlKey: true });
      expect(shown()).toBe('axb\n');
    } finally {
      vi.unstubAllGlobals();
    }
  });
});
