import { afterEach, describe, expect, test } from 'vitest';
import { QuillfenError } from '../../shell/host/errors';
import { LocalCacheStore } from '../../store/local';
import { localFake, type LocalFake } from '../../store/localFake';
import { WorkspaceRecords } from '../../workspace/records/records';
import { PageDoc } from '../../workspace/document/pagedoc';
import { decodeBase64 } from '../../workspace/files/text';
import type { Invoke } from '../api/transport';
import { relay, standIn, type Service } from '../testing/relay';
import { openReplica, type Replica } from '../testing/replica';

const open: Replica[] = [];
afterEach(async () => {
  for (const r of open.splice(0)) await r.close().catch(() => {});
});

function service(): { service: Service; project: string } {
  const s = standIn();
  const ann = s.addUser({ email: 'ann@example.com', name: 'Ann' });
  const project = s.createProject({ name: 'Plans', owner: ann.id });
  return { service: s, project: project.id };
}

async function replica(s: Service, project: string, options = {}): Promise<Replica> {
  const r = await openReplica(s, project, { idle: true, ...options });
  open.push(r);
  return r;
}

/**
 * A relay through which the program stops at its `at`-th command once `arm()` is called: that
 * command and every later call fail as unreachable, and `crashed()` is the device cache as it was
 * when that command went (`cache` reads the replica's table then).
 */
function stopsAt(s: Service, at: number, cache: () => ReturnType<typeof localFake>['table']) {
  const relayed = relay(s);
  let crashed = localFake();
  let calls = -1;
  const invoke = relayed.invoke;
  relayed.invoke = (async (name: string, args: Record<string, unknown>) => {
    const request = args.request as { method: string; path: string };
    if (calls >= 0 && request.method === 'POST' && request.path.endsWith('/commands') && ++calls === at) crashed = localFake(cache());
    if (calls >= at) throw new QuillfenError('network');
    return invoke(name, args);
  }) as Invoke;
  return { relayed, arm: () => void (calls = 0), crashed: () => crashed };
}

/** A relay that tells `sending` of each command it passes on, counted from 1 once `arm()` is called. */
function watched(s: Service, sending: (commands: number) => void) {
  const relayed = relay(s);
  let commands = -1;
  const invoke = relayed.invoke;
  relayed.invoke = (async (name: string, args: Record<string, unknown>) => {
    const request = args.request as { method: string; path: string };
    if (commands >= 0 && request.method === 'POST' && request.path.endsWith('/commands')) sending(++commands);
    return invoke(name, args);
  }) as Invoke;
  return { relayed, arm: () => void (commands = 0) };
}

/** Cards of a new board, synchronised, then each edited once: the edits' queue entries wait. */
async function queuedEdits(a: Replica, titles: readonly string[], more: Record<string, unknown> = {}) {
  const board = a.work.saveBoard('Roadmap');
  const cards = titles.map((title) => a.work.createCard(board.id, title));
  await a.work.flush();
  await a.engine.sync();
  expect(a.work.data.queue).toEqual([]);
  for (const card of cards) a.work.changeCard(a.work.data.tasks[card.id]!, { title: `${card.data.title} edited`, ...more });
  await a.work.flush();
  const ids = a.work.data.queue.map((entry) => entry.id);
  expect(ids).toHaveLength(titles.length);
  return { cards, ids };
}

describe('push and pull', () => {
  test('a typed page reaches the service and another replica with the same text and block ids', async () => {
    const { service: s, project } = service();
    const a = await replica(s, project);
    const page = await a.work.createPage('Notes.md', '# Notes\n\nHello\n', false);
    await a.work.flush();
    await a.engine.sync();
    expect(a.work.data.queue).toEqual([]);
    expect(a.work.state).toBe('synced');
    const b = await replica(s, project, { cache: undefined });
    await b.engine.sync();
    expect(b.work.pages.map((p) => p.path)).toEqual(['Notes.md']);
    const docA = await a.work.load(page.id);
    const docB = await b.work.load(page.id);
    expect(docB.text).toBe('# Notes\n\nHello\n');
    expect(docB.blocks.map((r) => r.id)).toEqual(docA.blocks.map((r) => r.id));
  });
});

/** Timers the test fires by hand; `delays` lists every kick's delay in order, `tick` runs the check interval. */
function manualTimers() {
  const delays: number[] = [];
  let next: (() => void) | null = null;
  let interval: (() => void) | null = null;
  return {
    delays,
    options: {
      setTimeout: (fn: () => void, ms: number) => {
        delays.push(ms);
        next = fn;
        return fn;
      },
      clearTimeout: (t: unknown) => {
        if (next === t) next = null;
      },
      setInterval: (fn: () => void) => (interval = fn),
      clearInterval: () => {},
    },
    fire() {
      const fn = next;
      next = null;
      fn?.();
    },
    tick() {
      interval?.();
    },
  };
}

const until = async (test: () => boolean, what: string) => {
  for (let i = 0; i < 500 && !test(); i++) await new Promise((r) => setTimeout(r, 2));
  if (!test()) throw new Error(`never: ${what}`);
};

