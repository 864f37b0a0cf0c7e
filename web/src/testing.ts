// Hooks for the end-to-end tests of a testing program, which marks its pages with
// `window.__QUILLFEN_TESTING__`. A release program never sets the mark and never loads this
// module. The hooks act on the page's own Session and its open project, as the views would,
// and answer plain JSON.

import { installLinkResponder } from './agents/responder';
import { pageSession } from './shell/current';
import { errorCode } from './shell/host/errors';
import type { Session } from './shell/session';
import { searchHooks, type SearchHooks } from './views/searchhooks';
import { workHooks, type WorkHooks } from './workhooks';
import { cloudHooks, type CloudHooks } from './shell/cloudhooks';
import type { Work } from './workspace/work/work';
import { decodeBase64, decodeBase64Fallback, encodeBase64, encodeBase64Fallback } from './workspace/files/text';
import { editorHooks, type EditorTestHooks } from './views/editor/testhooks';
import { sourceHooks, type SourceTestHooks } from './views/source/testhooks';
import { roomHooks, type RoomTestHooks } from './views/window/testhooks';
import { boardHooks, type BoardTestHooks } from './views/boards/testhooks';
import { cardHooks, type CardTestHooks } from './views/boards/card/testhooks';
import { copyHooks, type CopyTestHooks } from './views/boards/copy/testhooks';
import { heapHooks, type HeapHooks } from './views/heaphooks';
import { recordHooks, type RecordTestHooks } from './views/records/testhooks';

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
  /** No scan of the folder is due or under way. */
  scanIdle: boolean;
  /** Page documents in memory. */
  documents: number;
}

/** What the start screen is made of. */
export interface SessionState {
  ready: boolean;
  opening: boolean;
  notice: string | null;
  recent: [string, string][];
  project: string | null;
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
  /** Of the host time, the part spent on this thread handing the calls over. */
  handover: number;
  /** The longest time the thread was held at a stretch during the save. */
  longest: number;
}

/** Settles in a task after the window's next frame (at once in a hidden window, which draws none). */
function afterNextFrame(): Promise<void> {
  return new Promise((resolve) => {
    if (document.visibilityState !== 'visible') setTimeout(resolve, 0);
    else requestAnimationFrame(() => setTimeout(resolve, 0));
  });
}

/**
 * Runs `work` while a chain of messages, each posted as the last arrives, reads the clock: the
 * longest wait between two of them is the longest task that ran meanwhile.
 */
async function longestTask<T>(work: () => Promise<T>): Promise<{ value: T; longest: number }> {
  const channel = new MessageChannel();
  let running = true;
  let last = performance.now();
  let longest = 0;
  channel.port2.onmessage = () => {
    const now = performance.now();
    longest = Math.max(longest, now - last);
    last = now;
    if (running) channel.port1.postMessage(null);
  };
  channel.port1.postMessage(null);
  try {
    const value = await work();
    longest = Math.max(longest, performance.now() - last);
    return { value, longest };
  } finally {
    running = false;
    channel.port1.close();
    channel.port2.close();
  }
}

/**
 * Edits the page and saves at once, timing the save: once the saves waiting before are done, so
 * that the one timed is the edit's alone.
 */
