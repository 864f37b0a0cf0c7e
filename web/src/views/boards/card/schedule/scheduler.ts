// When the window looks for due reminders: at once when it opens, again at the next reminder's
// moment (at least every minute), a quarter second after the last change of the workspace, and
// when the window comes back into view. A hidden window or a closed project looks for none; a
// busy window (a project opening or syncing, a dialog, a toast or a drag) looks a second later.

export const CHANGE_DELAY = 250;
export const BUSY_RETRY = 1_000;
export const LONGEST_WAIT = 60_000;

export interface SchedulerClock {
  now(): number;
  set(run: () => void, ms: number): unknown;
  clear(handle: unknown): void;
}

export interface SchedulerHooks {
  /** Whether the page is hidden. */
  hidden(): boolean;
  /** `stop` when the project is closed or replaced, `wait` while the window is busy. */
  blocked(): 'stop' | 'wait' | null;
  /** Shows what is due; the next reminder's moment, or null when none is coming. */
  pass(now: number): Promise<number | null>;
}

export class ReminderScheduler {
  readonly #clock: SchedulerClock;
  readonly #hooks: SchedulerHooks;
  #timer: unknown = null;
  #running = false;
  #again = false;
  #stopped = false;

  constructor(clock: SchedulerClock, hooks: SchedulerHooks) {
    this.#clock = clock;
    this.#hooks = hooks;
  }

  start(): void {
    this.#after(0);
  }

  /** The workspace changed: one pass shortly after the last change. */
  changed(): void {
    this.#after(CHANGE_DELAY);
  }

  /** The window came back into view or took focus. */
  wake(): void {
    this.#after(0);
  }

  stop(): void {
    this.#stopped = true;
    if (this.#timer !== null) this.#clock.clear(this.#timer);
    this.#timer = null;
  }

  #after(ms: number): void {
    if (this.#stopped) return;
    if (this.#timer !== null) this.#clock.clear(this.#timer);
    this.#timer = this.#clock.set(() => {
      this.#timer = null;
      void this.#run();
    }, ms);
  }

  async #run(): Promise<void> {
    if (this.#stopped || this.#hooks.hidden()) return;
    if (this.#running) {
      this.#again = true;
      return;
    }
    const blocked = this.#hooks.blocked();
    if (blocked === 'stop') return;
    if (blocked === 'wait') return this.#after(BUSY_RETRY);
    this.#running = true;
    let next: number | null = null;
    try {
      next = await this.#hooks.pass(this.#clock.now());
    } catch {
      // A pass that failed is tried again at the next wake-up.
    } finally {
      this.#running = false;
    }
    if (this.#stopped) return;
    if (this.#again) {
      this.#again = false;
      return this.#after(0);
    }
    const wait = next === null ? LONGEST_WAIT : Math.max(1, Math.min(LONGEST_WAIT, next - this.#clock.now()));
    // A change or wake-up that came during the pass has its own timer already.
    if (this.#timer === null) this.#after(wait);
  }
}

/** Cuts a title to 72 code points, marking the cut. */
export function shortTitle(title: string, limit = 72): string {
  const points = [...title];
  return points.length > limit ? `${points.slice(0, limit).join('')}…` : title;
}
