import { describe, expect, test } from 'vitest';
import {
  clusters,
  defaultGraphSettings,
  graphLayout,
  layoutBounds,
  linkNetwork,
  neighbourhood,
  numberNetwork,
  sourceNetwork,
  sourceNumbered,
  shownNodes,
  type Network,
  type NetworkPage,
} from './network';

interface Fixture {
  pages: NetworkPage[];
  texts: Map<string, string>;
}

/** Pages named by their paths (id = path without .md), with their texts. */
function fixture(spec: Record<string, string | { text?: string; shared?: boolean; missing?: boolean }>): Fixture {
  const pages: NetworkPage[] = [];
  const texts = new Map<string, string>();
  for (const [path, value] of Object.entries(spec)) {
    const { text = '', ...rest } = typeof value === 'string' ? { text: value } : value;
    pages.push({ id: path.replace(/\.md$/, ''), path, ...rest });
    texts.set(path, text);
  }
  return { pages, texts };
}

function networkOf(spec: Parameters<typeof fixture>[0]): Network {
  const { pages, texts } = fixture(spec);
  return linkNetwork(pages, texts);
}

const links = (network: Network) => [...network.values()].flatMap((node) => [...node.outgoing].map((to) => `${node.id}>${to}`));

describe('linkNetwork', () => {
  const network = networkOf({
    'z.md': '[[a]] [to x](x/note.md) [[note]] [[z]] [[gone]] [[nowhere]] [web](https://e.com/a.md) ![[a]]',
    'a.md': '[back](z.md) [[shared/s]]',
    'x/note.md': '',
    'y/note.md': '',
    'gone.md': { missing: true },
    'shared/s.md': { text: '[[a]] [[shared/t]]', shared: true },
    'shared/t.md': { text: '', shared: true },
    'plain.md': 'no brackets: a.md',
  });

  test('nodes are the pages not missing, in ascending path order', () => {
    expect([...network.values()].map((n) => n.path)).toEqual(['a.md', 'plain.md', 'shared/s.md', 'shared/t.md', 'x/note.md', 'y/note.md', 'z.md']);
  });

  test('only links to exactly one other present page count; shared pages do not link out', () => {
    // [[note]] names two pages, [[z]] is the page itself, [[gone]] a missing page, images and
    // addresses are no page links, and shared/s may not link the private a.
    expect(links(network).sort()).toEqual(['a>shared/s', 'a>z', 'shared/s>shared/t', 'z>a', 'z>x/note'].sort());
    expect([...network.get('a')!.incoming]).toEqual(['z']);
  });

  test('a custom extractor', () => {
    const { pages, texts } = fixture({ 'a.md': '[ignored]', 'b.md': '' });
    expect(links(linkNetwork(pages, texts, () => ['b']))).toEqual(['a>b']);
  });

  test("a page's links keep the order first written, each once; a page's incoming links follow path order", () => {
    const pages = ['c.md', 'a.md', 'd.md', 'b.md'].map((path) => ({ id: path.replace(/\.md$/, ''), path }));
    const written = new Map([
      ['a.md', ['d.md', 'b.md', 'd.md', 'c.md', 'b.md']],
      ['c.md', ['b.md', 'b.md']],
      ['d.md', ['b.md', 'a.md']],
    ]);
    const source = { pages, links: written };
    const made = sourceNumbered(source);
    expect(made.ids).toEqual(['a', 'b', 'c', 'd']);
    const named = (start: Int32Array, list: Int32Array) => made.ids.map((_, k) => [...list.subarray(start[k], start[k + 1])].map((j) => made.ids[j]).join(''));
    expect(named(made.outStart, made.outTo)).toEqual(['dbc', '', 'b', 'ba']);
    expect(named(made.inStart, made.inFrom)).toEqual(['d', 'acd', 'a', 'a']);
    // The sets a node shows, made when read, are its numbered links.
    const net = sourceNetwork(source);
    expect([...net.get('a')!.outgoing]).toEqual(['d', 'b', 'c']);
    expect([...net.get('b')!.incoming]).toEqual(['a', 'c', 'd']);
    expect(numberNetwork(net)).toEqual(made);
  });

  test('the input order does not matter', () => {
    const { pages, texts } = fixture({ 'b.md': '[[a]]', 'a.md': '[[c]]', 'c.md': '[[b]]' });
    const forward = linkNetwork(pages, texts);
    const backward = linkNetwork([...pages].reverse(), texts);
    expect([...backward.entries()]).toEqual([...forward.entries()]);
  });
});

