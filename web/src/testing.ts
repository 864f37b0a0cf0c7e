// Hooks for the end-to-end tests of a testing program, which marks its pages with
// `window.__QUILLFEN_TESTING__`. A release program never sets the mark and never loads this
// module. The hooks drive a workspace from the page as the views would, and answer plain JSON.

import { errorCode } from './shell/errors';
import { openCacheStore } from './store/cache';
import { Folder } from './workspace/files/folder';
import { Work } from './workspace/work/work';
import { searchHooks, type SearchHooks } from './views/searchhooks';

export interface WorkState {
  name: string;
  pages: { id: string; path: string }[];
  readOnly: boolean;
  error: string | null;
  busy: boolean;
  recovery: string | null;
  conflicts: string[];
  inspectingFolder: boolean;
  awaitingDisk: boolean;
}

/** Milliseconds spent in each step of opening. */
export interface OpenTimings {
  /** Until the workspace object exists. */
  open: number;
  /** Until its first page is loaded and its record saved: the project can be used. */
  startup: number;
  /** Until the first reconciliation with the folder has finished. */
  observe: number;
}

export interface SaveTiming {
  /** The whole save. */
  total: number;
  /** Of that, the time spent waiting for the host. */
  host: number;
}

export interface TestHooks extends SearchHooks {
  /** Opens a folder through the folder picker (its answer is scripted by the test). */
  openFolder(): Promise<(WorkState & { timings: OpenTimings }) | null>;
  /** Edits the page and saves at once, timing the save. */
  timeSave(path: string, text: string): Promise<SaveTiming>;
  /** The page's text, loading its document when needed. */
  text(path: string): Promise<string>;
  /** Replaces the page's text through its document, as an editor would. */
  edit(path: string, text: string): Promise<void>;
  state(): Promise<WorkState | null>;
  flush(): Promise<void>;
  close(): Promise<void>;
}

declare global {
  interface Window {
    __QUILLFEN_TESTING__?: boolean;
    __quillfenTest?: TestHooks;
  }
}

let work: Work | null = null;

function current(): Work {
  if (!work || work.isClosed) throw new Error('no_project');
  return work;
}

function stateOf(w: Work): WorkState {
  return {
    name: w.data.name,
    pages: w.pages.map((page) => ({ id: page.id, path: page.path })),
    readOnly: w.readOnly,
    error: w.error,
    busy: w.busy,
    recovery: w.recovery?.reason ?? null,
    conflicts: Object.keys(w.conflicts),
    inspectingFolder: w.inspectingFolder,
    awaitingDisk: w.awaitingDisk,
  };
}

function pageAt(w: Work, path: string): string {
  const page = w.pages.find((candidate) => candidate.path === path);
  if (!page) throw new Error('missing_page');
  return page.id;
}

/** Rejections cross to the test as their error codes. */
function coded<A extends unknown[], R>(fn: (...args: A) => Promise<R>): (...args: A) => Promise<R> {
  return async (...args) => {
    try {
      return await fn(...args);
    } catch (e) {
      throw new Error(errorCode(e));
    }
  };
}

function codedAll<T extends object>(hooks: T): T {
  const out: Record<string, unknown> = {};
  for (const [name, fn] of Object.entries(hooks)) out[name] = coded(fn as (...args: unknown[]) => Promise<unknown>);
  return out as T;
}

export function installTestHooks(): void {
  if (window.__QUILLFEN_TESTING__ !== true) return;
  window.__quillfenTest = {
    openFolder: coded(async () => {
      if (work && !work.isClosed) await work.close();
      const folder = await Folder.pick();
      if (!folder) return null;
      const start = performance.now();
      let opened: Work;
      try {
        opened = await Work.fromFolder(openCacheStore(), folder, null);
      } catch (e) {
        await folder.close();
        throw e;
      }
      work = opened;
      const made = performance.now();
      await opened.startup();
      const usable = performance.now();
      await opened.observe();
      const settled = performance.now();
      return { ...stateOf(opened), timings: { open: made - start, startup: usable - start, observe: settled - start } };
    }),
    timeSave: coded(async (path, text) => {
      const w = current();
      const doc = await w.load(pageAt(w, path));
      await w.flush();
      let host = 0;
      const timed = <A extends unknown[], R>(fn: (...args: A) => Promise<R>) =>
        async (...args: A): Promise<R> => {
          const at = performance.now();
          try {
            return await fn(...args);
          } finally {
            host += performance.now() - at;
          }
        };
      const folder = w.folder!;
      const commit = folder.commit;
      const save = w.db.save;
      folder.commit = timed(commit.bind(folder));
      w.db.save = timed(save.bind(w.db));
      try {
        doc.edit(text);
        const at = performance.now();
        await w.flush();
        return { total: performance.now() - at, host };
      } finally {
        folder.commit = commit;
        w.db.save = save;
      }
    }),
    text: coded(async (path) => {
      const w = current();
      const id = pageAt(w, path);
      await w.load(id);
      return w.text(id);
    }),
    edit: coded(async (path, text) => {
      const w = current();
      const doc = await w.load(pageAt(w, path));
      doc.edit(text);
    }),
    state: coded(async () => (work && !work.isClosed ? stateOf(work) : null)),
    flush: coded(async () => current().flush()),
    close: coded(async () => {
      const w = work;
      work = null;
      await w?.close();
    }),
    // ---- search (the page indexer of the open workspace) ----
    ...codedAll(searchHooks(current)),
  };
}
