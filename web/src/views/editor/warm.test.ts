// @vitest-environment jsdom
import { afterEach, expect, test, vi } from 'vitest';
import { BlockEditor } from './BlockEditor';
import { warmLater } from './warm';

Range.prototype.getClientRects = () => [] as unknown as DOMRectList;
Range.prototype.getBoundingClientRect = () => new DOMRect();

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

test('the warm-up draws every row kind once, in a pause of typing, and leaves the document as it was', () => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'performance'] });
  const drawn: string[][] = [];
  const destroy = BlockEditor.prototype.destroy;
  vi.spyOn(BlockEditor.prototype, 'destroy').mockImplementation(function (this: BlockEditor) {
    drawn.push([...this.view.dom.querySelectorAll<HTMLElement>('[data-block]')].map((row) => row.dataset.kind ?? ''));
    destroy.call(this);
  });
  const changes = new MutationObserver(() => {});
  changes.observe(document.body, { childList: true });
  const key = () => window.dispatchEvent(new KeyboardEvent('keydown', { key: 'a' }));

  warmLater();
  vi.advanceTimersByTime(900);
  key();
  vi.advanceTimersByTime(300);
  key();
  // Each key puts it off until typing has paused for half a second.
  vi.advanceTimersByTime(499);
  expect(drawn).toEqual([]);
  expect(changes.takeRecords()).toEqual([]);
  vi.advanceTimersByTime(1);
  expect(drawn).toHaveLength(1);
  expect(new Set(drawn[0])).toEqual(new Set(['frontmatter', 'h1', 'paragraph', 'h2', 'h3', 'bullet', 'check', 'number', 'quote', 'note', 'rule', 'code', 'table']));
  // Added and removed in the same task: nothing of it is ever seen.
  const records = changes.takeRecords();
  expect(records.map((r) => [r.addedNodes.length, r.removedNodes.length])).toEqual([
    [1, 0],
    [0, 1],
  ]);
  expect(document.body.childNodes).toHaveLength(0);

  // Once a session.
  warmLater();
  key();
  vi.advanceTimersByTime(10_000);
  expect(drawn).toHaveLength(1);
  changes.disconnect();
});

test('the code editor warm-up draws once, in a pause of typing, and leaves the document as it was', async () => {
  const { warmSource } = await import('../source/SourceEditor');
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'performance'] });
  const changes = new MutationObserver(() => {});
  changes.observe(document.body, { childList: true });
  vi.advanceTimersByTime(5_000);
  warmSource();
  window.dispatchEvent(new KeyboardEvent('keydown', { key: 'a' }));
  vi.advanceTimersByTime(499);
  expect(changes.takeRecords()).toEqual([]);
  vi.advanceTimersByTime(1);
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
