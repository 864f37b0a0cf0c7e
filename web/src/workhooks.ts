// Test hooks of the page operations for a testing program: renames, removal and the trash, and
// the tabs, acting on the open workspace as the project window will.

import type { CacheChange } from './store/cache';
import { Folder, READ_BATCH, type Write } from './workspace/files/folder';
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
  /** Opens a page's tab; a missing page's when no other page holds the path. */
  openTab(path: string): Promise<void>;
  /** The open tabs as paths (pages) or kind:id, and the active one's index. */
  tabs(): Promise<{ tabs: string[]; active: number }>;
  /** A rename with its links, timed until saved, and the commits it sent. */
  timeRename(path: string, next: string): Promise<RenameTiming>;
  /** Milliseconds to read every page of the open project through the host in read batches, with their hashes. */
  timeReadPages(): Promise<{ ms: number; pages: number }>;
  /** "Move to…" of a page into `folder` as the dialog does it, preview and move timed until saved. */
  timeMove(path: string, folder: string): Promise<MoveTiming>;
  /**
   * With no project open: picks a folder (the picker's answer is scripted by the test), sends it
   * a commit captured in folder `from` with this folder's file ids and cache keys, closes it; the
   * commit's milliseconds.
   */
  timeCommit(writes: Write[], cache: CacheChange[], from: string): Promise<number>;
}

export interface RenameTiming {
  plan: number;
  rename: number;
  changes: number;
  documents: number;
  folder: string;
  commits: { writes: Write[]; cache: CacheChange[] }[];
}

export interface MoveTiming {
  preview: number;
  move: number;
  changes: number;
  commits: number;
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
      // A missing page's tab opens too, as one left open from before shows it.
      const page = work.pages.find((candidate) => candidate.path === path && !candidate.missing) ?? work.pages.find((candidate) => candidate.path === path);
      if (!page) throw new Error('missing_page');
      await work.open({ kind: 'page', id: page.id });
    },
    async timeRename(path, next) {
      const work = open();
      await work.flush();
      const folder = work.folder!;
      const commit = folder.commit;
      const commits: RenameTiming['commits'] = [];
      folder.commit = (writes, cache) => {
        commits.push(structuredClone({ writes, cache }));
        return commit.call(folder, writes, cache);
      };
      try {
        const start = performance.now();
        const plan = await work.renamePlan(pageAt(work, path), next);
        const planned = performance.now();
        const documents = work.docs.size;
        await work.rename(plan, true);
        const done = performance.now();
        return { plan: planned - start, rename: done - planned, changes: plan.changes.length, documents, folder: folder.selection.id, commits };
      } finally {
        folder.commit = commit;
      }
    },
    async timeReadPages() {
      const work = open();
      const paths = work.pages.filter((page) => !page.missing).map((page) => page.path);
      const start = performance.now();
      for await (const items of work.folder!.batches(paths, READ_BATCH)) if (items.some((item) => !item.file?.hash)) throw new Error('unread');
      return { ms: performance.now() - start, pages: paths.length };
    },
    async timeMove(path, folder) {
      const work = open();
      await work.flush();
      const files = work.folder!;
      const commit = files.commit;
      let commits = 0;
      files.commit = (writes, cache) => {
        commits += 1;
        return commit.call(files, writes, cache);
      };
      try {
        const id = pageAt(work, path);
        const name = path.slice(path.lastIndexOf('/') + 1).replace(/\.md$/i, '');
        const start = performance.now();
        const preview = await work.prepareMove({ page: id, name, folder });
        const previewed = performance.now();
        await work.moveTree(preview);
        await work.flush();
        const done = performance.now();
        return { preview: previewed - start, move: done - previewed, changes: preview.pages.length, commits };
      } finally {
        files.commit = commit;
      }
    },
    async timeCommit(writes, cache, from) {
      const folder = await Folder.pick();
      if (!folder) throw new Error('cancelled');
      try {
        const ids = new Map<string, string>();
        const held = writes.filter((write) => write.expectedId).map((write) => write.path);
        for await (const batch of folder.fingerprints(held)) for (const item of batch) if (item.file) ids.set(item.path, item.file.fileId);
        const own = writes.map((write) => (write.expectedId ? { ...write, expectedId: ids.get(write.path) ?? null } : write));
        const edits = cache.map((change) => ({ ...change, key: change.key.replace(from, folder.selection.id) }));
        const start = performance.now();
        await folder.commit(own, edits);
        return performance.now() - start;
      } finally {
        await folder.close();
      }
    },
    async tabs() {
      const work = open();
      return { tabs: work.nav.tabs.map((tab) => tabText(work, tab)), active: work.nav.active };
    },
  };
}
