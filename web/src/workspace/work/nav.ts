// The project's navigation state on this device: restored at opening, kept free of tabs whose
// objects are gone, and saved in the serial queue after the saves.

import { getJson } from '../../store/cache';
import { cacheEdit } from '../../store/cache';
import { NAV } from '../../store/keys';
import { newNavState, type NavState } from '../../store/records';
import { QuillfenError } from '../../shell/errors';
import { parentFolder } from '../files/paths';
import type { Work } from './work';
import type { Tab } from './types';

export type OpenMode = 'switch' | 'new' | 'replace' | 'back' | 'forward';

/** The members of the workspace that navigation uses. */
export type NavHost = Pick<
  Work,
  'db' | 'prefix' | 'data' | 'user' | 'serial' | 'closed' | 'state' | 'busy' | 'active' | 'onSwitch' | 'flush' | 'load' | 'report' | 'render' | 'activeUrl'
>;

export const NAV_MS = 220;
const HISTORY = 100;
const RECENT = 30;

function isTab(value: unknown): value is Tab {
  return typeof value === 'object' && value !== null && typeof (value as Tab).kind === 'string' && typeof (value as Tab).id === 'string';
}

export function exists(work: Pick<Work, 'data'>, tab: Tab): boolean {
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
    case 'plugin':
      return /^[^/]+\/[^/]+$/.test(tab.id);
    default:
      return true;
  }
}

const sameTab = (a: unknown, b: Tab) => isTab(a) && a.kind === b.kind && a.id === b.id;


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

  constructor(work: NavHost) {
    this.work = work;
  }

  async restore(): Promise<void> {
    const work = this.work;
    const stored = await getJson<Partial<NavState> | null>(work.db, work.prefix + NAV, null);
    const nav: NavState = { ...newNavState(), ...(stored ?? {}) };
    const personal = !!work.data.connection?.personal && work.data.connection.owner === work.user?.id;
    if (!personal) {
      delete nav.inboxDraft;
      delete nav.inboxBackground;
    }
    const decoration = nav.decoration as { project?: unknown } | undefined;
    if (decoration && decoration.project !== work.data.id) delete nav.decoration;
    const activeTab = Array.isArray(nav.tabs) ? nav.tabs[nav.active] : undefined;
    nav.tabs = (Array.isArray(nav.tabs) ? nav.tabs : []).filter((tab) => isTab(tab) && exists(work, tab));
    nav.favorites = (Array.isArray(nav.favorites) ? nav.favorites : []).filter((tab) => isTab(tab) && exists(work, tab));
    nav.recent = (Array.isArray(nav.recent) ? nav.recent : []).filter((entry): entry is string => {
      if (typeof entry !== 'string') return false;
      const [kind, id] = [entry.slice(0, entry.indexOf(':')), entry.slice(entry.indexOf(':') + 1)];
      return kind === 'page' ? !!work.data.pages[id] && !work.data.pages[id]!.missing : kind === 'board' && !!work.data.boards[id];
    });
    nav.recent = [...new Set(nav.recent)].slice(0, RECENT);
    const index = isTab(activeTab) ? nav.tabs.findIndex((tab) => isTab(tab) && tab.kind === activeTab.kind && tab.id === activeTab.id) : -1;
    nav.active = nav.tabs.length === 0 ? -1 : Math.max(index, 0);
    this.state = nav;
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

  /** Opens a tab: loads its page, makes it active and saves the navigation. */
  async open(tab: Tab, mode: OpenMode): Promise<void> {
    const work = this.work;
    if (!exists(work, tab)) throw new QuillfenError('not_found');
    const request = ++this.request;
    work.onSwitch?.();
    if (work.busy) {
      if (mode === 'new') work.flush().catch((e: unknown) => work.report(e));
      else if (work.active?.kind === 'page') await work.flush();
    }
    if (request !== this.request || work.closed) return;
    const nav = this.state;
    if (tab.kind === 'page') {
      const page = work.data.pages[tab.id];
      if (!page) throw new QuillfenError('not_found');
      if (!page.missing) await work.load(page.id);
      if (request !== this.request || work.closed) return;
      const expanded = new Set(nav.expanded);
      for (let folder = parentFolder(page.path); folder !== ''; folder = parentFolder(folder)) expanded.add(folder);
      nav.expanded = [...expanded];
    }
    if (!exists(work, tab)) throw new QuillfenError('not_found');
    const previous = work.active;
    const tabs = nav.tabs;
    const at = tabs.findIndex((held) => sameTab(held, tab));
    if (at >= 0) nav.active = at;
    else if (mode === 'replace' && nav.active >= 0) tabs[nav.active] = tab;
    else {
      tabs.push(tab);
      nav.active = tabs.length - 1;
    }
    if (previous && !sameTab(previous, tab)) {
      this.later = [];
      this.earlier.push(previous);
      if (this.earlier.length > HISTORY) this.earlier.shift();
      this.closedTabs = this.closedTabs.filter((held) => !sameTab(held, tab));
    }
    work.activeUrl = null;
    if (tab.kind === 'page' || tab.kind === 'board') {
      const key = `${tab.kind}:${tab.id}`;
      nav.recent = [key, ...nav.recent.filter((entry) => entry !== key)].slice(0, RECENT);
    }
    await this.persist(true);
    work.render();
  }
}
