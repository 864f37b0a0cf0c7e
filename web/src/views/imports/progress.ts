// The import dialogs' progress counts. The reading and the writing report every 16–20 ms, and
// each change of a count repaints the dialog: under software GL that painting kept the painting
// threads busy 30–70 ms a time, so the window's frames waited on it through the whole parse. The
// count shown follows its reports at most every `PROGRESS_SHOWN_MS`.

export const PROGRESS_SHOWN_MS = 250;

export interface ShownProgress<T> {
  /** The latest count: shown now when none was shown for a while, else when the while is over. */
  report(value: T): void;
  /** Drops a count not shown yet: the step it belonged to is over. */
  cancel(): void;
}

/** Shows the latest of the values reported through `show`, at most once every `every` ms. */
export function shownEvery<T>(every: number, show: (value: T) => void, now: () => number = () => performance.now()): ShownProgress<T> {
  let shownAt = -Infinity;
  let timer: ReturnType<typeof setTimeout> | undefined;
  let pending: { value: T } | null = null;
  const flush = () => {
    timer = undefined;
    if (!pending) return;
    const { value } = pending;
    pending = null;
    shownAt = now();
    show(value);
  };
  return {
    report(value) {
      pending = { value };
      if (timer !== undefined) return;
      // Never longer than a whole interval, whatever the clock did meanwhile.
      const wait = Math.min(every, shownAt + every - now());
      if (wait <= 0) flush();
      else timer = setTimeout(flush, wait);
    },
    cancel() {
      clearTimeout(timer);
      timer = undefined;
      pending = null;
    },
  };
}
