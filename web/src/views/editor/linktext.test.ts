import { describe, expect, test } from 'vitest';
import { parseInline } from '../../workspace/document/inline';
import { isSafeLink, isWebAddress, pageLinkInsert } from './linktext';

describe('isSafeLink', () => {
  test.each([
    ['https://example.com/a?b', true],
    ['http://example.com', true],
    ['notes/a.md', true],
    ['#heading', true],
    ['javascript:alert(1)', false],
    ['JavaScript:alert(1)', false],
    ['file:///etc/passwd', false],
    ['//evil.example', false],
    ['\\\\server\\share', false],
    ['\\x', false],
    ['https://user:pw@example.com', false],
    ['https://', false],
    ['a<b', false],
    ['a\u0007b', false],
    ['', false],
    ['x'.repeat(2001), false],
    // URL parsers strip surrounding white space: these would open as the scheme they hide.
    [' javascript:alert(1)', false],
    ['javascript:alert(1) ', false],
    ['\tjavascript:alert(1)', false],
    [' notes/a.md', false],
  ])('%j → %s', (value, ok) => {
    expect(isSafeLink(value)).toBe(ok);
  });

  test('only a lone web address links a selection when pasted', () => {
    expect(isWebAddress('https://example.com/x')).toBe(true);
    expect(isWebAddress('see https://example.com')).toBe(false);
    expect(isWebAddress('notes/a.md')).toBe(false);
  });
});

describe('pageLinkInsert', () => {
  const linkOf = (text: string) => parseInline(text).find((t) => t.name === 'link');

  test.each([
    ['Plain', 'Plain.md', true, '[[Plain]]', 'Plain'],
    ['Same name', 'b/Same name.md', false, '[[b/Same name.md|Same name]]', 'b/Same name.md'],
    ['a[1]', 'a[1].md', true, '[[./a%5B1%5D.md|a\\[1\\]]]', './a%5B1%5D.md'],
    ['x]]y', 'x]]y.md', true, '[[./x%5D%5Dy.md|x\\]\\]y]]', './x%5D%5Dy.md'],
    ['50% #1', 'n/50% #1.md', true, '[[n/50%25 %231.md|50% #1]]', 'n/50%25 %231.md'],
  ])('%s', (name, relative, alone, insert, target) => {
    const text = pageLinkInsert(name, relative, alone);
    expect(text).toBe(insert);
    // The whole text is one link to the page: nothing in the name ends it early.
    const link = linkOf(text)!;
    expect(link.start).toBe(0);
    expect(link.end).toBe(text.length);
    expect(link.attrs?.target).toBe(target);
  });
});
