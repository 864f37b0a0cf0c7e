import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { clusters, linkNetwork, PROJECT_GRAPH, sourceNetwork } from '../../workspace/links/network';
import { chain, draws, network, sourceOf, star } from './fixtures';
import { graphGeometry, neighbours } from './geometry';
import { sameSelection, sceneClient } from './model';
import { flatInput, selectNodes, shownNetwork, type NodeSource, type Selection } from './nodes';
import { answer, packNetwork, packSource, replyBuffers, sceneWorker, serve, unpackNetwork, unpackScene, unpackSource, type SceneRequest, type WorkerCall, type WorkerReply, type WorkerState } from './sceneWork';
import { graphSettings, graphState } from './settings';
import { graphLayout } from './layout';

// The real layout, counted: a worker that takes over from another lays out only what changed.
vi.mock('./layout', async (importOriginal) => {
  const real = await importOriginal<typeof import('./layout')>();
  return { ...real, graphLayout: vi.fn(real.graphLayout) };
});
const layouts = () => vi.mocked(graphLayout).mock.calls.length;

const style = graphSettings();

/** A few clusters, a chain and unlinked pages, with random cross links. */
function mixed(seed: number) {
  const next = draws(seed);
  const links: [number, number][] = [...star(20), ...chain(30, 20), ...star(12, 50)];
  for (let k = 0; k < 25; k++) links.push([Math.floor(next() * 62), Math.floor(next() * 62)]);
  return network(70, links);
}

