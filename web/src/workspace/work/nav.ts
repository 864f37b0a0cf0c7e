// The project's navigation state on this device: restored at opening, kept free of tabs whose
// objects are gone, and saved in the serial queue after the saves.

import { getJson } from '../../store/cache';
import { cacheEdit } from '../../store/cache';
import { NAV } from '../../store/cachekeys';
import { newNavState, type NavState, type PageRecord } from '../records/records';
import { QuillfenError, errorCode } from '../../shell/host/errors';
import { baseName, isInside, parentFolder, stripTextExtension } from '../files/paths';
import type { Documents } from './documents';
import type { Model } from './model';
import type { Saver } from './save';
import type { Workspace } from './ports';
import type { Tab } from './types';

export type OpenMode = 'switch' | 'new' | 'replace' | 'back' | 'forward';

/** The members of the workspace that navigation uses. */
export type NavHost = Pick<
  Workspace,
  'db' | 'prefix' | 'user' | 'serial' | 'closed' | 'state' | 'busy' | 'active' | 'onSwitch' | 'report' | 'render' | 'activeUrl' | 'docs'
>;

export const NAV_MS = 220;
const HISTORY = 100;
const RECENT = 30;

function isTab(value: unknown): value is Tab {
  return typeof value === 'object' && value !== null && typeof (value as Tab).kind === 'string' && typeof (value as Tab).id === 'string';
}

export function exists(work: Pick<Workspace, 'data'>, tab: Tab): boolean {
  switch (tab.kind) {
    case 'page':
      return !!work.data.pages[tab.id];
    case 'board':
      return !!work.data.boards[tab.id];
    case 'graph':
      return tab.id === 'project' || !!work.data.pages[tab.id];
    case 'catalog':
    case 'overview':
      return tab.id === tab.kind;
    case 'plugin': {
      if (!/^[^/]+\/[^/]+$/.test(tab.id)) return false;
      // The views' plugin store knows the sections; before it has read its list, the shape counts.
      const store = (work as { plugins?: unknown }).plugins as { offers?: (id: string) => boolean | undefined } | null | undefined;
      return store?.offers?.(tab.id) ?? true;
    }
    default:
      return true;
  }
}

/** The expanded folders with the folder and every folder above it added. */
export function expandedTo(expanded: readonly string[], folder: string): string[] {
  const out = new Set(expanded);
  for (let at = folder; at !== ''; at = parentFolder(at)) out.add(at);
  return [...out];
}

/** The codes of a page file the folder store will not read as text. */
export const UNSHOWABLE: ReadonlySet<string> = new Set(['unsupported', 'too_large']);

const sameTab = (a: unknown, b: Tab) => isTab(a) && a.kind === b.kind && a.id === b.id;


/**
 * The graph entries worth keeping: one object per graph tab that can still open (the project's,
 * or a page's that exists). The graph view checks each member when it reads the entry.
 */
export function keptGraphs(raw: unknown, pages: Readonly<Record<string, unknown>>): Record<string, unknown> | undefined {
  if (raw === undefined) return undefined;
  const kept: Record<string, unknown> = {};
  if (typeof raw !== 'object' || raw === null || Array.isArray(raw)) return kept;
  for (const [id, entry] of Object.entries(raw)) {
    if (typeof entry !== 'object' || entry === null || Array.isArray(entry)) continue;
    if (id === 'project' || pages[id]) kept[id] = entry;
  }
  return kept;
}

/** A cursor position kept per page. */
export interface Position {
  block: string;
  offset: number;
  source?: boolean;
  anchor?: { block: string; offset: number };
  [member: string]: unknown;
}

/** What `open` may be given to place the cursor: a block, and optionally text selected in it. */
export interface Selection {
  offset: number;
  text: string;
}

const CLOSED_TABS = 12;
const MAX_VISIT = 8_640_000_000_000_000;

