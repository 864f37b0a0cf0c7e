import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { SearchIndex, type SearchResult, type Steps } from '../../workspace/search/index';
import type { KeyInput } from '../room/shortcuts';
import { CLOUD_DELAY, CommandSearch, type SearchHost } from './CommandSearch';
import { QuillfenError } from '../../shell/host/errors';
import { SAVED_LIMIT, type Result, type Sources } from './results';
import type { Clock } from '../../shell/ui/slices';

function host(nav: Record<string, unknown> = {}, extra = 0) {
  const index = new SearchIndex();
  index.put('a', 'Alpha.md', '# Alpha\n\nfirst plan\n');
  index.put('b', 'Beta.md', '# Beta\n\nsecond plan\n');
  index.put('c', 'Gamma.md', '# Gamma\n\nthird plan\n');
  for (let k = 0; k < extra; k++) index.put(`x${k}`, `x${k}.md`, 'spare plan\n');
  let searches = 0;
  let closed = 0;
  // The index's stepped search, counting the searches and the ones closed before their end.
  function* searching(steps: Steps<SearchResult>): Steps<SearchResult> {
    let ended = false;
    try {
      const result = yield* steps;
      ended = true;
      return result;
    } finally {
      if (!ended) closed++;
    }
  }
  const sources: Sources = {
    locale: 'en',
    connected: false,
    folderProject: true,
    canEdit: () => true,
    signedIn: false,
    cloudProject: false,
    agentRunning: false,
    popup: (type) => type === 'settings' || type === 'newPage',
    view: () => false,
    panel: () => false,
    page: null,
    pageId: null,
    reopenable: false,
    documentation: false,
    sourceMode: false,
    pageWritable: false,
    findable: false,
    exportable: false,
    printable: false,
    names: (key) => (key === 'settings' ? ['Настройки', 'Settings'] : [key, key]),
    recents: () => [],
    pageLabel: (id) => ({ name: { a: 'Alpha', b: 'Beta', c: 'Gamma' }[id] ?? id, folder: '' }),
    boards: () => [],
    files: () => [],
    search: (query, limit) => {
      searches++;
      return searching(index.searching(query, () => true, limit));
    },
    body: (id) => index.get(id)?.body,
    indexing: () => false,
  };
  const ran: Result[] = [];
  const close = vi.fn();
  const saveNav = vi.fn();
  const h: SearchHost = { sources: () => sources, nav: () => nav, saveNav, run: (result) => ran.push(result), close, mac: false };
  return { h, ran, closed: close, saveNav, nav, searches: () => searches, abandoned: () => closed, index };
}

const key = (k: string, extra: Partial<KeyInput> = {}): KeyInput => ({ key: k, code: '', ctrlKey: false, metaKey: false, altKey: false, shiftKey: false, ...extra });

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

describe('the search runs after the keystroke', () => {
  test('typing only stores the text; the last text of a burst is searched once', () => {
    const { h, searches } = host();
    const box = new CommandSearch(h);
    vi.runAllTimers();
    const before = searches();
    for (const text of ['p', 'pl', 'pla', 'plan']) box.setText(text);
    expect(box.box.text).toBe('plan');
    expect(searches()).toBe(before);
    vi.runAllTimers();
    expect(searches()).toBe(before + 1);
    expect(box.shown.results.map((r) => r.id)).toEqual(['page:a', 'page:b', 'page:c']);
  });

  test.each([
    ['a key is searched in the task after it, with no frame drawn', (box: CommandSearch) => box.setText('beta'), false, ['page:b']],
    ['a change of the index waits for a frame, so that pages stored one after another restart it once a frame', (box: CommandSearch) => box.indexChanged(), true, ['page:a']],
  ])('in a window %s', (_, change, waits, found) => {
    const drawn: (() => void)[] = [];
    vi.stubGlobal('requestAnimationFrame', (callback: () => void) => drawn.push(callback));
    try {
      const { h, searches } = host();
      const box = new CommandSearch(h, 'alpha');
      vi.runAllTimers();
      expect(box.searched).toBe('alpha');
      const before = searches();
      change(box);
      // Nothing in the change's own task.
      expect(searches()).toBe(before);
      vi.runAllTimers();
      expect(searches() - before).toBe(waits ? 0 : 1);
      for (const frame of drawn.splice(0)) frame();
      vi.runAllTimers();
      expect(searches() - before).toBe(1);
      expect(box.shown.results.map((r) => r.id)).toEqual(found);
    } finally {
      vi.unstubAllGlobals();
    }
  });
});

