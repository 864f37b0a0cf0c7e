// The window's slots: tab views, side panels and popups, each kind listed here with the fields
// its record carries. An area of the window lists the slots it fills in its `entries.ts`; the
// window installs those lists when it loads. A kind no list fills shows nothing for a popup and
// an empty state for a tab, and entries, actions and shortcuts leading to it are hidden.

import type { ComponentType } from 'react';
import type { Tab } from '../../workspace/work/types';

/** The graph view's nodes with their flat places and linked pairs, for a canvas made of them. */
export interface CanvasGraphInput {
  readonly dots: ReadonlyMap<string, { readonly id: string; readonly path: string; readonly group: number; readonly x: number; readonly y: number }>;
  readonly edges: readonly { readonly from: string; readonly to: string; readonly both: boolean }[];
}

/** The kinds of tab a view can show; `canvas` and `collection` name the page variants. */
export type ViewKind = 'page' | 'file' | 'board' | 'day' | 'inbox' | 'graph' | 'catalog' | 'overview' | 'plugin' | 'canvas' | 'collection';

/** The side panels, each with the fields of its record. */
export interface PanelFields {
  pagePeek: { page: string; mode?: 'center' | 'side' };
  links: { page?: string };
  history: { page?: string };
  discussion: { page?: string; block?: string };
  task: { id: string; board?: string | null; focus?: string };
}

export type PanelKind = keyof PanelFields;

export type Panel<K extends PanelKind = PanelKind> = { [P in K]: { kind: P } & PanelFields[P] }[K];

/** A block and the text it had when a popup was asked for, to be found unchanged. */
export interface BlockAnchor {
  block: string;
  raw: string;
}

/** What an icon belongs to. */
export interface IconOwner {
  kind: 'page' | 'board' | 'folder' | 'file' | 'project';
  id: string;
}

/**
 * The popups, each with the fields of its record. Every record may also carry `id`, which
 * tells two popups of one type for one target apart.
 */
export interface PopupFields {
  // The window's own
  new: object;
  newPage: { path?: string; name?: string };
  newFolder: { path?: string; name?: string };
  nested: { page: string; anchor?: BlockAnchor };
  rename: { page: string };
  deletePage: { page: string };
  selectTarget: { pages: readonly string[]; block: string | null };
  tabs: object;
  projects: object;
  linkPage: { page: string; block: string };
  embed: { page: string; block: string };
  collectionEmbed: { page: string; block: string };
  restore: { page: string; text: string };
  renameBoard: { board: string };
  renameColumn: { board: string; stage: string };
  deleteBoard: { board: string };
  deleteTask: { id: string };
  sidebarPin: { pin: { kind: 'page' | 'board'; id: string; view?: string } };
  search: { query?: string };
  // The page view's
  emoji: { target: IconOwner };
  appearance: { page?: string };
  media: { page: string; block?: string; cover?: boolean; image?: boolean; file?: File };
  // Boards
  newBoard: { shared?: boolean };
  closedBoards: object;
  boardState: { board: string };
  boardAppearance: { board: string };
  field: { board: string };
  cardRules: { board: string };
  addCard: { board: string; instance?: string; after?: string; list?: string; stage?: string; name?: string; due?: string; priority?: string };
  /** A copy of `board`, or with `template` a board from one of the templates. */
  boardCopy: { board?: string; template?: boolean };
  copyList: { board: string; list: string };
  moveList: { board: string; list: string };
  boardExport: { board: string };
  /** A new card from a JSON draft, on `targetBoard` (the personal Inbox without one). */
  cardDraft: { targetBoard?: string };
  // The project's state, trash and help
  conflict: { page: string };
  status: object;
  offline: object;
  keepBoth: object;
  signIn: object;
  trash: object;
  help: object;
  // Offered only once an area fills them
  settings: object;
  versionInfo: object;
  share: object;
  sync: { page?: string };
  taskLink: { page: string; block: string };
  moveTree: { page: string; folder: string };
  duplicateTree: { page: string };
  newCollection: object;
  /**
   * `path`: the folder of the new page; `import`: choose a file; `file`: a project `.canvas` file
   * to import; `graph`: the graph input whose shown pages become the canvas.
   */
  newCanvas: { path?: string; import?: boolean; file?: string; graph?: CanvasGraphInput };
  pageTemplates: object;
  sidebarCustomize: object;
  notion: object;
  trello: object;
  csvBoard: object;
  plugins: object;
  /** The form of a plugin's page command. */
  template: { plugin: string; command: string };
  profile: object;
  agents: object;
  /** A waiting review to open, or the client chosen in the agents dialog. */
  mcp: { request?: string; client?: string };
}

