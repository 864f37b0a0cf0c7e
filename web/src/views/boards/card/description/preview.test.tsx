// The description's preview: Markdown blocks and inline spans as elements, everything else as text.

import { renderToStaticMarkup } from 'react-dom/server';
import { describe, expect, test } from 'vitest';
import { Preview } from './Preview';

function html(text: string): string {
  return renderToStaticMarkup(<Preview text={text} follow={() => {}} image="Image" attachment="Attachment" />).replace(/^<div class="description-preview">|<\/div>$/g, '');
}

describe('the preview', () => {
  test.each([
    ['runs of paragraph lines are one paragraph', 'one\ntwo', '<p>one<br/>two</p>'],
    ['bulleted items are one list', '- a\n- b', '<ul><li>a</li><li>b</li></ul>'],
    ['a numbered list starts at its first number', '3. a\n4. b', '<ol start="3"><li>a</li><li>b</li></ol>'],
    ['checklist items show their box', '- [x] done\n- [ ] open', '<ul class="preview-checks"><li><span class="preview-box" aria-hidden="true">☑</span> done</li><li><span class="preview-box" aria-hidden="true">☐</span> open</li></ul>'],
    ['a quote', '> said', '<blockquote>said</blockquote>'],
    ['every heading level is one sub-heading style', '# Big\n\n###### Small', '<p class="preview-heading">Big</p><p class="preview-heading">Small</p>'],
    ['a rule', '---', '<hr/>'],
    ['inline styles', '**b** *i* ~~s~~ `c` <u>u</u>', '<p><strong>b</strong> <em>i</em> <s>s</s> <code>c</code> <u>u</u></p>'],
    ['raw HTML stays text', '<img src=x onerror=alert(1)>', '<p class="preview-raw">&lt;img src=x onerror=alert(1)&gt;</p>'],
    ['an inline image shows its alt text', 'see ![a cat](https://example.com/c.png)', '<p>see <span>a cat</span></p>'],
    ['an image without alt text says "Image"', 'see ![](https://example.com/c.png)', '<p>see <span>Image</span></p>'],
    ['a web link is a link', '[site](https://example.com)', '<p><a href="https://example.com/">site</a></p>'],
    ['a script link is text', '[x](javascript:alert(1))', '<p>x</p>'],
    ['a wiki link is text', '[[Page]]', '<p>Page</p>'],
  ])('%s', (_name, text, expected) => {
    expect(html(text)).toBe(expected);
  });

  test('nesting deeper than 16 levels shows as plain text', () => {
    const deep = `${'*'.repeat(40)}x${'*'.repeat(40)}`;
    expect(html(deep)).not.toMatch(/(<strong>|<em>){17}/);
  });
});
