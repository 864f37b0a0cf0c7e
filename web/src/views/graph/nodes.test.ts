import { describe, expect, test } from 'vitest';
import { linkNetwork } from '../../workspace/links/network';
import { nodeSet, type Found, type NodeSource } from './nodes';
import { graphSettings, graphState } from './settings';

/** Pages by path with their texts; ids are the paths without `.md`. */
function source(pages: Record<string, string>, options: { shared?: string[]; held?: string[]; files?: string[] } = {}): NodeSource {
  const list = Object.keys(pages).map((path) => ({ id: path.replace(/\.md$/, ''), path, shared: options.shared?.includes(path) }));
  const texts = new Map(Object.entries(pages));
  const network = linkNetwork(list, texts);
  const byId = new Map(list.map((page) => [page.id, page]));
  return {
    network,
    page: (id) => {
      const page = byId.get(id);
      return page && { ...page, held: options.held?.includes(page.path) };
    },
    text: (id) => texts.get(byId.get(id)?.path ?? ''),
    files: options.files ?? [],
    // A stand-in search: words in the text; a lone quote does not parse.
    search(query, within): Found {
      if (query.includes('"')) return 'invalid';
      const tag = /^tag:(.+)$/.exec(query.trim());
      const ids = [...within].filter((id) => {
        const text = texts.get(byId.get(id)?.path ?? '') ?? '';
        return tag ? new RegExp(`#${tag[1]}\\b`).test(text) : text.includes(query.trim());
      });
      return { ids, approximate: false };
    },
  };
}

const project = source({
  'a.md': '[b](b.md) [c](c.md) #idea',
  'b.md': '[a](a.md) [d](d.md)',
  'c.md': 'alone but linked from a ![pic](pics/p.png)',
  'd.md': '[e](e.md)',
  'e.md': 'end #idea',
  'x.md': 'unlinked `#code` text\n\n```\n#include\n```\n',
  'y.md': '[z](z.md)',
  'z.md': '',
}, { files: ['pics/p.png'] });

const ids = (set: ReturnType<typeof nodeSet>) => [...set.input.dots.keys()];
const state = (raw: Record<string, unknown> = {}) => graphState({ space: 3, ...raw });

describe('node set', () => {
  test.each<[string, string, Record<string, unknown>, string[]]>([
    ['the whole project, largest component first, unlinked pages last', 'project', {}, ['a', 'b', 'c', 'd', 'e', 'y', 'z', 'x']],
    ['linked pages only', 'project', { group: 'connected' }, ['a', 'b', 'c', 'd', 'e', 'y', 'z']],
    ['unlinked pages only', 'project', { group: 'isolated' }, ['x']],
    ['one component by its root', 'project', { group: 'y' }, ['y', 'z']],
    ['a page and its neighbours', 'b', {}, ['b', 'a', 'd']],
    ['two steps out', 'a', { depth: 2, direction: 'out' }, ['a', 'b', 'c', 'd']],
    ['incoming only', 'd', { direction: 'in' }, ['d', 'b']],
  ])('%s', (_, tab, raw, expected) => expect(new Set(ids(nodeSet(project, tab, state(raw))))).toEqual(new Set(expected)));

  test('a query replaces the set, and a local graph keeps its own page when anything matched', () => {
    expect(ids(nodeSet(project, 'project', state({ query: 'end' })))).toEqual(['e']);
    expect(new Set(ids(nodeSet(project, 'b', state({ query: 'end', depth: 3 }))))).toEqual(new Set(['b', 'e']));
    expect(ids(nodeSet(project, 'b', state({ query: 'nothing here' })))).toEqual([]);
  });

  test('a query that does not parse gives no nodes and invalid_search', () => {
    const set = nodeSet(project, 'project', state({ query: '"' }));
    expect(set.error).toBe('invalid_search');
    expect(ids(set)).toEqual([]);
  });

  test('tag nodes link their pages; tags in code are skipped', () => {
    const set = nodeSet(project, 'project', state({ style: { tags: true } }));
    expect(set.tags).toBe(1);
    const tag = set.input.dots.get('tag:idea')!;
    expect(tag.path).toBe('#idea');
    expect(tag.degree).toBe(2);
    expect([...set.input.dots.keys()].filter((id) => id.startsWith('tag:'))).toEqual(['tag:idea']);
    // The tag node's query finds exactly its pages.
    const found = project.search('tag:idea', new Set(project.network.keys()));
    expect(found !== 'invalid' && [...found.ids].sort()).toEqual(['a', 'e']);
  });

  test('attachments are project files linked from unshared pages; held and shared pages are not read', () => {
    const files = nodeSet(project, 'project', state({ style: { attachments: true } }));
    expect(files.files).toBe(1);
    expect(files.input.dots.get('file:pics/p.png')?.path).toBe('pics/p.png');
    const guarded = source({ 'a.md': '![p](p.png) #t', 'b.md': '![p](p.png) #t' }, { files: ['p.png'], shared: ['a.md'], held: ['b.md'] });
    const set = nodeSet(guarded, 'project', state({ style: { attachments: true, tags: true } }));
    expect(set.files).toBe(0);
    // a is shared: its tags count, its attachments do not; b is under review: nothing is read.
    expect(set.input.dots.get('tag:t')?.degree).toBe(1);
  });

  test('a shared page keeps no link to an unshared one', () => {
    const mixed = source({ 'a.md': '[b](b.md)', 'b.md': '[a](a.md)' }, { shared: ['a.md'] });
    const set = nodeSet(mixed, 'project', state());
    expect(set.input.edges).toEqual([{ from: 'b', to: 'a', both: false }]);
  });

  test('colour rules: the first rule that finds a page wins; a rule that does not parse is marked', () => {
    const rules = [
      { query: 'end', color: 1 },
      { query: '#idea', color: 10 },
      { query: '"', color: 8 },
      { query: '  ', color: 9 },
    ];
    const set = nodeSet(project, 'project', state({ style: { rules } }));
    expect(Object.fromEntries(set.ruleColors)).toEqual({ e: 1, a: 10 });
    expect([...set.invalidRules]).toEqual([2]);
  });

  test('counts for the summary', () => {
    const set = nodeSet(project, 'project', state());
    expect(set.pages).toBe(8);
    expect(set.input.links).toBe(6);
    expect(set.input.edges).toHaveLength(5);
    expect(set.clusters.groups.map((g) => g.root)).toEqual(['a', 'y']);
  });
});

test('graphSettings reads the style of a stored entry', () => {
  expect(state({ style: { tags: true, radius: 300 } }).style).toEqual({ ...graphSettings(), tags: true, radius: 210 });
});