// a -> b -> c -> d, e -> b, and f alone.
const chain = networkOf({ 'a.md': '[[b]]', 'b.md': '[[c]]', 'c.md': '[[d]]', 'd.md': '', 'e.md': '[[b]]', 'f.md': '' });

describe('neighbourhood', () => {
  test.each<[string, Parameters<typeof neighbourhood>, Record<string, number>]>([
    ['both ways, unbounded', [chain, 'b'], { b: 0, c: 1, a: 1, e: 1, d: 2 }],
    ['one step', [chain, 'b', undefined, 1], { b: 0, c: 1, a: 1, e: 1 }],
    ['depth 0', [chain, 'b', undefined, 0], { b: 0 }],
    ['outgoing only', [chain, 'b', undefined, Infinity, 'out'], { b: 0, c: 1, d: 2 }],
    ['incoming only', [chain, 'c', undefined, Infinity, 'in'], { c: 0, b: 1, a: 2, e: 2 }],
    ['within an allowed set', [chain, 'b', new Set(['b', 'a', 'd'])], { b: 0, a: 1 }],
    ['from no node', [chain, 'nothing'], {}],
  ])('%s', (_, args, expected) => {
    expect(Object.fromEntries(neighbourhood(...args))).toEqual(expected);
  });

  test('breadth-first order follows outgoing links before incoming ones', () => {
    expect([...neighbourhood(chain, 'b').keys()]).toEqual(['b', 'c', 'a', 'e', 'd']);
  });
});

describe('clusters', () => {
  test('groups by size with the best connected root; single pages are isolated', () => {
    const network = networkOf({ 'a.md': '[[b]]', 'b.md': '[[c]]', 'c.md': '[[d]]', 'd.md': '', 'e.md': '[[b]]', 'f.md': '', 'p.md': '[[q]]', 'q.md': '' });
    expect(clusters(network)).toEqual({
      groups: [
        { root: 'b', ids: ['a', 'b', 'c', 'e', 'd'] },
        { root: 'p', ids: ['p', 'q'] },
      ],
      isolated: ['f'],
    });
  });

  test('the allowed set splits what it leaves out', () => {
    expect(clusters(chain, new Set(['a', 'c', 'd', 'f']))).toEqual({ groups: [{ root: 'c', ids: ['c', 'd'] }], isolated: ['a', 'f'] });
  });
});

describe('shownNodes', () => {
  const found = clusters(chain);
  const settings = defaultGraphSettings();
  test.each<[string, string, Partial<typeof settings>, string[]]>([
    ['a page tab, default depth', 'c', {}, ['c', 'd', 'b']],
    ['a page tab, depth 2 outgoing', 'a', { depth: 2, direction: 'out' }, ['a', 'b', 'c']],
    ['the project, everything', 'project', {}, ['a', 'b', 'c', 'd', 'e', 'f']],
    ['the project, isolated', 'project', { group: 'isolated' }, ['f']],
    ['the project, connected', 'project', { group: 'connected' }, ['a', 'b', 'c', 'e', 'd']],
    ['the project, one cluster by its root', 'project', { group: 'b' }, ['a', 'b', 'c', 'e', 'd']],
    ['the project, an unknown group', 'project', { group: 'zzz' }, ['a', 'b', 'c', 'd', 'e', 'f']],
  ])('%s', (_, tab, change, expected) => {
    expect([...shownNodes(chain, tab, { ...settings, ...change }, found)]).toEqual(expected);
  });
});

describe('layoutBounds', () => {
  test.each([
    [[], { x: 0, y: 0, width: 0, height: 0 }],
    [[{ x: 5, y: -3 }], { x: 5, y: -3, width: 0, height: 0 }],
    [[{ x: -10, y: 0 }, { x: 20, y: 5, width: 10, height: 20 }], { x: -10, y: 0, width: 40, height: 25 }],
  ])('%j', (nodes, expected) => {
    expect(layoutBounds(nodes)).toEqual(expected);
  });
});

/** The ring of a node around a centre, from the ellipse the rings lie on. */
function ringOf(node: { x: number; y: number }, centre: { x: number; y: number }): number {
  return Math.round(Math.hypot((node.x - centre.x) / 186, (node.y - centre.y) / 124) * 1000) / 1000;
}

const point = (layout: ReturnType<typeof graphLayout>, id: string) => {
  const dot = layout.dots.get(id)!;
  return [Math.round(dot.x * 100) / 100, Math.round(dot.y * 100) / 100];
};

