// @vitest-environment jsdom
import { act } from 'react';
import { afterEach, beforeAll, describe, expect, test, vi } from 'vitest';
import { render, type Rendered } from '../../shell/testing/render';
import { RoomContext, type RoomContextValue } from '../room/context';
import { roomText } from '../room/messages';
import { textBarFocus } from './mobile';
import { MobileTools } from './MobileTools';

describe('where the phone shows its text bar', () => {
  const html = `
    <div class="workspace-view">
      <header class="page-header"><h1 contenteditable="true" id="title">T</h1></header>
      <div class="block-editor" contenteditable="true" id="blocks"><div class="block-preview"><button id="preview">p</button></div></div>
      <div class="source-editor"><div class="cm-content" contenteditable="true" id="source"></div></div>
      <div class="page-peek"><div class="block-editor" contenteditable="true" id="peek"></div></div>
      <input id="field" />
    </div>
    <div class="mobile-tools"><button id="bar">b</button></div>
    <input id="outside" />`;
  afterEach(() => void (document.body.innerHTML = ''));
  test.each([
    ['the block editor', 'blocks', true],
    ['the source editor', 'source', true],
    ['the bar itself', 'bar', true],
    ['the page header', 'title', false],
    ['a block preview', 'preview', false],
    ['a peek', 'peek', false],
    ['another field of the view', 'field', false],
    ['a field outside the view', 'outside', false],
  ])('%s', (_name, id, shown) => {
    document.body.innerHTML = html;
    expect(textBarFocus(document.getElementById(id))).toBe(shown);
  });
});

describe('the text bar', () => {
  let width = 360;
  beforeAll(() => {
    window.matchMedia = ((query: string) => {
      const max = Number(/max-width:\s*(\d+)px/.exec(query)?.[1] ?? Infinity);
      return { matches: width <= max, media: query, addEventListener() {}, removeEventListener() {} } as unknown as MediaQueryList;
    }) as typeof window.matchMedia;
  });
  let view: Rendered | null = null;
  afterEach(() => {
    view?.unmount();
    view = null;
  });
  const mount = (path: string, options: { source?: boolean; writable?: boolean } = {}) => {
    const doc = { undo: vi.fn() };
    const editor = { format: vi.fn(), insertMenu: vi.fn(), blockMenu: vi.fn(), menu: vi.fn(), watchFormats: (listener: (f: string[]) => void) => (listener(['bold']), () => {}) };
    const w = { page: { id: 'p', path }, doc, nav: { positions: { p: { source: options.source } } }, canWritePage: () => options.writable ?? true };
    const c = { w, t: roomText('en'), editor: { current: editor } } as unknown as RoomContextValue;
    view = render(
      <RoomContext.Provider value={c}>
        <MobileTools />
      </RoomContext.Provider>,
    );
    return { doc, editor };
  };
  const buttons = () => [...document.querySelectorAll<HTMLButtonElement>('.mobile-tools > button')].map((b) => b.getAttribute('aria-label'));
  const press = async (label: string) => {
    const button = [...document.querySelectorAll<HTMLButtonElement>('.mobile-tools button')].find((b) => (b.getAttribute('aria-label') ?? b.textContent) === label)!;
    await act(async () => button.click());
  };

  test('blocks mode: Insert block, the compact format bar with the selection’s formats, undo inside it at 360 px', async () => {
    width = 360;
    const { editor, doc } = mount('Plan.md');
    expect(buttons()).toEqual(['Insert block', 'Hide keyboard']);
    expect(document.querySelector('.format-bold')?.getAttribute('aria-pressed')).toBe('true');
    // The narrow form keeps highlight in its More panel.
    expect(document.querySelector('.format-groups .format-highlight')).toBe(null);
    await press('Bold');
    expect(editor.format).toHaveBeenCalledWith('bold');
    await press('Insert block');
    expect(editor.insertMenu).toHaveBeenCalled();
    await press('More formatting');
    await press('Undo');
    expect(doc.undo).toHaveBeenCalled();
    await press('Block actions');
    expect(editor.blockMenu).toHaveBeenCalled();
  });

  test.each([
    ['source mode, wide', 'Plan.md', true, 500, ['Text actions', 'Undo', 'Hide keyboard'], true],
    ['a .txt page', 'notes/todo.txt', false, 360, ['Text actions', 'Undo', 'Hide keyboard'], false],
  ])('%s', async (_name, path, source, at, shown, formatBar) => {
    width = at;
    const { editor, doc } = mount(path, { source });
    expect(buttons()).toEqual(shown);
    expect(!!document.querySelector('.mobile-tools .format-bar')).toBe(formatBar);
    await press('Text actions');
    expect(editor.menu).toHaveBeenCalled();
    await press('Undo');
    expect(doc.undo).toHaveBeenCalled();
  });

  test('undo needs write access', async () => {
    width = 500;
    const { doc } = mount('Plan.md', { writable: false });
    await press('Undo');
    expect(doc.undo).not.toHaveBeenCalled();
  });
});
