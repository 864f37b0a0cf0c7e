// @vitest-environment jsdom
import { createElement } from 'react';
import { afterEach, expect, test, vi } from 'vitest';
import { BlockEditor } from './BlockEditor';
import { warmLater } from './warm';

Range.prototype.getClientRects = () => [] as unknown as DOMRectList;
Range.prototype.getBoundingClientRect = () => new DOMRect();

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

/** The warm-up's drawing: shown (nothing of it hidden, or its first paint is not made), behind the window and covered. */
function expectCovered(frame: Element): void {
  expect(frame.parentNode).toBe(document.body);
  expect((frame as HTMLElement).inert).toBe(true);
  expect(frame.getAttribute('aria-hidden')).toBe('true');
  expect((frame as HTMLElement).style.zIndex).toBe('-1');
  // The frame, its scroll area, the reading column and the mount.
  for (const el of [frame, ...frame.querySelectorAll('.document-scroll, .reading, .reading > *')]) expect(getComputedStyle(el).visibility).not.toBe('hidden');
  const cover = frame.lastElementChild as HTMLElement;
  expect(cover.style.background).toBe('var(--canvas)');
  expect(cover.style.inset).toBe('0');
}

test('the warm-up draws every row kind once, in a pause of input, shown under a cover until a frame has painted it', () => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'performance', 'requestAnimationFrame', 'cancelAnimationFrame'] });
  const drawn: string[][] = [];
  const destroy = BlockEditor.prototype.destroy;
  vi.spyOn(BlockEditor.prototype, 'destroy').mockImplementation(function (this: BlockEditor) {
    drawn.push([...this.view.dom.querySelectorAll<HTMLElement>('[data-block]')].map((row) => row.dataset.kind ?? ''));
    destroy.call(this);
  });
  const changes = new MutationObserver(() => {});
  changes.observe(document.body, { childList: true });
  const key = () => window.dispatchEvent(new KeyboardEvent('keydown', { key: 'a' }));
  const press = () => window.dispatchEvent(new Event('pointerdown'));

  warmLater();
  vi.advanceTimersByTime(900);
  key();
  vi.advanceTimersByTime(300);
  press();
  // A key or a press puts it off until input has paused for half a second.
  vi.advanceTimersByTime(499);
  expect(drawn).toEqual([]);
  expect(changes.takeRecords()).toEqual([]);
  vi.advanceTimersByTime(1);
  expect(changes.takeRecords().map((r) => [r.addedNodes.length, r.removedNodes.length])).toEqual([[1, 0]]);
  expectCovered(document.body.firstElementChild!);
  expect(document.body.querySelector('.block-editor')).not.toBeNull();
  // Through the next frame, painted in it, and ended in the one after.
  vi.advanceTimersByTime(16);
  expect(drawn).toEqual([]);
  expect(document.body.childNodes).toHaveLength(1);
  vi.advanceTimersByTime(16);
  expect(drawn).toHaveLength(1);
  expect(new Set(drawn[0])).toEqual(new Set(['frontmatter', 'h1', 'paragraph', 'h2', 'h3', 'bullet', 'check', 'number', 'quote', 'note', 'rule', 'code', 'table']));
  expect(changes.takeRecords().map((r) => [r.addedNodes.length, r.removedNodes.length])).toEqual([[0, 1]]);
  expect(document.body.childNodes).toHaveLength(0);

  // Once a session.
  warmLater();
  key();
  vi.advanceTimersByTime(10_000);
  expect(drawn).toHaveLength(1);
  changes.disconnect();
});

test('the code editor warm-up draws once, in a pause of input, shown under a cover, and leaves the document as it was', async () => {
  const { warmSource } = await import('../source/SourceEditor');
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'performance', 'requestAnimationFrame', 'cancelAnimationFrame'] });
  const changes = new MutationObserver(() => {});
  changes.observe(document.body, { childList: true });
  vi.advanceTimersByTime(5_000);
  warmSource();
  window.dispatchEvent(new KeyboardEvent('keydown', { key: 'a' }));
  vi.advanceTimersByTime(499);
  expect(changes.takeRecords()).toEqual([]);
  vi.advanceTimersByTime(1);
  expectCovered(document.body.firstElementChild!);
  expect(document.body.querySelector('.source-editor .cm-content')).not.toBeNull();
  vi.advanceTimersByTime(32);
  expect(changes.takeRecords().map((r) => [r.addedNodes.length, r.removedNodes.length])).toEqual([
    [1, 0],
    [0, 1],
  ]);
  expect(document.body.childNodes).toHaveLength(0);
  warmSource();
  vi.advanceTimersByTime(10_000);
  expect(changes.takeRecords()).toEqual([]);
  changes.disconnect();
});

test("a code editor warm-up still waiting when a page's code editor is made draws nothing", async () => {
  vi.resetModules();
  const { warmSource, SourceEditor } = await import('../source/SourceEditor');
  const { render } = await import('../../shell/testing/render');
  const { PageDoc: Doc } = await import('../../workspace/document/pagedoc');
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'performance', 'requestAnimationFrame', 'cancelAnimationFrame'] });
  vi.advanceTimersByTime(5_000);
  warmSource();
  const shown = render(createElement(SourceEditor, { doc: Doc.open('# Page\n'), locale: 'en' }));
  const changes = new MutationObserver(() => {});
  changes.observe(document.body, { childList: true });
  vi.advanceTimersByTime(10_000);
  // The page's editor is the only one: a test or a reader looking for it finds no other.
  expect(changes.takeRecords()).toEqual([]);
  expect(document.body.querySelectorAll('.cm-content')).toHaveLength(1);
  changes.disconnect();
  shown.unmount();
});