describe('sending the outbox', () => {
  test('a command applied whose reply was lost goes again with the same id and is applied once', async () => {
    const { service: s, project } = service();
    const a = await replica(s, project);
    const page = await a.work.createPage('Notes.md', '# Notes\n', false);
    await a.work.flush();
    s.fault('POST', '/projects/:project/commands', { drop: true });
    await a.engine.sync();
    expect(a.work.state).toBe('offline');
    const [held] = a.work.data.queue;
    expect(held).toMatchObject({ attempted: true });
    const versionAfterFirst = s.projects.get(project).version;
    // An edit made meanwhile is not merged into the entry that may already be applied.
    (await a.work.load(page.id)).edit('# Notes\n\nmore\n');
    await a.work.flush();
    expect(a.work.data.queue.map((e) => e.id)[0]).toBe(held!.id);
    expect(a.work.data.queue).toHaveLength(2);
    await a.engine.sync();
    const sent = s.log.filter((l) => l.path.endsWith('/commands')).map((l) => (l.body as { id: string }).id);
    expect(sent.filter((id) => id === held!.id)).toHaveLength(2);
    expect(s.projects.get(project).version).toBe(versionAfterFirst + 1);
    expect(s.pageText(project, 'Notes.md')).toBe('# Notes\n\nmore\n');
    expect(a.work.data.queue).toEqual([]);
  });

  test('an entry marked attempted is saved before it is sent: after a restart it goes with its id', async () => {
    const { service: s, project } = service();
    const a = await replica(s, project);
    await a.work.createPage('Notes.md', '# Notes\n', false);
    await a.work.flush();
    s.fault('POST', '/projects/:project/commands', { drop: true, before: true });
    await a.engine.sync();
    const id = a.work.data.queue[0]!.id;
    const b = await a.reopen();
    open.push(b);
    expect(b.work.data.queue.map((e) => [e.id, e.attempted])).toEqual([[id, true]]);
    await b.engine.sync();
    expect(s.projects.get(project).replies.has(id)).toBe(true);
    expect(b.work.data.queue).toEqual([]);
  });

  test('a drain stores the marks of a run in one save; after a crash what was not stored since goes again, once', async () => {
    const { service: s, project } = service();
    // From the third edit's command on, the program has stopped, with the cache as it was then.
    const stop = stopsAt(s, 3, () => a.cache.table);
    const { relayed } = stop;
    const a = await replica(s, project, { relayed });
    const { cards, ids } = await queuedEdits(a, ['A', 'B', 'C', 'D', 'E']);
    stop.arm();
    await a.engine.sync().catch(() => {});
    // In memory the two answered are gone; the two behind the one on its way take edits again.
    expect(a.work.data.queue.map((entry) => [entry.id, !!entry.attempted])).toEqual([
      [ids[2], true],
      [ids[3], false],
      [ids[4], false],
    ]);
    const after = await replica(s, project, { cache: stop.crashed(), relayed: Object.assign(relay(s), { token: relayed.token }) });
    // The whole run was marked before the first went; no answer was stored since.
    expect(after.work.data.queue.map((entry) => [entry.id, entry.attempted])).toEqual(ids.map((id) => [id, true]));
    const version = s.projects.get(project).version;
    await after.engine.sync();
    expect(after.work.data.queue).toEqual([]);
    const sent = s.log.filter((l) => l.path.endsWith('/commands')).map((l) => (l.body as { id: string }).id);
    expect(ids.map((id) => sent.filter((s) => s === id).length)).toEqual([2, 2, 1, 1, 1]);
    // Applied once each: the two answered before only replied again.
    expect(s.projects.get(project).version).toBe(version + 3);
    expect(cards.map((card) => s.projects.get(project).tasks.get(card.id).data.title)).toEqual(['A edited', 'B edited', 'C edited', 'D edited', 'E edited']);
    // Stored once drained: opened again, nothing is left to send.
    const again = await replica(s, project, { cache: localFake(after.cache.table), relayed: Object.assign(relay(s), { token: relayed.token }) });
    expect(again.work.data.queue).toEqual([]);
  });

  // A crash whose cache holds the answers up to the last save only: what the store holds goes
  // again with its ids, the service applies each edit once, and the cache opened once more is
  // the service's.
  test.each([
    // The 34th command is the second after the first pull.
    ['a run spans the pulls of a drain: after a crash past the first pull', 40, 34],
    // A run of 300 in outbox groups, stopped with its answers since its marks unsaved.
    ['a drain of a queue kept in groups, stopped between answers and the save that stores them', 300, 100],
    // Runs of 512: the second run's marks went with the first run's answers.
    ['a drain past its first run, stopped inside the second, kept in groups', 700, 600, 512],
  ])('%s, what the store holds goes again, marked, and each edit is applied once', async (_, n, at, runEntries?: number) => {
    const { service: s, project } = service();
    const stop = stopsAt(s, at, () => a.cache.table);
    const { relayed } = stop;
    const a = await replica(s, project, { relayed, engine: { runEntries } });
    const { cards, ids } = await queuedEdits(a, Array.from({ length: n }, (_, k) => `Card ${k}`));
    stop.arm();
    const from = s.log.length;
    await a.engine.sync().catch(() => {});
    const after = await replica(s, project, { cache: stop.crashed(), relayed: Object.assign(relay(s), { token: relayed.token }) });
    // The last entries as marked before the first went, however far the store got since.
    const answered = at - 1;
    const left = after.work.data.queue.map((entry) => [entry.id, entry.attempted]);
    expect(left.length).toBeGreaterThanOrEqual(n - answered);
    expect(left).toEqual(ids.slice(ids.length - left.length).map((id) => [id, true]));
    const version = s.projects.get(project).version;
    await after.engine.sync();
    expect(after.work.data.queue).toEqual([]);
    expect(s.projects.get(project).version).toBe(version + n - answered);
    // Those answered before went again only where the store had not taken their answers.
    const sent = s.log.slice(from).filter((l) => l.path.endsWith('/commands')).map((l) => (l.body as { id: string }).id);
    const resent = new Set(left.map(([id]) => id));
    expect(ids.map((id) => sent.filter((other) => other === id).length)).toEqual(ids.map((id, k) => (k < answered && resent.has(id) ? 2 : 1)));
    const again = await replica(s, project, { cache: localFake(after.cache.table), relayed: Object.assign(relay(s), { token: relayed.token }) });
    expect(again.work.data.queue).toEqual([]);
    const held = s.projects.get(project).tasks;
    const seen = (card: { version: number; versions: unknown; data: { title?: unknown } }) => [card.data.title, card.version, card.versions];
    expect(cards.map((card) => seen(again.work.data.tasks[card.id]!))).toEqual(cards.map((card) => seen(held.get(card.id))));
    expect(cards.map((card) => held.get(card.id).data.title)).toEqual(cards.map((card) => `${card.data.title} edited`));
  });

  test('a card edited again while the drain sends keeps the new edit through the pull of the one sent', async () => {
    const { service: s, project } = service();
    const relayed = relay(s);
    let first: string | null = null;
    let commands = 0;
    let seen: unknown;
    const invoke = relayed.invoke;
    relayed.invoke = (async (name: string, args: Record<string, unknown>) => {
      const request = args.request as { method: string; path: string };
      if (first !== null && request.method === 'POST' && request.path.endsWith('/commands')) {
        commands++;
        // Its first edit went with the first command; the user edits it again meanwhile.
        if (commands === 5) a.work.changeCard(a.work.data.tasks[first!]!, { title: 'Card 0 again' });
        // The first send after the pull of the first 32, which brought the service's card back.
        if (commands === 33) seen = a.work.data.tasks[first!]!.data.title;
      }
      return invoke(name, args);
    }) as Invoke;
    const a = await replica(s, project, { relayed });
    const { cards } = await queuedEdits(a, Array.from({ length: 40 }, (_, k) => `Card ${k}`));
    first = cards[0]!.id;
    await a.engine.sync();
    expect(commands).toBe(41);
    expect(seen).toBe('Card 0 again');
    expect(a.work.data.queue).toEqual([]);
    expect(s.projects.get(project).tasks.get(first).data.title).toBe('Card 0 again');
    expect(a.work.data.tasks[first]!.data.title).toBe('Card 0 again');
  });

  test('an audience changed at the service while a drain sends stops it at the next pull with audience_changed; the rest waits', async () => {
    const { service: s, project } = service();
    const relayed = relay(s);
    let commands = -1;
    const invoke = relayed.invoke;
    relayed.invoke = (async (name: string, args: Record<string, unknown>) => {
      const request = args.request as { method: string; path: string };
      const reply = await invoke(name, args);
      // Right after the last command before the drain's first pull.
      if (commands >= 0 && request.method === 'POST' && request.path.endsWith('/commands') && ++commands === 32) s.projects.get(project).visibility = 2;
      return reply;
    }) as Invoke;
    const a = await replica(s, project, { relayed });
    await queuedEdits(a, Array.from({ length: 40 }, (_, k) => `Card ${k}`));
    commands = 0;
    await a.engine.sync();
    expect(a.work.data.issue).toMatchObject({ id: 'visibility', code: 'audience_changed' });
    expect(commands).toBe(32);
    expect(a.work.data.queue).toHaveLength(8);
  });

  test.each([
    [7, 7, 0],
    [8, 0, 1],
    [40, 0, 2],
  ])('%i new pages go as %i commands and %i imports', async (n, commands, imports) => {
    const { service: s, project } = service();
    const a = await replica(s, project);
    for (let k = 0; k < n; k++) await a.work.createPage(`P${k}.md`, `# ${k}\n`, false);
    await a.work.flush();
    await a.engine.sync();
    expect(a.work.data.queue).toEqual([]);
    expect(s.log.filter((l) => l.path.endsWith('/commands'))).toHaveLength(commands);
    expect(s.log.filter((l) => l.path.endsWith('/import'))).toHaveLength(imports);
    expect(s.projects.get(project).pages.size).toBe(n);
  });

  test('pages marked with the card before them keep their marks when their import\'s answer is lost: a later edit is not merged into what the service holds', async () => {
    const { service: s, project } = service();
    const a = await replica(s, project);
    await queuedEdits(a, ['A']);
    const pages = [];
    for (let k = 0; k < 8; k++) pages.push(await a.work.createPage(`P${k}.md`, `# ${k}\n`, false));
    await a.work.flush();
    s.fault('POST', '/projects/:project/import', { drop: true });
    await a.engine.sync().catch(() => {});
    expect(s.projects.get(project).pages.size).toBe(8);
    expect(a.work.data.queue.map((entry) => !!entry.attempted)).toEqual(Array(8).fill(true));
    (await a.work.load(pages[7]!.id)).edit('# 7\n\nmore\n');
    await a.work.flush();
    expect(a.work.data.queue).toHaveLength(9);
    await a.engine.sync();
    expect(a.work.data.queue).toEqual([]);
    expect(s.pageText(project, 'P7.md')).toBe('# 7\n\nmore\n');
  });

  test.each([
    ['the pull fails', (s: Service) => void s.fault('GET', '/projects/:project/changes', { status: 500, error: 'unexpected' })],
    [
      'the pull brings a role that may only comment',
      (s: Service, project: string) => {
        const held = s.projects.get(project);
        const ann = held.owner;
        held.owner = s.addUser({ email: 'bob@example.com', name: 'Bob' }).id;
        held.members.set(ann, { role: 2 });
      },
    ],
  ])('a run marked before the pull takes edits again when %s', async (_, stop) => {
    const { service: s, project } = service();
    const a = await replica(s, project);
    const pages = [await a.work.createPage('A.md', '# A\n', false), await a.work.createPage('B.md', '# B\n', false)];
    await a.work.flush();
    await a.engine.sync();
    for (const page of pages) (await a.work.load(page.id)).edit(`${(await a.work.load(page.id)).text}\nedited\n`);
    await a.work.flush();
    const ids = a.work.data.queue.map((entry) => entry.id);
    expect(ids).toHaveLength(2);
    stop(s, project);
    const from = s.log.length;
    await a.engine.sync().catch(() => {});
    expect(s.log.slice(from).filter((l) => l.path.endsWith('/commands'))).toHaveLength(0);
    expect(a.work.data.queue.map((entry) => [entry.id, !!entry.attempted])).toEqual(ids.map((id) => [id, false]));
    // The last entry takes the next edit of its page.
    (await a.work.load(pages[1]!.id)).edit('# B\n\nedited\n\nagain\n');
    await a.work.flush();
    expect(a.work.data.queue.map((entry) => entry.id)).toEqual(ids);
  });

  test('an import refused with 405 sends pages one by one for the engine\'s life', async () => {
    const { service: s, project } = service();
    s.importRefused = 405;
    const a = await replica(s, project);
    for (let k = 0; k < 9; k++) await a.work.createPage(`P${k}.md`, `# ${k}\n`, false);
    await a.work.flush();
    await a.engine.sync();
    expect(a.engine.supportsImport).toBe(false);
    expect(s.log.filter((l) => l.path.endsWith('/commands'))).toHaveLength(9);
    expect(a.work.data.queue).toEqual([]);
  });

  test.each([
    ['a refusal 409', { status: 409, error: 'stale_edit' }, 'paused', 'stale_edit'],
    ['a refusal 422', { status: 422, error: 'invalid_update' }, 'paused', 'invalid_update'],
    ['an answer with a broken version', { malformed: true }, 'offline', null],
  ])('%s: the entry stays first', async (_, fault, state, issue) => {
    const { service: s, project } = service();
    const a = await replica(s, project);
    await a.work.createPage('Notes.md', '# Notes\n', false);
    await a.work.flush();
    s.fault('POST', '/projects/:project/commands', fault);
    await a.engine.sync().catch(() => {});
    expect(a.work.state).toBe(state);
    expect(a.work.data.queue).toHaveLength(1);
    expect(a.work.data.issue?.code ?? null).toBe(issue);
  });
});

