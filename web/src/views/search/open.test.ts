import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { openCloudAt } from './open';

type Page = { shared: boolean; version: number; missing?: boolean };

/** A window whose pages a sync may bring, and the tabs it opened. */
function window(here: Page | null, synced: Page | null) {
  const pages: Record<string, Page> = here ? { p: here } : {};
  const listeners = new Set<() => void>();
  const opened: string[] = [];
  const w = {
    data: { pages },
    syncNow: vi.fn(() => {
      setTimeout(() => {
        if (synced) pages.p = synced;
        for (const listen of listeners) listen();
      }, 10);
    }),
    subscribe: (listen: () => void) => {
      listeners.add(listen);
      return () => listeners.delete(listen);
    },
  };
  const open = async (tab: { id: string }) => void opened.push(tab.id);
  return { c: { w, open } as unknown as Parameters<typeof openCloudAt>[0], w, opened };
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('a cloud hit opens its page', () => {
  test.each([
    ['shared here at the hit’s version: at once', { shared: true, version: 5 }, null, false, 'opened'],
    ['older here: after the sync brings the version', { shared: true, version: 4 }, { shared: true, version: 5 }, true, 'opened'],
    ['not here yet: after the sync brings it', null, { shared: true, version: 5 }, true, 'opened'],
    ['older here and the sync is slow: the page held opens', { shared: true, version: 4 }, null, true, 'opened'],
    ['never arriving', null, null, true, 'missing_page'],
    ['here but not shared', { shared: false, version: 9 }, null, true, 'missing_page'],
    ['missing here', { shared: true, version: 5, missing: true }, null, true, 'missing_page'],
  ] as const)('%s', async (_, here, synced, syncs, outcome) => {
    const { c, w, opened } = window(here, synced);
    const done = openCloudAt(c, { page: 'p', cloud: 5 }, 1000).then(
      () => 'opened',
      (e: Error) => e.message,
    );
    await vi.advanceTimersByTimeAsync(1000);
    expect(await done).toBe(outcome);
    expect(opened).toEqual(outcome === 'opened' ? ['p'] : []);
    expect(w.syncNow).toHaveBeenCalledTimes(syncs ? 1 : 0);
  });
});
