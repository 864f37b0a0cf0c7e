// @vitest-environment jsdom
import { afterAll, afterEach, beforeAll, describe, expect, test, vi } from 'vitest';
import { createRef } from 'react';
import { render, type Rendered } from '../../shell/testing/render';
import { PageDoc } from '../../workspace/document/pagedoc';
import { SourceEditor, type SourceEditorHandle } from '../source/SourceEditor';
import { BlockEditor } from './BlockEditor';

// jsdom lays nothing out; the source editor measures text ranges for its selection layer.
Range.prototype.getClientRects = () => [] as unknown as DOMRectList;
Range.prototype.getBoundingClientRect = () => new DOMRect();

let shown: Rendered | null = null;
afterEach(() => {
  shown?.unmount();
  shown = null;
  vi.restoreAllMocks();
  document.body.replaceChildren();
});

const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));

/** Where the focus is when the editor is built: made, then focused. */
const before: [string, boolean, () => HTMLElement | null][] = [
  ['nothing', true, () => null],
  ['a button (the row that opened the page)', true, () => document.createElement('button')],
  ['a text field', false, () => document.createElement('input')],
  ['a search field', false, () => Object.assign(document.createElement('input'), { type: 'search' })],
  ['a text area', false, () => document.createElement('textarea')],
  ['a read-only field', true, () => Object.assign(document.createElement('input'), { readOnly: true })],
  ['a checkbox', true, () => Object.assign(document.createElement('input'), { type: 'checkbox' })],
];

function focusFirst(make: () => HTMLElement | null): HTMLElement | null {
  const el = make();
  if (!el) return null;
  document.body.append(el);
  el.focus();
  expect(document.activeElement).toBe(el);
  return el;
}

describe('an editor made with autoFocus', () => {
  test.each(before)('block editor, focus on %s: taken %s', async (_, takes, make) => {
    const el = focusFirst(make);
    const host = document.createElement('div');
    document.body.append(host);
    const editor = new BlockEditor(host, () => ({ doc: PageDoc.open('# T\n\ntext'), readOnly: false, onError: () => {}, autoFocus: true }));
    try {
      await frame();
      expect(document.activeElement).toBe(takes ? editor.view.dom : el);
    } finally {
      editor.destroy();
    }
  });

  // The block editor takes the focus in its first frame: what happens before that frame wins.
  const meanwhile: [string, (editor: BlockEditor) => Element | null][] = [
    ['a button focused (a dialog opening)', () => focusFirst(() => document.createElement('button'))],
    ['a text field focused', () => focusFirst(() => document.createElement('input'))],
    ['the editor ended', (editor) => (editor.destroy(), document.body)],
    ['the editor taken out of the window', (editor) => (editor.detach(), document.body)],
  ];
  test.each(meanwhile)('block editor, before its first frame %s: the focus stays there', async (_, act) => {
    const host = document.createElement('div');
    document.body.append(host);
    const editor = new BlockEditor(host, () => ({ doc: PageDoc.open('# T\n\ntext'), readOnly: false, onError: () => {}, autoFocus: true }));
    try {
      const where = act(editor);
      await frame();
      await frame();
      expect(document.activeElement).toBe(where);
    } finally {
      editor.destroy();
    }
  });

  test.each(before)('source editor, focus on %s: taken %s', (_, takes, make) => {
    const el = focusFirst(make);
    const ref = createRef<SourceEditorHandle>();
    shown = render(<SourceEditor ref={ref} doc={PageDoc.open('# T\n\ntext')} locale="en" autoFocus />);
    expect(document.activeElement).toBe(takes ? ref.current!.view()!.contentDOM : el);
  });

});

// Reading the page's style or layout while the page view around the editor is still being put
// together costs a pass of its own, which the first frame does again: the editor reads none of it
// until that frame's callback, where it also takes the focus.
describe('a block editor made reads no style or layout before its first frame', () => {
  // jsdom has neither content visibility nor editability, which the web view answers from the
  // page's style and layout.
  beforeAll(() => {
    Element.prototype.checkVisibility = () => true;
    Object.defineProperty(HTMLElement.prototype, 'isContentEditable', { configurable: true, get: () => false });
  });
  afterAll(() => {
    Reflect.deleteProperty(Element.prototype, 'checkVisibility');
    Reflect.deleteProperty(HTMLElement.prototype, 'isContentEditable');
  });
  const long = Array.from({ length: 3000 }, (_, k) => (k % 50 === 0 ? `## Part ${k}` : `line ${k} with **bold**`)).join('\n');
  const cases: [string, string, boolean][] = [
    ['a short page', '# T\n\ntext', false],
    ['a long page, at its top', long, false],
    ['a long page, at a caret far down', long, true],
  ];
  test.each(cases)('%s', async (_, text, far) => {
    const doc = PageDoc.open(text);
    const target = doc.blocks[2500] ?? doc.blocks[1]!;
    const position = far ? { block: target.id, offset: 2, relative: '' } : undefined;
    // A section closed: its rows are drawn hidden from the start.
    const headingFolds = { closed: doc.blocks.filter((b) => b.kind === 'h2').map((b) => b.id).slice(0, 1), save: () => {} };
    const host = document.createElement('div');
    document.body.append(host);
    const reads = [
      vi.spyOn(Element.prototype, 'checkVisibility'),
      vi.spyOn(window, 'getComputedStyle'),
      vi.spyOn(Element.prototype, 'getBoundingClientRect'),
      vi.spyOn(Element.prototype, 'getClientRects'),
      vi.spyOn(HTMLElement.prototype, 'focus'),
      vi.spyOn(HTMLElement.prototype, 'isContentEditable', 'get'),
    ];
    const count = () => reads.reduce((n, spy) => n + spy.mock.calls.length, 0);
    const editor = new BlockEditor(host, () => ({ doc, readOnly: false, onError: () => {}, autoFocus: true, position, headingFolds }));
    try {
      expect(count()).toBe(0);
      await frame();
      expect(document.activeElement).toBe(editor.view.dom);
      expect(count()).toBeGreaterThan(0);
    } finally {
      editor.destroy();
    }
  });
});
