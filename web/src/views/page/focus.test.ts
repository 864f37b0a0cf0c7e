// @vitest-environment jsdom
import { afterEach, describe, expect, it } from 'vitest';
import { autoFocus, FocusMemory, inEditor, type AutoFocusState } from './focus';

describe('whether a new page editor takes the focus', () => {
  const base: AutoFocusState = { peek: false, writable: true, dialog: false, hadFocus: false, desk: false };
  it.each<[string, Partial<AutoFocusState>, boolean]>([
    ['a desk device', { desk: true }, true],
    ['the editor had the focus, on a narrow or touch device', { hadFocus: true }, true],
    ['neither', {}, false],
    ['in a peek', { peek: true, desk: true, hadFocus: true }, false],
    ['a read-only page', { writable: false, desk: true, hadFocus: true }, false],
    ['a dialog open', { dialog: true, desk: true, hadFocus: true }, false],
  ])('%s', (_name, state, expected) => {
    expect(autoFocus({ ...base, ...state })).toBe(expected);
  });
});

describe('the focus remembered across a rebuild', () => {
  let memory: FocusMemory | null = null;
  afterEach(() => {
    memory?.dispose();
    memory = null;
    document.body.innerHTML = '';
  });
  const settle = () => new Promise((resolve) => setTimeout(resolve, 0));
  function page(): { editor: HTMLElement; menu: HTMLButtonElement; tree: HTMLButtonElement; peek: HTMLElement; field: HTMLInputElement } {
    document.body.innerHTML = `
      <nav><button class="tree-row">Page</button></nav>
      <div class="page-view"><main>
        <div class="visual-editor">
          <div class="visual-editor-mount"><div class="ProseMirror" contenteditable="true" tabindex="0"></div></div>
          <div class="editor-menus"><button class="menu-item">Edit source</button></div>
          <div class="page-meta"><input class="property-input"></div>
        </div>
      </main></div>
      <div class="page-peek"><div class="page-view"><div class="visual-editor"><div contenteditable="true" tabindex="0" class="peek-editor"></div></div></div></div>`;
    return {
      editor: document.querySelector('.ProseMirror')!,
      menu: document.querySelector('.menu-item')!,
      tree: document.querySelector('.tree-row')!,
      peek: document.querySelector('.peek-editor')!,
      field: document.querySelector('.property-input')!,
    };
  }

  it('tells the editor, its menus, from the peek, previews and fields', () => {
    const p = page();
    expect([p.editor, p.menu, p.tree, p.peek, p.field].map(inEditor)).toEqual([true, true, false, false, false]);
  });

  it('keeps the memory when the editor and its menu go away, as a mode switch makes them', async () => {
    const p = page();
    memory = new FocusMemory(document);
    p.editor.focus();
    p.menu.focus();
    expect(memory.editor).toBe(true);
    document.querySelector('.visual-editor')!.remove();
    await settle();
    expect(document.activeElement).toBe(document.body);
    expect(memory.editor).toBe(true);
  });

  it('ends it when the focus goes elsewhere: another control, the peek, or nothing', async () => {
    for (const away of ['tree', 'peek', 'blank'] as const) {
      const p = page();
      memory?.dispose();
      memory = new FocusMemory(document);
      p.editor.focus();
      if (away === 'blank') p.editor.blur();
      else p[away].focus();
      await settle();
      expect(memory.editor, away).toBe(false);
    }
  });

  it('starts from where the focus is', () => {
    const p = page();
    p.editor.focus();
    memory = new FocusMemory(document);
    expect(memory.editor).toBe(true);
  });
});
