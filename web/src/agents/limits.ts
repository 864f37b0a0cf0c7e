// How many calls a link may make: the calls it made in the last window, counted without a new
// list per call (a benchmark's link makes thousands a minute).

/**
 * The times of a link's calls taken in the last window, oldest first. The clock is monotonic, so
 * the times stay in order and those that left the window leave from the head; the list is
 * compacted once most of it lies before the head.
 */
export class CallWindow {
  private times: number[] = [];
  private head = 0;

  constructor(private readonly ms: number) {}

  /** Takes a call at `now` unless `limit` calls were taken in the window before it. */
  take(now: number, limit: number): boolean {
    const times = this.times;
    while (this.head < times.length && now - times[this.head]! >= this.ms) this.head++;
    if (times.length - this.head >= limit) return false;
    if (this.head > 0 && this.head * 2 >= times.length) {
      times.copyWithin(0, this.head);
      times.length -= this.head;
      this.head = 0;
    }
    times.push(now);
    return true;
  }
}
