// The board's views besides its columns, each a chunk of its own loaded on first use. The switch
// offers only the views listed here; a board whose stored view is not listed shows its columns.

import { lazy, type ComponentType } from 'react';
import type { SubViewProps } from './viewprops';
import './subviews.css';

export type SubViewKind = 'table' | 'calendar' | 'list' | 'gallery' | 'timeline';

const SUBVIEWS: Partial<Record<SubViewKind, ComponentType<SubViewProps>>> = {
  table: lazy(() => import('./table/index').then((module) => ({ default: module.TableView }))),
  list: lazy(() => import('./list/list').then((module) => ({ default: module.ListView }))),
  gallery: lazy(() => import('./list/gallery').then((module) => ({ default: module.GalleryView }))),
  calendar: lazy(() => import('./time/calendar').then((module) => ({ default: module.CalendarView }))),
  timeline: lazy(() => import('./time/timeline').then((module) => ({ default: module.TimelineView }))),
};

export function subView(kind: string): ComponentType<SubViewProps> | undefined {
  return Object.hasOwn(SUBVIEWS, kind) ? SUBVIEWS[kind as SubViewKind] : undefined;
}

/** Whether the switch offers a view: the columns always, the others once listed. */
export function offersView(kind: string): boolean {
  return kind === 'board' || subView(kind) !== undefined;
}
