import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { QuillfenError } from '../../shell/host/errors';
import { GuestLoop, UNCHANGED_HOLD_MS, type GuestRequest, type GuestState, type GuestView } from './loop';
import { MAX_TIMER_MS, type Timers } from './timers';

const TOKEN = 'abcdefghijklmnopqrstuvwxyzABCDEFGHIJ0123-_Z';
const NOW = Date.UTC(2030, 0, 1, 12);
const view = (revision: number, extra: Partial<GuestView> = {}): GuestView => ({ resource: 'page', role: 2, revision, lines: [{ text: `rev ${revision}`, editable: true }], ...extra });

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['Date'] });
  vi.setSystemTime(NOW);
});
afterEach(() => vi.useRealTimers());

const tick = () => new Promise((r) => setTimeout(r, 0));

/** A service that answers each request from the script, in turn; an empty script holds the request. */
function setUp(script: unknown[], request: GuestRequest = { token: TOKEN }, signedIn: string | null = 's1') {
  const sent: Record<string, unknown>[] = [];
  const signals: (AbortSignal | undefined)[] = [];
  const armed: { fn: () => void; ms: number; live: boolean }[] = [];
  const timers: Timers = {
    set: (fn, ms) => {
      const t = { fn: () => ((t.live = false), fn()), ms, live: true };
      armed.push(t);
      return t;
    },
    clear: (h) => void ((h as { live: boolean }).live = false),
  };
  const api = {
    guest: async (body: Record<string, unknown>, signal?: AbortSignal) => {
      sent.push(body);
      signals.push(signal);
      // Held until cancelled, when it fails as the transport's cancelled requests do.
      if (script.length === 0) return new Promise<never>((_, reject) => signal?.addEventListener('abort', () => reject(new QuillfenError('aborted'))));
      let next = script.shift();
      if (typeof next === 'function') next = (next as () => unknown)();
      if (next instanceof Error) throw next;
      return next as GuestView;
    },
  };
  const states: GuestState[] = [];
  let ids = 0;
  const user = { session: signedIn };
  const loop = new GuestLoop(api, request, { signedIn: () => user.session, onState: (s) => states.push(s), timers, newId: () => `op-${++ids}` });
  return { loop, sent, signals, states, user, last: () => states.at(-1)!, live: () => armed.filter((t) => t.live) };
}

describe('loading a guest view', () => {
  test('a 42-character token never reaches the server', () => {
    const g = setUp([view(1)], { token: TOKEN.slice(1) });
    g.loop.start();
    expect(g.sent).toEqual([]);
    expect(g.last()).toEqual({ kind: 'inactive' });
  });

  test('the view is asked again with the revision shown, and a new view replaces it', async () => {
    const g = setUp([view(1), view(2)]);
    g.loop.start();
    await tick();
    expect(g.sent).toEqual([{ token: TOKEN }, { token: TOKEN, wait: 1 }, { token: TOKEN, wait: 2 }]);
    expect(g.last()).toMatchObject({ kind: 'view', view: { revision: 2 } });
  });

  test('an {unchanged} that comes back at once waits out its second before asking again', async () => {
    const g = setUp([view(1), { unchanged: true }, view(2)]);
    g.loop.start();
    await tick();
    expect(g.sent).toHaveLength(2);
    expect(g.live().map((t) => t.ms)).toEqual([UNCHANGED_HOLD_MS]);
    g.live()[0]!.fn();
    await tick();
    expect(g.sent).toHaveLength(4);
    expect(g.sent[2]).toEqual({ token: TOKEN, wait: 1 });
  });

  test('an {unchanged} after a held second asks again at once', async () => {
    const g = setUp([
      view(1),
      () => {
        vi.setSystemTime(Date.now() + UNCHANGED_HOLD_MS);
        return { unchanged: true };
      },
      view(2),
    ]);
    g.loop.start();
    await tick();
    expect(g.sent).toHaveLength(4);
    expect(g.live()).toEqual([]);
  });

  test.each<[string, unknown, GuestState]>([
    ['network', new QuillfenError('network'), { kind: 'offline' }],
    ['unauthenticated', new QuillfenError('unauthenticated', 401), { kind: 'signIn' }],
    ['denied', new QuillfenError('denied', 403), { kind: 'inactive' }],
    ['not_found', new QuillfenError('not_found', 404), { kind: 'inactive' }],
    ['expired', new QuillfenError('expired', 410), { kind: 'inactive' }],
    ['another code', new QuillfenError('rate_limit', 429), { kind: 'failed', code: 'rate_limit' }],
    ['an answer that is no view', { nonsense: true }, { kind: 'failed', code: 'invalid_response' }],
    ['a view that has expired', view(1, { expires: new Date(NOW - 1).toISOString() }), { kind: 'inactive' }],
  ])('%s shows %j and stops asking', async (_, answer, state) => {
    const g = setUp([answer]);
    g.loop.start();
    await tick();
    expect(g.last()).toEqual(state);
    expect(g.sent).toHaveLength(1);
  });

  test('a stopped loop drops the answer that arrives after it', async () => {
    let release: (v: GuestView) => void = () => {};
    const g = setUp([new Promise<GuestView>((r) => (release = r))]);
    g.loop.start();
    g.loop.stop();
    release(view(1));
    await tick();
    expect(g.states.filter((s) => s.kind === 'view')).toEqual([]);
  });

  test.each([
    ['stopping', (loop: GuestLoop) => loop.stop()],
    ['a restart', (loop: GuestLoop) => loop.start()],
    ['going offline', (loop: GuestLoop) => loop.offline()],
  ])('%s cancels the held request, which the service would otherwise answer at its next change', async (_, end) => {
    const g = setUp([view(1)]);
    g.loop.start();
    await tick();
    expect(g.signals).toHaveLength(2);
    expect(g.signals[1]!.aborted).toBe(false);
    end(g.loop);
    await tick();
    expect(g.signals[1]!.aborted).toBe(true);
    // Its cancellation is no failure to show.
    expect(g.states.some((s) => s.kind === 'failed')).toBe(false);
    // A restart holds a request of its own.
    expect(g.signals.slice(2).every((signal) => !signal!.aborted)).toBe(true);
  });
});