/**
 * A device cache and a relay that records each call (method and path below the project, without
 * query or asset id) with how many stores the cache had taken by then.
 */
function recorded(s: Service) {
  const cache = localFake();
  const stores = () => cache.sent.filter((command) => command.kind === 'store').length;
  const calls: { call: string; stores: number }[] = [];
  const relayed = relay(s);
  const invoke = relayed.invoke;
  relayed.invoke = (async (name: string, args: Record<string, unknown>) => {
    const request = args.request as { method: string; path: string };
    const path = request.path.replace(/^.*\/projects\/[^/]+/, '').replace(/\?.*$/, '').replace(/\/[0-9a-f-]{36}$/, '');
    calls.push({ call: `${request.method} ${path}`, stores: stores() });
    return invoke(name, args);
  }) as Invoke;
  return { cache, stores, calls, relayed };
}

/**
 * A relay that, as entries go (a command, an import batch, a list transfer), takes a copy of the
 * device cache as it is at that moment; `unstored` reads each copy as a restart would and names
 * every entry sent that its copy did not hold marked attempted. `hooks.sending` runs as each goes.
 */
function storedAtSend(s: Service, cache: LocalFake) {
  const relayed = relay(s);
  const taken: { ids: string[]; table: Map<string, string> }[] = [];
  const hooks: { sending?: (sends: number) => void } = {};
  const invoke = relayed.invoke;
  relayed.invoke = (async (name: string, args: Record<string, unknown>) => {
    const request = args.request as { method: string; path: string; body?: unknown };
    if (request.method === 'POST' && /\/(commands|import|list-transfer)$/.test(request.path)) {
      const body = request.body as { id: string } | { id: string }[];
      taken.push({ ids: Array.isArray(body) ? body.map((entry) => entry.id) : [body.id], table: new Map(cache.table) });
      hooks.sending?.(taken.length);
    }
    return invoke(name, args);
  }) as Invoke;
  const sent = () => taken.reduce((count, { ids }) => count + ids.length, 0);
  const unstored = async (prefix: string) => {
    const missing: string[] = [];
    for (const { ids, table } of taken) {
      const record = await new WorkspaceRecords(new LocalCacheStore(localFake(table).run), prefix).load();
      for (const id of ids) if (!record?.queue.some((entry) => entry.id === id && entry.attempted === true)) missing.push(id);
    }
    return missing;
  };
  return { relayed, sent, unstored, hooks };
}

describe('the cards a drain sent, back from the feed', () => {
  // 40 card edits drained while another client edits one card's priority at the `at`-th
  // command: whatever the order, every card here ends as the service holds it.
  test.each([
    ['nobody else writes', null, 0, {}],
    ['another client edits a card before its own edit goes', 10, 20, {}],
    ['another client edits a card after its own edit went', 10, 3, {}],
    ['another client edits a card just before the pull', 32, 31, {}],
    ['the edits also clear a field the cards never had', null, 0, { start: null }],
  ] as const)('%s', async (_, at, edited, more) => {
    const { service: s, project } = service();
    let target: string | null = null;
    const { relayed, arm } = watched(s, (commands) => {
      if (commands === at) s.applyChange(project, { kind: 'task', id: target!, patch: { priority: 'high' }, expected: {} });
    });
    const a = await replica(s, project, { relayed });
    const { cards } = await queuedEdits(a, Array.from({ length: 40 }, (_, k) => `Card ${k}`), more);
    target = cards[edited]!.id;
    arm();
    await a.engine.sync();
    expect(a.work.data.queue).toEqual([]);
    const held = s.projects.get(project).tasks;
    // A card's priority is "normal" until a change sets it.
    const seen = (card: { version: number; versions: unknown; data: { title?: unknown; priority?: unknown } }) => [card.data.title, card.data.priority ?? 'normal', card.version, card.versions];
    expect(cards.map((card) => seen(a.work.data.tasks[card.id]!))).toEqual(cards.map((card) => seen(held.get(card.id))));
    for (const card of cards) expect(a.work.data.tasks[card.id]!.data).toMatchObject(held.get(card.id).data);
    expect(a.work.data.tasks[target]!.data.priority).toBe(at === null ? 'normal' : 'high');
  });
});

