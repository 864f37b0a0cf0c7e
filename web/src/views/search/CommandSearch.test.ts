import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { SearchIndex } from '../../workspace/search/index';
import type { KeyInput } from '../room/keys';
import { CommandSearch, type SearchHost } from './CommandSearch';
import { SAVED_LIMIT, type Result, type Sources } from './model';

function host(nav: Record<string, unknown> = {}, extra = 0) {
  const index = new SearchIndex();
  index.put('a', 'Alpha.md', '# Alpha\n\nfirst plan\n');
  index.put('b', 'Beta.md', '# Beta\n\nsecond plan\n');
  index.put('c', 'Gamma.md', '# Gamma\n\nthird plan\n');
  for (let k = 0; k < extra; k++) index.put(`x${k}`, `x${k}.md`, 'spare plan\n');
  let searches = 0;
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
    names: (key) => (key === 'settings' ? ['Настройки', 'Settings'] : [key, key]),
    recents: () => [],
    pageLabel: (id) => ({ name: { a: 'Alpha', b: 'Beta', c: 'Gamma' }[id] ?? id, folder: '' }),
    boards: () => [],
    files: () => [],
    search: (query, limit) => {
      searches++;
      return index.search(query, () => true, limit);
    },
    body: (id) => index.get(id)?.body,
    indexing: () => false,
  };
  const ran: Result[] = [];
  const closed = vi.fn();
  const saveNav = vi.fn();
  const h: SearchHost = { sources: () => sources, nav: () => nav, saveNav, run: (result) => ran.push(result), close: closed, mac: false };
  return { h, ran, closed, saveNav, nav, searches: () => searches };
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

  test('in a window the search waits for the frame that paints the key, and says what it is for', () => {
    const frames: (() => void)[] = [];
    vi.stubGlobal('requestAnimationFrame', (callback: () => void) => frames.push(callback));
    try {
      const { h, searches } = host();
      const box = new CommandSearch(h, 'alpha');
      vi.runAllTimers();
      expect(searches()).toBe(0);
      box.setText('beta');
      for (const frame of frames.splice(0)) frame();
      expect(searches()).toBe(0);
      expect(box.searched).toBeNull();
      vi.runAllTimers();
      // The frame of the first text found it superseded: one search, for the last text.
      expect(searches()).toBe(1);
      expect(box.searched).toBe('beta');
      expect(box.shown.results.map((r) => r.id)).toEqual(['page:b']);
    } finally {
      vi.unstubAllGlobals();
    }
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
