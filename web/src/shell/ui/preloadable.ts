// A component whose code loads on first use, or earlier through `preload`. React shows a lazy
// component's content no sooner than about 300 ms after it showed the fallback, even when the
// module is already there; a module loaded beforehand is handed over at once, so the first
// showing draws in the same frame instead of waiting out that delay.

import { lazy, type ComponentType, type LazyExoticComponent } from 'react';

export interface Preloadable<T extends ComponentType<any>> {
  Component: LazyExoticComponent<T>;
  /** Loads the module now; one load however often asked. A failed load is tried again next time. */
  preload(): Promise<T>;
  /** Whether the module is loaded: the component then shows without suspending. */
  ready(): boolean;
}

export function preloadable<T extends ComponentType<any>>(load: () => Promise<T>): Preloadable<T> {
  let loaded: T | null = null;
  let pending: Promise<T> | null = null;
  const preload = (): Promise<T> =>
    (pending ??= load().then(
      (component) => (loaded = component),
      (error: unknown) => {
        pending = null;
        throw error;
      },
    ));
  const Component = lazy(() => {
    const ready = loaded;
    // A thenable that answers at once: React reads the module without suspending.
    if (ready) return { then: (resolve: (module: { default: T }) => void) => resolve({ default: ready }) } as unknown as Promise<{ default: T }>;
    return preload().then((component) => ({ default: component }));
  });
  return { Component, preload, ready: () => loaded !== null };
}