describe('answered heads leave the queue together', () => {
  /** `n` cards made at the service and pulled, then each edited once while offline; `sending` sees each command go. */
  async function offlineEdits(n: number, sending: (commands: number) => void = () => {}) {
    const { service: s, project } = service();
    const { relayed, arm } = watched(s, sending);
    const a = await replica(s, project, { relayed });
    const board = a.work.saveBoard('Roadmap');
    await a.work.flush();
    await a.engine.sync();
    const ids = Array.from({ length: n }, (_, k) => `${(k + 1).toString(16).padStart(8, '0')}-0000-4000-8000-000000000000`);
    for (const [k, id] of ids.entries()) s.applyChange(project, { kind: 'task', id, patch: { title: `Card ${k}`, boards: [board.id], status: 'todo' }, expected: {} });
    await a.engine.sync();
    relayed.down = 'network';
    for (const [k, id] of ids.entries()) a.work.changeCard(a.work.data.tasks[id]!, { title: `Card ${k} edited` });
    await a.work.flush();
    relayed.down = null;
    arm();
    return { s, project, relayed, a, board, ids, queued: a.work.data.queue.map((entry) => entry.id) };
  }

  const sentIds = (s: Service, from: number) => s.log.slice(from).filter((l) => l.method === 'POST' && l.path.endsWith('/commands')).map((l) => (l.body as { id: string }).id);

  test('20,000 offline edits go once each, in order, and leave nothing queued', async () => {
    const { s, project, a, ids, queued } = await offlineEdits(20_000);
    const from = s.log.length;
    await a.engine.sync();
    expect(a.work.data.issue ?? null).toBeNull();
    expect(a.work.data.queue).toEqual([]);
    expect(sentIds(s, from)).toEqual(queued);
    const held = s.projects.get(project).tasks;
    expect(ids.filter((id, k) => held.get(id).data.title !== `Card ${k} edited` || a.work.data.tasks[id]!.version !== held.get(id).version)).toEqual([]);
  }, 60_000);

  test('1,500 offline edits: every mark is stored in the one save before the first command, the answers in the one after the last', async () => {
    let atFirst = -1;
    const { s, a, queued } = await offlineEdits(1500, (commands) => {
      if (commands === 1) atFirst = a.cache.sent.length;
    });
    const from = a.cache.sent.length;
    const sent = s.log.length;
    await a.engine.sync();
    expect(a.work.data.queue).toEqual([]);
    expect(sentIds(s, sent)).toEqual(queued);
    const stores = a.cache.sent.slice(from).filter((command) => command.kind === 'store');
    const marks = (command: Record<string, unknown>) =>
      (command.changes as { value?: unknown }[]).reduce((sum, change) => sum + (typeof change.value === 'string' ? change.value.split('"attempted":true').length - 1 : 0), 0);
    const cardEntries = (command: Record<string, unknown>) => (command.changes as { key: string }[]).filter((change) => /:card:/.test(change.key)).length;
    expect(stores.map((command) => [marks(command), cardEntries(command)])).toEqual([
      [1500, 0],
      [0, 1500],
    ]);
    expect(a.cache.sent.slice(from, atFirst).filter((command) => command.kind === 'store')).toHaveLength(1);
  });

  test('edits made while answered heads wait, of a card just answered, one not yet sent and a new one, and a save meanwhile, all arrive once', async () => {
    let made: string | null = null;
    const { s, project, relayed, a, board, ids, queued } = await offlineEdits(40, (commands) => {
      // The fourth card's edit is answered and waits at the head; the 31st is marked, not sent.
      if (commands === 5) {
        a.work.changeCard(a.work.data.tasks[ids[3]!]!, { priority: 'high' });
        a.work.changeCard(a.work.data.tasks[ids[30]!]!, { priority: 'low' });
        made = a.work.createCard(board.id, 'Made meanwhile').id;
      }
      if (commands === 6) void a.work.flush();
    });
    const from = s.log.length;
    await a.engine.sync();
    expect(a.work.data.issue ?? null).toBeNull();
    expect(a.work.data.queue).toEqual([]);
    const sent = sentIds(s, from);
    expect(sent.slice(0, 40)).toEqual(queued);
    expect(sent).toHaveLength(43);
    expect(new Set(sent).size).toBe(43);
    const held = s.projects.get(project).tasks;
    expect([held.get(ids[3]).data.priority, held.get(ids[30]).data.priority, held.get(made!)?.data.title]).toEqual(['high', 'low', 'Made meanwhile']);
    expect(ids.every((id, k) => held.get(id).data.title === `Card ${k} edited`)).toBe(true);
    // Opened again from its cache, nothing is left to send.
    const again = await replica(s, project, { cache: localFake(a.cache.table), relayed: Object.assign(relay(s), { token: relayed.token }) });
    expect(again.work.data.queue).toEqual([]);
  });
});

describe('an edit\'s exchange', () => {
  test('its first changes page is asked for as the edit sets its save going, and it pulls once before it sends; an exchange that gives up first leaves it', async () => {
    const { service: s, project } = service();
    const { cache, stores, calls, relayed } = recorded(s);
    let offline = false;
    const a = await replica(s, project, { idle: false, cache, relayed, engine: { WebSocket: null, online: () => !offline } });
    const page = await a.work.createPage('Notes.md', '# Notes\n', false);
    await until(() => a.engine.running === null && a.work.data.queue.length === 0 && a.work.state === 'synced', 'the page sent');
    const doc = await a.work.load(page.id);
    calls.length = 0;
    const before = stores();
    doc.edit('# Notes\n\nmore\n');
    // Asked as the edit sets its save going, not 30 ms later as the save is written: the
    // answer is at hand once the save is stored.
    expect(calls.map((c) => c.call)).toEqual(['GET /changes']);
    await until(() => a.engine.running === null && a.work.data.queue.length === 0 && s.pageText(project, 'Notes.md') === '# Notes\n\nmore\n', 'the edit sent');
    const command = calls.findIndex((c) => c.call === 'POST /commands');
    // Asked once before the save reached the store; the command after it (its mark is stored).
    expect(calls.slice(0, command + 1).map((c) => [c.call, c.stores > before])).toEqual([
      ['GET /changes', false],
      ['POST /commands', true],
    ]);

    // An exchange that gives up before its pull (offline) leaves the page it asked for: the
    // next one, later, pulls afresh.
    calls.length = 0;
    (await a.work.load(page.id)).edit('# Notes\n\nmore\n\nagain\n');
    await a.work.flush();
    offline = true;
    await until(() => a.engine.running === null && a.work.state === 'offline', 'the exchange gave up');
    offline = false;
    await a.engine.sync();
    expect(calls.map((c) => c.call)).toEqual(['GET /changes', 'GET /changes', 'POST /commands', 'GET /changes']);
    expect(s.pageText(project, 'Notes.md')).toBe('# Notes\n\nmore\n\nagain\n');
  });

  test('sends its command before it draws the window, and ends drawn as synced', async () => {
    const { service: s, project } = service();
    const { calls, relayed } = recorded(s);
    const a = await replica(s, project, { idle: false, relayed, engine: { WebSocket: null } });
    const page = await a.work.createPage('Notes.md', '# Notes\n', false);
    await until(() => a.engine.running === null && a.work.data.queue.length === 0 && a.work.state === 'synced', 'the page sent');
    const doc = await a.work.load(page.id);
    calls.length = 0;
    const passes = windowPasses(a.work, () => ({ state: a.work.state, sent: calls.some((c) => c.call === 'POST /commands') }));
    doc.edit('# Notes\n\nmore\n');
    await until(() => a.engine.running === null && a.work.data.queue.length === 0 && s.pageText(project, 'Notes.md') === '# Notes\n\nmore\n', 'the edit sent');
    await new Promise((r) => setTimeout(r, 0));
    expect(passes.filter((pass) => pass.state === 'syncing' && !pass.sent)).toEqual([]);
    expect(passes.at(-1)).toEqual({ state: 'synced', sent: true });
  });
});