describe('a change of the page index', () => {
  test.each([
    ['a plain query, which reads it', 'plan', true],
    ['a card query', 'name:plan', false],
    ['a command', '> settings', false],
  ])('%s', (_, text, again) => {
    const { h } = host();
    let runs = 0;
    const sources = h.sources();
    const counted: Sources = {
      ...sources,
      cards: function* () {
        runs++;
        return { results: [], more: false, approximate: false };
      },
      names: (key) => {
        if (key === 'settings') runs++;
        return sources.names(key);
      },
    };
    const box = new CommandSearch({ ...h, sources: () => counted }, text);
    vi.runAllTimers();
    const before = runs;
    expect(before).toBeGreaterThan(0);
    box.indexChanged();
    vi.runAllTimers();
    expect(runs > before).toBe(again);
  });
});

describe('a long search runs in slices', () => {
  /** A clock on which every reading takes 1 ms; its tasks run on `settle`, with the timers. */
  function sliced(extra: number) {
    const made = host({}, extra);
    const tasks: (() => void)[] = [];
    let time = 0;
    const clock: Clock = { now: () => ++time, later: (run) => void tasks.push(run) };
    made.h.clock = clock;
    const box = new CommandSearch(made.h);
    const settle = () => {
      for (;;) {
        vi.runAllTimers();
        const task = tasks.shift();
        if (!task) return;
        task();
      }
    };
    settle();
    const shown: (string | null)[] = [];
    box.subscribe(() => shown.push(box.searched));
    return { ...made, box, tasks, settle, shown };
  }

  test('a search over many pages hands the thread back between slices and shows its answer once, at its end', () => {
    const { box, tasks, settle, shown } = sliced(2000);
    box.setText('spare');
    vi.runAllTimers();
    // The first slice ran and gave way: the box answers keys while the search goes on.
    expect(box.searching).toBe(true);
    expect(tasks).toHaveLength(1);
    expect(box.searched).toBe('');
    let slices = 1;
    while (tasks.length > 0) {
      tasks.shift()!();
      slices++;
    }
    expect(slices).toBeGreaterThan(5);
    expect(box.searching).toBe(false);
    expect(box.searched).toBe('spare');
    expect(box.shown.results.filter((r) => r.group === 'page')).toHaveLength(40);
    expect(shown.filter((text) => text === 'spare')).toHaveLength(1);
    settle();
  });

  test("in a window a key's long search runs one slice before the key's frame and the rest after it", () => {
    const drawn: (() => void)[] = [];
    vi.stubGlobal('requestAnimationFrame', (callback: () => void) => drawn.push(callback));
    try {
      const { box, tasks } = sliced(2000);
      drawn.length = 0;
      box.setText('spare');
      vi.runAllTimers();
      // The browser would run the search's next task before the frame: it is not posted yet.
      expect(box.searching).toBe(true);
      expect(tasks).toHaveLength(0);
      expect(drawn).toHaveLength(1);
      // The frame asks the search's clock for the next slice's task.
      drawn.shift()!();
      expect(tasks).toHaveLength(1);
      while (tasks.length > 0) tasks.shift()!();
      expect(drawn).toHaveLength(0);
      expect(box.searched).toBe('spare');
      expect(box.shown.results.filter((r) => r.group === 'page')).toHaveLength(40);
    } finally {
      vi.unstubAllGlobals();
    }
  });

  test.each([
    ['a typed text', (box: CommandSearch) => box.setText('alpha'), 'alpha', ['page:a']],
    ['another category', (box: CommandSearch) => box.setCategory('command'), 'spare', []],
    ['the index changing under it', (box: CommandSearch) => box.schedule(), 'spare', null],
  ] as const)('%s supersedes a running search: it stops at once and its answer is never shown', (_, change, text, results) => {
    const { box, tasks, settle, shown, abandoned, index } = sliced(2000);
    box.setText('spare');
    vi.runAllTimers();
    tasks.shift()!();
    expect(box.searching).toBe(true);
    if (results === null) index.delete('x5');
    change(box);
    // The old search is closed before the next one starts.
    expect(abandoned()).toBe(1);
    expect(box.searching).toBe(false);
    settle();
    expect(box.searched).toBe(text);
    if (results) expect(box.shown.results.map((r) => r.id).filter((id) => id.startsWith('page:'))).toEqual(results);
    else expect(box.shown.results.some((r) => r.id === 'page:x5')).toBe(false);
    // Only the last search's answer was shown.
    expect(shown.filter((held) => held !== '')).toEqual([text]);
  });
});