function tabKey(tab: Tab): string {
  return `${tab.kind}:${tab.id}`;
}

function parseRecent(entry: string): Tab | null {
  const colon = entry.indexOf(':');
  if (colon <= 0) return null;
  const kind = entry.slice(0, colon);
  if (kind !== 'page' && kind !== 'board') return null;
  return { kind, id: entry.slice(colon + 1) };
}

/** The navigation of this device: tabs, history, recent items, and saving them after the saves. */
export class Navigator {
  private readonly work: NavHost;
  state: NavState = newNavState();
  earlier: Tab[] = [];
  later: Tab[] = [];
  closedTabs: Tab[] = [];
  /** Raised by every navigation; an older one that finds it changed gives way. */
  private request = 0;
  private timer: ReturnType<typeof setTimeout> | null = null;

  private readonly model: Model;
  private readonly documents: Documents;
  private readonly saver: Saver;

  constructor(work: NavHost, model: Model, documents: Documents, saver: Saver) {
    this.work = work;
    this.model = model;
    this.documents = documents;
    this.saver = saver;
  }

  private get tabs(): Tab[] {
    return this.state.tabs as Tab[];
  }

  async restore(): Promise<void> {
    const work = this.work;
    const stored = await getJson<Partial<NavState> | null>(work.db, work.prefix + NAV, null);
    const nav: NavState = { ...newNavState(), ...(stored ?? {}) };
    const personal = !!this.model.data.connection?.personal && this.model.data.connection.owner === work.user?.id;
    if (!personal) {
      delete nav.inboxDraft;
      delete nav.inboxBackground;
    }
    const decoration = nav.decoration as { project?: unknown } | undefined;
    if (decoration && decoration.project !== this.model.data.id) delete nav.decoration;
    const activeTab = Array.isArray(nav.tabs) ? nav.tabs[nav.active] : undefined;
    nav.tabs = (Array.isArray(nav.tabs) ? nav.tabs : []).filter((tab) => isTab(tab) && exists(this.model, tab));
    nav.favorites = (Array.isArray(nav.favorites) ? nav.favorites : []).filter((tab) => isTab(tab) && exists(this.model, tab));
    nav.recent = Array.isArray(nav.recent) ? nav.recent.filter((entry): entry is string => typeof entry === 'string') : [];
    this.state = nav;
    nav.recent = this.recentTabs().map(tabKey);
    if (nav.pageVisits !== undefined) {
      const visits: Record<string, number> = {};
      if (typeof nav.pageVisits === 'object' && nav.pageVisits !== null) {
        for (const [id, time] of Object.entries(nav.pageVisits as Record<string, unknown>)) {
          if (this.model.data.pages[id] && Number.isSafeInteger(time) && (time as number) > 0 && (time as number) <= MAX_VISIT) visits[id] = time as number;
        }
      }
      nav.pageVisits = visits;
    }
    if (typeof nav.positions !== 'object' || nav.positions === null || Array.isArray(nav.positions)) nav.positions = {};
    nav.graphs = keptGraphs(nav.graphs, this.model.data.pages);
    const index = isTab(activeTab) ? nav.tabs.findIndex((tab) => isTab(tab) && tab.kind === activeTab.kind && tab.id === activeTab.id) : -1;
    nav.active = nav.tabs.length === 0 ? -1 : Math.max(index, 0);
  }

  persist(now: boolean): Promise<void> {
    const work = this.work;
    if (this.timer) clearTimeout(this.timer);
    this.timer = null;
    if (work.closed || work.state === 'revoked') return Promise.resolve();
    const write = () =>
      work.serial.run(async () => {
        if (work.closed || work.state === 'revoked') return;
        await work.db.save([cacheEdit(work.prefix + NAV, this.state)]);
      });
    if (now) return write();
    this.timer = setTimeout(() => {
      this.timer = null;
      write().catch((e: unknown) => work.report(e));
    }, NAV_MS);
    return Promise.resolve();
  }

