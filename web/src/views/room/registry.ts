// The window's slots: tab views, side panels and popups that later parts of the program fill.
// An empty slot shows nothing for a popup and an empty state for a tab; entries, actions and
// shortcuts leading to one are hidden.

import type { ComponentType } from 'react';
import type { PopupRecord } from '../popups/keys';
import type { Tab } from './work';

export interface PopupProps {
  popup: PopupRecord;
  close: () => void;
}

export interface ViewProps {
  tab: Tab;
}

export interface PanelProps {
  panel: { kind: string; [field: string]: unknown };
  close: () => void;
}

interface Slot<P> {
  /** A component, usually `lazy(() => import(...))` so its code loads on first use. */
  component: ComponentType<P>;
  /** Shown over the loading indicator while a lazy dialog loads. */
  title?: string;
}

const views = new Map<string, Slot<ViewProps>>();
const panels = new Map<string, Slot<PanelProps>>();
const popups = new Map<string, Slot<PopupProps>>();
const listeners = new Set<() => void>();

function changed(): void {
  for (const listener of listeners) listener();
}

/** Registers the view of a tab kind (`page`, `board`, ...); `canvas` and `collection` name the page variants. */
export function registerView(kind: string, component: ComponentType<ViewProps>): void {
  views.set(kind, { component });
  changed();
}

export function registerPanel(kind: string, component: ComponentType<PanelProps>): void {
  panels.set(kind, { component });
  changed();
}

export function registerPopup(type: string, component: ComponentType<PopupProps>, title?: string): void {
  popups.set(type, { component, title });
  changed();
}

export function viewFor(kind: string): Slot<ViewProps> | undefined {
  return views.get(kind);
}

export function panelFor(kind: string): Slot<PanelProps> | undefined {
  return panels.get(kind);
}

export function popupFor(type: string): Slot<PopupProps> | undefined {
  return popups.get(type);
}

export function hasPopup(type: string): boolean {
  return popups.has(type);
}

export function hasView(kind: string): boolean {
  return views.has(kind);
}

export function onRegistryChange(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}
