// @vitest-environment jsdom
import { afterEach, describe, expect, test } from 'vitest';
import { TextSelection } from 'prosemirror-state';
import { PageDoc } from '../../workspace/document/pagedoc';
import { BlockEditor, type EditorProps } from './BlockEditor';
import { PIECE, PLAIN_ROW, pieceEnds, pieceSize } from './pieces';
import { LONG_ROW } from './projection';
import { rowsOf, rowStart } from './positions';

const editors: BlockEditor[] = [];
afterEach(() => {
  for (const e of editors.splice(0)) e.destroy();
  document.body.replaceChildren();
});

function mount(text: string) {
  const page = PageDoc.open(text);
  const props: EditorProps = { doc: page, readOnly: false, onError: (c) => expect.fail(c) };
  const host = document.createElement('div');
  document.body.append(host);
  const editor = new BlockEditor(host, () => props);
  editors.push(editor);
  const view = editor.view;
  /** Row k's text as the pieces hold it, or null when the row is not drawn in pieces. */
  const pieces = (k: number) => {
    const content = host.querySelectorAll('.block-content')[k]!;
    const list = [...content.querySelectorAll('.row-piece')];
    return list.length ? list.map((el) => el.textContent ?? '') : null;
  };
  const at = (k: number, v: number) => {
    view.dispatch(view.state.tr.setSelection(TextSelection.create(view.state.doc, rowStart(view.state.doc, k) + 1 + v)));
  };
  const type = (chars: string) => view.dispatch(view.state.tr.insertText(chars));
  return { page, view, host, pieces, at, type };
}

describe('pieceEnds', () => {
  test.each([
    ['a line of words', 'word '.repeat(4000), ' '],
    ['lines', 'a line\n'.repeat(3000), '\n'],
    ['lines with words', ('words and more words '.repeat(40) + '\n').repeat(30), '\n'],
  ])('%s: each piece ends after its break and holds about a piece', (_name, text, brk) => {
    const ends = pieceEnds(text);
    expect(ends.at(-1)).toBe(text.length);
    let from = 0;
    for (const end of ends.slice(0, -1)) {
      expect(text[end - 1]).toBe(brk);
      expect(end - from).toBeGreaterThanOrEqual(PIECE);
      expect(end - from).toBeLessThanOrEqual(PIECE * 1.2 + 1);
      from = end;
    }
  });

  test('a run without breaks is cut at the size, never inside a surrogate pair', () => {
    const text = '>'.repeat(PIECE - 1) + '😀'.repeat(PIECE);
    const ends = pieceEnds(text);
    expect(ends[0]).toBe(PIECE + 1);
    expect(ends.every((e) => !(text.charCodeAt(e - 1) >= 0xd800 && text.charCodeAt(e - 1) <= 0xdbff))).toBe(true);
  });

  test('a row of some thousand lines is cut in small pieces, a long one in pieces of `PIECE`, never in more than a few dozen below that', () => {
    expect(pieceSize(20_000)).toBe(4_096);
    expect(pieceSize(100_000)).toBe(6_250);
    expect(pieceSize(15_000_000)).toBe(PIECE);
    const fence = 'const value = 1; // a line of code\n'.repeat(600);
    const ends = pieceEnds(fence, pieceSize(fence.length));
    expect(ends.length).toBeGreaterThan(3);
    expect(ends.every((e) => fence[e - 1] === '\n')).toBe(true);
  });

  test('a text of about one piece is one piece', () => {
    expect(pieceEnds('x'.repeat(PIECE + 100))).toEqual([PIECE + 100]);
    expect(pieceEnds('')).toEqual([0]);
  });
});