  /** Saves at once, reporting a failure, and renders. */
  navigate(): void {
    this.persist(true).catch((e: unknown) => this.work.report(e));
    this.work.render();
  }

  /** Drops the history; a navigation under way gives way. */
  forget(): void {
    this.request++;
    this.earlier = [];
    this.later = [];
    this.closedTabs = [];
  }

  /** Makes every navigation under way give way. */
  interrupt(): void {
    this.request++;
  }

  /** Makes every navigation under way give way, and drops the pending save's timer. */
  stop(): void {
    this.request++;
    if (this.timer) clearTimeout(this.timer);
    this.timer = null;
  }

  /**
   * Waits for the save a tab change needs. A save that fails leaves its change in the recovery
   * journal and the project read-only: the failure is reported and the navigation goes on.
   */
  private async settle(background: boolean): Promise<void> {
    const work = this.work;
    if (!work.busy) return;
    if (background) {
      this.saver.flush().catch((e: unknown) => work.report(e));
      return;
    }
    try {
      await this.saver.flush();
    } catch (e) {
      work.report(e);
    }
  }

  /** Opens a tab: loads its page, makes it active and saves the navigation. */
  async open(tab: Tab, mode: OpenMode, block?: string, selection?: Selection): Promise<void> {
    const work = this.work;
    if (!exists(this.model, tab)) throw new QuillfenError('not_found');
    const request = ++this.request;
    work.onSwitch?.();
    if (mode === 'new') await this.settle(true);
    else if (work.active?.kind === 'page') await this.settle(false);
    if (request !== this.request || work.closed) return;
    const nav = this.state;
    if (tab.kind === 'page') {
      const page = this.model.data.pages[tab.id];
      if (!page) throw new QuillfenError('not_found');
      if (!page.missing) {
        try {
          await this.documents.load(page.id);
        } catch (e) {
          // A file no page can show (not UTF-8, a NUL byte, over 16 MiB) opens as a file tab,
          // which says why; nothing reads it as a page, so nothing writes it.
          if (request !== this.request || work.closed || !UNSHOWABLE.has(errorCode(e))) throw e;
          return this.open({ kind: 'file', id: page.path }, mode);
        }
      }
      if (request !== this.request || work.closed) return;
      nav.expanded = expandedTo(nav.expanded, parentFolder(page.path));
    }
    if (!exists(this.model, tab)) throw new QuillfenError('not_found');
    if ((mode === 'back' || mode === 'forward') && !sameTabOrNull(this.adjacent(mode), tab)) return;
    const previous = work.active;
    const tabs = this.tabs;
    const at = tabs.findIndex((held) => sameTab(held, tab));
    if (at >= 0) nav.active = at;
    else if (mode === 'replace' && nav.active >= 0) tabs[nav.active] = tab;
    else {
      tabs.push(tab);
      nav.active = tabs.length - 1;
    }
    if (!previous || !sameTab(previous, tab)) {
      if (mode === 'back' || mode === 'forward') {
        const own = mode === 'back' ? this.earlier : this.later;
        const cut = lastIndexOf(own, tab);
        if (cut >= 0) own.splice(cut);
      } else {
        this.later = [];
      }
      if (previous && tabs.some((held) => sameTab(held, previous))) {
        const target = mode === 'back' ? this.later : this.earlier;
        target.push(previous);
        if (target.length > HISTORY) target.shift();
      }
      this.closedTabs = this.closedTabs.filter((held) => !sameTab(held, tab));
    }
    work.activeUrl = null;
    if (block !== undefined && tab.kind === 'page') {
      const position = this.positionAt(tab.id, block, selection);
      nav.positions[tab.id] = position;
      work.activeUrl = { ...position };
    }
    await this.switchTab();
  }