describe('an entry goes only once its mark is stored', () => {
  /**
   * Each row makes edits in a fresh replica, its engine started (listening to saves) or not, and
   * syncs them; it answers how many entries it expects to go at least.
   */
  const rows: [string, boolean, (a: Replica, s: Service, project: string, hooks: ReturnType<typeof storedAtSend>['hooks']) => Promise<number>][] = [
    [
      'an edit with the engine listening',
      true,
      async (a, s, project) => {
        const page = await a.work.createPage('Notes.md', '# Notes\n', false);
        await until(() => a.engine.running === null && a.work.data.queue.length === 0 && a.work.state === 'synced', 'the page sent');
        (await a.work.load(page.id)).edit('# Notes\n\nmore\n');
        await until(() => a.engine.running === null && s.pageText(project, 'Notes.md') === '# Notes\n\nmore\n', 'the edit sent');
        return 2;
      },
    ],
    [
      'an edit made while the last one is sent, with the engine listening',
      true,
      async (a, s, project, hooks) => {
        const page = await a.work.createPage('Notes.md', '# Notes\n', false);
        await until(() => a.engine.running === null && a.work.data.queue.length === 0 && a.work.state === 'synced', 'the page sent');
        const doc = await a.work.load(page.id);
        // Saved while that exchange runs: the one after it marks the entry in a save of its own.
        hooks.sending = (sends) => void (sends === 2 && doc.edit('# Notes\n\nmore\n\nagain\n'));
        doc.edit('# Notes\n\nmore\n');
        await until(() => a.engine.running === null && a.work.data.queue.length === 0 && s.pageText(project, 'Notes.md') === '# Notes\n\nmore\n\nagain\n', 'the edits sent');
        return 3;
      },
    ],
    [
      'a drain of 40 card edits, past its first pull',
      false,
      async (a) => {
        await queuedEdits(a, Array.from({ length: 40 }, (_, k) => `Card ${k}`));
        await a.engine.sync();
        return 40;
      },
    ],
    [
      'eight new pages as one import, then a page removal',
      false,
      async (a) => {
        const pages = [];
        for (let k = 0; k < 8; k++) pages.push(await a.work.createPage(`P${k}.md`, `# ${k}\n`, false));
        await a.work.flush();
        await a.engine.sync();
        await a.work.removePage(pages[0]!.id);
        await a.work.flush();
        await a.engine.sync();
        return 9;
      },
    ],
  ];

  test.each(rows)('%s', async (_, listening, act) => {
    const { service: s, project } = service();
    const cache = localFake();
    const { relayed, sent, unstored, hooks } = storedAtSend(s, cache);
    const a = await replica(s, project, { cache, relayed, idle: !listening, engine: { WebSocket: null } });
    const expected = await act(a, s, project, hooks);
    expect(a.work.data.queue).toEqual([]);
    expect(sent()).toBeGreaterThanOrEqual(expected);
    expect(await unstored(a.work.prefix)).toEqual([]);
  });
});

describe('an edit made while an exchange pulls after sending', () => {
  test('is marked in that pull\'s save, which asks the next first changes page: the next exchange sends it without a save of its own', async () => {
    const { service: s, project } = service();
    const { cache, stores, calls, relayed } = recorded(s);
    // The second edit comes as the exchange of the first pulls after its command.
    let second: (() => void) | null = null;
    const invoke = relayed.invoke;
    relayed.invoke = (async (name: string, args: Record<string, unknown>) => {
      const request = args.request as { method: string };
      if (second && request.method === 'GET' && calls.at(-1)?.call === 'POST /commands') {
        second();
        second = null;
      }
      return invoke(name, args);
    }) as Invoke;
    const a = await replica(s, project, { idle: false, cache, relayed, engine: { WebSocket: null } });
    const page = await a.work.createPage('Notes.md', '# Notes\n', false);
    await until(() => a.engine.running === null && a.work.data.queue.length === 0 && a.work.state === 'synced', 'the page sent');
    const doc = await a.work.load(page.id);
    calls.length = 0;
    const before = stores();
    second = () => doc.edit('# Notes\n\nmore\n\nagain\n');
    doc.edit('# Notes\n\nmore\n');
    await until(() => a.engine.running === null && a.work.data.queue.length === 0 && s.pageText(project, 'Notes.md') === '# Notes\n\nmore\n\nagain\n', 'both edits sent');
    expect(calls.map((c) => [c.call, c.stores - before])).toEqual([
      ['GET /changes', 0],
      ['POST /commands', 1],
      ['GET /changes', 1],
      // Asked as the pull's save, which holds the second edit and its mark, is written.
      ['GET /changes', 1],
      ['POST /commands', 2],
      ['GET /changes', 2],
    ]);
  });
});

describe('an exchange that stores its own marks', () => {
  test('asks for its first changes page while that save is written, and sends once it is stored', async () => {
    const { service: s, project } = service();
    const { cache, stores, calls, relayed } = recorded(s);
    const a = await replica(s, project, { cache, relayed });
    const page = await a.work.createPage('Notes.md', '# Notes\n', false);
    await a.work.flush();
    await a.engine.sync();
    (await a.work.load(page.id)).edit('# Notes\n\nmore\n');
    await a.work.flush();
    calls.length = 0;
    const before = stores();
    // No engine listens to the save: the exchange marks the entry and stores the mark itself.
    await a.engine.sync();
    expect(calls.map((c) => [c.call, c.stores - before])).toEqual([
      ['GET /changes', 0],
      ['POST /commands', 1],
      ['GET /changes', 1],
    ]);
    expect(s.pageText(project, 'Notes.md')).toBe('# Notes\n\nmore\n');
  });
});