describe('keys', () => {
  test.each([
    ['ArrowDown wraps', ['ArrowDown', 'ArrowDown', 'ArrowDown'], 'page:a'],
    ['ArrowUp wraps', ['ArrowUp'], 'page:c'],
    ['down then up', ['ArrowDown', 'ArrowUp'], 'page:a'],
  ])('%s', (_, keys, active) => {
    const { h } = host();
    const box = new CommandSearch(h, 'plan');
    vi.runAllTimers();
    expect(box.box.active).toBe('page:a');
    for (const k of keys) expect(box.key(key(k))).toBe(true);
    expect(box.box.active).toBe(active);
  });

  test('Page Down and Page Up move by 40 results and stop at the ends', () => {
    const { h } = host({}, 60);
    const box = new CommandSearch(h, 'plan');
    vi.runAllTimers();
    const pages: [string, number, number][] = [];
    for (const k of ['PageUp', 'PageDown', 'PageDown', 'PageUp']) {
      expect(box.key(key(k))).toBe(true);
      vi.runAllTimers();
      pages.push([k, box.box.offset, box.shown.results.length]);
    }
    expect(pages).toEqual([
      ['PageUp', 0, 40],
      ['PageDown', 40, 23],
      ['PageDown', 40, 23],
      ['PageUp', 0, 40],
    ]);
    expect(box.shown.pager).toEqual({ previous: false, next: true, first: 1, last: 40 });
  });

  test('Enter runs the active result, but not while an input method composes', () => {
    const { h, ran } = host();
    const box = new CommandSearch(h, 'plan');
    vi.runAllTimers();
    box.key(key('ArrowDown'));
    expect(box.key(key('Enter', { isComposing: true }))).toBe(true);
    expect(box.key(key('Enter', { keyCode: 229 }))).toBe(true);
    expect(ran).toEqual([]);
    box.key(key('Enter'));
    expect(ran.map((r) => r.id)).toEqual(['page:b']);
  });

  test('Escape closes the tips first, then the box', () => {
    const { h, closed } = host();
    const box = new CommandSearch(h);
    box.setTips(true);
    box.key(key('Escape'));
    expect(box.box.tips).toBe(false);
    expect(closed).not.toHaveBeenCalled();
    box.key(key('Escape'));
    expect(closed).toHaveBeenCalledOnce();
  });

  test('Ctrl+K switches to commands keeping the text and back restores it, in either layout', () => {
    const { h } = host();
    const box = new CommandSearch(h, 'plan');
    box.key(key('k', { ctrlKey: true, code: 'KeyK' }));
    expect(box.box.text).toBe('> ');
    vi.runAllTimers();
    expect(box.shown.mode).toBe('command');
    box.key(key('л', { ctrlKey: true, code: 'KeyK' }));
    expect(box.box.text).toBe('plan');
    // Cmd is the Mac's; here it does nothing.
    expect(box.key(key('k', { metaKey: true, code: 'KeyK' }))).toBe(false);
  });

  test('a typed ">" goes to the device, category all, tips closed; a change returns to the first page', () => {
    const { h } = host();
    const box = new CommandSearch(h, 'plan');
    box.setCategory('page');
    box.setTips(true);
    box.box.offset = 40;
    box.setText('> set');
    expect(box.box).toMatchObject({ scope: 'device', category: 'all', tips: false, offset: 0 });
    vi.runAllTimers();
    expect(box.shown.results.map((r) => r.id)).toEqual(['command:settings']);
  });
});

