// The queue that keeps the workspace's writes to the folder store and the cache in order.

/** Runs tasks one after another; a failed task does not stop the ones after it. */
export class SerialQueue {
  private tail: Promise<void> = Promise.resolve();

  run<T>(task: () => Promise<T> | T): Promise<T> {
    const result = this.tail.then(task);
    this.tail = result.then(
      () => undefined,
      () => undefined,
    );
    return result;
  }

  /** Settles, never failing, once every task given so far has finished. */
  idle(): Promise<void> {
    return this.tail;
  }
}