describe('the worker half gives what the page would have made itself', () => {
  test.each([
    ['project graph', PROJECT_GRAPH, null, false],
    ['a shown part', PROJECT_GRAPH, (k: number) => k % 3 !== 0, false],
    ['a local graph in portrait', 'p021', null, true],
  ] as const)('%s', (_name, tab, keep, portrait) => {
    const source = sourceOf(mixed(5));
    const net = sourceNetwork(source);
    const worker = sceneWorker();
    const made0 = worker.network(source);
    expect(made0.clusters).toEqual(clusters(net));
    const packed = made0.network;

    const ids = new Set(packed.ids.filter((_, k) => !keep || keep(k)));
    const shown = keep ? Int32Array.from(packed.ids.flatMap((id, k) => (ids.has(id) ? [k] : []))) : null;
    const extra = [{ id: 'tag:idea', path: '#idea' }];
    const extraLinks = new Map([[packed.ids[3]!, ['tag:idea']], [packed.ids[40]!, ['tag:idea']]].filter(([id]) => ids.has(id as string)) as [string, string[]][]);
    const focus = tab === PROJECT_GRAPH ? undefined : tab;
    const request: SceneRequest = { tab, shown, extra, extraLinks: [...extraLinks].map(([id, list]) => [packed.ids.indexOf(id), list] as const), style, focus, portrait };
    const made = unpackScene(worker.scene(request), packed.ids, packed.paths, extra);

    const input = flatInput(shownNetwork(net, ids, extra, extraLinks), tab);
    const direct = graphGeometry(input, style, focus, portrait);
    expect(made.scene.dots).toEqual(direct.dots);
    expect(made.scene.edges).toEqual(direct.edges);
    expect(made.scene.priority).toEqual(direct.priority);
    expect([made.scene.radius, made.scene.bounds, made.scene.compact]).toEqual([direct.radius, direct.bounds, direct.compact]);
    expect([...made.scene.ids]).toEqual([...direct.ids]);
    for (let i = 0; i < direct.dots.length; i++) {
      expect(made.scene.adjacent.get(i)).toEqual(direct.adjacent.get(i));
      expect(made.scene.adjacent.first(i)).toBe(direct.adjacent.first(i));
    }
    expect(made.input()).toEqual(input);
  });

  test.each([
    ['the project graph', PROJECT_GRAPH],
    ['a local graph that reaches every page', 'p021'],
  ])('every page and nothing added: %s is laid out as from a copy of the shown network', (_name, tab) => {
    for (const seed of [5, 6, 7]) {
      const source = sourceOf(mixed(seed));
      const net = sourceNetwork(source);
      const worker = sceneWorker();
      const packed = worker.network(source).network;
      const focus = tab === PROJECT_GRAPH ? undefined : tab;
      const made = unpackScene(worker.scene({ tab, shown: null, extra: [], extraLinks: [], style, focus, portrait: false }), packed.ids, packed.paths, []);
      const input = flatInput(shownNetwork(net, new Set(net.keys()), [], new Map()), tab);
      expect(made.input()).toEqual(input);
      const direct = graphGeometry(input, style, focus, false);
      expect(made.scene.dots).toEqual(direct.dots);
      expect(made.scene.edges).toEqual(direct.edges);
    }
  });

  test('the network keeps its order and both link directions', () => {
    const net = mixed(9);
    const back = unpackNetwork(packNetwork(net));
    expect([...back.keys()]).toEqual([...net.keys()]);
    for (const [id, node] of net) {
      expect([...back.get(id)!.outgoing]).toEqual([...node.outgoing]);
      expect([...back.get(id)!.incoming]).toEqual([...node.incoming]);
    }
  });

  test.each([
    ['no pages', { pages: [], links: new Map() }],
    [
      'flags, a page without links, an empty list, and texts that separators would break',
      {
        pages: [
          { id: 'a', path: 'notes/a.md' },
          { id: 'b', path: 'b.md', missing: true },
          { id: 'c', path: 'Заметки/c d.md', shared: true },
          { id: '', path: 'e.md', missing: true, shared: true },
          { id: 'f', path: 'notes/a.md' },
        ],
        links: new Map([
          ['notes/a.md', ['../b.md', '', 'line\nbreak', 'nul\u0000inside', '😀/c%20d.md|alias#x']],
          ['Заметки/c d.md', []],
          ['gone.md', ['a.md']],
        ]),
      },
    ],
  ])('a link source crosses to the worker whole: %s', (_name, source) => {
    const back = unpackSource(structuredClone(packSource(source)));
    expect(back.pages).toEqual(source.pages.map((page) => ({ id: page.id, path: page.path, missing: !!page.missing, shared: !!page.shared })));
    expect([...back.links]).toEqual([...source.links]);
  });

  test('a link source is packed once, and the worker makes the same network from it', () => {
    const source = sourceOf(mixed(4));
    expect(packSource(source)).toBe(packSource(source));
    const direct = sourceNetwork(source);
    const made = sourceNetwork(unpackSource(packSource(source)));
    expect([...made.values()].map((node) => [node.id, [...node.outgoing], [...node.incoming]])).toEqual([...direct.values()].map((node) => [node.id, [...node.outgoing], [...node.incoming]]));
  });

  test('the layout is made again only when nodes, links or forces change', () => {
    const worker = sceneWorker();
    worker.network(sourceOf(mixed(3)));
    const ask = (changes: Partial<SceneRequest> = {}) => worker.scene({ tab: PROJECT_GRAPH, shown: null, extra: [], extraLinks: [], style, focus: undefined, portrait: false, ...changes }).dots;
    const first = ask();
    // The same points again, and after a style change that is not a force.
    expect(ask({ style: { ...style, radius: 150 } })).toEqual(first);
    expect(ask({ style: { ...style, repulsion: 150 } })).not.toEqual(first);
  });

  test.each([
    ['the same request', {}, false],
    ['a style change that is not a force', { style: { ...style, radius: 150 } }, false],
    ['the other orientation', { portrait: true }, false],
    ['a force changed', { style: { ...style, repulsion: 150 } }, true],
    ['a shown part', { shown: Int32Array.from({ length: 40 }, (_, k) => k) }, true],
  ] as [string, Partial<SceneRequest>, boolean][])('a worker that has taken up another’s state, readied, answers as that one would: %s', (_name, changes, laidOut) => {
    const source = sourceOf(mixed(8));
    const request: SceneRequest = { tab: PROJECT_GRAPH, shown: null, extra: [{ id: 'tag:idea', path: '#idea' }], extraLinks: [[3, ['tag:idea']]], style, focus: undefined, portrait: false };
    const first = sceneWorker();
    first.network(source);
    first.scene(request);
    // As it crosses from one worker to the other.
    const state: WorkerState = structuredClone(first.state());
    const next = { ...request, ...changes };
    const second = sceneWorker();
    second.resume(state);
    second.warm();
    const before = layouts();
    const scene = second.scene(next);
    expect(layouts() - before).toBe(laidOut ? 1 : 0);
    expect(scene).toEqual(first.scene(next));
  });

  test('a failure answers as such instead of throwing', () => {
    const reply = answer(sceneWorker(), { kind: 'scene', seq: 4, request: null as unknown as SceneRequest });
    expect(reply).toMatchObject({ kind: 'failed', seq: 4 });
  });

  test('tag and attachment links keep the order each page has them', () => {
    const texts = new Map([
      ['a.md', '#later [b](b.md) ![x](x.png) #first'],
      ['b.md', '#first'],
    ]);
    const pages = [...texts.keys()].map((path) => ({ id: path.slice(0, 1), path }));
    const net = linkNetwork(pages, texts);
    const source: NodeSource = { network: net, page: (id) => pages.find((page) => page.id === id), text: (id) => texts.get(`${id}.md`), files: ['x.png'], search: () => ({ ids: [], approximate: false }) };
    const state = graphState({ style: { tags: true, attachments: true } });
    const picked = selectNodes(source, PROJECT_GRAPH, state, clusters(net));
    expect(picked.extra.map((entry) => entry.id)).toEqual(['tag:first', 'tag:later', 'file:x.png']);
    const shown = shownNetwork(net, picked.ids, picked.extra, picked.extraLinks);
    expect([...shown.get('a')!.outgoing]).toEqual(['b', 'tag:later', 'tag:first', 'file:x.png']);
    expect([...shown.get('tag:first')!.incoming]).toEqual(['a', 'b']);
  });
});

