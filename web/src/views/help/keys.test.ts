// @vitest-environment jsdom
// The help's key table against the code that handles each key: every row's keys are pressed
// in the window's shortcut reader or in a real block editor, and must do what the row says.
import { afterEach, describe, expect, test } from 'vitest';
import { TextSelection } from 'prosemirror-state';
import { PageDoc } from '../../workspace/document/pagedoc';
import { BlockEditor, type EditorProps } from '../editor/BlockEditor';
import { rowStart, rowsOf } from '../editor/positions';
import { hotkeyOf } from '../boards/board/hotkeys';
import { shortcutOf } from '../room/shortcuts';
import { applicationKeys, applicationRows, boardKeys, formattingKeys, keyPieces, type KeyHandler, type KeyRow } from './keys';
import { helpText } from './messages';

const CODES: Record<string, string> = { '[': 'BracketLeft', ']': 'BracketRight', '\\': 'Backslash', ',': 'Comma', '.': 'Period', '/': 'Slash' };
const SHIFTED: Record<string, string> = { '\\': '|', ',': '<', '.': '>', '[': '{', ']': '}', '/': '?' };
const NAMED: Record<string, string> = { '↑': 'ArrowUp', '↓': 'ArrowDown', '←': 'ArrowLeft', '→': 'ArrowRight', Space: ' ' };

/** The key event a US keyboard gives for a row's caps. */
function pressed(keys: readonly string[], mac: boolean): KeyboardEventInit {
  const mods = new Set(keys.slice(0, -1));
  const last = keys[keys.length - 1]!;
  const shift = mods.has('Shift');
  let key = NAMED[last] ?? last;
  let code = '';
  if (last === 'Space') code = 'Space';
  else if (last === ';') code = 'Semicolon';
  else if (/^[A-Z]$/.test(last)) {
    key = shift ? last : last.toLowerCase();
    code = `Key${last}`;
  } else if (/^\d$/.test(last)) code = `Digit${last}`;
  else if (CODES[last]) {
    code = CODES[last]!;
    if (shift) key = SHIFTED[last]!;
  }
  return {
    key,
    code,
    ctrlKey: mods.has('Mod') && !mac,
    metaKey: mods.has('Mod') && mac,
    altKey: mods.has('Alt'),
    shiftKey: shift,
    cancelable: true,
  };
}

const editors: BlockEditor[] = [];
afterEach(() => {
  for (const editor of editors.splice(0)) editor.destroy();
  document.body.replaceChildren();
});

function mount(text: string) {
  const page = PageDoc.open(text);
  const props: EditorProps = { doc: page, readOnly: false, onError: () => {} };
  const host = document.createElement('div');
  document.body.append(host);
  const editor = new BlockEditor(host, () => props);
  editors.push(editor);
  const select = (row: number, from: number, to = from) => {
    const start = rowStart(editor.view.state.doc, row) + 1;
    editor.view.dispatch(editor.view.state.tr.setSelection(TextSelection.create(editor.view.state.doc, start + from, start + to)));
  };
  return { page, editor, select };
}

function press(editor: BlockEditor, row: KeyRow): boolean {
  return editor.key(new KeyboardEvent('keydown', pressed(row.keys, false)));
}

// The block editor's keys: where the caret stands, and what the page or the editor shows after.
const editorCases: Record<string, { text: string; at: [row: number, from: number, to?: number]; before?: (t: ReturnType<typeof mount>) => void; after: (t: ReturnType<typeof mount>) => unknown; expected: unknown }> = {
  undo: { text: 'one', at: [0, 3], before: (t) => t.editor.view.dispatch(t.editor.view.state.tr.insertText('!')), after: (t) => t.page.text, expected: 'one' },
  redo: {
    text: 'one',
    at: [0, 3],
    before: (t) => {
      t.editor.view.dispatch(t.editor.view.state.tr.insertText('!'));
      t.editor.undo();
    },
    after: (t) => t.page.text,
    expected: 'one!',
  },
  textActions: { text: 'one', at: [0, 1], after: (t) => t.editor.currentMenu?.type, expected: 'context' },
  link: { text: 'one two', at: [0, 4, 7], after: (t) => t.editor.currentMenu?.type, expected: 'link' },
  moveUp: { text: 'a\nb', at: [1, 1], after: (t) => t.page.text, expected: 'b\na' },
  moveDown: { text: 'a\nb', at: [0, 1], after: (t) => t.page.text, expected: 'b\na' },
  duplicate: { text: 'a\nb', at: [0, 1], after: (t) => t.page.text, expected: 'a\na\nb' },
  text: { text: '# a', at: [0, 1], after: (t) => t.page.text, expected: 'a' },
  h1: { text: 'a', at: [0, 1], after: (t) => t.page.text, expected: '# a' },
  h2: { text: 'a', at: [0, 1], after: (t) => t.page.text, expected: '## a' },
  h3: { text: 'a', at: [0, 1], after: (t) => t.page.text, expected: '### a' },
};

const rowsOfKind = (rows: readonly KeyRow[], kind: string) =>
  rows.filter((row): row is KeyRow & { handler: KeyHandler } => !!row.handler && kind in row.handler).map((row) => [row.label, row] as const);

