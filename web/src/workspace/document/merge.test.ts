import { describe, expect, it } from 'vitest';
import { MERGE_CHARS, MERGE_LINES, quickMerge, threeWayMerge } from './merge';

const numbered = (n: number, edit: (k: number) => string | undefined = () => undefined) =>
  Array.from({ length: n }, (_, k) => `${edit(k) ?? `line ${k}`}\n`).join('');

describe('threeWayMerge', () => {
  it.each([
    ['one side unchanged takes the other', 'a b c', 'a b c', 'a B c', 'a B c'],
    ['the file unchanged keeps the program text', 'a b c', 'a X c', 'a b c', 'a X c'],
    ['both the same', 'a b c', 'a Y c', 'a Y c', 'a Y c'],
    ['changes apart in one line', 'alpha beta gamma', 'ALPHA beta gamma', 'alpha beta GAMMA', 'ALPHA beta GAMMA'],
    ['spans that only touch', 'abcd', 'aXcd', 'abYd', 'aXYd'],
    ['an insertion at the end of the other span touches it', 'abcd', 'aXd', 'abcZd', 'aXZd'],
    ['two insertions at one place', 'ab', 'aXb', 'aYb', null],
    ['overlapping edits of one line', 'one two three\n', 'one TWO three\n', 'one 2 three\n', null],
    ['an insertion inside the other span', 'abcdef', 'aXf', 'abcYdef', null],
    [
      'interleaved line changes merge line by line',
      'l0\nl1\nl2\nl3\nl4\n',
      'L0\nl1\nl2\nl3\nL4\n',
      'l0\nl1\nD2\nl3\nl4\n',
      'L0\nl1\nD2\nl3\nL4\n',
    ],
    [
      'an identical change on both sides is no conflict',
      'l0\nl1\nl2\nl3\n',
      'l0\nX\nl2\nL3\n',
      'l0\nX\nl2\nl3\n',
      'l0\nX\nl2\nL3\n',
    ],
    [
      'a conflicting line pair merges inside the line',
      'w0\nalpha beta\nw2\nw3\nw4\n',
      'W0\nALPHA beta\nw2\nw3\nW4\n',
      'w0\nalpha BETA\nw2\nD3\nw4\n',
      'W0\nALPHA BETA\nw2\nD3\nW4\n',
    ],
    [
      'the same line changed differently on both sides',
      'w0\nw1\nw2\nw3\n',
      'W0\nmine\nw2\nW3\n',
      'w0\ntheirs\nw2\nw3\n',
      null,
    ],
    ['CRLF lines keep their breaks', 'a\r\nb\r\nc\r\nd\r\n', 'A\r\nb\r\nc\r\nD\r\n', 'a\r\nb\r\nC\r\nd\r\n', 'A\r\nb\r\nC\r\nD\r\n'],
  ])('%s', (_name, base, local, disk, merged) => {
    expect(threeWayMerge(base, local, disk)).toBe(merged);
  });

  it('never cuts a surrogate pair', () => {
    // Both emoji share their high surrogate; the spans must still replace whole characters.
    expect(quickMerge('x😀y z', 'x😃y z', 'x😀y Z')).toBe('x😃y Z');
    expect(quickMerge('😀', '😃', '😄')).toBeNull();
  });

  it('refuses the line-wise merge of a base above the line limit unless the quick merge succeeds', () => {
    // Local changes the first and last lines, the file a line between them: the spans overlap.
    const interleaved = (n: number) =>
      threeWayMerge(
        numbered(n),
        numbered(n, (k) => (k === 0 || k === n - 1 ? 'local' : undefined)),
        numbered(n, (k) => (k === 3 ? 'disk' : undefined)),
      );
    expect(interleaved(MERGE_LINES)).toBe(numbered(MERGE_LINES, (k) => (k === 0 || k === MERGE_LINES - 1 ? 'local' : k === 3 ? 'disk' : undefined)));
    expect(interleaved(MERGE_LINES + 1)).toBeNull();
    // Far-apart single changes still merge at any size.
    const n = MERGE_LINES + 1;
    expect(
      threeWayMerge(
        numbered(n),
        numbered(n, (k) => (k === 10 ? 'local' : undefined)),
        numbered(n, (k) => (k === 5000 ? 'disk' : undefined)),
      ),
    ).toBe(numbered(n, (k) => (k === 10 ? 'local' : k === 5000 ? 'disk' : undefined)));
  });

  it('refuses the line-wise merge above the character limit', () => {
    const filler = 'x'.repeat(MERGE_CHARS / 3);
    const base = `a\nb\nc\n${filler}`;
    expect(threeWayMerge(base, `A\nb\nC\n${filler}`, `a\nB\nc\n${filler}`)).toBeNull();
    const small = 'a\nb\nc\n';
    expect(threeWayMerge(small, 'A\nb\nC\n', 'a\nB\nc\n')).toBe('A\nB\nC\n');
  });
});