describe('filters and examples', () => {
  test.each([
    // text, searched in the cloud, a cloud connection: whether the card part shows
    ['', false, false, true],
    ['   ', false, false, true],
    ['name:brief', false, false, true],
    ['is:open due:week', false, false, true],
    ['@me', false, false, true],
    ['plan', false, false, false],
    ['is:todo', false, false, false],
    ['> set', false, false, false],
    ['', true, true, false],
    ['plan', true, true, false],
    ['name:brief', true, true, true],
    ['', true, false, true],
  ] as const)('%j, in the cloud %s, connected %s: card tips %s', (text, cloud, connected, shown) => {
    const { h } = host();
    h.sources().connected = connected;
    const box = new CommandSearch(h);
    if (cloud) box.setScope('cloud');
    box.setText(text);
    box.setTips(true);
    expect(box.cardTips()).toBe(shown);
  });

  test.each([
    ['', 'is:open', 'is:open'],
    ['plan', 'board:', 'plan board:'],
    ['plan ', 'due:week', 'plan due:week'],
    ['is:open', 'due:week', 'is:open due:week'],
  ])('%j with %s appended reads %j, a card query searched in all', (text, filter, after) => {
    const { h } = host();
    const box = new CommandSearch(h, text);
    box.setCategory('page');
    box.append(filter);
    expect([box.box.text, box.box.category, box.cardTips()]).toEqual([after, 'all', true]);
    vi.runAllTimers();
    expect(box.searched).toBe(after);
  });
});

describe('saved searches', () => {
  test('the star saves and removes the text and refuses the 61st', () => {
    const { h, nav, saveNav } = host();
    const box = new CommandSearch(h, 'plan');
    box.star();
    expect(nav.savedSearches).toEqual(['plan']);
    expect(box.isSaved()).toBe(true);
    box.star();
    expect(nav.savedSearches).toEqual([]);
    expect(saveNav).toHaveBeenCalledTimes(2);
    nav.savedSearches = Array.from({ length: SAVED_LIMIT }, (_, k) => `q${k}`);
    box.star();
    expect(box.box.notice).toBe('searchSavedLimit');
    expect(nav.savedSearches).toHaveLength(SAVED_LIMIT);
  });

  test('choosing a saved search searches it on the device', () => {
    const { h } = host({ savedSearches: ['beta'] });
    const box = new CommandSearch(h, '> ');
    box.pick(box.saved()[0]!);
    vi.runAllTimers();
    expect(box.shown.results.map((r) => r.id)).toEqual(['page:b']);
  });
});

