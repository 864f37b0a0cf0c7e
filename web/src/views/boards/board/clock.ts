// One minute clock for every due badge: a single timer fires at each whole minute while the
// document is visible, and again when the window comes back, so badges never run a timer each.

import { useSyncExternalStore } from 'react';

const MINUTE = 60_000;
const listeners = new Set<() => void>();
let current = floor(Date.now());
let timer: ReturnType<typeof setTimeout> | null = null;

function floor(time: number): number {
  return time - (time % MINUTE);
}

function tick(): void {
  const now = floor(Date.now());
  if (now !== current) {
    current = now;
    for (const listener of [...listeners]) listener();
  }
  schedule();
}

function schedule(): void {
  if (timer) clearTimeout(timer);
  timer = null;
  if (listeners.size === 0 || document.visibilityState === 'hidden') return;
  timer = setTimeout(tick, MINUTE - (Date.now() % MINUTE));
}

function wake(): void {
  tick();
}

function subscribe(listener: () => void): () => void {
  if (listeners.size === 0) {
    document.addEventListener('visibilitychange', wake);
    window.addEventListener('pageshow', wake);
    window.addEventListener('focus', wake);
  }
  listeners.add(listener);
  if (!timer) tick();
  return () => {
    listeners.delete(listener);
    if (listeners.size > 0) return;
    document.removeEventListener('visibilitychange', wake);
    window.removeEventListener('pageshow', wake);
    window.removeEventListener('focus', wake);
    if (timer) clearTimeout(timer);
    timer = null;
  };
}

/** The current time floored to the minute; the caller redraws when the minute turns. */
export function useMinute(): number {
  return useSyncExternalStore(subscribe, () => current);
}