describe('graphLayout', () => {
  test('three unconnected pages form a grid', () => {
    const layout = graphLayout(networkOf({ 'a.md': '', 'b.md': '', 'c.md': '' }));
    expect(['a', 'b', 'c'].map((id) => point(layout, id))).toEqual([
      [0, 0],
      [170, 0],
      [0, 110],
    ]);
    expect([...layout.dots.values()].map((d) => [d.group, d.degree])).toEqual([
      [-1, 0],
      [-1, 0],
      [-1, 0],
    ]);
    expect(layout.bounds).toEqual({ x: 0, y: 0, width: 170, height: 110 });
    expect(layout.edges).toEqual([]);
  });

  test('a mutual pair is one edge counted as two links', () => {
    const layout = graphLayout(networkOf({ 'b.md': '[[a]]', 'a.md': '[[b]]', 'c.md': '[[a]]' }));
    expect(layout.edges).toEqual([
      { from: 'a', to: 'b', both: true },
      { from: 'c', to: 'a', both: false },
    ]);
    expect(layout.links).toBe(3);
  });

  test('a ring of three around its hub, shifted so the block starts at the origin', () => {
    const layout = graphLayout(networkOf({ 'hub.md': '[[x]] [[y]] [[z]]', 'x.md': '', 'y.md': '', 'z.md': '' }));
    const c = Math.cos(Math.PI / 6) * 186;
    expect(['hub', 'x', 'y', 'z'].map((id) => point(layout, id))).toEqual(
      [
        [c, 124],
        [c, 0],
        [2 * c, 124 + 62],
        [0, 124 + 62],
      ].map(([x, y]) => [Math.round(x! * 100) / 100, Math.round(y! * 100) / 100]),
    );
  });

  test('a hub with 20 pages puts 7 on the first ring and 13 on the second', () => {
    const spec: Record<string, string> = { 'hub.md': Array.from({ length: 20 }, (_, k) => `[[p${k}]]`).join(' ') };
    for (let k = 0; k < 20; k++) spec[`p${k}.md`] = '';
    const layout = graphLayout(networkOf(spec));
    const hub = layout.dots.get('hub')!;
    const rings = [...layout.dots.values()].filter((d) => d.id !== 'hub').map((d) => ringOf(d, hub));
    expect(rings.filter((r) => r === 1)).toHaveLength(7);
    expect(rings.filter((r) => r === 2)).toHaveLength(13);
    // Even rings start 0.35 of a step further round.
    const p7 = layout.dots.get('p7')!;
    const angle = (2 * Math.PI * 0.35) / 13 - Math.PI / 2;
    expect(p7.x - hub.x).toBeCloseTo(2 * 186 * Math.cos(angle), 9);
    expect(p7.y - hub.y).toBeCloseTo(2 * 124 * Math.sin(angle), 9);
  });

  // hub -> a, b, c; a -> a0 .. a(n-1)
  function tree(n: number) {
    const spec: Record<string, string> = {
      'hub.md': '[[a]] [[b]] [[c]] [[d]]',
      'a.md': Array.from({ length: n }, (_, k) => `[[a${k}]]`).join(' '),
      'b.md': '',
      'c.md': '',
      'd.md': '',
    };
    for (let k = 0; k < n; k++) spec[`a${k}.md`] = '';
    return networkOf(spec);
  }

  test.each([
    ['up to 36 pages: a ring holds one distance', 2, 'hub', { 1: 4, 2: 2 }],
    ['above 36 pages: rings fill up across distances', 40, 'hub', { 1: 7, 2: 14, 3: 21, 4: 2 }],
  ])('%s', (_, n, centre, sizes) => {
    const layout = graphLayout(tree(n), centre);
    const c = layout.dots.get(centre)!;
    const counts: Record<number, number> = {};
    for (const dot of layout.dots.values()) if (dot.id !== centre) counts[ringOf(dot, c)] = (counts[ringOf(dot, c)] ?? 0) + 1;
    expect(counts).toEqual(sizes);
  });

  test('the focus becomes the centre of its cluster', () => {
    const network = tree(2);
    const layout = graphLayout(network, 'c');
    const c = layout.dots.get('c')!;
    expect(ringOf(layout.dots.get('hub')!, c)).toBe(1);
    expect(ringOf(layout.dots.get('a0')!, c)).toBe(3);
  });

  test('blocks are packed in rows under the width limit', () => {
    const layout = graphLayout(networkOf({ 'a.md': '[[b]]', 'b.md': '', 'c.md': '[[d]]', 'd.md': '', 'e.md': '' }));
    expect(['a', 'b', 'c', 'd', 'e'].map((id) => point(layout, id))).toEqual([
      [0, 0],
      [186, 0],
      [0, 164],
      [186, 164],
      [0, 328],
    ]);
    expect([...layout.dots.values()].map((d) => d.group)).toEqual([0, 0, 1, 1, -1]);
  });

  test('only allowed pages are placed, and only their links counted', () => {
    const layout = graphLayout(chain, null, new Set(['a', 'b', 'e']));
    expect([...layout.dots.keys()].sort()).toEqual(['a', 'b', 'e']);
    expect(layout.links).toBe(2);
  });

  test('the same pages give the same layout in any order', () => {
    const spec: Record<string, string> = {};
    for (let k = 0; k < 60; k++) spec[`n${k}.md`] = `[[n${(k * 7) % 60}]] [[n${(k * 13 + 5) % 60}]]${k % 9 === 0 ? '' : ` [[m${k % 5}]]`}`;
    for (let k = 0; k < 5; k++) spec[`m${k}.md`] = '';
    for (let k = 0; k < 6; k++) spec[`solo${k}.md`] = '';
    const { pages, texts } = fixture(spec);
    const first = graphLayout(linkNetwork(pages, texts), 'n3');
    const second = graphLayout(linkNetwork([...pages].reverse(), texts), 'n3');
    expect([...second.dots.entries()]).toEqual([...first.dots.entries()]);
    expect(second.edges).toEqual(first.edges);
    expect(second.bounds).toEqual(first.bounds);
  });
});

