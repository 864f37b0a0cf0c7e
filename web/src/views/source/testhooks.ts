// Test hooks of the source editor (testing programs only): keystroke latency as the user sees
// it, and the floors it is measured against in the same web view — the code editor alone with
// the same extensions and text, and a plain text area.

export interface SourceTestHooks {
  /** Starts recording keydown-to-next-frame latencies. */
  latencyStart(): Promise<void>;
  latencyStop(): Promise<number[]>;
  /** Shows a floor editor over the window with the text, caret at the end, focused. */
  sourceFloor(kind: 'codemirror' | 'textarea', text: string): Promise<void>;
  sourceFloorClose(): Promise<void>;
}

/** Per key: its time stamp, when its handler ran, and when the task after its next frame ran. */
type Timed = [stamp: number, handled: number, drawn: number];

let timed: Timed[] | null = null;
let floor: (() => void) | null = null;

// Keydown to a task posted from the next animation frame: the key's work and its paint.
function onKey(event: KeyboardEvent): void {
  if (!timed) return;
  const key: Timed = [event.timeStamp, performance.now(), 0];
  timed.push(key);
  requestAnimationFrame(() => setTimeout(() => (key[2] = performance.now()), 0));
}

/**
 * The latencies of timed keys. A key from X carries the server's time, whose zero differs from the
 * page's clock: the stamps are put on that clock by the key handled soonest after its stamp, so
 * each latency counts from the key's stamp, less that quickest hand-over.
 */
export function latenciesOf(keys: readonly Timed[]): number[] {
  const done = keys.filter((k) => k[2] > 0);
  const offset = Math.min(...done.map(([stamp, handled]) => handled - stamp));
  return done.map(([stamp, , drawn]) => drawn - (stamp + offset));
}

export function sourceHooks(): SourceTestHooks {
  return {
    async latencyStart() {
      timed = [];
      document.addEventListener('keydown', onKey, true);
    },
    async latencyStop() {
      await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 50)));
      document.removeEventListener('keydown', onKey, true);
      const out = latenciesOf(timed ?? []);
      timed = null;
      return out;
    },
    async sourceFloor(kind, text) {
      floor?.();
      const frame = document.createElement('div');
      frame.style.cssText = 'position:fixed;inset:0;z-index:30;background:var(--canvas);overflow:auto';
      document.body.append(frame);
      if (kind === 'textarea') {
        const area = document.createElement('textarea');
        area.style.cssText = 'width:100%;height:100%';
        area.value = text;
        frame.append(area);
        area.focus();
        area.setSelectionRange(text.length, text.length);
        floor = () => frame.remove();
        return;
      }
      const { bareSourceView } = await import('./SourceEditor');
      const view = bareSourceView(frame, text);
      view.focus();
      floor = () => {
        view.destroy();
        frame.remove();
      };
    },
    async sourceFloorClose() {
      floor?.();
      floor = null;
    },
  };
}