test('neighbours: each node once per neighbour, in link order, none for an unlinked one', () => {
  const near = neighbours(5, [0, 0, 2, 1], [1, 2, 1, 0]);
  expect([...near.get(0)!]).toEqual([1, 2]);
  expect([...near.get(1)!]).toEqual([0, 2]);
  expect([near.first(2), near.get(4), near.first(4), near.get(9), near.get(-1)]).toEqual([0, undefined, undefined, undefined, undefined]);
});

/** A worker that answers when told to, as the real one would. */
function fakeWorker() {
  const sent: WorkerCall[] = [];
  const worker = {
    onmessage: null as ((event: MessageEvent<WorkerReply>) => void) | null,
    onerror: null as ((event: ErrorEvent) => void) | null,
    postMessage: (call: WorkerCall) => sent.push(call),
    terminate: vi.fn(),
  };
  const inner = sceneWorker();
  const reply = () =>
    serve(inner, sent.shift()!, (answered) => {
      expect(replyBuffers(answered).length).toBe(answered.kind === 'scene' ? 8 : answered.kind === 'network' ? 4 : 0);
      if (!worker.terminate.mock.calls.length) worker.onmessage!({ data: answered } as MessageEvent<WorkerReply>);
    });
  return { worker, sent, reply };
}

/** Workers started one after another, each new one empty, as real ones are. */
function fakeWorkers() {
  const made: ReturnType<typeof fakeWorker>[] = [];
  const start = () => {
    const fake = fakeWorker();
    made.push(fake);
    return fake.worker as unknown as Worker;
  };
  return { made, start };
}

/** Lets the messages between the two workers of a hand-over arrive. */
async function until(done: () => boolean) {
  for (let k = 0; k < 200 && !done(); k++) await new Promise((resolve) => setImmediate(resolve));
}