describe('an upload\'s exchange', () => {
  test('each file queued and synced by its caller: its pull asked with the body\'s save, one PUT, its pull asked with the save after it, and no exchange more', async () => {
    const { service: s, project } = service();
    const { cache, stores, calls, relayed } = recorded(s);
    const a = await replica(s, project, { idle: false, cache, relayed, engine: { WebSocket: null } });
    await until(() => a.engine.running === null && a.work.state === 'synced', 'the first exchange');
    for (const n of [1, 2]) {
      calls.length = 0;
      const before = stores();
      const at = Date.now();
      await a.work.attachFile(`docs/${n}.pdf`, Uint8Array.from({ length: 3000 }, (_, i) => (i + n) & 0xff), true, { cardFile: true });
      // As "Upload and attach" does: the body is saved, then the caller waits for a round.
      await a.work.flush();
      await a.engine.sync();
      // Long enough for a follow-up exchange to begin and ask.
      await new Promise((r) => setTimeout(r, 40));
      expect(a.engine.running).toBeNull();
      expect(a.work.data.uploads).toEqual([]);
      expect(a.work.data.connection?.lastSync).toBeGreaterThanOrEqual(at);
      expect({ calls: calls.map((c) => [c.call, c.stores - before]), stores: stores() - before }).toEqual({
        calls: [
          ['GET /changes', 0],
          ['PUT /assets', 1],
          ['GET /changes', 1],
        ],
        // The body's save, the one after the upload, and the pull's, which holds the time of the sync.
        stores: 3,
      });
    }
    expect([...s.projects.get(project).assets.values()].map((asset) => asset.path)).toEqual(['docs/1.pdf', 'docs/2.pdf']);
  });
});

describe('a failed upload', () => {
  test('stays queued with its error and is not sent again by later exchanges; "Try again" sends it with the body kept', async () => {
    const { service: s, project } = service();
    const a = await replica(s, project, { engine: { WebSocket: null } });
    await a.engine.sync();
    s.fault('PUT', '/projects/:project/assets/:asset', { status: 500, error: 'unexpected' });
    const id = await a.work.attachFile('docs/a.pdf', Uint8Array.from([1, 2, 3, 4]), true, { cardFile: true });
    await a.work.flush();
    await a.engine.sync();
    expect(a.work.data.uploads.map((upload) => [upload.id, upload.error])).toEqual([[id, 'unexpected']]);
    const puts = () => s.log.filter((l) => l.method === 'PUT' && l.path.includes('/assets/')).length;
    const tried = puts();
    await a.engine.sync();
    expect(puts()).toBe(tried);

    a.work.retryUpload(a.work.data.uploads[0]!);
    await a.work.flush();
    await a.engine.sync();
    expect(a.work.data.uploads).toEqual([]);
    expect([...s.projects.get(project).assets.values()].map((asset) => [asset.path, asset.size])).toEqual([['docs/a.pdf', 4]]);
  });
});

/**
 * The window's redraws as the page takes them: a change of what it draws is drawn in one pass, in
 * the microtask after it, before the code that made it goes on. Each pass gives what it showed.
 */
function windowPasses<T>(work: Replica['work'], shown: () => T): T[] {
  const passes: T[] = [];
  let drawn = work.snapshot();
  let due = false;
  work.subscribe(() => {
    if (due || work.snapshot() === drawn) return;
    due = true;
    queueMicrotask(() => {
      due = false;
      drawn = work.snapshot();
      passes.push(shown());
    });
  });
  return passes;
}

describe('an upload\'s exchange draws the window', () => {
  test('as it starts and as it ends: not for its pull, its saves or the sync time, and the end shows all of it', async () => {
    const { service: s, project } = service();
    const a = await replica(s, project, { idle: false, engine: { WebSocket: null } });
    await until(() => a.engine.running === null && a.work.state === 'synced', 'the first exchange');
    for (const n of [1, 2]) {
      const id = await a.work.attachFile(`docs/${n}.pdf`, Uint8Array.from({ length: 3000 }, (_, i) => (i + n) & 0xff), true, { cardFile: true });
      await a.work.flush();
      // The sync time of the exchange before is forgotten: this one's is looked for.
      delete a.work.data.connection!.lastSync;
      const passes = windowPasses(a.work, () => ({
        state: a.work.state,
        uploads: a.work.data.uploads.length,
        asset: !!a.work.data.assets[id!],
        synced: a.work.data.connection?.lastSync !== undefined,
      }));
      await a.engine.sync();
      await new Promise((r) => setTimeout(r, 0));
      expect(passes).toEqual([
        { state: 'syncing', uploads: 1, asset: false, synced: false },
        { state: 'synced', uploads: 0, asset: true, synced: true },
      ]);
    }
  });
});

describe('failures of an exchange', () => {
  test('with the engine running, the entry an edit\'s save marked for the next exchange takes edits again when that exchange fails before sending it', async () => {
    const { service: s, project } = service();
    const a = await replica(s, project, { idle: false, engine: { firstRetryMs: 60_000 } });
    const page = await a.work.createPage('Notes.md', '# Notes\n', false);
    await until(() => a.work.data.queue.length === 0 && a.work.state === 'synced', 'the page sent');
    s.fault('GET', '/projects/:project/changes', { status: 500, error: 'unexpected' });
    (await a.work.load(page.id)).edit('# Notes\n\nmore\n');
    await until(() => a.work.state === 'offline', 'the exchange failed');
    expect(a.work.data.queue.map((entry) => !!entry.attempted)).toEqual([false]);
    (await a.work.load(page.id)).edit('# Notes\n\nmore\n\nagain\n');
    await a.work.flush();
    expect(a.work.data.queue).toHaveLength(1);
    await a.engine.sync();
    expect(s.pageText(project, 'Notes.md')).toBe('# Notes\n\nmore\n\nagain\n');
  });

  test('401: expired, and no retry', async () => {
    const { service: s, project } = service();
    const timers = manualTimers();
    const a = await replica(s, project, { engine: timers.options });
    s.expireSessions(s.userByEmail('ann@example.com')!.id);
    await a.engine.sync();
    expect(a.work.state).toBe('expired');
    expect(timers.delays).toEqual([]);
  });

  test('an expired session is not asked again by saves, the check, the browser\'s events or the live channel: "Expired" stays until signing in', async () => {
    const { service: s, project } = service();
    const timers = manualTimers();
    const events = new EventTarget();
    const a = await replica(s, project, { idle: false, engine: { ...timers.options, events, WebSocket: null } });
    timers.fire();
    await until(() => a.engine.running === null && a.work.state === 'synced', 'synced');
    const page = await a.work.createPage('Notes.md', '# Notes\n', false);
    await a.work.flush();
    timers.fire();
    await until(() => a.engine.running === null && a.work.data.queue.length === 0, 'the page sent');
    s.expireSessions(s.userByEmail('ann@example.com')!.id);
    (await a.work.load(page.id)).edit('# Notes\n\naway\n');
    await a.work.flush();
    timers.fire();
    await until(() => a.engine.running === null && a.work.state === 'expired', 'expired');
    const states: string[] = [];
    a.work.subscribe(() => states.push(a.work.state));
    const asked = s.log.length;
    const kicks = timers.delays.length;
    const tries: [string, () => void | Promise<void>][] = [
      ['an edit\'s save', async () => {
        (await a.work.load(page.id)).edit('# Notes\n\naway\n\nstill\n');
        await a.work.flush();
      }],
      ['the check interval', () => timers.tick()],
      ['online', () => void events.dispatchEvent(new Event('online'))],
      ['visible again', () => void events.dispatchEvent(new Event('visibilitychange'))],
      ['a live frame', () => a.engine.kick(10)],
    ];
    for (const [what, go] of tries) {
      await go();
      timers.fire();
      await new Promise((r) => setTimeout(r, 5));
      expect({ what, kicks: timers.delays.length - kicks, asked: s.log.length - asked, running: a.engine.running }).toEqual({ what, kicks: 0, asked: 0, running: null });
    }
    expect(new Set(states)).toEqual(new Set(['expired']));
    expect(a.work.data.queue).toHaveLength(1);
  });

  test('403 ends the access and removes the cached replica; the relay\'s own refusal does not', async () => {
    const { service: s, project } = service();
    const a = await replica(s, project);
    await a.work.createPage('Notes.md', '# Notes\n', false);
    await a.work.flush();
    a.relayed.down = 'denied';
    await a.engine.sync().catch(() => {});
    expect(a.work.state).toBe('offline');
    expect([...a.cache.table.keys()].some((k) => k.endsWith(':index'))).toBe(true);
    a.relayed.down = null;
    s.fault('GET', '/projects/:project/changes', { status: 403, error: 'forbidden' });
    await a.engine.sync();
    expect(a.work.state).toBe('revoked');
    expect(a.engine.stopped).toBe(true);
    expect([...a.cache.table.keys()].filter((k) => k.includes(project))).toEqual([]);
  });

  test('an unreachable service is asked again after 1, 2, 4, 8, 16, 30, 30 seconds', async () => {
    const { service: s, project } = service();
    const timers = manualTimers();
    const a = await replica(s, project, { engine: { ...timers.options, firstRetryMs: 1000, maxRetryMs: 30000 } });
    a.relayed.down = 'network';
    await a.engine.sync();
    for (let k = 0; k < 6; k++) {
      timers.fire();
      await until(() => a.engine.running === null && timers.delays.length === k + 2, 'the next retry');
    }
    expect(timers.delays).toEqual([1000, 2000, 4000, 8000, 16000, 30000, 30000]);
    a.relayed.down = null;
    timers.fire();
    await until(() => a.engine.running === null && a.work.state === 'synced', 'synced');
    expect(a.engine.retry).toBe(1000);
  });

  test('a version announced above what a complete pull reaches waits the back-off, not 20 ms', async () => {
    const { service: s, project } = service();
    const timers = manualTimers();
    const a = await replica(s, project, { engine: { ...timers.options, firstRetryMs: 1000, maxRetryMs: 30000, followMs: 20 } });
    a.engine.start();
    timers.delays.length = 0;
    a.engine.advertised = 99;
    await a.engine.sync();
    await until(() => timers.delays.length > 0, 'a follow-up');
    expect(timers.delays[0]).toBe(1000);
    timers.fire();
    await until(() => timers.delays.length > 1, 'another follow-up');
    expect(timers.delays[1]).toBe(2000);
  });
});

