// @vitest-environment jsdom
import { afterEach, describe, expect, test } from 'vitest';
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
  document.body.replaceChildren();
});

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
  test.each(before)('block editor, focus on %s: taken %s', (_, takes, make) => {
    const el = focusFirst(make);
    const host = document.createElement('div');
    document.body.append(host);
    const editor = new BlockEditor(host, () => ({ doc: PageDoc.open('# T\n\ntext'), readOnly: false, onError: () => {}, autoFocus: true }));
    try {
      expect(document.activeElement).toBe(takes ? editor.view.dom : el);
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
