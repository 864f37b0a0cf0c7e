// For jsdom tests of windowed lists: a scroller standing in for the engine, which lays the list out
// at any moment React changes it, so a scroll past the end of what is left at that moment moves
// back, as the web view does while React swaps the rows scrolled out for the new ones.

/**
 * Gives `scroller` a scroll kept within `content()` (its height now) less `view` (its height on
 * screen), checked as it is set and after every child React removes from `list`; `scroller` may
 * be `list` itself.
 */
export function clampLikeTheEngine(scroller: HTMLElement, list: HTMLElement, content: () => number, view: number): void {
  let top = 0;
  const clamp = () => (top = Math.max(0, Math.min(top, content() - view)));
  Object.defineProperty(scroller, 'scrollHeight', { configurable: true, get: content });
  Object.defineProperty(scroller, 'scrollTop', {
    configurable: true,
    get: () => top,
    set: (value: number) => {
      top = value;
      clamp();
    },
  });
  const remove = list.removeChild.bind(list);
  list.removeChild = <T extends Node>(child: T): T => {
    const removed = remove(child);
    clamp();
    return removed;
  };
}
