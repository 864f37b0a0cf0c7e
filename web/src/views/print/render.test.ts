import { describe, expect, test } from 'vitest';
import type { BlockLayout } from '../../workspace/files/sidefiles';
import { redactText, renderHtmlPage } from './render';

const render = (text: string, name = 'Page', layouts: Record<number, BlockLayout> = {}, page?: BlockLayout) => renderHtmlPage(text, name, page, (k) => layouts[k], 'en');
/** The blocks of the body, one per line, after the title. */
const body = (text: string, layouts?: Record<number, BlockLayout>) => {
  const lines = render(text, 'Page', layouts).html.split('\n');
  return lines.slice(lines.findIndex((line) => line.startsWith('<h1>')) + 1, lines.indexOf('</main>')).filter((line) => !line.startsWith('<nav'));
};

describe('renderHtmlPage', () => {
  test.each([
    ['only a title', '# Draft', 'Draft', 'Draft.html', []],
    ['a title with a slash', '# a/b\n\nx', 'a/b', 'Quillfen.html', ['<p>x</p>']],
    ['no heading: the page name', 'text', 'Page', 'Page.html', ['<p>text</p>']],
    ['a blank title', '#  \n', 'Quillfen', 'Quillfen.html', []],
  ])('%s', (_, text, title, name, blocks) => {
    const out = render(text);
    expect([out.title, out.name]).toEqual([title, name]);
    expect(body(text)).toEqual(blocks);
  });

  test.each([
    ['a heading in the body moves down to h2, like ##', '# A\n\n## B\n\n### C', ['<h2 id="section-1" tabindex="-1">A</h2>', '<h2 id="section-2" tabindex="-1">B</h2>', '<h3 id="section-3" tabindex="-1">C</h3>']],
    ['a numbered list keeps its start', '4. a\n5. b', ['<ol>', '<li value="4">a</li>', '<li value="5">b</li>', '</ol>']],
    ['an empty paragraph makes two lists', '- a\n\n\n- b', ['<ul>', '<li>a</li>', '</ul>', '<ul>', '<li>b</li>', '</ul>']],
    ['check items with their state', '- [x] done\n- [ ] open', ['<ul>', '<li><span role="img" aria-label="Done">☑</span> done</li>', '<li><span role="img" aria-label="To do">☐</span> open</li>', '</ul>']],
    ['a comment across blocks leaves nothing', 'a <!-- secret\n\nstill secret --> b', ['<p>a </p>', '<p> b</p>']],
    ['code is escaped and redacted', '```\n<b>https://x.example/a</b>\n```', ['<pre><code>&lt;b&gt;…&lt;/b&gt;</code></pre>']],
    ['an image is its label, no source', '![Cover](img/cover.png)', ['<p>Cover</p>']],
    ['an embed without a label is the word', '![[photo.png]]', ['<p>Attachment</p>']],
    ['a link keeps its label only', 'see [the site](https://example.com) now', ['<p>see the site now</p>']],
    ['a bare address and an e-mail become an ellipsis', 'at https://example.com or me@example.com', ['<p>at … or …</p>']],
    ['a wiki link without alias is the word', 'go [[Secret plans]] [[x|there]]', ['<p>go Link there</p>']],
    ['markup with fixed classes only', '**b** <span style="color:red">x</span>', ['<p><strong>b</strong> &lt;span style=&quot;color:red&quot;&gt;x&lt;/span&gt;</p>']],
    ['a table, cells escaped', '| a | <i> |\n|---|---|\n| 1 | [[p|q]] |', ['<table><thead><tr><th scope="col">a</th><th scope="col">&lt;i&gt;</th></tr></thead><tbody><tr><td>1</td><td>q</td></tr></tbody></table>']],
    ['a link definition is dropped', '[a]: https://example.com', []],
    ['a mention is its text', 'say hi to @anna now', ['<p>say hi to @anna now</p>']],
    ['a mention inside a link', '[@isaacs/cache](http://npm.im/x).', ['<p>@isaacs/cache.</p>']],
    ['a mention in a toggle', '<details><summary>S @b</summary>\none @x\ntwo\n</details>', ['<details open><summary>S @b</summary>one @x<br>two</details>']],
    ['an address split by markup is still redacted', 'see ww**w**.example now, end.**Next** one', ['<p>see … now, … one</p>']],
    ['empty items are left out, an empty task is kept', '- a\n- \n- [ ] \n1. \n2. b', ['<ul>', '<li>a</li>', '<li><span role="img" aria-label="To do">☐</span> </li>', '</ul>', '<ol>', '<li value="2">b</li>', '</ol>']],
  ])('%s', (_, text, expected) => {
    expect(body(`# T\n\n${text}`)).toEqual(expected);
  });

  test('tints, embedded boards and the page layout come from fixed sets', () => {
    const out = render('# T\n\nx\n\ny', 'Page', { 2: { tint: 'red' }, 4: { view: '6b8c7c1e-5f3a-4d7e-9b1a-2c3d4e5f6a76' } }, { full: true, font: 'serif', icon: '🌿' });
    expect(out.html).toContain('<main class="full serif">\n<div class="icon" aria-hidden="true">🌿</div>');
    expect(out.html).toContain('<div class="tint red"><p>x</p></div>\n<p>Board</p>');
    const bad = render('# T', 'Page', {}, { icon: '<img src=x>', tint: 'x" onload="y' as never });
    expect(bad.html).not.toMatch(/class="icon"|onload|<img/);
  });

  test('a block with a comment keeps its own layout', () => {
    // Block 0 is an embedded board; the commented paragraph (block 2) is tinted, block 4 plain.
    const layouts: Record<number, BlockLayout> = { 0: { view: '6b8c7c1e-5f3a-4d7e-9b1a-2c3d4e5f6a76' }, 2: { tint: 'blue' } };
    expect(body('# T\n\na <!-- x --> b\n\nc <!-- y -->', layouts)).toEqual(['<p>Board</p>', '<div class="tint blue"><p>a  b</p></div>', '<p>c </p>']);
  });

  test('a long page comes out whole, in order', () => {
    const items = Array.from({ length: 3000 }, (_, k) => `- item ${k} **b${k}**`);
    const lines = body(`# T\n\n${items.join('\n')}\n\nlast`);
    expect(lines).toEqual(['<ul>', ...items.map((_, k) => `<li>item ${k} <strong>b${k}</strong></li>`), '</ul>', '<p>last</p>']);
  });

  test('the document is inert: a policy without scripts, no address, no path', () => {
    const { html } = render('# <script>alert(1)</script>\n\n[a](file:///etc/passwd) ../secret/notes.md C:\\Users\\me <a href="http://x">y</a>\n\n## Part [[secret]]');
    expect(html).toContain(`<meta http-equiv="Content-Security-Policy" content="default-src 'none'; style-src 'unsafe-inline'; base-uri 'none'; form-action 'none'">`);
    expect(html).not.toMatch(/<script|https?:|file:|etc\/passwd|secret\/|Users/);
    expect(html).toContain('<title>&lt;script&gt;alert(1)&lt;/script&gt;</title>');
    expect(html).toContain('<nav aria-label="Contents"><strong>Contents</strong><ol><li><a href="#section-1">Part Link</a></li></ol></nav>');
  });
});

describe('redactText', () => {
  test.each([
    ['www.example.com/x', '…'],
    ['see 10.0.0.1:8080/admin', 'see …'],
    ['open ./a/b.md', 'open …'],
    ['#page=abc', '…'],
    ['notes.pdf', '…'],
    ['plain words stay', 'plain words stay'],
    ['version 1.2 and a sentence. Next', 'version 1.2 and a sentence. Next'],
    ['WWW.EXAMPLE.ORG', '…'],
    ['share \\\\server\\docs', 'share …'],
    ['mail a@b', 'mail …'],
    ['[[Plans]] and [x](y)', '… and [x…'],
  ])('%j → %j', (text, expected) => {
    expect(redactText(text)).toBe(expected);
  });
});
