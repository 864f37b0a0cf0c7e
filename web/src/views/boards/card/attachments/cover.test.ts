import { describe, expect, test } from 'vitest';
import { CoverWatch, type MakeObserver, type PageShown } from './cover';

type Entries = Parameters<Parameters<MakeObserver>[0]>[0];

function fixture() {
  const made: { seen: (entries: Entries) => void; observed: Set<Element> }[] = [];
  const listeners = new Set<() => void>();
  const page = {
    hidden: false as boolean,
    addEventListener: (_: string, listener: () => void) => listeners.add(listener),
    removeEventListener: (_: string, listener: () => void) => listeners.delete(listener),
  } satisfies PageShown;
  const watch = new CoverWatch((seen) => {
    const observer = { seen, observed: new Set<Element>() };
    made.push(observer);
    return { observe: (element) => observer.observed.add(element), unobserve: (element) => observer.observed.delete(element) };
  }, page);
  const setHidden = (hidden: boolean) => {
    page.hidden = hidden;
    for (const listener of [...listeners]) listener();
  };
  const scroll = (element: Element, isIntersecting: boolean) => made.at(-1)!.seen([{ target: element, isIntersecting }]);
  return { watch, made, listeners, setHidden, scroll };
}

const element = () => ({}) as Element;

describe('CoverWatch', () => {
  test('one observer serves every cover; each hears only its own changes, once per change', () => {
    const { watch, made, scroll } = fixture();
    const [a, b] = [element(), element()];
    const heard: string[] = [];
    watch.watch(a, (on) => heard.push(`a ${on}`));
    watch.watch(b, (on) => heard.push(`b ${on}`));
    expect(made).toHaveLength(1);
    scroll(a, true);
    scroll(a, true);
    scroll(b, false);
    scroll(a, false);
    expect(heard).toEqual(['a true', 'a false']);
  });

  test('hiding the page takes every shown cover off screen, and showing it brings back only those in view', () => {
    const { watch, scroll, setHidden } = fixture();
    const [a, b] = [element(), element()];
    const heard: string[] = [];
    watch.watch(a, (on) => heard.push(`a ${on}`));
    watch.watch(b, (on) => heard.push(`b ${on}`));
    scroll(a, true);
    setHidden(true);
    // Scrolled in while the page is hidden: not loaded until it is shown.
    scroll(b, true);
    scroll(a, false);
    setHidden(false);
    expect(heard).toEqual(['a true', 'a false', 'b true']);
  });

  test('a stopped cover is unobserved and hears nothing more; the last one stops listening to the page', () => {
    const { watch, made, listeners, scroll } = fixture();
    const [a, b] = [element(), element()];
    const heard: string[] = [];
    const stopA = watch.watch(a, (on) => heard.push(`a ${on}`));
    const stopB = watch.watch(b, (on) => heard.push(`b ${on}`));
    stopA();
    scroll(a, true);
    expect(made[0]!.observed.has(a)).toBe(false);
    expect(listeners.size).toBe(1);
    stopB();
    expect(listeners.size).toBe(0);
    // A cover mounted later gets a new observer and the page's changes again.
    watch.watch(a, (on) => heard.push(`a again ${on}`));
    scroll(a, true);
    expect([made.length, listeners.size]).toEqual([2, 1]);
    expect(heard).toEqual(['a again true']);
  });
});
