// The board's views besides its columns, each a chunk of its own, loaded with the board's code. The switch
// offers only the views listed here; a board whose stored view is not listed shows its columns.

import { lazy, type ComponentType } from 'react';
import type { SubViewProps } from './viewprops';
import './subviews.css';

export type SubViewKind = 'table' | 'calendar' | 'list' | 'gallery' | 'timeline';

const LOADERS: Record<SubViewKind, () => Promise<ComponentType<SubViewProps>>> = {
  table: () => import('./table/index').then((module) => module.TableView),
  list: () => import('./list/list').then((module) => module.ListView),
  gallery: () => import('./list/gallery').then((module) => module.GalleryView),
  calendar: () => import('./time/calendar').then((module) => module.CalendarView),
  timeline: () => import('./time/timeline').then((module) => module.TimelineView),
};

const loaded = new Map<SubViewKind, ComponentType<SubViewProps>>();
const loading = new Map<SubViewKind, Promise<ComponentType<SubViewProps>>>();

function load(kind: SubViewKind): Promise<ComponentType<SubViewProps>> {
  let held = loading.get(kind);
  if (!held) {
    held = LOADERS[kind]().then(
      (view) => {
        loaded.set(kind, view);
        return view;
      },
      (error: unknown) => {
        // A failed load is tried again by the next use.
        loading.delete(kind);
        throw error;
      },
    );
    loading.set(kind, held);
  }
  return held;
}

// A view whose chunk is in comes through a settled thenable, drawn in the board's own render: a
// view that suspends is revealed later, after its fallback has been shown for a while.
const SUBVIEWS: Partial<Record<SubViewKind, ComponentType<SubViewProps>>> = Object.fromEntries(
  (Object.keys(LOADERS) as SubViewKind[]).map((kind) => [
    kind,
    lazy(() => {
      const view = loaded.get(kind);
      if (!view) return load(kind).then((held) => ({ default: held }));
      const settled = { default: view };
      return { then: (done: (value: typeof settled) => void) => done(settled) } as unknown as Promise<typeof settled>;
    }),
  ]),
);

/** Loads every view's chunk (they are small), so that a board stored in one draws it at once. */
export function preloadSubViews(): Promise<void> {
  return Promise.all((Object.keys(LOADERS) as SubViewKind[]).map((kind) => load(kind).catch(() => undefined))).then(() => undefined);
}

export function subView(kind: string): ComponentType<SubViewProps> | undefined {
  return Object.hasOwn(SUBVIEWS, kind) ? SUBVIEWS[kind as SubViewKind] : undefined;
}

/** Whether the switch offers a view: the columns always, the others once listed. */
export function offersView(kind: string): boolean {
  return kind === 'board' || subView(kind) !== undefined;
}
