// Long work of a save in slices of script time: between slices the thread goes back to the page,
// so that a key typed meanwhile waits for one slice, not for the whole of the work.

/** Script time of one slice. */
export const SAVE_SLICE_MS = 6;

const laterTask = (): Promise<void> => new Promise((resolve) => setTimeout(resolve, 0));

export class Slices {
  private started = performance.now();
  /** Slices ended so far, for tests. */
  handed = 0;

  constructor(
    private readonly budget = SAVE_SLICE_MS,
    private readonly later: () => Promise<void> = laterTask,
  ) {}

  /** Hands the thread back once this slice's time is spent; goes on at once before that. */
  async pass(): Promise<void> {
    if (performance.now() - this.started < this.budget) return;
    this.handed++;
    await this.later();
    this.started = performance.now();
  }
}
