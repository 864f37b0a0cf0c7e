// The user's own sidebar sections: made, renamed and deleted, and the pages and boards pinned
// to them. Every change gives the layout fields it changes; a section gone meanwhile fails.

import { newUuid } from '../../workspace/files/text';
import type { RoomContextValue } from '../room/context';
import { savedViews } from './boards';
import { pinKey, SECTION_NAME_MAX, type CustomSection, type Pin, type SidebarLayout } from './layout';
import { fail } from '../../shell/host/errors';

function cleanName(name: string): string {
  const clean = name.trim();
  // eslint-disable-next-line no-control-regex
  if (clean === '' || [...clean].length > SECTION_NAME_MAX || /[\u0000-\u001f\u007f]/.test(clean)) fail('invalid_name');
  return clean;
}

function held(layout: SidebarLayout, id: string): CustomSection {
  return layout.customSections?.find((section) => section.id === id) ?? fail('stale_edit');
}

export function createSection(layout: SidebarLayout, name: string, id = `section:${newUuid()}`): Partial<SidebarLayout> {
  return { customSections: [...(layout.customSections ?? []), { id, name: cleanName(name), pins: [] }], sections: [...layout.sections, id] };
}

export function renameSection(layout: SidebarLayout, id: string, name: string): Partial<SidebarLayout> {
  held(layout, id);
  const clean = cleanName(name);
  return { customSections: layout.customSections!.map((section) => (section.id === id ? { ...section, name: clean } : section)) };
}

export function deleteSection(layout: SidebarLayout, id: string): Partial<SidebarLayout> {
  held(layout, id);
  const drop = (list: readonly string[]) => list.filter((key) => key !== id);
  return {
    customSections: layout.customSections!.filter((section) => section.id !== id),
    sections: drop(layout.sections),
    folded: drop(layout.folded),
    hidden: drop(layout.hidden),
  };
}

export function addPin(layout: SidebarLayout, id: string, pin: Pin): Partial<SidebarLayout> {
  const section = held(layout, id);
  if (section.pins.some((other) => pinKey(other) === pinKey(pin))) return {};
  return { customSections: layout.customSections!.map((s) => (s.id === id ? { ...s, pins: [...s.pins, pin] } : s)) };
}

export function removePin(layout: SidebarLayout, id: string, key: string): Partial<SidebarLayout> {
  held(layout, id);
  return { customSections: layout.customSections!.map((s) => (s.id === id ? { ...s, pins: s.pins.filter((pin) => pinKey(pin) !== key) } : s)) };
}

/** The section's pins in a new order of the keys shown; pins not shown keep their places. */
export function orderPins(layout: SidebarLayout, id: string, keys: readonly string[]): Partial<SidebarLayout> {
  const section = held(layout, id);
  const byKey = new Map(section.pins.map((pin) => [pinKey(pin), pin]));
  const shown = new Set(keys);
  let next = 0;
  const pins = section.pins.map((pin) => (shown.has(pinKey(pin)) ? byKey.get(keys[next++]!)! : pin));
  return { customSections: layout.customSections!.map((s) => (s.id === id ? { ...s, pins } : s)) };
}

/** A pin shows while its page exists and is not missing, or its board is open (with its named view, for a view pin). */
export function pinShown(c: RoomContextValue, pin: Pin): boolean {
  const { w } = c;
  if (pin.kind === 'page') {
    const page = w.data.pages[pin.id];
    return !!page && !page.missing;
  }
  const board = w.data.boards[pin.id];
  if (!board || board.data.closed) return false;
  return !pin.view || savedViews(w.nav, pin.id).some((view) => view.id === pin.view);
}
