// The description editor's logic: the formatting tools and shortcuts, the slash menu, and the
// save with its checks and the stored text's line ends.

import { describe, expect, test } from 'vitest';
import { LocalCacheStore } from '../../../../store/local';
import { localFake } from '../../../../store/localFake';
import { QuillfenError } from '../../../../shell/host/errors';
import { newWorkspaceRecord, WorkspaceRecords } from '../../../../workspace/records/records';
import { Work } from '../../../../workspace/work/work';
import { descriptionPoint, descriptionText, saveDescription } from './save';
import { slashEdit, slashState, type SlashState } from './slash';
import { undoCommand } from '../undo';
import { applied, codeFence, inlineEdit, isWebAddress, lineEdit, linkEdit, shortcutTool, type Edit, type Tool } from './tools';

/** A text with the selection marked by `«` and `»`, or a caret by `|`. */
function marked(text: string): { text: string; from: number; to: number } {
  const caret = text.indexOf('|');
  if (caret >= 0) return { text: text.replace('|', ''), from: caret, to: caret };
  const from = text.indexOf('«');
  const to = text.indexOf('»') - 1;
  return { text: text.replace('«', '').replace('»', ''), from, to };
}

/** The text after the edit with its selection marked the same way. */
function mark(text: string, edit: Edit): string {
  const after = applied(text, edit);
  const [from, to] = edit.select;
  if (from === to) return after.slice(0, from) + '|' + after.slice(from);
  return after.slice(0, from) + '«' + after.slice(from, to) + '»' + after.slice(to);
}

function code(run: () => unknown): string {
  try {
    const result = run();
    return result === false ? 'unchanged' : 'passed';
  } catch (e) {
    if (e instanceof QuillfenError) return e.code;
    throw e;
  }
}

describe('inline styles', () => {
  test.each([
    ['bold wraps the selection', 'bold', 'a «word» here', 'a **«word»** here'],
    ['spaces stay outside the markers', 'bold', 'a« word »here', 'a **«word»** here'],
    ['italic', 'italic', '«x»', '*«x»*'],
    ['strike', 'strike', '«gone»', '~~«gone»~~'],
    ['a selection inside a bold span unwraps it', 'bold', '**so«m»e**', 'so«m»e'],
    ['a selection covering a bold span unwraps it', 'bold', '«**some**»', '«some»'],
    ['a caret between a pair of markers takes them away', 'bold', 'a **|** b', 'a | b'],
    ['a caret elsewhere puts a pair around it', 'bold', 'a | b', 'a **|** b'],
    ['line by line over several lines, blank lines left alone', 'italic', '«one\n\ntwo»', '«*one*\n\n*two*»'],
    ['inline code with no backquote inside', 'inlineCode', '«x = 1»', '`«x = 1»`'],
    ['inline code keeps its spaces inside', 'inlineCode', '« a »', '` « a » `'],
    ['inline code around a text starting with a backquote is padded', 'inlineCode', '«`x»', '`` «`x» ``'],
  ] as const)('%s', (_name, tool, before, after) => {
    const { text, from, to } = marked(before);
    expect(mark(text, inlineEdit(text, tool, from, to))).toBe(after);
  });

  // The fence is the shortest run length the text does not hold.
  test.each([
    ['no backquotes', 'plain', '`'],
    ['a run of two only', 'a``b', '`'],
    ['runs of one and two', 'a`b``c', '```'],
    ['runs of one and three', 'a`b```c', '``'],
  ])('inline code around %s uses %j', (_name, text, fence) => {
    expect(codeFence(text)).toBe(fence);
  });

  test('a selection with a run of two backquotes gets one backquote, and the span stays whole', () => {
    const text = 'run a``b now';
    const edit = inlineEdit(text, 'inlineCode', 4, 8);
    expect(applied(text, edit)).toBe('run `a``b` now');
  });
});

describe('links', () => {
  test.each([
    ['a selected address becomes the target', '«https://example.com/a»', '[«Link text»](https://example.com/a)'],
    ['a word becomes the text, the target selected', '«docs»', '[docs](«https://»)'],
    ['nothing selected gives "Link text"', '|', '[Link text](«https://»)'],
    ['brackets and backslashes in the text are escaped', '«see [1] \\ ok»', '[see \\[1\\] \\\\ ok](«https://»)'],
    ['parentheses in an address are encoded', '«https://example.com/a_(b)»', '[«Link text»](https://example.com/a_%28b%29)'],
    ['the selection is cut at its first line break', '«one\ntwo»', '[one](«https://»)\ntwo'],
  ])('%s', (_name, before, after) => {
    const { text, from, to } = marked(before);
    expect(mark(text, linkEdit(text, from, to, 'Link text'))).toBe(after);
  });

  test.each([
    ['https://example.com', true],
    ['http://example.com/path?q=1', true],
    ['https://user:pw@example.com', false],
    ['https://exa mple.com', false],
    ['ftp://example.com', false],
    ['https://example.com/<x>', false],
    ['https://example.com\\x', false],
    [`https://example.com/${'a'.repeat(2000)}`, false],
  ])('%.40s is a web address: %s', (text, expected) => {
    expect(isWebAddress(text)).toBe(expected);
  });
});

