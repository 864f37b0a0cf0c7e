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

export const NAV_MS = 220;
const HISTORY = 100;
const RECENT = 30;

function isTab(value: unknown): value is Tab {
  return typeof value === 'object' && value !== null && typeof (value as Tab).kind === 'string' && typeof (value as Tab).id === 'string';
}

export function exists(work: Work, tab: Tab): boolean {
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

export async function restoreNavigation(work: Work): Promise<void> {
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
  work.nav = nav;
}

export function persistNav(work: Work, now: boolean): Promise<void> {
  if (work.navTimer) clearTimeout(work.navTimer);
  work.navTimer = null;
  if (work.closed || work.state === 'revoked') return Promise.resolve();
  const write = () =>
    work.serial.run(async () => {
      if (work.closed || work.state === 'revoked') return;
      await work.db.save([cacheEdit(work.prefix + NAV, work.nav)]);
    });
  if (now) return write();
  work.navTimer = setTimeout(() => {
    work.navTimer = null;
    write().catch((e: unknown) => work.report(e));
  }, NAV_MS);
  return Promise.resolve();
}

export function forgetNavigation(work: Work): void {
  work.navigationRequest++;
  work.earlier = [];
  work.later = [];
  work.closedTabs = [];
}

const sameTab = (a: unknown, b: Tab) => isTab(a) && a.kind === b.kind && a.id === b.id;

/** Opens a tab: loads its page, makes it active and saves the navigation. */
export async function openTab(work: Work, tab: Tab, mode: OpenMode): Promise<void> {
  if (!exists(work, tab)) throw new QuillfenError('not_found');
  const request = ++work.navigationRequest;
  work.onSwitch?.();
  if (work.busy) {
    if (mode === 'new') work.flush().catch((e: unknown) => work.report(e));
    else if (work.active?.kind === 'page') await work.flush();
  }
  if (request !== work.navigationRequest || work.closed) return;
  if (tab.kind === 'page') {
    const page = work.data.pages[tab.id];
    if (!page) throw new QuillfenError('not_found');
    if (!page.missing) await work.load(page.id);
    if (request !== work.navigationRequest || work.closed) return;
    const expanded = new Set(work.nav.expanded);
    for (let folder = parentFolder(page.path); folder !== ''; folder = parentFolder(folder)) expanded.add(folder);
    work.nav.expanded = [...expanded];
  }
  if (!exists(work, tab)) throw new QuillfenError('not_found');
  const previous = work.active;
  const tabs = work.nav.tabs;
  const at = tabs.findIndex((held) => sameTab(held, tab));
  if (at >= 0) work.nav.active = at;
  else if (mode === 'replace' && work.nav.active >= 0) tabs[work.nav.active] = tab;
  else {
    tabs.push(tab);
    work.nav.active = tabs.length - 1;
  }
  if (previous && !sameTab(previous, tab)) {
    work.later = [];
    work.earlier.push(previous);
    if (work.earlier.length > HISTORY) work.earlier.shift();
    work.closedTabs = work.closedTabs.filter((held) => !sameTab(held, tab));
  }
  work.activeUrl = null;
  if (tab.kind === 'page' || tab.kind === 'board') {
    const key = `${tab.kind}:${tab.id}`;
    work.nav.recent = [key, ...work.nav.recent.filter((entry) => entry !== key)].slice(0, RECENT);
  }
  await persistNav(work, true);
  work.render();
}
