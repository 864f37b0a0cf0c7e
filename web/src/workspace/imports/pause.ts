// Long import work gives the page a turn between slices. A timer alone is not enough in the
// web view: a chain of zero timers can run ahead of the frames, so where frames are drawn the
// pause waits for the next one.

const inWorker = typeof document === 'undefined' && typeof (globalThis as { WorkerGlobalScope?: unknown }).WorkerGlobalScope === 'function';

/** Whether the page draws frames: a window shown, not a worker, a hidden window or Node. */
export function drawsFrames(): boolean {
  return !inWorker && typeof document !== 'undefined' && document.visibilityState === 'visible' && typeof requestAnimationFrame === 'function';
}

export function pauseForPage(): Promise<void> {
  // A worker draws nothing and holds up no one: it goes straight on.
  if (inWorker) return Promise.resolve();
  return new Promise((resolve) => {
    if (!drawsFrames()) {
      setTimeout(resolve, 0);
      return;
    }
    // A hidden page draws no frames: the timer ends the wait then.
    const timer = setTimeout(resolve, 50);
    requestAnimationFrame(() => {
      clearTimeout(timer);
      setTimeout(resolve, 0);
    });
  });
}