describe('quote and bulleted list per line', () => {
  test.each([
    ['quote adds its prefix at the line start', 'quote', 'a «line»', '> a «line»'],
    ['bullet adds after the indentation', 'bullet', '  a|', '  - a|'],
    ['a prefix on every line comes off', 'bullet', '«- one\n- two»', '«one\ntwo»'],
    ['lines without it get it, blank lines inside stay', 'quote', '«> one\n\ntwo»', '«> one\n\n> two»'],
  ] as const)('%s', (_name, tool, before, after) => {
    const { text, from, to } = marked(before);
    expect(mark(text, lineEdit(text, tool, from, to))).toBe(after);
  });
});

describe('shortcuts by the physical key', () => {
  const key = (code: string, mods: { shift?: boolean; alt?: boolean; meta?: boolean } = {}) => ({ code, ctrlKey: !mods.meta, metaKey: !!mods.meta, shiftKey: !!mods.shift, altKey: !!mods.alt });
  test.each([
    [key('KeyB'), 'bold'],
    [key('KeyI'), 'italic'],
    [key('KeyS', { shift: true }), 'strike'],
    [key('KeyX', { shift: true }), 'strike'],
    [key('KeyE'), 'inlineCode'],
    [key('Backquote'), 'inlineCode'],
    [key('KeyK'), 'link'],
    [key('KeyK', { alt: true }), 'link'],
    [key('Period', { shift: true }), 'quote'],
    [key('Digit8', { shift: true }), 'bullet'],
    [key('KeyS'), null],
    [key('KeyB', { meta: true }), null],
  ] as [ReturnType<typeof key>, Tool | null][])('%j gives %s', (event, expected) => {
    expect(shortcutTool(event, false)).toBe(expected);
  });

  test('on macOS Cmd stands for Ctrl', () => {
    expect(shortcutTool({ code: 'KeyB', ctrlKey: false, metaKey: true, shiftKey: false, altKey: false }, true)).toBe('bold');
  });

  test('composition input takes no shortcut', () => {
    expect(shortcutTool({ code: 'KeyB', ctrlKey: true, metaKey: false, shiftKey: false, altKey: false, isComposing: true }, false)).toBeNull();
  });
});

describe('the slash menu', () => {
  const names = (key: string): string[] => {
    const table: Record<string, [string, string]> = {
      'tool.bold': ['Жирный', 'Bold'],
      'tool.italic': ['Курсив', 'Italic'],
      'tool.strike': ['Зачёркнутый', 'Strikethrough'],
      'tool.inlineCode': ['Код в строке', 'Inline code'],
      'tool.link': ['Ссылка', 'Link'],
      'tool.quote': ['Цитата', 'Quote'],
      'tool.bullet': ['Маркированный список', 'Bulleted list'],
      'tool.number': ['Нумерованный список', 'Numbered list'],
      'tool.check': ['Чек-лист', 'Checklist'],
      'tool.code': ['Блок кода', 'Code block'],
    };
    return table[key] ?? [];
  };
  const state = (text: string, held: SlashState | null = null) => {
    const caret = text.indexOf('|');
    return slashState(text.replace('|', ''), caret, held, names);
  };

  test.each([
    ['a slash at the start lists every tool', '/|', 10],
    ['after a space, /ul offers only the bulleted list', 'note /ul|', ['bullet']],
    ['a Russian name matches, ё read as е', '/зачеркн|', ['strike']],
    ['an alias with a space', '/code b|', ['codeBlock']],
    ['code matches inline code, the code block and by its alias', '/code|', ['inlineCode', 'codeBlock']],
    ['nothing matching, no space: "No matches"', '/zzz|', []],
    ['nothing matching with a space: no menu', '/zz z|', null],
    ['a slash inside a word: no menu', 'and/or|', null],
  ] as const)('%s', (_name, text, expected) => {
    const found = state(text);
    if (expected === null) expect(found).toBeNull();
    else if (typeof expected === 'number') expect(found?.options).toHaveLength(expected);
    else expect(found?.options).toEqual(expected);
  });

  test('the menu stays while the text around the word is unchanged, and goes when it changes', () => {
    const open = state('a /b|')!;
    expect(state('a /bo|', open)?.options).toEqual(['bold']);
    expect(state('X a /bo|', open)).toBeNull();
  });

  test.each([
    ['a bulleted list on an indented line goes after the indentation', 'one\n  two /ul|', 'bullet', 'one\n  - two |'],
    ['a line that already is that kind is left as it is', '- two /ul|', 'bullet', '- two |'],
    ['a quote goes at the line start', '  two /quote|', 'quote', '>   two |'],
    ['a checklist item', 'buy /todo|', 'checklist', '- [ ] buy |'],
    ['a numbered item', '/ol|', 'numbered', '1. |'],
    ['a code block in the middle of a line gets line breaks around it', 'a /block| b', 'codeBlock', 'a \n```\n|\n```\n b'],
    ['bold at the caret', 'a /bold| b', 'bold', 'a **|** b'],
  ] as const)('%s', (_name, text, tool, after) => {
    const found = state(text)!;
    expect(mark(found.value, slashEdit(found, tool, 'Link text'))).toBe(after);
  });
});

