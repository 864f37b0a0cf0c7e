// A side file made without the document must be the one the document gives: the same anchors,
// ids and layout entries in the same order, so that a reader passing over pages (the project
// export) writes the bytes an opened page would.

import { beforeEach, describe, expect, test, vi } from 'vitest';
import { formatJsonFile, type PageMetadata } from '../files/sidefiles';
import { markdownCorpus, random } from '../testing/corpus';
import { PageDoc } from './pagedoc';

// New ids counted from a seed, so that blocks no anchor matches get the same ids on both sides.
// The first opening of each fixture takes its ids from another range, so that ids kept later
// are told from new ones.
const ids = vi.hoisted(() => ({ drawn: 0, range: '00000000-0000-4000-8000-' }));
vi.mock('../files/text', async (actual) => ({
  ...(await actual<typeof import('../files/text')>()),
  newUuid: () => `${ids.range}${(ids.drawn++).toString(16).padStart(12, '0')}`,
}));
beforeEach(() => {
  ids.drawn = 0;
});

const PAGE = '11111111-1111-4111-8111-111111111111';
const uuid = (n: number) => `22222222-2222-4222-8222-${n.toString(16).padStart(12, '0')}`;

/** The file's text with each new id named by the order it first appears in. */
function fresh(text: string): string {
  const seen = new Map<string, number>();
  return text.replace(/00000000-0000-4000-8000-[0-9a-f]{12}/g, (id) => `new-${seen.get(id) ?? seen.set(id, seen.size).get(id)}`);
}

/** Both readings of the page's side file. */
function both(text: string, metadata: PageMetadata) {
  const doc = PageDoc.open(text, metadata);
  const opened = doc.metadata(PAGE, 'a.md');
  doc.destroy();
  const passing = PageDoc.sideFileOf(text, metadata, PAGE, 'a.md');
  return { opened: fresh(formatJsonFile(opened)), passing: fresh(formatJsonFile(passing)) };
}

/** The side file of the page as first opened, with layout entries laid over some of its blocks. */
function sideFile(text: string, layout: (ids: string[]) => PageMetadata['layout'] = () => ({})): PageMetadata {
  ids.range = '33333333-3333-4333-8333-';
  const doc = PageDoc.open(text);
  ids.range = '00000000-0000-4000-8000-';
  const made = doc.metadata(PAGE, 'a.md');
  doc.destroy();
  return { ...made, layout: { ...made.layout, ...layout(made.anchors.map((a) => a.id)) } };
}

const edge = (id: string, from: string, to: string) => JSON.stringify({ edge: { id, fromNode: from, toNode: to }, order: 0 });

describe('PageDoc.sideFileOf gives what opening the page gives', () => {
  test('every page of the Markdown corpus, with layout over every third block', () => {
    const next = random(7);
    for (const { text } of markdownCorpus()) {
      const metadata = sideFile(text, (blocks) =>
        Object.fromEntries(blocks.filter((_, k) => k % 3 === 0).map((id) => [id, next() < 0.5 ? { tint: 'blue' as never } : { collapsed: true, width: 40 }])),
      );
      const { opened, passing } = both(text, metadata);
      expect(passing).toBe(opened);
    }
  });

  const text = '# Title\n\nFirst paragraph.\n\n- [ ] one\n- [x] two\n\n```\ncode\n```\n\n' + 'long '.repeat(400) + '\n\nLast.\n';
  const cases: [string, string, (ids: string[]) => PageMetadata['layout']][] = [
    ['no layout', text, () => ({})],
    ['a page entry and block entries given out of order', text, (blocks) => ({ [blocks[3]!]: { collapsed: true }, page: { full: true, icon: '📘' }, [blocks[1]!]: { tint: 'red' as never } })],
    ['an entry the schema refuses, and one for no block', text, (blocks) => ({ [blocks[2]!]: { width: 5 } as never, [uuid(9)]: { tint: 'red' as never } })],
    [
      'canvas connections: between blocks, to a missing block, not an edge',
      text,
      (blocks): PageMetadata['layout'] => ({
        [uuid(3)]: { props: { 'canvas.edge': edge('e1', blocks[0]!, blocks[2]!) } },
        [uuid(1)]: { props: { 'canvas.edge': edge('e2', blocks[0]!, uuid(99)) } },
        [uuid(2)]: { props: { 'canvas.edge': '{"not":"an edge"}' } },
        [uuid(4)]: { props: { other: 'x' } as Record<string, string> },
      }),
    ],
  ];
  test.each(cases)('%s', (_, page, layout) => {
    const metadata = sideFile(page, layout);
    expect(both(page, metadata).passing).toBe(both(page, metadata).opened);
  });

  test.each([
    ['a block added between', (t: string) => t.replace('First paragraph.', 'First paragraph.\n\nA new one.')],
    ['blocks removed and one changed', (t: string) => t.replace('- [x] two\n', '').replace('Last.', 'Last, changed.')],
    ['blocks repeated', (t: string) => `${t}\n- [ ] one\n\n- [ ] one\n`],
    ['a side file without anchors for some blocks', (t: string) => t],
  ])('the text changed since its side file: %s', (name, change) => {
    const metadata = sideFile(text, (blocks) => ({ [blocks[1]!]: { tint: 'blue' as never }, [blocks[4]!]: { collapsed: true } }));
    const held = name.startsWith('a side file without') ? { ...metadata, anchors: metadata.anchors.filter((_, k) => k % 2 === 0) } : metadata;
    const { opened, passing } = both(change(text), held);
    expect(passing).toBe(opened);
  });

  test('an empty page and a page that cannot be stored', () => {
    const metadata = sideFile('');
    expect(both('', metadata).passing).toBe(both('', metadata).opened);
    expect(() => PageDoc.sideFileOf('a\u0000b', metadata, PAGE, 'a.md')).toThrow();
  });
});
