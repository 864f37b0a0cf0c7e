import { describe, expect, test } from 'vitest';
import { PageDoc } from '../../workspace/document/pagedoc';
import { insertInlineOutline, OUTLINE_MARKER, outlineEntries } from './outline';

const M = OUTLINE_MARKER;

describe('outlineEntries', () => {
  test.each([
    ['a plain marker', `# T\n${M}\n## A`, true],
    ['inside an HTML comment', `<!--\n${M}\n-->`, false],
    ['after a div left open', `<div>\n${M}\n</div>`, false],
    ['after a div closed on its line', `<div>x</div>\n${M}`, true],
    ['after a comment region closed', `<!-- a\nb -->\n${M}`, true],
    ['inside %% comments', `%%\n${M}\n%%`, false],
    ['inside $$ math', `$$\n${M}\n$$`, false],
  ])('live marker: %s', (_name, text, live) => {
    const page = PageDoc.open(text);
    expect(outlineEntries(page).markers.length).toBe(live ? 1 : 0);
  });

  test('headings listed: levels and plain titles; the title h1, hidden regions and links left out', () => {
    const page = PageDoc.open(
      ['# Title', M, '## **Bold** one', '%%', '## hidden', '%%', '### Three', '## [[Wiki]]', '## ![img](a.png)', '```', '## code', '```', '#### Four'].join('\n'),
    );
    expect(outlineEntries(page).entries.map((e) => [e.level, e.text])).toEqual([
      [2, 'Bold one'],
      [3, 'Three'],
      [4, 'Four'],
    ]);
  });

  test('the entry list is reused between revisions while equal', () => {
    const page = PageDoc.open('# T\n## A\ntext');
    const first = outlineEntries(page).entries;
    page.edit('# T\n## A\ntext more');
    expect(outlineEntries(page).entries).toBe(first);
    page.edit('# T\n## B\ntext more');
    expect(outlineEntries(page).entries).not.toBe(first);
  });
});

describe('insertInlineOutline', () => {
  const query = (page: PageDoc, q: string) => {
    const from = page.text.indexOf('/' + q);
    return { revision: page.revision, from, to: from + q.length + 1, query: q };
  };

  test.each([
    ['a paragraph of only the query becomes the marker, an empty one after it', '# T\n/toc', 'toc', `# T\n${M}\n`],
    ['no empty paragraph when a plain one follows', '# T\n/to\nnext', 'to', `# T\n${M}\nnext`],
    ['text around the query: the marker on its own line between', '# T\nbefore /toc after\nx', 'toc', `# T\nbefore\n${M}\nafter\nx`],
    ['a list item keeps its head', '- item /toc', 'toc', `- item\n${M}\n`],
  ])('%s', (_name, text, q, result) => {
    const page = PageDoc.open(text);
    const id = page.blocks.find((b) => b.text.includes('/' + q))!.id;
    const caret = insertInlineOutline({ page }, id, query(page, q));
    expect(page.text).toBe(result);
    const marker = page.blocks.findIndex((b) => b.raw === M);
    expect(outlineEntries(page).markers).toEqual([page.blocks[marker]!.id]);
    // The caret goes to the block after the marker.
    expect(caret).toBe(page.blocks[marker + 1]!.start);
    page.undo();
    expect(page.text).toBe(text);
  });

  test('the block keeps its identity when it becomes the marker', () => {
    const page = PageDoc.open('a\n/toc\nb');
    const id = page.blocks[1]!.id;
    insertInlineOutline({ page }, id, query(page, 'toc'));
    expect(page.blocks[1]!.id).toBe(id);
    expect(page.blocks[1]!.raw).toBe(M);
  });

  test('CR LF pages get CR LF around the marker', () => {
    const page = PageDoc.open('# T\r\nx /toc\r\ny');
    insertInlineOutline({ page }, page.blocks[1]!.id, query(page, 'toc'));
    expect(page.text).toBe(`# T\r\nx\r\n${M}\r\ny`);
  });

  test.each([
    ['the revision moved', (p: PageDoc, q: ReturnType<typeof query>) => ({ ...q, revision: q.revision - 1 })],
    ['the query text changed', (_p: PageDoc, q: ReturnType<typeof query>) => ({ ...q, query: 'tod' })],
    ['the range left the block', (_p: PageDoc, q: ReturnType<typeof query>) => ({ ...q, to: q.to + 3 })],
  ])('refused as stale when %s', (_name, change) => {
    const page = PageDoc.open('# T\n/toc\nnext');
    page.edit('# T\n/toc\nnext ');
    const id = page.blocks[1]!.id;
    expect(() => insertInlineOutline({ page }, id, change(page, query(page, 'toc')))).toThrow('stale_edit');
    expect(page.text).toBe('# T\n/toc\nnext ');
  });

  test('a marker that would land inside a comment region is refused', () => {
    const page = PageDoc.open('<!--\n/toc\n-->');
    expect(() => insertInlineOutline({ page }, page.blocks[1]!.id, query(page, 'toc'))).toThrow('structure_changed');
    expect(page.text).toBe('<!--\n/toc\n-->');
  });
});
