import { describe, expect, test } from 'vitest';
import { isCleanText, isLinkName, isMarkdownPath, isOneLine, isRulePath, markdownPathTest, normalisedKey } from './text';

describe('text rules', () => {
  const manyPaths = markdownPathTest();
  test.each([
    ['plain', 'a\tb\r\nc', true, false],
    ['a control character', 'a\u0007b', false, false],
    ['a C1 control', 'a\u0085b', false, false],
    ['a bidirectional override', 'a\u202eb', false, false],
    ['an isolate', 'a\u2068b', false, false],
    ['a lone surrogate', 'a\ud800', false, false],
    ['one line', 'Notes/a.md', true, true],
    ['a line separator', 'a\u2028b', true, false],
  ])('%s', (_, text, clean, oneLine) => {
    expect(isCleanText(text)).toBe(clean);
    expect(isOneLine(text)).toBe(oneLine);
  });

  test.each([
    ['Notes/a.md', true, true],
    ['Notes/a.MARKDOWN', true, true],
    ['Notes/a.txt', true, false],
    ['Notes', true, false],
    ['', false, false],
    ['/Notes/a.md', false, false],
    ['Notes//a.md', false, false],
    ['Notes/.hidden.md', false, false],
    ['a/'.repeat(64) + 'b.md', false, false],
    ['a/'.repeat(63) + 'b.md', true, true],
    ['x'.repeat(1597) + '.md', false, false],
    // 1,600 bytes and one more, counted across the folder and the name (Cyrillic: 2 bytes each).
    [('ж'.repeat(100) + '/').repeat(7) + 'y'.repeat(190) + '.md', true, true],
    [('ж'.repeat(100) + '/').repeat(7) + 'y'.repeat(191) + '.md', false, false],
    ['a.md', true, true],
    ['.md', false, false],
    // The folder's verdict is kept for the next page in it, never the name's.
    ['Notes/a:b.md', false, false],
    ['Notes/a\u2028.md', false, false],
    ['Notes/c.md', true, true],
    ['No:tes/a.md', false, false],
    ['No\u202etes/a.md', false, false],
    ['No\u202etes/b.md', false, false],
    ['Notes\ud800/a.md', false, false],
    ['Notes/sub/a.md', true, true],
    ['Notes/sub/a\ud800.md', false, false],
  ])('path %j: rule %s, page %s', (path, rule, page) => {
    expect(isRulePath(path)).toBe(rule);
    expect(isMarkdownPath(path)).toBe(page);
    // One test for every row, as one plan asks it of every page of a project.
    expect(manyPaths(path)).toBe(page);
  });

  test.each([
    ['Editor', true],
    ['  Editor  ', true],
    ['   ', false],
    ['x'.repeat(64), true],
    ['x'.repeat(65), false],
    ['😀'.repeat(64), true],
    ['a\nb', false],
  ])('name %j', (name, ok) => expect(isLinkName(name)).toBe(ok));

  test.each([
    ['case', 'notes/a.md', 'NOTES/A.MD'],
    ['width', 'Ｎｏｔｅｓ', 'NOTES'],
    ['an invisible character', 'No\u200bte\u00ads', 'NOTES'],
    ['composed and decomposed', 'caf\u00e9', 'CAFE\u0301'],
  ])('the normalised key ignores %s', (_, a, b) => {
    expect(normalisedKey(a)).toBe(normalisedKey(b));
  });
});