describe('a larger project', () => {
  // Hubs with their clusters, chains, mutual pairs, links across clusters, unlinked pages; the
  // links written in a scrambled order so that set order and path order differ.
  function project(): Network {
    let seed = 99;
    const draw = () => ((seed = (Math.imul(seed, 1_664_525) + 1_013_904_223) >>> 0) / 4_294_967_296);
    const name = (k: number) => `p${String(k).padStart(3, '0')}`;
    const targets: number[][] = Array.from({ length: 400 }, () => []);
    for (let k = 0; k < 360; ) {
      const size = 5 + Math.floor(draw() * 60);
      for (let i = 1; i < size && k + i < 360; i++) (draw() < 0.5 ? targets[k]! : targets[k + i]!).push(draw() < 0.5 ? k + i : k);
      for (let i = 0; i < size; i++) targets[k + Math.floor(draw() * size)]?.push(k + Math.floor(draw() * size));
      k += size;
    }
    for (let i = 0; i < 40; i++) targets[Math.floor(draw() * 360)]!.push(Math.floor(draw() * 360));
    const spec: Record<string, string> = {};
    for (let k = 399; k >= 0; k--) spec[`${name(k)}.md`] = targets[k]!.map((t) => `[[${name(t)}]]`).join(' ');
    return networkOf(spec);
  }

  // Every coordinate to the last bit, every edge and every cluster, as one short digest.
  test.each<[string, string | null, boolean]>([
    ['the whole project', null, false],
    ['around a focus', 'p077', false],
    ['within an allowed part', null, true],
  ])('%s is pinned', (_, focus, part) => {
    const network = project();
    const allowed = part ? new Set([...network.keys()].filter((id, k) => k % 3 !== 1)) : undefined;
    const layout = graphLayout(network, focus, allowed);
    const found = clusters(network, allowed);
    let hash = 2_166_136_261;
    const mix = (text: string) => {
      for (const ch of text) hash = Math.imul(hash ^ ch.charCodeAt(0), 16_777_619) >>> 0;
    };
    for (const dot of layout.dots.values()) mix(`${dot.id},${dot.path},${dot.degree},${dot.group},${dot.x},${dot.y};`);
    for (const edge of layout.edges) mix(`${edge.from}>${edge.to}${edge.both ? '=' : ''};`);
    for (const group of found.groups) mix(`${group.root}:${group.ids.join(',')};`);
    mix(`${found.isolated.join(',')}|${layout.links}|${JSON.stringify(layout.bounds)}`);
    expect(`${layout.dots.size} dots, ${layout.edges.length} edges, ${found.groups.length} groups | ${hash.toString(16)}`).toMatchSnapshot();
  });
});