  /** The cursor position for a block, after selected text in it when that text is still there. */
  private positionAt(page: string, block: string, selection?: Selection): Position {
    const doc = this.work.docs.get(page);
    const row = doc?.block(block);
    const position: Position = { block, offset: row ? row.prefix.length : 0 };
    if (row && doc && selection) {
      const start = row.start;
      const end = start + row.raw.length;
      const from = selection.offset;
      const to = from + selection.text.length;
      if (from >= start && to <= end && doc.text.slice(from, to) === selection.text) {
        position.offset = to - start;
        if (selection.text !== '') position.anchor = { block, offset: from - start };
      }
    }
    return position;
  }

  /** Records the active tab as visited and saves it at once, drawing the window meanwhile. */
  async switchTab(): Promise<void> {
    const work = this.work;
    const nav = this.state;
    const tab = work.active;
    if (tab) {
      const page = tab.kind === 'page' ? this.model.data.pages[tab.id] : undefined;
      if ((page && !page.missing) || (tab.kind === 'board' && this.model.data.boards[tab.id])) {
        const key = tabKey(tab);
        nav.recent = [key, ...nav.recent.filter((entry) => entry !== key)].slice(0, RECENT);
        if (page) nav.pageVisits = { ...((nav.pageVisits as Record<string, number> | undefined) ?? {}), [page.id]: Date.now() };
      }
    }
    // The tab is drawn while its record is written: the write waits on the host and behind
    // the other writes, and holds nothing the drawing needs.
    const saved = this.persist(true);
    work.render();
    await saved;
  }

  async closeTab(index: number): Promise<void> {
    const work = this.work;
    const held = this.tabs[index];
    if (!held) return;
    work.onSwitch?.();
    await this.settle(false);
    if (work.closed) return;
    const nav = this.state;
    const at = this.tabs.findIndex((tab) => sameTab(tab, held));
    if (at < 0) return;
    const wasActive = at === nav.active;
    this.tabs.splice(at, 1);
    if (exists(this.model, held)) {
      this.closedTabs = [...this.closedTabs.filter((tab) => !sameTab(tab, held)), held].slice(-CLOSED_TABS);
    }
    this.earlier = this.earlier.filter((tab) => !sameTab(tab, held));
    this.later = this.later.filter((tab) => !sameTab(tab, held));
    if (wasActive) {
      nav.active = -1;
      const back = this.adjacent('back');
      if (back) {
        nav.active = this.tabs.findIndex((tab) => sameTab(tab, back));
        this.earlier.splice(lastIndexOf(this.earlier, back));
      } else {
        nav.active = Math.min(at, this.tabs.length - 1);
      }
      work.activeUrl = null;
    } else if (at < nav.active) {
      nav.active--;
    }
    nav.active = Math.min(nav.active, this.tabs.length - 1);
    const active = work.active;
    if (active?.kind === 'page') {
      const page = this.model.data.pages[active.id];
      if (page && !page.missing) {
        try {
          await this.documents.load(page.id);
        } catch (e) {
          work.report(e);
        }
      }
    }
    if (work.closed) return;
    await this.switchTab();
  }

  /** Takes an object that no longer exists out of every list. */
  removeTab(kind: string, id: string): void {
    const work = this.work;
    const nav = this.state;
    const gone = (tab: unknown) => isTab(tab) && tab.kind === kind && tab.id === id;
    const active = work.active;
    nav.tabs = this.tabs.filter((tab) => !gone(tab));
    nav.favorites = nav.favorites.filter((tab) => !gone(tab));
    nav.recent = nav.recent.filter((entry) => entry !== `${kind}:${id}`);
    if (kind === 'page' && nav.pageVisits) delete (nav.pageVisits as Record<string, number>)[id];
    this.closedTabs = this.closedTabs.filter((tab) => !gone(tab));
    this.earlier = this.earlier.filter((tab) => !gone(tab));
    this.later = this.later.filter((tab) => !gone(tab));
    const kept = active ? this.tabs.findIndex((tab) => sameTab(tab, active)) : -1;
    if (kept >= 0) nav.active = kept;
    else {
      nav.active = Math.min(nav.active, this.tabs.length - 1);
      if (this.tabs.length > 0 && nav.active < 0) nav.active = 0;
      if (active) work.activeUrl = null;
    }
  }