describe('sceneClient', () => {
  const request: SceneRequest = { tab: PROJECT_GRAPH, shown: null, extra: [], extraLinks: [], style, focus: undefined, portrait: false };

  test('one call in flight; a newer one replaces what waits, and a new network drops a waiting scene', () => {
    const fake = fakeWorker();
    const client = sceneClient(() => fake.worker as unknown as Worker);
    const seen: string[] = [];
    const three = sourceOf(network(3, chain(3)));
    const four = sourceOf(network(4, chain(4)));
    client.network(three, (_packed, found) => seen.push(`net ${found.groups[0]!.ids.length}`));
    client.scene(three, request, () => seen.push('old scene'));
    client.network(four, (_packed, found) => seen.push(`net ${found.groups[0]!.ids.length}`));
    expect(fake.sent).toHaveLength(1);
    fake.reply();
    client.scene(four, request, (scene) => seen.push(`scene ${scene.order.length}`));
    fake.reply();
    fake.reply();
    expect(seen).toEqual(['net 3', 'net 4', 'scene 4']);
    expect(client.kind()).toBe('worker');
    client.dispose();
    expect(fake.worker.terminate).toHaveBeenCalled();
  });

  test('a scene asked on a network that a newer one has replaced in flight is never laid out', () => {
    // A page added while the graph is shown: the view still knows the old network when it asks.
    const fake = fakeWorker();
    const client = sceneClient(() => fake.worker as unknown as Worker);
    const before = sourceOf(network(3, chain(3)));
    const after = sourceOf(network(4, chain(4)));
    client.network(before, () => {});
    fake.reply();
    client.network(after, () => {});
    const stale = vi.fn();
    client.scene(before, { ...request, shown: Int32Array.from([0, 1, 2]) }, stale);
    fake.reply();
    expect(fake.sent).toHaveLength(0);
    expect(stale).not.toHaveBeenCalled();
    let order: number[] = [];
    client.scene(after, request, (scene) => (order = [...scene.order]));
    fake.reply();
    expect(order.sort()).toEqual([0, 1, 2, 3]);
  });

  describe('an idle worker hands what it holds to a fresh one', () => {
    const PAUSE = 5000;
    const kinds = (fake: ReturnType<typeof fakeWorker>) => fake.sent.map((call) => call.kind);
    /** A network and a scene answered by the first worker, then `wait` ms with nothing asked. */
    function answered(wait: number) {
      const fakes = fakeWorkers();
      const client = sceneClient(fakes.start, PAUSE);
      const source = sourceOf(mixed(2));
      const points: number[][] = [];
      const keep = (scene: { dots: Float64Array }) => points.push(Array.from(scene.dots).filter((_, k) => k % 12 >= 4 && k % 12 < 7));
      client.network(source, () => {});
      fakes.made[0]!.reply();
      client.scene(source, request, keep);
      fakes.made[0]!.reply();
      vi.advanceTimersByTime(wait);
      return { fakes, client, source, points, keep };
    }
    beforeEach(() => vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] }));
    afterEach(() => vi.useRealTimers());

    test('after the pause, the fresh worker takes the state up from the old one, which is ended only once it is ready', async () => {
      const { fakes, client, source, points, keep } = answered(PAUSE - 1);
      expect(fakes.made).toHaveLength(1);
      vi.advanceTimersByTime(1);
      const [old, fresh] = fakes.made;
      expect([kinds(old!), kinds(fresh!)]).toEqual([['hand'], ['take']]);
      fresh!.reply();
      old!.reply();
      expect(old!.worker.terminate).not.toHaveBeenCalled();
      await until(() => old!.worker.terminate.mock.calls.length > 0);
      expect(old!.worker.terminate).toHaveBeenCalledTimes(1);
      // A colour or size change: the fresh worker answers it without a layout, with the same points.
      const laid = layouts();
      client.scene(source, { ...request, style: { ...style, radius: 120 } }, keep);
      expect(kinds(fresh!)).toEqual(['scene']);
      fresh!.reply();
      expect(layouts()).toBe(laid);
      expect(points).toHaveLength(2);
      expect(points[1]).toEqual(points[0]);
      // It has answered: after another pause it hands over in turn, and not before.
      expect(fakes.made).toHaveLength(2);
      vi.advanceTimersByTime(PAUSE);
      expect(fakes.made).toHaveLength(3);
      client.dispose();
    });

    test.each([
      ['a call before the pause ends', PAUSE - 1],
      ['a call while the fresh worker takes the state up', PAUSE],
    ])('%s goes to the old worker, and no other takes over', async (_name, wait) => {
      const { fakes, client, source, points, keep } = answered(wait);
      const old = fakes.made[0]!;
      client.scene(source, { ...request, style: { ...style, radius: 120 } }, keep);
      expect(kinds(old).at(-1)).toBe('scene');
      fakes.made[1]?.reply();
      while (old.sent.length > 0) old.reply();
      await until(() => false);
      expect(points).toHaveLength(2);
      expect(old.worker.terminate).not.toHaveBeenCalled();
      expect(fakes.made.slice(1).every((fake) => fake.worker.terminate.mock.calls.length === 1)).toBe(true);
      client.dispose();
    });

    test('a worker that has answered nothing since it took over is not handed over again', async () => {
      const { fakes, client } = answered(PAUSE);
      fakes.made[1]!.reply();
      fakes.made[0]!.reply();
      await until(() => fakes.made[0]!.worker.terminate.mock.calls.length > 0);
      vi.advanceTimersByTime(3 * PAUSE);
      expect(fakes.made).toHaveLength(2);
      client.dispose();
    });
  });

  test('a cancelled call never answers', () => {
    const fake = fakeWorker();
    const client = sceneClient(() => fake.worker as unknown as Worker);
    const done = vi.fn();
    client.network(sourceOf(network(3, chain(3))), done)();
    fake.reply();
    expect(done).not.toHaveBeenCalled();
  });

  test('a worker that fails to load hands its call to the page', async () => {
    const fake = fakeWorker();
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const client = sceneClient(() => fake.worker as unknown as Worker);
    const found = new Promise((resolve) => client.network(sourceOf(network(3, chain(3))), (_packed, clusters) => resolve(clusters)));
    fake.worker.onerror!({ message: 'refused', preventDefault() {} } as ErrorEvent);
    expect(await found).toMatchObject({ groups: [{ ids: ['p000', 'p001', 'p002'] }] });
    expect(client.kind()).toBe('page');
    expect(warn).toHaveBeenCalled();
    warn.mockRestore();
  });

  test('without a worker the page answers in a turn of its own', async () => {
    const client = sceneClient(() => null);
    let answered = false;
    const found = new Promise((resolve) =>
      client.network(sourceOf(network(2, chain(2))), (value) => {
        answered = true;
        resolve(value);
      }),
    );
    expect(answered).toBe(false);
    await found;
    expect(client.kind()).toBe('page');
  });
});

describe('sameSelection', () => {
  const base: Selection = { ids: new Set(['a', 'b']), extra: [{ id: 'tag:x', path: '#x' }], extraLinks: new Map([['a', ['tag:x']]]), approximate: false, tags: 1, files: 0, ruleColors: new Map([['a', 1]]), invalidRules: new Set() };
  test.each([
    ['an equal copy', {}, true],
    ['the same pages in another order', { ids: new Set(['b', 'a']) }, true],
    ['another page', { ids: new Set(['a', 'c']) }, false],
    ['one page fewer', { ids: new Set(['a']) }, false],
    ['another extra node', { extra: [{ id: 'tag:y', path: '#y' }] }, false],
    ['another extra link', { extraLinks: new Map([['b', ['tag:x']]]) }, false],
    ['another rule colour', { ruleColors: new Map([['a', 2]]) }, false],
    ['an invalid rule', { invalidRules: new Set([0]) }, false],
    ['an invalid query', { error: 'invalid_search' as const }, false],
    ['an approximate search', { approximate: true }, false],
  ])('%s', (_name, change, same) => {
    expect(sameSelection(base, { ...base, ...change })).toBe(same);
  });
});
