// The two ends of the program's module workers, typed by what each side sends: the window's
// handle on a worker (what its users call, so a test can stand a fake in for it) and the
// worker script's own scope.

/** The part of a Worker the window uses: it posts `Call`s, moving the buffers it names, and hears `Reply`s. */
export interface WorkerPort<Call, Reply> {
  onmessage: ((event: MessageEvent<Reply>) => void) | null;
  onerror: ((event: Event) => void) | null;
  onmessageerror?: ((event: MessageEvent) => void) | null;
  postMessage(message: Call, transfer?: Transferable[]): void;
  terminate(): void;
}

/** A worker script's scope: it hears `Call`s and posts `Reply`s, moving the buffers it names. */
export interface WorkerScope<Call, Reply> {
  onmessage: ((event: MessageEvent<Call>) => void) | null;
  postMessage(message: Reply, transfer: Transferable[]): void;
}
