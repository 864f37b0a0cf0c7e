// The first page of some hundred rows opened in a session ran the block editor's code for the
// first time: the engine compiles each function when it is first called, and that doubled the
// opening's script (some 100 ms on a 300-row page, every row kind's drawing among it). Once the
// window's first page is shown and input pauses, a page of every row kind is drawn once in an
// editor behind the window, under a cover of its own background, and ended once a frame has
// painted it, so the next page opened finds the code compiled and what a page shows (its fonts,
// a scroll bar) painted once before: at load, that first paint held the first page's next frame
// back some 50 ms. The code editor's first switch to source is warmed the same way.

import { PageDoc } from '../../workspace/document/pagedoc';
import { BlockEditor } from './BlockEditor';

/** How long after it is planned a warm-up starts: after the first editor's own first frames. */
const WARM_AFTER_MS = 1000;

/** A row of every kind the editor draws with its own code, inline marks among them. */
export const WARM_PAGE = [
  '---',
  'title: Warm',
  '---',
  '# Heading',
  'Paragraph with **bold**, *italic*, `code`, ~~strike~~, ==highlight== and a [link](https://example.com).',
  '## Section',
  '### Part',
  '- bullet item',
  '  - nested item',
  '- [ ] task',
  '- [x] done task',
  '1. numbered',
  '> quote',
  '> [!note] callout',
  '---',
  '```ts',
  ...Array.from({ length: 12 }, (_, k) => `const value${k} = ${k} * 2; // line ${k}`),
  '```',
  '| a | b | c |',
  '|---|---|---|',
  '| 1 | x | y |',
  '',
  'Plain line of ordinary prose, long enough to wrap once in a reading column of text.',
].join('\n');

let state: 'waiting' | 'planned' | 'done' = 'waiting';

/**
 * Draws into a mount laid out as a page's is, behind the window and under a cover of the
 * window's own background, so nothing of it is ever seen, and ends the drawing once the next
 * frame has painted it: the first style, layout and painting of what it draws were part of
 * that first time too.
 */
export function drawHidden(draw: (mount: HTMLElement) => () => void): void {
  const frame = document.createElement('div');
  frame.className = 'warm-up';
  frame.inert = true;
  frame.setAttribute('aria-hidden', 'true');
  frame.style.cssText = 'position:fixed;inset:0;overflow:hidden;pointer-events:none;z-index:-1';
  // A scroll area as a page's, its scroll bar among what is painted, and the cover over both.
  const area = document.createElement('div');
  area.className = 'document-scroll';
  area.style.cssText = 'position:absolute;inset:0';
  const reading = document.createElement('div');
  reading.className = 'reading document';
  const mount = document.createElement('div');
  reading.append(mount);
  area.append(reading);
  const cover = document.createElement('div');
  cover.style.cssText = 'position:absolute;inset:0;background:var(--canvas)';
  frame.append(area, cover);
  document.body.append(frame);
  let end: (() => void) | undefined;
  const finish = () => {
    end?.();
    frame.remove();
  };
  try {
    end = draw(mount);
    void frame.offsetHeight;
  } catch (error) {
    finish();
    throw error;
  }
  // A frame callback runs before its frame is drawn: the second comes after the first was.
  requestAnimationFrame(() => requestAnimationFrame(finish));
}

/**
 * How long after a key or a press a warm-up waits: it holds the thread for a few tens of
 * milliseconds, and what a click opens should not find it standing beside its own drawing.
 */
const INPUT_QUIET_MS = 500;

const INPUT = ['keydown', 'pointerdown'] as const;

/** Runs `run` `after` ms from now, or later, once typing and pointer presses have paused. */
export function inInputPause(run: () => void, after = WARM_AFTER_MS): void {
  let input = 0;
  const seen = () => (input = performance.now());
  for (const type of INPUT) window.addEventListener(type, seen, true);
  const tick = () => {
    const quiet = performance.now() - input;
    if (quiet < INPUT_QUIET_MS) {
      setTimeout(tick, INPUT_QUIET_MS - quiet);
      return;
    }
    for (const type of INPUT) window.removeEventListener(type, seen, true);
    run();
  };
  setTimeout(tick, after);
}

/** Plans the block editor's warm-up once in a session, after the first editor is made. */
export function warmLater(): void {
  if (state !== 'waiting') return;
  state = 'planned';
  inInputPause(() => {
    state = 'done';
    drawHidden((mount) => {
      mount.className = 'visual-editor-mount';
      const doc = PageDoc.open(WARM_PAGE);
      const editor = new BlockEditor(mount, () => ({ doc, readOnly: false, onError: () => {} }));
      return () => editor.destroy();
    });
  });
}