describe('applying what the service holds', () => {
  test('a page state that does not apply leaves the replica as it was', async () => {
    const { service: s, project } = service();
    const a = await replica(s, project);
    const page = await a.work.createPage('Notes.md', '# Notes\n', false);
    await a.work.flush();
    await a.engine.sync();
    const cursor = a.work.connection!.cursor;
    const held = s.projects.get(project).pages.get(page.id);
    s.route('GET', '/projects/:project/changes', () => ({
      project: s.projectRecord(s.projects.get(project), held.createdBy),
      cursor: 7,
      more: false,
      pages: [
        { id: 'new-page', path: 'Other.md', version: 6, state: 'AAAA' },
        { id: page.id, path: 'Moved.md', version: 7, state: Buffer.from([255, 255, 255, 9]).toString('base64') },
      ],
      comments: [],
    }));
    s.projects.get(project).version = 7;
    await expect(a.engine.sync()).rejects.toThrow(/^invalid_response$/);
    expect(a.work.state).toBe('offline');
    expect(a.work.pages.map((p) => p.path)).toEqual(['Notes.md']);
    expect(a.work.connection!.cursor).toBe(cursor);
  });

  // A pull brings each changed page's whole state; the page's document is stored again only
  // when that state holds something the replica lacked.
  test.each([
    ['this device\'s own edit, back from the pull after its send', false],
    ['another device\'s edit', true],
  ])('a page state bringing %s: its document is stored again: %s', async (_, stored) => {
    const { service: s, project } = service();
    const a = await replica(s, project);
    const page = await a.work.createPage('Notes.md', '# Notes\n', false);
    await a.work.flush();
    await a.engine.sync();
    let from: number;
    if (stored) {
      const b = await replica(s, project);
      await b.engine.sync();
      (await b.work.load(page.id)).edit('# Notes\n\ntheirs\n');
      await b.work.flush();
      await b.engine.sync();
      from = a.cache.sent.length;
    } else {
      (await a.work.load(page.id)).edit('# Notes\n\nmine\n');
      await a.work.flush();
      from = a.cache.sent.length;
    }
    await a.engine.sync();
    expect(a.work.data.queue).toEqual([]);
    expect((await a.work.load(page.id)).text).toBe(stored ? '# Notes\n\ntheirs\n' : '# Notes\n\nmine\n');
    const written = a.cache.sent
      .slice(from)
      .filter((command) => command.kind === 'store')
      .flatMap((command) => (command.changes as { key: string }[]).map((change) => change.key))
      .filter((key) => key.endsWith(`:ds:${page.id}`) || key.endsWith(`:d:${page.id}`));
    expect(written.length > 0).toBe(stored);
    // Opened again from its cache, the page is the service's.
    const again = await replica(s, project, { cache: localFake(a.cache.table), relayed: Object.assign(relay(s), { token: a.relayed.token }) });
    expect((await again.work.load(page.id)).text).toBe(s.pageText(project, 'Notes.md'));
  });

  test('a page deleted at the service while its edit is queued raises `deleted` and keeps the edit', async () => {
    const { service: s, project } = service();
    const a = await replica(s, project);
    const page = await a.work.createPage('Notes.md', '# Notes\n', false);
    await a.work.flush();
    await a.engine.sync();
    const held = s.projects.get(project).pages.get(page.id);
    held.deleted = true;
    held.version = ++s.projects.get(project).version;
    (await a.work.load(page.id)).edit('# Notes\n\nmine\n');
    await a.work.flush();
    await a.engine.sync();
    expect(a.work.data.issue?.code).toBe('deleted');
    expect(a.work.state).toBe('paused');
    expect(a.work.data.queue).toHaveLength(1);
    expect(a.work.data.pages[page.id]).toBeDefined();
  });

  test('a page deleted at the service with nothing queued goes', async () => {
    const { service: s, project } = service();
    const a = await replica(s, project);
    const page = await a.work.createPage('Notes.md', '# Notes\n', false);
    await a.work.flush();
    await a.engine.sync();
    const held = s.projects.get(project).pages.get(page.id);
    held.deleted = true;
    held.version = ++s.projects.get(project).version;
    await a.engine.sync();
    expect(a.work.pages).toEqual([]);
  });

  test('a project record that names the link\'s own fields changes none of them; its other fields are taken', async () => {
    const { service: s, project } = service();
    // The relay the replica is made with: from `rewrite` on, each changes answer's project record names them.
    const relayed = relay(s);
    const invoke = relayed.invoke;
    let rewrite = false;
    relayed.invoke = (async (name: string, args: Record<string, unknown>) => {
      const reply = (await invoke(name, args)) as { data?: { project?: Record<string, unknown> } };
      if (rewrite && (args.request as { path: string }).path.includes('/changes') && reply.data?.project) {
        Object.assign(reply.data.project, { cursor: 0, account: 'someone-else', folderLink: 'elsewhere', lastSync: 1, feed: 0 });
      }
      return reply;
    }) as Invoke;
    const a = await replica(s, project, { relayed });
    await a.work.createPage('Notes.md', '# Notes\n', false);
    await a.work.flush();
    await a.engine.sync();
    const before = { ...a.work.data.connection! };
    rewrite = true;
    s.projects.get(project).name = 'Plans for May';
    await a.work.createPage('More.md', '# More\n', false);
    await a.work.flush();
    await a.engine.sync();
    const after = a.work.data.connection!;
    expect(after.name).toBe('Plans for May');
    expect([after.account, after.folderLink, after.feed]).toEqual([before.account, before.folderLink, before.feed]);
    expect(after.cursor).toBe(s.projects.get(project).version);
    expect(after.lastSync as number).toBeGreaterThanOrEqual(before.lastSync as number);
  });
});