describe('the key table holds to the handlers', () => {
  test.each(rowsOfKind(applicationKeys, 'window'))('%s: the window reads its keys, with Ctrl and with ⌘ on macOS', (_label, row) => {
    const wanted = (row.handler as { window: string }).window;
    expect(shortcutOf(pressed(row.keys, false) as never, { mac: false, dialog: false })).toBe(wanted);
    expect(shortcutOf(pressed(row.keys, true) as never, { mac: true, dialog: false })).toBe(wanted);
  });

  test('"Find in page" is left to the page: the window takes no Ctrl F', () => {
    const [, row] = rowsOfKind(applicationKeys, 'page')[0]!;
    expect(pressed(row.keys, false)).toMatchObject({ key: 'f', ctrlKey: true, shiftKey: false, altKey: false });
    expect(shortcutOf(pressed(row.keys, false) as never, { mac: false, dialog: false })).toBe(null);
  });

  test.each(rowsOfKind(formattingKeys, 'format'))('%s: the editor applies the same format as its format bar', (_label, row) => {
    const name = (row.handler as { format: string }).format;
    const keyed = mount('one *two* three');
    keyed.select(0, 0, 13);
    expect(press(keyed.editor, row)).toBe(true);
    const barred = mount('one *two* three');
    barred.select(0, 0, 13);
    barred.editor.format(name);
    expect(keyed.page.text).not.toBe('one *two* three');
    expect(keyed.page.text).toBe(barred.page.text);
  });

  test.each([...rowsOfKind(applicationKeys, 'editor'), ...rowsOfKind(formattingKeys, 'editor')])('%s: the editor does what the row says', async (_label, row) => {
    const spec = editorCases[(row.handler as { editor: string }).editor]!;
    const t = mount(spec.text);
    t.select(...spec.at);
    spec.before?.(t);
    expect(press(t.editor, row)).toBe(true);
    await Promise.resolve();
    expect(spec.after(t)).toEqual(spec.expected);
    expect(rowsOf(t.editor.view.state.doc).childCount).toBe(t.page.blocks.length);
  });

  test('every row of a table with handlers names one, and every label has both texts', () => {
    const fallback = (key: string) => `missing:${key}`;
    for (const locale of ['ru', 'en']) {
      const t = helpText(locale, fallback);
      for (const row of [...applicationKeys, ...boardKeys, ...formattingKeys]) expect(t(row.label)).not.toMatch(/^missing:/);
    }
    for (const row of [...applicationKeys, ...formattingKeys]) expect(row.handler).toBeDefined();
  });
});

/** A row's keys as the presses they stand for: `J or K` is two, `1–9 and 0` ten, modifiers held for each. */
function alternatives(keys: readonly string[]): string[][] {
  const at = keys.findIndex((key) => key === 'or' || key === 'and');
  const mods = at < 0 ? keys.slice(0, -1) : keys.slice(0, at - 1);
  const ends = at < 0 ? keys.slice(-1) : keys.slice(at - 1).filter((key) => key !== 'or' && key !== 'and');
  return ends.flatMap((end) => (end === '1–9' ? ['1', '5', '9'] : [end])).map((key) => [...mods, key]);
}

describe('the board keys hold to the board view', () => {
  const context = { mac: false, covered: false, editing: false, dragging: false, closed: false, keysOff: false, labels: 10 };
  test.each(rowsOfKind(boardKeys, 'board'))('%s', (_label, row) => {
    const wanted = row.handler as { board: string | readonly string[]; part?: string };
    alternatives(row.keys).forEach((keys, index) => {
      const hotkey = hotkeyOf(pressed(keys, false) as never, context) as { kind: string; part?: string } | null;
      expect(hotkey?.kind, keys.join(' ')).toBe(typeof wanted.board === 'string' ? wanted.board : wanted.board[index]);
      if (wanted.part) expect(hotkey?.part).toBe(wanted.part);
    });
  });

  test('"Label by position" counts 1 to 9, then 0 for the tenth', () => {
    const at = (digit: string) => (hotkeyOf(pressed([digit], false) as never, context) as { index?: number } | null)?.index;
    expect([at('1'), at('9'), at('0')]).toEqual([0, 8, 9]);
  });
});

describe('key caps', () => {
  // Caps in brackets, words between them bare.
  test.each([
    [['Mod', 'Shift', 'K'], false, '[Ctrl] [Shift] [K]'],
    [['Mod', 'Shift', 'K'], true, '[⌘] [Shift] [K]'],
    [['Mod', 'plus', 'click'], false, '[Ctrl] + щелчок'],
    [['Alt', 'Shift', '←', 'or', '→'], true, '[Alt] [Shift] [←] / [→]'],
    [['1–9', 'and', '0'], false, '[1–9] , [0]'],
    [['Mod', 'Shift', ','], false, '[Ctrl] [Shift] [,]'],
  ])('%j on macOS %s reads %s', (keys, mac, expected) => {
    const pieces = keyPieces(keys, mac, 'щелчок');
    expect(pieces.map((piece) => (piece.cap ? `[${piece.text}]` : piece.text)).join(' ')).toBe(expected);
  });

  test('"Reopen closed tab" is listed in the desktop program only', () => {
    const labels = (desktop: boolean) => applicationRows(desktop).map((row) => row.label);
    expect(labels(true)).toContain('reopenClosed');
    expect(labels(false)).not.toContain('reopenClosed');
    expect(labels(false)).toHaveLength(applicationKeys.length - 1);
  });
});
