import { describe, expect, test } from 'vitest';
import { pastedLines } from './lines';

describe('pasted lines in the composer', () => {
  const many = (n: number) => Array.from({ length: n }, (_, k) => `Card ${k + 1}`).join('\n');
  test.each([
    ['one line is text', 'Only one', { kind: 'text' }],
    ['one line among blanks is text', '\n  Only one  \n\n', { kind: 'text' }],
    ['two lines are two cards, trimmed', ' First \nSecond', { kind: 'cards', titles: ['First', 'Second'] }],
    ['CRLF and CR line ends, blank lines skipped', 'A\r\n\r\nB\rC', { kind: 'cards', titles: ['A', 'B', 'C'] }],
    ['100 lines are accepted', many(100), { kind: 'cards', titles: many(100).split('\n') }],
    ['101 non-empty lines are too many', many(101), { kind: 'too_large' }],
    ['101 lines of which one is blank are fine', `${many(50)}\n\n${many(50)}`, { kind: 'cards', titles: [...many(50).split('\n'), ...many(50).split('\n')] }],
    ['500 emoji (1,000 UTF-16 units) are one title', `x\n${'😀'.repeat(500)}`, { kind: 'cards', titles: ['x', '😀'.repeat(500)] }],
    ['501 emoji are refused by line number', `x\n\n${'😀'.repeat(501)}`, { kind: 'line', line: 3 }],
    ['501 letters are refused', `x\n${'a'.repeat(501)}`, { kind: 'line', line: 2 }],
    ['a tab inside a line is refused', 'a\tb\nc', { kind: 'line', line: 1 }],
    ['a tab at a line’s start is refused too', 'ok\n\tindented', { kind: 'line', line: 2 }],
    ['a control character is refused', 'ok\nbad\u0007', { kind: 'line', line: 2 }],
    ['a lone surrogate is refused', 'ok\nbad\ud800', { kind: 'line', line: 2 }],
  ])('%s', (_name, text, expected) => {
    expect(pastedLines(text)).toEqual(expected);
  });
});