export type PopupType = keyof PopupFields;

export type PopupRecord<T extends PopupType = PopupType> = { [P in T]: { type: P; id?: string } & PopupFields[P] }[T];

export interface PopupProps<T extends PopupType = PopupType> {
  popup: PopupRecord<T>;
  close: () => void;
}

export interface ViewProps {
  tab: Tab;
  /**
   * Set when the view is drawn inside a page (an embedded board, a linked collection): the key of
   * its own options, and for a linked collection the page row whose link names it.
   */
  embed?: { instance: string; row?: { page: string; block: string; raw: string } };
}

export interface PanelProps<K extends PanelKind = PanelKind> {
  panel: Panel<K>;
  close: () => void;
}

/** The slots one area fills; a component is usually `lazy(() => import(...))`, loaded on first use. */
export interface Entries {
  views?: { readonly [K in ViewKind]?: ComponentType<ViewProps> };
  panels?: { readonly [K in PanelKind]?: ComponentType<PanelProps<K>> };
  popups?: { readonly [T in PopupType]?: ComponentType<PopupProps<T>> };
  /** The name of a tab of the kind, from what the area holds; null when it cannot tell yet. */
  titles?: { readonly [K in ViewKind]?: (work: unknown, id: string) => string | null };
}

const views = new Map<string, ComponentType<ViewProps>>();
const panels = new Map<string, ComponentType<PanelProps>>();
const popups = new Map<string, ComponentType<PopupProps>>();
const titles = new Map<string, (work: unknown, id: string) => string | null>();
const listeners = new Set<() => void>();

/** Fills the slots of each list; a later list's entry replaces an earlier one of the same kind. */
export function install(...lists: readonly Entries[]): void {
  for (const list of lists) {
    for (const [kind, component] of Object.entries(list.views ?? {})) if (component) views.set(kind, component);
    for (const [kind, component] of Object.entries(list.panels ?? {})) if (component) panels.set(kind, component as ComponentType<PanelProps>);
    for (const [type, component] of Object.entries(list.popups ?? {})) if (component) popups.set(type, component as ComponentType<PopupProps>);
    for (const [kind, title] of Object.entries(list.titles ?? {})) if (title) titles.set(kind, title);
  }
  for (const listener of listeners) listener();
}

/** The view of a tab kind; a tab's kind is read from the stored navigation, so any text. */
export function viewFor(kind: string): ComponentType<ViewProps> | undefined {
  return views.get(kind);
}

/** The area's own name of a tab of `kind`, when it has one. */
export function titleFor(kind: string): ((work: unknown, id: string) => string | null) | undefined {
  return titles.get(kind);
}

export function panelFor<K extends PanelKind>(kind: K): ComponentType<PanelProps<K>> | undefined {
  return panels.get(kind) as ComponentType<PanelProps<K>> | undefined;
}

export function popupFor<T extends PopupType>(type: T): ComponentType<PopupProps<T>> | undefined {
  return popups.get(type) as ComponentType<PopupProps<T>> | undefined;
}

export function hasPopup(type: PopupType): boolean {
  return popups.has(type);
}

export function hasView(kind: string): boolean {
  return views.has(kind);
}

export function onRegistryChange(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}
