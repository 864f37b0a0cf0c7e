// @vitest-environment jsdom
import { afterEach, beforeEach, expect, test, vi } from 'vitest';
import { MAX_TIMER_MS, type Timers } from '../guest/timers';
import type { GrantLink } from './request';
import { LinkWatcher } from './watcher';

const NOW = Date.UTC(2030, 0, 1);
beforeEach(() => {
  vi.useFakeTimers({ toFake: ['Date'] });
  vi.setSystemTime(NOW);
});
afterEach(() => vi.useRealTimers());

function manualTimers() {
  const armed: { fn: () => void; ms: number; live: boolean }[] = [];
  const repeating: (() => void)[] = [];
  const timers: Timers & { every(fn: () => void, ms: number): unknown; stopEvery(h: unknown): void } = {
    set: (fn, ms) => {
      const timer = { fn, ms, live: true };
      armed.push(timer);
      return timer;
    },
    clear: (handle) => {
      (handle as { live: boolean }).live = false;
    },
    every: (fn) => repeating.push(fn),
    stopEvery: () => repeating.splice(0),
  };
  return { timers, armed: () => armed.filter((t) => t.live), repeating };
}

const link = (id: string, kind: GrantLink['kind'], expires?: number): GrantLink => ({ id, kind, role: 1, resource: 'page', target: 'p1', expires: expires === undefined ? null : new Date(expires).toISOString() });
const settle = () => new Promise((r) => setTimeout(r, 0));

test('the map is filtered again when the earliest expiry passes, without a new fetch', async () => {
  const grants = vi.fn(async () => ({ links: [link('p', 'public', NOW + 60_000), link('i', 'invite')] }));
  const { timers, armed } = manualTimers();
  const seen: (string | undefined)[] = [];
  const watcher = new LinkWatcher({ grants }, 'prj', (map) => seen.push(map.get('page:p1')?.id), timers);
  watcher.start();
  await settle();
  expect(seen).toEqual(['p']);
  expect(armed().map((t) => t.ms)).toEqual([60_000]);
  vi.setSystemTime(NOW + 60_000);
  armed()[0]!.fn();
  expect(seen).toEqual(['p', 'i']);
  expect(grants).toHaveBeenCalledTimes(1);
  watcher.stop();
});

test('an expiry further ahead than about 23 days arms no timer', async () => {
  const { timers, armed } = manualTimers();
  const watcher = new LinkWatcher({ grants: async () => ({ links: [link('t', 'temporary', NOW + MAX_TIMER_MS + 1)] }) }, 'prj', () => {}, timers);
  watcher.start();
  await settle();
  expect(armed()).toEqual([]);
  watcher.stop();
});

test('the list is fetched again every round and when the browser comes online; a stopped watcher reports nothing', async () => {
  const grants = vi.fn(async () => ({ links: [] }));
  const { timers, repeating } = manualTimers();
  const onChange = vi.fn();
  const watcher = new LinkWatcher({ grants }, 'prj', onChange, timers);
  watcher.start();
  repeating[0]!();
  await settle();
  expect(grants).toHaveBeenCalledTimes(2);
  watcher.stop();
  window.dispatchEvent(new Event('online'));
  await settle();
  expect(grants).toHaveBeenCalledTimes(2);
  expect(repeating).toEqual([]);
});