describe('saving the description', () => {
  test.each([
    ['an unchanged LF draft of a CRLF text writes nothing', 'a\r\nb', 'a\nb', 'a\r\nb'],
    ['a CRLF text stays CRLF throughout', 'a\r\nb', 'a\nb\nc', 'a\r\nb\r\nc'],
    ['a CR text stays CR', 'a\rb', 'a\nx', 'a\rx'],
    ['mixed ends: unchanged lines keep theirs, new lines take the first', 'a\r\nb\nc', 'a\nb\nnew\nc', 'a\r\nb\nnew\r\nc'],
    ['an empty stored text takes LF', '', 'a\nb', 'a\nb'],
    ['16,000 characters', '', 'x'.repeat(16_000), 'x'.repeat(16_000)],
    ['16,001 characters', '', 'x'.repeat(16_001), 'too_large'],
    ['16,000 characters of two bytes', '', 'я'.repeat(16_000), 'too_large'],
    ['8,000 characters of two bytes', '', 'я'.repeat(8_000), 'я'.repeat(8_000)],
    ['a NUL', '', 'a\u0000', 'invalid_field'],
    ['a lone surrogate', '', 'a\ud800', 'invalid_field'],
  ])('%s', (_name, stored, draft, expected) => {
    let text = '';
    const outcome = code(() => (text = descriptionText(stored, draft)));
    expect(outcome === 'passed' ? text : outcome).toBe(expected);
  });

  function workWithCard(description: string) {
    const db = new LocalCacheStore(localFake().run);
    const work = new Work(db, 'vault:x:local:', newWorkspaceRecord('P'), new WorkspaceRecords(db, 'vault:x:local:'), null, null);
    const board = work.saveBoard('B', false);
    const card = work.createCard(board.id, 'Card', { description });
    return { work, card };
  }

  test('a draft with no change writes nothing, also for a CRLF text', () => {
    const { work, card } = workWithCard('a\r\nb');
    const point = descriptionPoint(work, card);
    expect(saveDescription(work, point, 'a\nb')).toBe(false);
    expect(work.data.tasks[card.id]!.versions.description).toBe(1);
  });

  test.each([
    ['someone changed the description', (work: Work, id: string) => work.changeCard(work.data.tasks[id]!, { description: 'theirs' }), 'stale_edit'],
    ['the card was linked to a page', (work: Work, id: string) => (work.data.tasks[id] = { ...work.data.tasks[id]!, versions: { ...work.data.tasks[id]!.versions, source: 1 } }), 'source_changed'],
    ['the access changed', (work: Work) => (work.accessVersion += 1), 'audience_changed'],
    ['the card is gone', (work: Work, id: string) => work.removeCard(id), 'deleted'],
    ['its board closed', (work: Work, id: string) => work.setBoardClosed(work.data.boards[work.data.tasks[id]!.data.boards[0]!]!, true), 'read_only'],
  ])('a changed draft is refused when %s', (_name, change, expected) => {
    const { work, card } = workWithCard('a');
    const point = descriptionPoint(work, card);
    change(work, card.id);
    expect(code(() => saveDescription(work, point, 'mine'))).toBe(expected);
  });

  test('a forced save writes against a fresh point', () => {
    const { work, card } = workWithCard('a');
    const stale = descriptionPoint(work, card);
    work.changeCard(card, { description: 'theirs' });
    expect(code(() => saveDescription(work, stale, 'mine'))).toBe('stale_edit');
    expect(saveDescription(work, descriptionPoint(work, work.data.tasks[card.id]!), 'mine', true)).toBe(true);
    expect(work.data.tasks[card.id]!.data.description).toBe('mine');
  });
});

describe('undo keys in the fields', () => {
  const chord = (key: string, code: string, mods: { shift?: boolean; alt?: boolean; meta?: boolean } = {}) => ({ key, code, ctrlKey: !mods.meta, metaKey: !!mods.meta, shiftKey: !!mods.shift, altKey: !!mods.alt });
  test.each([
    [chord('z', 'KeyZ'), false, 'undo'],
    [chord('Z', 'KeyZ', { shift: true }), false, 'redo'],
    [chord('y', 'KeyY'), false, 'redo'],
    [chord('я', 'KeyZ'), false, 'undo'],
    [chord('z', 'KeyZ', { alt: true }), false, null],
    [chord('z', 'KeyZ', { meta: true }), true, 'undo'],
    [chord('y', 'KeyY', { meta: true }), true, null],
  ] as const)('%j (macOS %s) is %s', (event, mac, expected) => {
    expect(undoCommand(event, mac)).toBe(expected);
  });
});
