import { describe, expect, test } from 'vitest';
import { PageDoc } from '../../workspace/document/pagedoc';
import type { Work } from '../../workspace/work/work';
import { hostProps } from './host';

/** The members of a workspace the stand-in reads: pages, loaded documents, the nav record. */
function host(pages: Record<string, string | null>, current: string) {
  const list = Object.keys(pages).map((path, k) => ({ id: `p${k}`, path }));
  const docs = new Map(list.filter((p) => pages[p.path] !== null).map((p) => [p.id, PageDoc.open(pages[p.path]!)]));
  const work = { pages: list, docs, nav: { positions: {} }, navigator: { persist: async () => {} } } as unknown as Work;
  const me = list.find((p) => p.path === current)!;
  const props = hostProps({ work, pageId: me.id, doc: docs.get(me.id)!, onError: () => {} });
  return { props, docs, id: (path: string, k: number) => docs.get(list.find((p) => p.path === path)!.id)!.blocks[k]!.id };
}

describe('page suggestions', () => {
  test('pages by path: a name that resolves alone as is, else the path with the name as label', () => {
    const { props } = host({ 'Notes/Plan.md': 'x', 'Plan.md': 'y', 'Notes/A [b].md': 'z', 'Here.md': 'h' }, 'Here.md');
    expect(props.suggest!('page', 'plan').map((s) => s.insert)).toEqual(['[[Notes/Plan.md|Plan]]', '[[./Plan.md|Plan]]']);
    expect(props.suggest!('page', '[b]').map((s) => s.insert)).toEqual(['[[Notes/A %5Bb%5D.md|A \\[b\\]]]']);
  });

  test('"#" finds blocks of loaded pages by their plain titles; an empty page part means this page', () => {
    const { props, id } = host({ 'Here.md': '# Here\n## Goals | **now**\ntext', 'Other.md': '## Goals there', 'Cold.md': null }, 'Here.md');
    expect(props.suggest!('page', '#goal').map((s) => [s.title, s.insert])).toEqual([['Goals | now', `[[Here.md#^${id('Here.md', 1)}|Goals  now]]`]]);
    expect(props.suggest!('page', 'o#goals#ignored').map((s) => [s.title, s.description])).toEqual([['Goals there', 'Other']]);
    expect(props.suggest!('page', 'cold#')).toEqual([]);
  });
});
