import { describe, expect, it } from 'vitest';
import { sourceLink } from './link';

describe('the source link prompt', () => {
  it.each([
    ['word', 'https://example.com', '[word](https://example.com)'],
    ['', 'https://example.com/a', '[https://example.com/a](https://example.com/a)'],
    ['a [b] c', 'notes/x.md', '[a \\[b\\] c](notes/x.md)'],
    ['keep \\* and lone \\ here', 'x.md', '[keep \\* and lone \\\\ here](x.md)'],
    ['trailing \\', 'x.md', '[trailing \\\\](x.md)'],
    ['sp', 'my page.md', '[sp](<my page.md>)'],
    ['paren', 'a(b).md', '[paren](<a(b).md>)'],
  ])('%j + %j', (selected, address, out) => expect(sourceLink(selected, address)).toBe(out));

  it.each(['javascript:alert(1)', ' https://x.org', '', 'x'.repeat(2001), '//host/x'])('refuses %j', (address) => {
    expect(() => sourceLink('t', address)).toThrow('invalid_url');
  });
});
