// Timers of the cloud views that wait for a time of day (a link's or a view's expiry). The
// browser's timers overflow past 2^31 ms (about 24.8 days) and would fire at once, so nothing
// further than about 23 days ahead is armed.
export const MAX_TIMER_MS = 23 * 86_400_000;

export interface Timers {
  set(fn: () => void, ms: number): unknown;
  clear(handle: unknown): void;
}

export const browserTimers: Timers = {
  set: (fn, ms) => setTimeout(fn, ms),
  clear: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
};

/** Arms `fn` for the time `at` (ms since the epoch) when it is at most about 23 days ahead; answers the handle or null. */
export function timerAt(timers: Timers, at: number, fn: () => void, now = Date.now()): unknown {
  const delay = Math.max(0, at - now);
  return delay > MAX_TIMER_MS ? null : timers.set(fn, delay);
}
