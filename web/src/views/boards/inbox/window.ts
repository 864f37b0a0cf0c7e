// The part of a list that its scrolling ancestor shows, in the list's own offsets. The inbox
// has no scroller of its own: the tab, the dock or the dialog around it scrolls.

import { useLayoutEffect, useState, type RefObject } from 'react';

export interface ListView {
  /** From the list's top to the top of what is shown; negative while the list starts lower. */
  readonly top: number;
  readonly height: number;
}

/** The nearest ancestor that scrolls vertically; null for the page itself. */
export function scrollerOf(element: Element): HTMLElement | null {
  for (let at = element.parentElement; at && at !== document.body && at !== document.documentElement; at = at.parentElement) {
    const overflow = getComputedStyle(at).overflowY;
    if (overflow === 'auto' || overflow === 'scroll') return at;
  }
  return null;
}

/** Follows what the scroller shows of `list`: on its scroll, and when it or the list's parent is resized. */
export function useListView(list: RefObject<HTMLElement | null>): ListView {
  const [view, setView] = useState<ListView>({ top: 0, height: 800 });
  useLayoutEffect(() => {
    const element = list.current;
    if (!element) return;
    const scroller = scrollerOf(element);
    const update = () => {
      const shown = scroller ? scroller.getBoundingClientRect().top : 0;
      const top = shown - element.getBoundingClientRect().top;
      const height = scroller ? scroller.clientHeight : window.innerHeight;
      setView((held) => (held.top === top && held.height === height ? held : { top, height }));
    };
    update();
    const target: HTMLElement | Window = scroller ?? window;
    target.addEventListener('scroll', update, { passive: true });
    if (!scroller) window.addEventListener('resize', update);
    // What opens above the list (filters, notices) moves it within the scroller.
    const resize = typeof ResizeObserver === 'function' ? new ResizeObserver(update) : null;
    if (scroller) resize?.observe(scroller);
    if (element.parentElement) resize?.observe(element.parentElement);
    return () => {
      target.removeEventListener('scroll', update);
      if (!scroller) window.removeEventListener('resize', update);
      resize?.disconnect();
    };
  }, [list]);
  return view;
}
