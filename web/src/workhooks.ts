// Test hooks of the page operations for a testing program: renames, removal and the trash, and
// the tabs, acting on the open workspace as the project window will.

import type { Tab } from './workspace/work/types';
import type { Work } from './workspace/work/work';

export interface WorkHooks {
  /** Renames a page, rewriting the links to it, and waits for the save. */
  rename(path: string, next: string): Promise<void>;
  /** Removes a page into the trash and waits for the save. */
  remove(path: string): Promise<void>;
  /** The trashed pages: their paths, newest first. */
  trash(): Promise<string[]>;
  /** Restores the trashed page that was at `path` to `target`. */
  restore(path: string, target: string): Promise<void>;
  /** Opens a page's tab. */
  openTab(path: string): Promise<void>;
  /** The open tabs as paths (pages) or kind:id, and the active one's index. */
  tabs(): Promise<{ tabs: string[]; active: number }>;
}

function pageAt(work: Work, path: string): string {
  const page = work.pages.find((candidate) => candidate.path === path && !candidate.missing);
  if (!page) throw new Error('missing_page');
  return page.id;
}

function tabText(work: Work, tab: Tab): string {
  return tab.kind === 'page' ? (work.data.pages[tab.id]?.path ?? `page:${tab.id}`) : `${tab.kind}:${tab.id}`;
}

export function workHooks(open: () => Work): WorkHooks {
  return {
    async rename(path, next) {
      const work = open();
      const plan = await work.renamePlan(pageAt(work, path), next);
      await work.rename(plan, true);
    },
    async remove(path) {
      const work = open();
      await work.removePage(pageAt(work, path));
    },
    async trash() {
      return (await open().listTrash()).pages.map((item) => item.path);
    },
    async restore(path, target) {
      const work = open();
      const item = (await work.listTrash()).pages.find((candidate) => candidate.path === path);
      if (!item) throw new Error('trash_changed');
      await work.restoreFromTrash(item, target);
    },
    async openTab(path) {
      const work = open();
      await work.open({ kind: 'page', id: pageAt(work, path) });
    },
    async tabs() {
      const work = open();
      return { tabs: (work.nav.tabs as Tab[]).map((tab) => tabText(work, tab)), active: work.nav.active };
    },
  };
}