describe('the expiry timer', () => {
  test('a view expiring one minute ahead turns inactive a minute later without a request', async () => {
    const g = setUp([view(1, { expires: new Date(NOW + 60_000).toISOString() })]);
    g.loop.start();
    await tick();
    const timer = g.live().find((t) => t.ms === 60_000)!;
    vi.setSystemTime(NOW + 60_000);
    timer.fn();
    expect(g.last()).toEqual({ kind: 'inactive' });
    expect(g.sent).toHaveLength(2);
  });

  test('an expiry months ahead is re-armed in steps of at most about 23 days', async () => {
    const g = setUp([view(1, { expires: new Date(NOW + 3 * MAX_TIMER_MS).toISOString() })]);
    g.loop.start();
    await tick();
    const first = g.live()[0]!;
    expect(first.ms).toBe(MAX_TIMER_MS);
    vi.setSystemTime(NOW + MAX_TIMER_MS);
    first.fn();
    expect(g.last()).toMatchObject({ kind: 'view' });
    expect(g.live().map((t) => t.ms)).toEqual([MAX_TIMER_MS]);
  });
});

describe('changes', () => {
  test('a retry of the same action on the same revision reuses its operation; a new revision gets a new one', async () => {
    const g = setUp([view(1)]);
    g.loop.start();
    await tick();
    const comment = { kind: 'comment' as const, body: ' Looks good ' };
    const api = g.loop as unknown as { api: { guest: (b: Record<string, unknown>) => Promise<unknown> } };
    const answers: unknown[] = [new QuillfenError('network'), view(2)];
    api.api.guest = async (body) => {
      g.sent.push(body);
      const next = answers.shift();
      if (next instanceof Error) throw next;
      return next ?? new Promise(() => {});
    };
    await expect(g.loop.act(comment, 1)).rejects.toThrow('network');
    await g.loop.act(comment, 1);
    answers.push(view(3));
    await g.loop.act(comment, 2);
    const ops = g.sent.filter((b) => b.action).map((b) => [b.revision, b.operation, (b.action as { body: string }).body]);
    expect(ops).toEqual([
      [1, 'op-1', 'Looks good'],
      [1, 'op-1', 'Looks good'],
      [2, 'op-2', 'Looks good'],
    ]);
  });

  test.each<[string, GuestRequest, string | null]>([
    ['a visitor', { token: TOKEN }, null],
    ['a preview', { preview: { kind: 'public' } }, 's1'],
  ])('%s sends nothing', async (_, request, signedIn) => {
    const g = setUp([view(1)], request, signedIn);
    g.loop.start();
    await tick();
    const before = g.sent.length;
    await expect(g.loop.act({ kind: 'line', line: 0, text: 'x' }, 1)).rejects.toThrow('denied');
    expect(g.sent).toHaveLength(before);
  });

  test('a change on a revision no longer shown is view_changed, sent nowhere', async () => {
    const g = setUp([view(1), view(2)]);
    g.loop.start();
    await tick();
    const before = g.sent.length;
    await expect(g.loop.act({ kind: 'line', line: 0, text: 'x' }, 1)).rejects.toThrow('view_changed');
    expect(g.sent).toHaveLength(before);
  });

  test('an answer that comes back for another signed-in user is denied', async () => {
    const g = setUp([view(1)]);
    g.loop.start();
    await tick();
    (g.loop as unknown as { api: { guest: () => Promise<unknown> } }).api.guest = async () => {
      g.user.session = 's2';
      return view(2);
    };
    await expect(g.loop.act({ kind: 'line', line: 0, text: 'x' }, 1)).rejects.toThrow('denied');
    expect(g.states.some((s) => s.kind === 'view' && s.view.revision === 2)).toBe(false);
  });
});
