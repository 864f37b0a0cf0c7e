import { describe, expect, test } from 'vitest';
import { cardMarkdown, contentOf, readCardMarkdown, type CardContent } from './markdown';
import type { CanvasNode } from './model';

const at = { id: 'c', x: 0, y: 0, width: 10, height: 10 };
const node = (content: CardContent) => ({ ...at, ...content }) as CanvasNode;

describe('card Markdown', () => {
  // Each line: the content, the page it is written on, the Markdown it becomes.
  test.each<[string, CardContent, string, string]>([
    ['a note as it is', { type: 'text', text: '# Plan\r\n\r\n- one\n' }, 'p.md', '# Plan\r\n\r\n- one\n'],
    ['an empty note', { type: 'text', text: '' }, 'p.md', ''],
    ['a web link by its host', { type: 'link', url: 'https://example.org/a' }, 'p.md', '[example.org](<https://example.org/a>)'],
    ['a link with ) in it', { type: 'link', url: 'https://en.example.org/wiki/A_(b)' }, 'p.md', '[en.example.org](<https://en.example.org/wiki/A_(b)>)'],
    ['an IPv6 host without brackets', { type: 'link', url: 'http://[2001:db8::1]:8080/x' }, 'p.md', '[2001:db8::1](<http://[2001:db8::1]:8080/x>)'],
    ['a page beside', { type: 'file', file: 'Plan.md' }, 'p.md', '[Plan](<./Plan.md>)'],
    ['a page with a section', { type: 'file', file: 'Plan.md', subpath: '#Goals and (aims)' }, 'p.md', '[Plan](<./Plan.md#Goals and (aims)>)'],
    ['a page with a block reference', { type: 'file', file: 'a/Plan.md', subpath: '#^x1y2' }, 'p.md', '[Plan](<a/Plan.md#^x1y2>)'],
    ['a page up a folder', { type: 'file', file: 'Other.md' }, 'Maps/p.md', '[Other](<../Other.md>)'],
    ['a name with []%#()', { type: 'file', file: 'n/[a] 100% #1 (b).md' }, 'p.md', '[a 100% #1 (b)](<n/%5Ba%5D 100%25 %231 %28b%29.md>)'],
    ['an image', { type: 'file', file: 'img/cat.png' }, 'p.md', '![cat.png](<img/cat.png>)'],
    ['a group with a label', { type: 'group', label: 'Step #' }, 'p.md', '## Step #'],
    ['a group with an empty label', { type: 'group', label: '' }, 'p.md', '## '],
    ['a group with a background', { type: 'group', label: 'Ideas', background: 'bg/sky.jpg' }, 'Maps/p.md', '## Ideas\n![](<../bg/sky.jpg>)'],
  ])('%s', (_name, content, page, markdown) => {
    expect(cardMarkdown(node(content), page)).toBe(markdown);
    expect(readCardMarkdown(content.type, markdown, page)).toEqual(contentOf(node(content)));
  });

  test('a group without a label is written with an empty one; the layout tells them apart', () => {
    expect(cardMarkdown(node({ type: 'group' }), 'p.md')).toBe('## ');
  });

  test('a group heading and background take the line end given', () => {
    expect(cardMarkdown(node({ type: 'group', label: 'G', background: 'a.png' }), 'p.md', '\r\n')).toBe('## G\r\n![](<./a.png>)');
  });

  test('reads the older form with the section after the brackets', () => {
    expect(readCardMarkdown('file', '[Plan](<./Plan.md>#Goals)', 'p.md')).toEqual({ type: 'file', file: 'Plan.md', subpath: '#Goals' });
    expect(readCardMarkdown('file', '[Plan](<./Plan%20A.md#x>)', 'p.md')).toEqual({ type: 'file', file: 'Plan A.md', subpath: '#x' });
  });

  // Markdown that is not its kind's form reads as a note with the same text.
  test.each<[string, CardContent['type'], string]>([
    ['a link with text around it', 'link', 'see [a](<https://a.org>)'],
    ['a link to ftp', 'link', '[a](<ftp://a.org>)'],
    ['a link without brackets', 'link', '[a](https://a.org)'],
    ['a file above the project', 'file', '[x](<../../x.md>)'],
    ['a hidden file', 'file', '[x](<./.hidden/x.md>)'],
    ['an image without !', 'file', '[cat](<./cat.png>)'],
    ['a page with !', 'file', '![Plan](<./Plan.md>)'],
    ['a subpath in both places', 'file', '[P](<./P.md#a>#b)'],
    ['a file that is no page or media', 'file', '[x](<./x.exe>)'],
    ['a group without ##', 'group', '# Big'],
    ['a group of three lines', 'group', '## a\n![](<./a.png>)\nmore'],
    ['a group background that is a page', 'group', '## a\n![](<./a.md>)'],
  ])('%s reads as a note', (_name, type, markdown) => {
    expect(readCardMarkdown(type, markdown, 'p.md')).toEqual({ type: 'text', text: markdown });
  });
});
