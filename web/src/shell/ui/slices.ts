// Runs stepped work in slices of script time, handing the thread back between slices so that
// keys and frames are not held up by it. A cancelled run stops at its next slice.

import type { Steps } from '../../workspace/search/index';

/** Script time of one slice: a key that arrives meanwhile waits at most this long. */
export const SLICE_MS = 4;

export interface Clock {
  now(): number;
  /** Runs the callback in a later task, after what the browser has waiting. */
  later(run: () => void): void;
}

let port: MessagePort | null = null;
const waiting: (() => void)[] = [];

/**
 * A message to its own port comes back as a task with no minimum delay; a chain of timers
 * would be held back 4 ms at each link after the fifth.
 */
function posted(run: () => void): void {
  if (!port) {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => waiting.shift()?.();
    // Outside a browser (Node), a port with a listener would keep the process alive.
    (channel.port1 as { unref?: () => void }).unref?.();
    port = channel.port2;
  }
  waiting.push(run);
  port.postMessage(null);
}

export const browserClock: Clock = {
  now: () => performance.now(),
  later: (run) => (typeof MessageChannel === 'function' ? posted(run) : void setTimeout(run, 0)),
};

export interface SlicedRun {
  cancel(): void;
}

/** What a finished run took: its slices and their script time, in milliseconds. */
export interface SliceCount {
  slices: number;
  script: number;
}

export interface SliceOptions {
  /** The first slice waits for a later task too, so that none of the run adds to the caller's. */
  deferred?: boolean;
  /**
   * For steps that each cost much of a slice (a path drawn): a slice also ends before a step when
   * the step before it took longer than what is left, rather than overrunning by a whole step.
   */
  ahead?: boolean;
}

/**
 * Takes steps until a slice's time is spent, then goes on in a later task; `done` gets the
 * value once the steps end, unless the run was cancelled first. The first slice runs at once
 * unless `deferred`.
 */
export function runSliced<T>(steps: Steps<T>, done: (value: T, count: SliceCount) => void, clock: Clock = browserClock, budget = SLICE_MS, options: SliceOptions = {}): SlicedRun {
  let cancelled = false;
  const count: SliceCount = { slices: 0, script: 0 };
  const slice = () => {
    if (cancelled) return;
    const start = clock.now();
    count.slices++;
    let step = steps.next();
    if (options.ahead) {
      for (let before = start, now = clock.now(); !step.done && now - start + (now - before) < budget; now = clock.now()) {
        before = now;
        step = steps.next();
      }
    } else {
      while (!step.done && clock.now() - start < budget) step = steps.next();
    }
    count.script += clock.now() - start;
    if (step.done) {
      cancelled = true;
      done(step.value, count);
    } else {
      clock.later(slice);
    }
  };
  if (options.deferred) clock.later(slice);
  else slice();
  return {
    cancel: () => {
      if (cancelled) return;
      cancelled = true;
      steps.return(undefined as T);
    },
  };
}