describe('the cloud search', () => {
  /** A connected box whose cloud calls wait until the test answers them. */
  function cloudBox(text = '') {
    const { h } = host();
    Object.assign(h.sources(), { connected: true });
    const calls: { body: Record<string, unknown>; signal: AbortSignal; answer: (value: unknown) => void; refuse: (e: unknown) => void }[] = [];
    const syncNow = vi.fn();
    const cloudSearch: SearchHost['cloudSearch'] = (body, signal) =>
      new Promise((answer, refuse) => calls.push({ body: { ...body }, signal, answer, refuse }));
    const box = new CommandSearch({ ...h, cloudSearch, syncNow }, text);
    box.setScope('cloud');
    return { box, calls, syncNow };
  }
  const hit = { id: 'a', path: 'Notes/Alpha.md', version: 7, offset: 9, match: 'plan', excerpt: 'first plan today' };

  test.each([
    ['typing then a pause sends one call', [['plan', CLOUD_DELAY]], ['plan']],
    ['a key within the pause sends nothing for the text before it', [['pl', CLOUD_DELAY - 1], ['plan', CLOUD_DELAY - 1]], []],
    ['each text after its own pause is asked in turn', [['pl', CLOUD_DELAY], ['plan', CLOUD_DELAY]], ['pl', 'plan']],
    ['an empty filter sends nothing', [['  ', CLOUD_DELAY * 2]], []],
    ['a card query is searched on the device', [['name:plan', CLOUD_DELAY * 2]], []],
  ] as const)('%s', async (_, steps, sent) => {
    const { box, calls } = cloudBox();
    for (const [text, wait] of steps) {
      box.setText(text);
      await vi.advanceTimersByTimeAsync(wait);
    }
    expect(calls.map((call) => (call.body.groups as { value: string }[][])[0]![0]!.value)).toEqual(sent);
    for (const call of calls) expect(call.body).toMatchObject({ offset: 0, limit: 40 });
  });

  test('the query goes with its transliterated form, and the pager asks for the next 40', async () => {
    const { box, calls } = cloudBox('plan');
    await vi.advanceTimersByTimeAsync(CLOUD_DELAY);
    expect((calls[0]!.body.groups as unknown[]).length).toBe(2);
    calls[0]!.answer({ hits: [hit], more: true });
    await vi.advanceTimersByTimeAsync(0);
    box.page(1);
    await vi.advanceTimersByTimeAsync(CLOUD_DELAY);
    expect(calls[1]!.body).toMatchObject({ offset: 40, limit: 40 });
  });

  test('a newer text aborts the older call, whose late answer never shows', async () => {
    const { box, calls } = cloudBox('alpha');
    await vi.advanceTimersByTimeAsync(CLOUD_DELAY);
    box.setText('beta');
    expect(calls[0]!.signal.aborted).toBe(true);
    calls[0]!.answer({ hits: [hit], more: false });
    await vi.advanceTimersByTimeAsync(0);
    expect(box.shown.results).toEqual([]);
    expect(box.shown.status).toBe('searchCloudRunning');
    await vi.advanceTimersByTimeAsync(CLOUD_DELAY);
    calls[1]!.answer({ hits: [{ ...hit, id: 'b', path: 'Beta.md', excerpt: 'second plan' }], more: false });
    await vi.advanceTimersByTimeAsync(0);
    expect(box.shown.results.map((r) => r.id)).toEqual(['page:b']);
  });

  test('a hit shows its name, folder and excerpt with the match marked, and opens at its version', async () => {
    const { box, calls } = cloudBox('plan');
    await vi.advanceTimersByTimeAsync(CLOUD_DELAY);
    expect(box.shown.status).toBe('searchCloudRunning');
    calls[0]!.answer({ hits: [hit], more: false });
    await vi.advanceTimersByTimeAsync(0);
    const [result] = box.shown.results;
    expect(result).toMatchObject({ name: 'Alpha', detail: 'Notes', excerpt: { before: 'first ', match: 'plan', after: ' today' } });
    expect(result!.action).toEqual({ kind: 'page', page: 'a', offset: 9, match: 'plan', cloud: 7 });
    expect(box.shown.status).toBe(null);
  });

  test.each([
    ['404', new QuillfenError('not_found', 404), 'search_unsupported', 0],
    ['405', new QuillfenError('method_not_allowed', 405), 'search_unsupported', 0],
    ['401 asks for a sync', new QuillfenError('unauthorized', 401), 'unauthorized', 1],
    ['403 asks for a sync', new QuillfenError('denied', 403), 'denied', 1],
    ['a lost connection', new QuillfenError('network'), 'network', 0],
    ['an answer without hits', { more: false }, 'invalid_response', 0],
    ['a hit without a version', { hits: [{ id: 'a', path: 'Alpha.md' }] }, 'invalid_response', 0],
  ] as const)('%s', async (_, outcome, error, syncs) => {
    const { box, calls, syncNow } = cloudBox('plan');
    await vi.advanceTimersByTimeAsync(CLOUD_DELAY);
    if (outcome instanceof QuillfenError) calls[0]!.refuse(outcome);
    else calls[0]!.answer(outcome);
    await vi.advanceTimersByTimeAsync(0);
    expect(box.shown.error).toBe(error);
    expect(box.shown.status).toBe(null);
    expect(syncNow).toHaveBeenCalledTimes(syncs);
  });

  test('a card query returns the box to the device, where the plain text stays after it', async () => {
    const { box, calls } = cloudBox();
    box.setText('name:plan');
    box.setText('plan');
    await vi.advanceTimersByTimeAsync(CLOUD_DELAY * 2);
    expect(box.box.scope).toBe('device');
    expect(calls).toEqual([]);
    expect(box.shown.mode).toBe('plain');
  });

  test('an empty filter asks for a title or text', async () => {
    const { box, calls } = cloudBox();
    await vi.advanceTimersByTimeAsync(CLOUD_DELAY);
    expect(calls).toEqual([]);
    expect(box.shown).toMatchObject({ mode: 'cloud', status: 'searchCloudEnter', results: [] });
  });
});
