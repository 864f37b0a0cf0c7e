// The user's arrangement of the sidebar, kept in the navigation record as `sidebarLayout`.

import type { TreeSort } from './tree';

declare module '../../workspace/records/records' {
  interface NavState {
    /** As stored: `normaliseLayout` reads it. */
    sidebarLayout?: unknown;
  }
}

export const SECTIONS = ['favorites', 'recent', 'private', 'shared'] as const;
export const SHORTCUTS = ['day', 'inbox', 'catalog', 'graph', 'projects', 'trash', 'newPage', 'newBoard', 'pageTemplates'] as const;
const HIDDEN = ['projects', 'newPage', 'newBoard', 'pageTemplates'];
const FOLDED = ['recent'];
const SORTS: readonly TreeSort[] = ['manual', 'asc', 'desc', 'recentlyOpened'];
export const SECTION_NAME_MAX = 80;

export interface Pin {
  kind: 'page' | 'board';
  id: string;
  /** A named board view. */
  view?: string;
}

export interface CustomSection {
  id: string;
  name: string;
  pins: Pin[];
}

export interface SidebarLayout {
  sections: string[];
  shortcuts: string[];
  hidden: string[];
  folded: string[];
  sort: TreeSort;
  fileOrder: Record<string, string[]>;
  boardOrder: Record<string, string[]>;
  connectAgents: boolean;
  localAttachments: boolean;
  customSections?: CustomSection[];
}

export function pinKey(pin: Pin): string {
  return pin.view ? `view:${pin.id}:${pin.view}` : `${pin.kind}:${pin.id}`;
}

export function defaultLayout(legacySort: string | null = null): SidebarLayout {
  return {
    sections: [...SECTIONS],
    shortcuts: [...SHORTCUTS],
    hidden: [...HIDDEN],
    folded: [...FOLDED],
    sort: legacySort === 'desc' ? 'desc' : 'manual',
    fileOrder: {},
    boardOrder: {},
    connectAgents: true,
    localAttachments: false,
  };
}

const strings = (value: unknown): string[] =>
  Array.isArray(value) ? [...new Set(value.filter((item): item is string => typeof item === 'string'))] : [];

function orders(value: unknown): Record<string, string[]> {
  const out: Record<string, string[]> = {};
  if (typeof value !== 'object' || value === null || Array.isArray(value)) return out;
  for (const [key, list] of Object.entries(value)) out[key] = strings(list);
  return out;
}

function pins(value: unknown): Pin[] {
  if (!Array.isArray(value)) return [];
  const out: Pin[] = [];
  const seen = new Set<string>();
  for (const item of value) {
    if (typeof item !== 'object' || item === null) continue;
    const { kind, id, view } = item as Record<string, unknown>;
    if ((kind !== 'page' && kind !== 'board') || typeof id !== 'string') continue;
    const pin: Pin = typeof view === 'string' && kind === 'board' ? { kind, id, view } : { kind, id };
    if (seen.has(pinKey(pin))) continue;
    seen.add(pinKey(pin));
    out.push(pin);
  }
  return out;
}

function customSections(value: unknown): CustomSection[] | undefined {
  if (!Array.isArray(value)) return undefined;
  const out: CustomSection[] = [];
  for (const item of value) {
    if (typeof item !== 'object' || item === null) continue;
    const { id, name, pins: held } = item as Record<string, unknown>;
    if (typeof id !== 'string' || !id.startsWith('section:') || typeof name !== 'string') continue;
    if (out.some((section) => section.id === id)) continue;
    out.push({ id, name: [...name].slice(0, SECTION_NAME_MAX).join(''), pins: pins(held) });
  }
  return out;
}

/**
 * The stored layout made whole: unknown values dropped, and built-in keys it lacks appended
 * (new sections folded, new shortcuts hidden), so an older layout gains what came later
 * without showing it unasked.
 */
export function normaliseLayout(stored: unknown, legacySort: string | null = null): SidebarLayout {
  if (typeof stored !== 'object' || stored === null || Array.isArray(stored)) return defaultLayout(legacySort);
  const raw = stored as Record<string, unknown>;
  const base = defaultLayout();
  const custom = customSections(raw.customSections);
  const customIds = new Set((custom ?? []).map((section) => section.id));
  const sectionKnown = (key: string) => (SECTIONS as readonly string[]).includes(key) || customIds.has(key);
  const sections = Array.isArray(raw.sections) ? strings(raw.sections).filter(sectionKnown) : [...base.sections];
  const shortcuts = Array.isArray(raw.shortcuts) ? strings(raw.shortcuts).filter((key) => (SHORTCUTS as readonly string[]).includes(key)) : [...base.shortcuts];
  const hidden = Array.isArray(raw.hidden) ? strings(raw.hidden) : [...base.hidden];
  const folded = Array.isArray(raw.folded) ? strings(raw.folded) : [...base.folded];
  for (const key of SECTIONS) {
    if (sections.includes(key)) continue;
    sections.push(key);
    if (!folded.includes(key)) folded.push(key);
  }
  for (const id of customIds) if (!sections.includes(id)) sections.push(id);
  for (const key of SHORTCUTS) {
    if (shortcuts.includes(key)) continue;
    shortcuts.push(key);
    if (!hidden.includes(key)) hidden.push(key);
  }
  const layout: SidebarLayout = {
    sections,
    shortcuts,
    hidden: hidden.filter((key) => sections.includes(key) || shortcuts.includes(key)),
    folded: folded.filter((key) => sections.includes(key)),
    sort: SORTS.includes(raw.sort as TreeSort) ? (raw.sort as TreeSort) : base.sort,
    fileOrder: orders(raw.fileOrder),
    boardOrder: orders(raw.boardOrder),
    connectAgents: typeof raw.connectAgents === 'boolean' ? raw.connectAgents : true,
    localAttachments: raw.localAttachments === true,
  };
  if (custom) layout.customSections = custom;
  return layout;
}

/** "Reset sidebar": the defaults, keeping the custom sections after the built-in ones. */
export function resetLayout(layout: SidebarLayout): SidebarLayout {
  const reset = defaultLayout();
  if (layout.customSections?.length) {
    reset.customSections = layout.customSections;
    reset.sections.push(...layout.customSections.map((section) => section.id));
  }
  return reset;
}

/** Moves `key` one place up or down in `list`; the same list when it cannot move. */
export function moveKey(list: readonly string[], key: string, by: -1 | 1): readonly string[] {
  const at = list.indexOf(key);
  const to = at + by;
  if (at < 0 || to < 0 || to >= list.length) return list;
  const next = [...list];
  next[at] = next[to]!;
  next[to] = key;
  return next;
}