describe('convergence', () => {
  test.each([1, 2, 3])('two replicas with seeded edits, lost replies and one side offline end with one text and block ids (seed %i)', async (seed) => {
    const { service: s, project } = service();
    let state = seed * 7919;
    const random = () => {
      state = (state * 1103515245 + 12345) % 2 ** 31;
      return state / 2 ** 31;
    };
    const a = await replica(s, project);
    const page = await a.work.createPage('Notes.md', '# Notes\n\nfirst line\n', false);
    await a.work.flush();
    await a.engine.sync();
    const b = await replica(s, project, { cache: undefined });
    await b.engine.sync();
    const both = [a, b];
    for (let step = 0; step < 40; step++) {
      const r = both[Math.floor(random() * 2)]!;
      const doc = await r.work.load(page.id);
      const lines = doc.text.split('\n');
      const at = 1 + Math.floor(random() * (lines.length - 1));
      lines.splice(at, 0, `w${step}`);
      doc.edit(lines.join('\n'));
      await r.work.flush();
      if (r === b) b.relayed.down = random() < 0.3 ? 'network' : null;
      if (random() < 0.25) s.fault('POST', '/projects/:project/commands', { drop: true });
      if (random() < 0.6) await r.engine.sync().catch(() => {});
    }
    b.relayed.down = null;
    s.clearFaults();
    for (const r of [a, b, a, b]) await r.engine.sync();
    const [docA, docB] = await Promise.all([a.work.load(page.id), b.work.load(page.id)]);
    expect(docA.text).toBe(docB.text);
    expect(s.pageText(project, 'Notes.md')).toBe(docA.text);
    expect(docB.blocks.map((row) => row.id)).toEqual(docA.blocks.map((row) => row.id));
    for (let step = 0; step < 40; step++) expect(docA.text).toContain(`w${step}`);
    expect(a.work.data.queue).toEqual([]);
    expect(b.work.data.queue).toEqual([]);
  });
});

describe('a long pull', () => {
  /** `n` pages at the service, read back in changes pages of `limit`; their texts by path. */
  function pages(s: Service, project: string, n: number, limit: number): Map<string, string> {
    const texts = new Map<string, string>();
    for (let k = 0; k < n; k++) {
      const path = `Notes/P${k}.md`;
      const text = `# Page ${k}\n\nline ${k}\n`;
      s.applyPageUpdate(project, crypto.randomUUID(), decodeBase64(PageDoc.open(text).snapshot()), { path });
      texts.set(path, text);
    }
    s.changesLimit = limit;
    return texts;
  }

  /**
   * A device cache that counts the page documents of each save (`saves`). The save numbered
   * `held` waits until `release` (or fails with `io` when `fails`); `crashed` is the cache as it
   * was when that save went, as a program stopped then leaves it.
   */
  function holding(held: number, fails = false) {
    const cache = localFake();
    const run = cache.run;
    const saves: number[] = [];
    let release!: () => void;
    const released = new Promise<void>((resolve) => (release = resolve));
    let crashed: LocalFake | null = null;
    cache.run = async (command) => {
      if (command.kind === 'store') {
        const docs = (command.changes as { key: string }[]).filter((change) => /(^|:)d:[^:]+$/.test(change.key)).length;
        if (docs > 0 && saves.push(docs) === held) {
          crashed = localFake(cache.table);
          await released;
          if (fails) throw new QuillfenError('io', 0, 'io');
        }
      }
      return run(command);
    };
    return { cache, saves, release, crashed: () => crashed };
  }

  const settle = async (test: () => boolean, what: string) => {
    for (let i = 0; i < 2000 && !test(); i++) await new Promise((r) => setTimeout(r, 5));
    if (!test()) throw new Error(`never: ${what}`);
  };

  test('pages are applied while earlier ones are saved, several changes pages to a save, no further ahead than allowed; a stop mid-way resumes after what was stored, each page once', async () => {
    const { service: s, project } = service();
    const texts = pages(s, project, 60, 5);
    const cache = holding(2);
    const a = await replica(s, project, { cache: cache.cache, engine: { aheadPages: 10 } });
    const syncing = a.engine.sync();
    await settle(() => cache.crashed() !== null, 'the second save');
    // While the second save waits, the pull goes on only as far as it may.
    await new Promise((r) => setTimeout(r, 100));
    const applied = a.work.pages.length;
    expect(applied).toBeLessThan(60);
    expect(applied - cache.saves[0]!).toBeLessThanOrEqual(10 + 5);
    cache.release();
    await syncing;
    expect(a.work.pages).toHaveLength(60);
    expect(a.work.connection!.cursor).toBe(s.projects.get(project).version);
    // Fewer saves than changes pages: some took in more than one.
    expect(Math.max(...cache.saves)).toBeGreaterThan(5);
    expect(cache.saves.reduce((n, k) => n + k, 0)).toBe(60);

    // Stopped while the second save was on its way: the first is all there is, with its cursor.
    const after = await replica(s, project, { cache: cache.crashed()! });
    const stored = after.work.pages.length;
    expect(stored).toBe(cache.saves[0]);
    const cursor = after.work.connection!.cursor as number;
    const versions = [...s.projects.get(project).pages.values()].map((page: { id: string; version: number }) => [page.id, page.version] as const);
    expect(new Set(after.work.pages.map((page) => page.id))).toEqual(new Set(versions.filter(([, version]) => version <= cursor).map(([id]) => id)));
    const since = s.log.length;
    await after.engine.sync();
    expect(s.log.slice(since).find((l) => l.path.endsWith('/changes'))!.query.after).toBe(String(cursor));
    expect(after.work.pages.map((page) => page.path).sort()).toEqual([...texts.keys()].sort());
    expect(new Set(after.work.pages.map((page) => page.id))).toEqual(new Set(versions.map(([id]) => id)));
    for (const page of after.work.pages) expect((await after.work.load(page.id)).text).toBe(texts.get(page.path));
    expect(after.work.connection!.cursor).toBe(s.projects.get(project).version);
    expect(after.work.data.issue).toBeFalsy();
  });

  test('a save that fails while the pull waits for it ends the pull with its error', async () => {
    const { service: s, project } = service();
    pages(s, project, 60, 5);
    const cache = holding(2, true);
    const a = await replica(s, project, { cache: cache.cache, engine: { aheadPages: 10 } });
    const syncing = a.engine.sync();
    await settle(() => cache.crashed() !== null, 'the second save');
    await new Promise((r) => setTimeout(r, 100));
    cache.release();
    await expect(syncing).rejects.toThrow(/^io$/);
    expect(a.engine.running).toBeNull();
    expect(a.work.pages.length).toBeLessThan(60);
  });
});
