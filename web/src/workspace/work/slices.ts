// Long work of a save in slices of script time: between slices the thread goes back to the page,
// so that a key typed meanwhile waits for one slice, not for the whole of the work.

import { HASH_RUN, contentHash } from '../files/text';

/** Script time of one slice. */
export const SAVE_SLICE_MS = 6;

const laterTask = (): Promise<void> => new Promise((resolve) => setTimeout(resolve, 0));

export class Slices {
  private started = performance.now();
  /** Slices ended so far, for tests. */
  handed = 0;
  /** Works waiting for their next slice, in the order they asked. */
  private readonly waiting: (() => void)[] = [];
  private asked = false;

  constructor(
    private readonly budget = SAVE_SLICE_MS,
    private readonly later: () => Promise<void> = laterTask,
  ) {}

  /** Hands the thread back once this slice's time is spent; goes on at once before that. */
  async pass(): Promise<void> {
    if (performance.now() - this.started < this.budget) return;
    await this.turn();
  }

  /**
   * Hands the thread back now: the next slice starts in a later task. Works sharing the slices
   * (a side file built while the page is hashed) take turns, one a task: each waiting on a zero
   * timer of its own, they would be due together, and the web view fires every due timer in one
   * go, so their slices ran as one stretch.
   */
  turn(): Promise<void> {
    this.handed++;
    return new Promise((resolve) => {
      this.waiting.push(resolve);
      if (!this.asked) this.ask();
    });
  }

  private ask(): void {
    this.asked = true;
    void this.later().then(async () => {
      this.asked = false;
      this.started = performance.now();
      // Works whose turns are short (a thousand small side files of one save) share the task
      // while its slice lasts: a task per work, each a zero timer held to 4 ms, took seconds.
      do {
        const wake = this.waiting.shift();
        if (!wake) return;
        wake();
        // The woken work runs up to its next wait before the slice is looked at again.
        await Promise.resolve();
      } while (this.waiting.length > 0 && performance.now() - this.started < this.budget);
      // Asked in this task, the next turn comes in one after it.
      if (this.waiting.length > 0 && !this.asked) this.ask();
    });
  }
}

/**
 * A text's hash for a save. Only a text long enough to be encoded in runs takes a turn of its
 * own: a turn is a task, and a save of a thousand short pages waited for a thousand of them
 * (the web view holds a chain of zero timers to 4 ms each), where encoding them took far less.
 */
export function textHash(text: string, slices: Slices): Promise<string> {
  if (text.length <= HASH_RUN) return contentHash(text);
  return slices.turn().then(() => contentHash(text, () => slices.pass()));
}