  /** Stars or unstars an item. */
  favorite(tab: Tab): void {
    const nav = this.state;
    const at = nav.favorites.findIndex((held) => sameTab(held, tab));
    if (at >= 0) nav.favorites.splice(at, 1);
    else nav.favorites.push({ kind: tab.kind, id: tab.id });
    this.navigate();
  }

  /** The tab that back or forward leads to. */
  adjacent(direction: 'back' | 'forward'): Tab | null {
    const work = this.work;
    const list = direction === 'back' ? this.earlier : this.later;
    const active = work.active;
    for (let k = list.length - 1; k >= 0; k--) {
      const tab = list[k]!;
      if (active && sameTab(active, tab)) continue;
      if (this.tabs.some((held) => sameTab(held, tab)) && exists(this.model, tab)) return tab;
    }
    return null;
  }

  lastClosed(): Tab | null {
    for (let k = this.closedTabs.length - 1; k >= 0; k--) {
      const tab = this.closedTabs[k]!;
      if (exists(this.model, tab) && !this.tabs.some((held) => sameTab(held, tab))) return tab;
    }
    return null;
  }

  recentTabs(): Tab[] {
    const work = this.work;
    const out: Tab[] = [];
    const seen = new Set<string>();
    for (const entry of this.state.recent) {
      if (seen.has(entry)) continue;
      const tab = parseRecent(entry);
      if (!tab) continue;
      const page = tab.kind === 'page' ? this.model.data.pages[tab.id] : undefined;
      if (tab.kind === 'page' ? !page || page.missing : !this.model.data.boards[tab.id]) continue;
      seen.add(entry);
      out.push(tab);
      if (out.length === RECENT) break;
    }
    return out;
  }

  forgetRecent(tab: Tab): void {
    const nav = this.state;
    nav.recent = nav.recent.filter((entry) => entry !== tabKey(tab));
    if (tab.kind === 'page' && nav.pageVisits) delete (nav.pageVisits as Record<string, number>)[tab.id];
    this.navigate();
  }
}

function sameTabOrNull(a: Tab | null, b: Tab): boolean {
  return a !== null && sameTab(a, b);
}

function lastIndexOf(list: readonly Tab[], tab: Tab): number {
  for (let k = list.length - 1; k >= 0; k--) if (sameTab(list[k], tab)) return k;
  return -1;
}

/** The name a tab shows. */
export function tabName(work: Pick<Workspace, 'data'>, tab: Tab): string {
  switch (tab.kind) {
    case 'page': {
      const page = work.data.pages[tab.id];
      if (!page) return '';
      return page.headingName ?? stripTextExtension(baseName(page.path));
    }
    case 'file':
      return baseName(tab.id);
    case 'board':
      return work.data.boards[tab.id]?.data.name ?? '';
    default:
      return tab.kind;
  }
}

/** The page a page sits under: the one page whose path without extension is its folder. */
export function parentPage(work: Pick<Workspace, 'data' | 'conflicts'>, id: string, folder?: string): PageRecord | null {
  const page = work.data.pages[id];
  if (!page || page.missing) return null;
  const within = folder ?? parentFolder(page.path);
  if (within === '' || !isInside(page.path, within)) return null;
  let found: PageRecord | null = null;
  for (const other of Object.values(work.data.pages)) {
    if (other.id === id || other.shared !== page.shared || other.missing || other.review !== undefined || work.conflicts[other.id]) continue;
    if (stripTextExtension(other.path) !== within) continue;
    if (found) return null;
    found = other;
  }
  return found;
}