async function timedSave(w: Work, doc: Awaited<ReturnType<Work['load']>>, text: string): Promise<SaveTiming> {
  await w.flush();
  let host = 0;
  let handover = 0;
  const timed = <A extends unknown[], R>(fn: (...args: A) => Promise<R>) =>
    async (...args: A): Promise<R> => {
      const at = performance.now();
      try {
        const answer = fn(...args);
        handover += performance.now() - at;
        return await answer;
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
    // The edit is drawn first, as it is long before its save starts (a save waits for a pause
    // in typing): the frame that shows it is the edit's cost, not the save's. The save's own
    // timer must not start it meanwhile (a long page's edit alone can outlast the delay),
    // or its first stretches would fall before the timing: a timer that does nothing stands
    // in its place, so no change meanwhile sets another, and `flush` clears it.
    const saver = w.saver as unknown as { timer: ReturnType<typeof setTimeout> | null };
    if (saver.timer) clearTimeout(saver.timer);
    saver.timer = setTimeout(() => {}, 600_000);
    await afterNextFrame();
    if (w.saver.running) throw new Error('a save started before the timed one');
    const at = performance.now();
    const { longest } = await longestTask(() => w.flush());
    return { total: performance.now() - at, host, handover, longest };
  } finally {
    folder.commit = commit;
    w.db.save = save;
  }
}

export interface TestHooks extends SearchHooks, WorkHooks, EditorTestHooks, SourceTestHooks, CloudHooks, RoomTestHooks, BoardTestHooks, CardTestHooks, CopyTestHooks, HeapHooks, RecordTestHooks {
  /** Raises the calls an agent link may make per minute, so a benchmark can time many calls. */
  agentCallLimit(perMinute: number): Promise<void>;
  /**
   * Starts recording how long each agent link's `preview` and `open` take, in ms; each call
   * answers the durations recorded since the one before.
   */
  agentTimes(): Promise<{ preview: number[]; open: number[] }>;
  /** A full reconciliation with the disk on its own, once no other scan runs or waits: its ms. */
  timeReconcile(): Promise<number>;
  /** Opens a folder through the folder picker (its answer is scripted by the test). */
  openFolder(): Promise<(WorkState & { timings: OpenTimings }) | null>;
  /** Edits the page and saves at once, timing the save. */
  timeSave(path: string, text: string): Promise<SaveTiming>;
  /** The page's text, loading its document when needed. */
  text(path: string): Promise<string>;
  /** Replaces the page's text through its document, as an editor would. */
  edit(path: string, text: string): Promise<void>;
  state(): Promise<WorkState | null>;
  session(): Promise<SessionState>;
  flush(): Promise<void>;
  /** Closes the open project as the project window's close does (forgetting it). */
  close(): Promise<void>;
  /**
   * The engine's base64 against the script's on random bytes of each length: the lengths whose
   * texts or decoded bytes differ, and which strings the strict decoder failed to refuse.
   */
  base64(lengths: number[], refuse: string[]): Promise<{ engine: boolean; differ: number[]; accepted: string[] }>;
  /** The link graph's draw times since the last call, in ms. */
  graphDraws(): Promise<number[]>;
  /** Draws the last graph frame as plainly as its path allows for `count` frames: the benchmark's floor. */
  graphFloor(count: number): Promise<{ frames: number[]; draws: number[]; renderer: string } | null>;
  /** The last graph frame drawn whole and in parts of `chunk` instances, compared pixel by pixel. */
  graphParts(chunk: number, reveal: number): Promise<{ parts: number; pixels: number; differing: number; inked: number } | null>;
  /** The graph tab's entry in the navigation record as it stands (camera, rotation, selection, filters). */
  graphEntry(id: string): Promise<unknown>;
}

declare global {
  interface Window {
    __QUILLFEN_TESTING__?: boolean;
    __quillfenTest?: TestHooks;
  }
}

// Durations of the agent links' previews and openings, once a benchmark asked for them.
let agentTimes: { preview: number[]; open: number[] } | null = null;

// The page's session once the root has made it; hooks that must answer at once read it here.
let page: Session | null = null;

async function ready(): Promise<Session> {
  const session = await pageSession();
  page = session;
  await session.start();
  return session;
}

/** The open project, for hooks that cannot wait. */
function openWork(): Work {
  const work = page?.work;
  if (!work || work.isClosed) throw new Error('no_project');
  return work;
}

async function current(): Promise<Work> {
  const work = (await ready()).work;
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
    scanIdle: w.scanner.idle,
    documents: w.docs.size,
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
  void pageSession().then((session) => (page = session));
  installLinkResponder();
  window.__quillfenTest = {
    ...editorHooks(current),
    ...sourceHooks(),
    agentCallLimit: coded(async (perMinute: number) => {
      (await import('./agents/executor')).callLimits.perMinute = perMinute;
    }),
    agentTimes: coded(async () => {
      const { Mcp } = await import('./agents/executor');
      if (!agentTimes) {
        const times: { preview: number[]; open: number[] } = (agentTimes = { preview: [], open: [] });
        for (const name of ['preview', 'open'] as const) {
          const original = Mcp.prototype[name] as (...args: unknown[]) => Promise<unknown>;
          (Mcp.prototype as unknown as Record<string, unknown>)[name] = async function (this: unknown, ...args: unknown[]) {
            const at = performance.now();
            try {
              return await original.apply(this, args);
            } finally {
              times[name].push(performance.now() - at);
            }
          };
        }
      }
      const taken = { preview: agentTimes.preview.splice(0), open: agentTimes.open.splice(0) };
      return taken;
    }),
    timeReconcile: coded(async () => {
      const w = await current();
      await w.flush();
      while (!w.scanner.idle) await new Promise((r) => setTimeout(r, 50));
      const at = performance.now();
      await w.reconcileDisk(true);
      return performance.now() - at;
    }),
    openFolder: coded(async () => {
      const session = await ready();
      const start = performance.now();
      const timings: OpenTimings = { open: 0, startup: 0, observe: 0 };
      session.openSteps = (step) => (timings[step] = performance.now() - start);
      try {
        await session.openFolder({ quiet: true });
      } finally {
        session.openSteps = undefined;
      }
      const work = session.work;
      if (!work || work.isClosed || timings.open === 0) return null;
      return { ...stateOf(work), timings };
    }),
    timeSave: coded(async (path, text) => {
      const w = await current();
      const doc = await w.load(pageAt(w, path));
      // No scan may start meanwhile: a scan begins by saving what waits, which would save the
      // edit before the timed save (the watcher's and the poll's scans come at any moment, and
      // one that follows the last save's own writes often comes in between).
      return w.scanner.exclusive(() => timedSave(w, doc, text));
    }),
    text: coded(async (path) => {
      const w = await current();
      const id = pageAt(w, path);
      await w.load(id);
      return w.text(id);
    }),
    edit: coded(async (path, text) => {
      const w = await current();
      const doc = await w.load(pageAt(w, path));
      doc.edit(text);
    }),
    state: coded(async () => {
      const work = (await ready()).work;
      return work && !work.isClosed ? stateOf(work) : null;
    }),
    session: coded(async () => {
      const session = await ready();
      const work = session.work && !session.work.isClosed ? session.work : null;
      return { ready: session.ready, opening: session.opening, notice: session.notice, recent: session.recent, project: work?.data.name ?? null };
    }),
    flush: coded(async () => (await current()).flush()),
    close: coded(async () => (await ready()).close(true)),
    graphDraws: coded(async () => (await import('./views/graph/draw/renderer')).takeDrawTimes()),
    graphFloor: coded(async (count) => (await import('./views/graph/draw/floor')).runFloor(count)),
    graphParts: coded(async (chunk, reveal) => (await import('./views/graph/draw/floor')).partsMatch(chunk, reveal)),
    graphEntry: coded(async (id) => structuredClone((await current()).nav.graphs?.[id] ?? null)),
    base64: coded(async (lengths, refuse) => {
      const engine = typeof (Uint8Array.prototype as { toBase64?: unknown }).toBase64 === 'function';
      let seed = 0x9e3779b9;
      const next = () => {
        seed ^= seed << 13;
        seed ^= seed >>> 17;
        seed ^= seed << 5;
        return seed & 255;
      };
      const differ = lengths.filter((length) => {
        const bytes = Uint8Array.from({ length }, next);
        const text = encodeBase64(bytes);
        const back = decodeBase64(text);
        const fallback = decodeBase64Fallback(text);
        return text !== encodeBase64Fallback(bytes) || back.length !== length || back.some((byte, k) => byte !== bytes[k] || byte !== fallback[k]);
      });
      const accepted = refuse.filter((text) => {
        try {
          decodeBase64(text);
          return true;
        } catch {
          return false;
        }
      });
      return { engine, differ, accepted };
    }),
    // ---- search (the page indexer of the open workspace) ----
    ...codedAll(searchHooks(openWork)),
    // ---- page operations and tabs ----
    ...codedAll(workHooks(openWork)),
    // ---- the project window's popups ----
    ...codedAll(roomHooks(openWork)),
    // ---- boards in bulk, and the saves of their edits ----
    ...codedAll(boardHooks(openWork)),
    ...codedAll(cardHooks(openWork)),
    // ---- copies and exports: click to commit, and the export's floor ----
    ...codedAll(copyHooks(openWork)),
    // ---- where the heap goes ----
    ...codedAll(heapHooks(openWork)),
    // ---- records: parses counted, and their benchmark's floors ----
    ...codedAll(recordHooks(openWork)),
    // ---- the native cloud commands ----
    ...codedAll(cloudHooks(ready)),
  };
}
