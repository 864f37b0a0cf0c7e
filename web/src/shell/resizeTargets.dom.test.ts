// @vitest-environment jsdom
// A resize observer's target cannot be collected while it is observed, nor in the task that lets
// it go: the engine holds the targets it gathered for a frame only weakly, and reads them when it
// delivers.
import { setFlagsFromString } from 'node:v8';
import { runInNewContext } from 'node:vm';
import { describe, expect, test } from 'vitest';
import { holdResizeTargets } from './resizeTargets';

setFlagsFromString('--expose-gc');
const collect = runInNewContext('gc') as () => void;

/** An observer kind that holds nothing of its targets, as the engine's does not. */
function engineKind(): typeof ResizeObserver {
  class Weak {
    observe(): void {}
    unobserve(): void {}
    disconnect(): void {}
  }
  const kind = Weak as unknown as typeof ResizeObserver;
  holdResizeTargets(kind);
  return kind;
}

const nextTask = () => new Promise<void>((done) => setTimeout(done, 0));

/** Whether the element `make` leaves behind outlives a full collection run now. */
async function survives(collected: { done: boolean }): Promise<boolean> {
  collect();
  // Finalizers run in tasks of their own after the collection.
  for (let n = 0; n < 5; n++) await new Promise<void>((done) => setImmediate(done));
  return !collected.done;
}

type Act = (observers: ResizeObserver[], target: Element) => void;

/**
 * An element drawn, observed by two observers of one kind and taken out of the page; `act` runs in
 * the same task, after which nothing of the test refers to the element.
 */
function leave(act: Act, registry: FinalizationRegistry<{ done: boolean }>): { done: boolean; observers: ResizeObserver[] } {
  const kind = engineKind();
  const observers = [new kind(() => {}), new kind(() => {})];
  const collected = { done: false };
  (() => {
    const target = document.createElement('div');
    document.body.append(target);
    observers[0]!.observe(target);
    target.remove();
    act(observers, target);
    registry.register(target, collected);
  })();
  return Object.assign(collected, { observers });
}

describe('a resize observer target out of the page', () => {
  test.each<{ name: string; act: Act; heldAfter: boolean }>([
    { name: 'still observed', act: () => {}, heldAfter: true },
    { name: 'unobserved', act: ([first], target) => first!.unobserve(target), heldAfter: false },
    { name: 'its observer disconnected', act: ([first]) => first!.disconnect(), heldAfter: false },
    { name: 'observed twice, unobserved once', act: ([first], target) => (first!.observe(target), first!.unobserve(target)), heldAfter: false },
    { name: 'unobserved by one of two observers', act: ([first, second], target) => (second!.observe(target), first!.unobserve(target)), heldAfter: true },
  ])('$name: outlives a collection in its task; after the next, held: $heldAfter', async ({ act, heldAfter }) => {
    const registry = new FinalizationRegistry<{ done: boolean }>((collected) => (collected.done = true));
    const left = leave(act, registry);
    expect(await survives(left)).toBe(true);
    await nextTask();
    expect(await survives(left)).toBe(heldAfter);
    // The observers themselves stay reachable until here.
    expect(left.observers).toHaveLength(2);
  });
});
