// Command calls and channels to the desktop host. Loaded on first use.
import { internals } from './internals';

export function invoke<T>(cmd: string, args?: Record<string, unknown>): Promise<T> {
  return internals().invoke(cmd, args ?? {}) as Promise<T>;
}

// A per-call stream of messages from the host, delivered in the order the host sent them.
// Pass it as a command argument; `close` stops delivery.
export class Channel<T = unknown> {
  readonly id: number;
  onmessage: (message: T) => void;

  constructor(onmessage?: (message: T) => void) {
    this.onmessage = onmessage ?? (() => {});
    this.id = internals().transformCallback((message) => this.onmessage(message as T));
  }

  close(): void {
    internals().unregisterCallback(this.id);
  }

  toJSON(): string {
    return `__CHANNEL__:${this.id}`;
  }
}