describe('a long row in the block editor', () => {
  const long = '['.repeat(100_000);

  test('is drawn in pieces that hold its text in order, and typing anywhere keeps them so', () => {
    const t = mount(`# Title\n${long}\nafter`);
    expect(t.pieces(0)).toBeNull();
    expect(t.pieces(2)).toBeNull();
    expect(t.pieces(1)!.join('')).toBe(long);
    expect(t.pieces(1)!.length).toBe(pieceEnds(long, pieceSize(long.length)).length);
    expect(t.pieces(1)!.length).toBeGreaterThan(2);

    t.at(1, 100_000);
    t.type('E');
    t.at(1, 0);
    t.type('S');
    t.at(1, PIECE);
    t.type('B');
    t.at(1, 50_000);
    t.type('M');
    const row = rowsOf(t.view.state.doc).child(1).textContent;
    expect(t.pieces(1)!.join('')).toBe(row);
    expect(t.page.text).toBe(`# Title\n${row}\nafter`);
    expect(row).toBe('S' + long.slice(0, PIECE - 1) + 'B' + long.slice(PIECE - 1, 49_998) + 'M' + long.slice(49_998) + 'E');
  });

  test('the piece holding the caret is laid out, and Ctrl+End reaches the end of the last piece', () => {
    const t = mount(`a\n${long}`);
    const drawn = () => {
      const list = [...t.host.querySelectorAll('.row-piece')];
      const at = list.findIndex((el) => el.classList.contains('piece-drawn'));
      const from = list.slice(0, at).reduce((n, el) => n + el.textContent!.length, 0);
      return { count: t.host.querySelectorAll('.piece-drawn').length, from, to: from + list[at]!.textContent!.length };
    };
    for (const offset of [60_000, 0, 99_999]) {
      t.at(1, offset);
      const d = drawn();
      expect(d.count).toBe(1);
      expect(offset >= d.from && offset < d.to).toBe(true);
    }
    t.at(0, 0);
    expect(t.host.querySelectorAll('.piece-drawn').length).toBe(0);
    t.view.dom.dispatchEvent(new KeyboardEvent('keydown', { key: 'End', ctrlKey: true, bubbles: true }));
    expect(t.view.state.selection.head).toBe(rowStart(t.view.state.doc, 1) + 1 + 100_000);
    expect(drawn().to).toBe(100_000);
  });

  test('a paste that grows one piece past its bound is cut again', () => {
    const t = mount(`a\n${long}`);
    t.at(1, 10);
    t.type('x'.repeat(5 * PIECE));
    const parts = t.pieces(1)!;
    expect(parts.join('')).toBe(rowsOf(t.view.state.doc).child(1).textContent);
    expect(Math.max(...parts.map((p) => p.length))).toBeLessThanOrEqual(PIECE * 1.2 + 1);
  });

  test('a code block of some hundred lines is drawn in pieces, a paragraph as long is not; typing keeps the text and the pieces', () => {
    const code = Array.from({ length: 600 }, (_, k) => `const value${k} = ${k} * 2; // line ${k}`).join('\n');
    expect(code.length).toBeGreaterThan(PLAIN_ROW);
    const prose = 'word '.repeat(code.length / 5);
    const t = mount(`# Title\n\n\`\`\`ts\n${code}\n\`\`\`\n\n${prose}\n`);
    const rows = () => rowsOf(t.view.state.doc);
    const codeRow = [...Array(rows().childCount).keys()].find((k) => rows().child(k).attrs.kind === 'code')!;
    const proseRow = [...Array(rows().childCount).keys()].find((k) => rows().child(k).textContent === prose.trimEnd() || rows().child(k).textContent === prose)!;
    expect(t.pieces(proseRow)).toBeNull();
    const parts = t.pieces(codeRow)!;
    expect(parts.join('')).toBe(code);
    expect(parts.length).toBe(pieceEnds(code, pieceSize(code.length)).length);
    t.at(codeRow, 10_000);
    t.type('X');
    t.at(codeRow, 0);
    t.type('// ');
    expect(t.pieces(codeRow)!.join('')).toBe(rows().child(codeRow).textContent);
    expect(t.page.text).toBe(`# Title\n\n\`\`\`ts\n// ${code.slice(0, 10_000)}X${code.slice(10_000)}\n\`\`\`\n\n${prose}\n`);
  });

  test('shows its Markdown rather than marks, and a row cut short again is drawn whole with its marks', () => {
    const t = mount(`**bold** ${'word '.repeat(LONG_ROW / 5)}`);
    expect(t.host.querySelector('.inline-bold')).toBeNull();
    expect(t.pieces(0)![0]!.startsWith('**bold** word')).toBe(true);
    const view = t.view;
    const start = rowStart(view.state.doc, 0) + 1;
    view.dispatch(view.state.tr.delete(start + 13, start + rowsOf(view.state.doc).child(0).content.size));
    expect(t.page.text).toBe('**bold** word');
    expect(t.pieces(0)).toBeNull();
    expect(t.host.querySelector('.inline-bold')?.textContent).toBe('bold');
  });
});
