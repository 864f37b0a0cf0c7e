// A test hook of a testing program: where the web process's heap goes, by owner. The engine
// offers no heap statistics to the page, so each owner's structures are walked and sized as the
// engine lays them out (objects, arrays, maps, strings of one or two bytes a character, typed
// arrays by their buffers). An object is counted for the first owner that reaches it; a long
// text equal to one an earlier owner holds is also counted as `copied`, since the walk cannot
// tell a second reference from a second copy.

import { observeHostCalls } from '../shell/host/command';
import type { Work } from '../workspace/work/work';
import type { PageIndexer } from './indexer';

export interface HeapOwner {
  owner: string;
  /** Estimated bytes of what the owner reaches first. */
  bytes: number;
  /** Of those, bytes of strings. */
  strings: number;
  /** Bytes of long texts equal to one that an earlier owner holds. */
  copied: number;
  objects: number;
}

export interface HeapReport {
  owners: HeapOwner[];
  total: number;
  /** The engine's own heap figure when it offers one. */
  engine: number | null;
}

export interface HeapHooks {
  /** The heap of the open project by owner (see the module note). */
  heapByOwner(): Promise<HeapReport>;
  /**
   * What the host calls since the last call of this hook sent and were answered, by command
   * (`local` by its kind); `record` false ends the recording.
   */
  hostCalls(record: boolean): Promise<HostCallTally[]>;
}

/** The host calls of one command: characters sent and answered. */
export interface HostCallTally {
  command: string;
  calls: number;
  /** Characters of the messages' texts. */
  message: number;
  /** Strings sent beside the texts (see the page script of the desktop host), and their characters. */
  beside: number;
  besideChars: number;
  /** Characters of the answers as text; calls that failed count none. */
  answer: number;
  failed: number;
}

/** Strings this long travel beside a message's text, at most this many a message (the host's page script). */
const SIDE_CHARS = 32768;
const SIDE_MAX = 64;

/** Sizes one call's message as the host's page script would send it, into `tally`. */
export function tallyCall(tally: HostCallTally, args: Record<string, unknown> | undefined): void {
  let beside = 0;
  const text = JSON.stringify(args ?? {}, (_, value: unknown) => {
    if (typeof value !== 'string' || value.length < SIDE_CHARS || beside >= SIDE_MAX) return value;
    beside++;
    tally.besideChars += value.length;
    return {};
  });
  tally.calls++;
  tally.beside += beside;
  tally.message += text.length;
}

/** The name a call is tallied under: a `local` command by its kind. */
export function callName(name: string, args: Record<string, unknown> | undefined): string {
  const kind = name === 'local' ? (args?.command as { kind?: unknown } | undefined)?.kind : undefined;
  return typeof kind === 'string' ? `${name}:${kind}` : name;
}

const OBJECT = 16;
const SLOT = 8;
const STRING = 32;
const MAP_ENTRY = 48;
const SET_ENTRY = 32;
const TYPED = 48;
const FUNCTION = 64;
const FIBER = 200;
/** Texts at least this long are remembered to find copies across owners. */
const LONG = 64;
const WIDE = /[^\u0000-\u00ff]/;

export class Walker {
  private readonly visited = new Set<object>();
  private readonly texts = new Map<string, string>();

  /** Marks objects whose members a later owner walks, so that earlier ones stop at them. */
  fence(...objects: unknown[]): void {
    for (const object of objects) if (typeof object === 'object' && object !== null) this.visited.add(object);
  }

  walk(owner: string, roots: readonly unknown[], opened: readonly object[] = []): HeapOwner {
    const tally: HeapOwner = { owner, bytes: 0, strings: 0, copied: 0, objects: 0 };
    const stack: unknown[] = [...roots];
    // Fenced objects that this owner is the one to open.
    for (const object of opened) {
      this.visited.delete(object);
      stack.push(object);
    }
    const push = (value: unknown) => {
      if (typeof value === 'string' || (typeof value === 'object' && value !== null)) stack.push(value);
      else if (typeof value === 'function') tally.bytes += FUNCTION;
    };
    while (stack.length > 0) {
      const value = stack.pop();
      if (typeof value === 'string') {
        this.string(tally, owner, value);
        continue;
      }
      if (typeof value !== 'object' || value === null || this.visited.has(value)) continue;
      this.visited.add(value);
      tally.objects++;
      if (typeof Node !== 'undefined' && value instanceof Node) continue;
      if (typeof Window !== 'undefined' && value instanceof Window) continue;
      if (value instanceof ArrayBuffer) {
        tally.bytes += OBJECT + value.byteLength;
        continue;
      }
      // Sized by its length: asked for its buffer, the engine gives the array one of its own
      // for good (a buffer object beside every typed array the walk passes).
      if (ArrayBuffer.isView(value)) {
        tally.bytes += TYPED + OBJECT + value.byteLength;
        continue;
      }
      if (value instanceof Map) {
        tally.bytes += OBJECT * 4 + MAP_ENTRY * value.size;
        for (const [key, item] of value) {
          push(key);
          push(item);
        }
        continue;
      }
      if (value instanceof Set) {
        tally.bytes += OBJECT * 4 + SET_ENTRY * value.size;
        for (const item of value) push(item);
        continue;
      }
      if (value instanceof WeakMap || value instanceof WeakSet || value instanceof Promise) {
        tally.bytes += OBJECT;
        continue;
      }
      if (Array.isArray(value)) {
        tally.bytes += OBJECT * 2 + SLOT * value.length;
        for (const item of value) push(item);
        continue;
      }
      const names = Object.getOwnPropertyNames(value);
      tally.bytes += OBJECT + SLOT * names.length;
      // A search entry's folded text is the very string its source holds: charged with the
      // source, not a second time (a string compare cannot tell the same string from a copy).
      const source = Object.getOwnPropertyDescriptor(value, 'source')?.value as object | undefined;
      const shared = (name: string) => (typeof source === 'object' && source !== null ? Object.getOwnPropertyDescriptor(source, name)?.value : undefined);
      for (const name of names) {
        const descriptor = Object.getOwnPropertyDescriptor(value, name);
        if (!descriptor || !('value' in descriptor)) continue;
        if ((name === 'text' || name === 'haystack' || name === 'map') && typeof descriptor.value === 'string' && descriptor.value === shared(name === 'text' ? 'folded' : name)) continue;
        push(descriptor.value);
      }
    }
    return tally;
  }

  private string(tally: HeapOwner, owner: string, text: string): void {
    if (text.length >= LONG) {
      const first = this.texts.get(text);
      if (first === owner) return; // most likely the same string reached twice
      if (first !== undefined) tally.copied += text.length;
      else this.texts.set(text, owner);
    }
    const bytes = STRING + (WIDE.test(text) ? 2 : 1) * text.length;
    tally.bytes += bytes;
    tally.strings += bytes;
  }

  /** React's own state: every fiber, and the state its hooks hold. */
  react(owner: string): HeapOwner {
    const tally: HeapOwner = { owner, bytes: 0, strings: 0, copied: 0, objects: 0 };
    const container = document.getElementById('root') as (HTMLElement & Record<string, unknown>) | null;
    const key = container ? Object.keys(container).find((name) => name.startsWith('__reactContainer$')) : undefined;
    type Fiber = { child: Fiber | null; sibling: Fiber | null; memoizedState: unknown; stateNode?: unknown };
    const root = key ? (container![key] as Fiber) : null;
    const states: unknown[] = [];
    const fibers: Fiber[] = root ? [root] : [];
    while (fibers.length > 0) {
      const fiber = fibers.pop()!;
      tally.bytes += FIBER;
      tally.objects++;
      states.push(fiber.memoizedState);
      if (fiber.child) fibers.push(fiber.child);
      if (fiber.sibling) fibers.push(fiber.sibling);
    }
    const walked = this.walk(owner, states);
    tally.bytes += walked.bytes;
    tally.strings += walked.strings;
    tally.copied += walked.copied;
    tally.objects += walked.objects;
    return tally;
  }
}

/** The heap of the project by owner, in the order an owner is charged first. */
export function heapReport(work: Work, indexer: PageIndexer | undefined): HeapReport {
  const walker = new Walker();
  const index = indexer?.entries as unknown as Record<string, unknown> | undefined;
  const records = work.records as unknown as Record<string, unknown>;
  const documents = work.documents as unknown as Record<string, unknown>;
  const docs = [...work.docs.values()] as unknown as Record<string, unknown>[];
  // Each posted entry reaches the posting lists: they are the postings owner's, not the entries'.
  walker.fence(work, indexer, index, index?.postings, work.data, documents, ...docs);
  const { pages, ...rest } = work.data;
  const field = (name: string) => docs.map((doc) => doc[name]);
  const owners = [
    walker.walk('device-cache records (last written)', [records]),
    walker.walk('page records', [pages]),
    walker.walk('project record, other', Object.values(rest)),
    walker.walk('tree: listing, skipped, path index', [work.files, work.skipped, work.unreadable, work.pathIndex]),
    walker.walk('disk states', [work.disk]),
    walker.walk('side files: parsed, hashes', [work.metadata, work.hashes]),
    walker.walk('documents: replicated state (Yjs)', field('doc')),
    walker.walk('documents: undo history', field('history')),
    walker.walk('documents: rows and text', [], docs),
    walker.walk('documents: saved states', [documents.stored]),
    walker.walk('documents, other', [], [documents]),
    walker.walk('index texts (Work)', [work.indexText]),
    walker.walk('search index: entries (texts, bits)', index ? [index.entries] : [], []),
    walker.walk('search index: postings', index ? [index.overflow] : [], index ? [index, index.postings as object] : []),
    walker.walk('indexer: paths, queue, links', [], indexer ? [indexer] : []),
    walker.react('React state'),
    walker.walk('workspace, other', [], [work]),
  ];
  const engine = (performance as unknown as { memory?: { usedJSHeapSize?: number } }).memory?.usedJSHeapSize ?? null;
  return { owners, total: owners.reduce((sum, owner) => sum + owner.bytes, 0), engine };
}

export function heapHooks(open: () => Work): HeapHooks {
  let calls = new Map<string, HostCallTally>();
  return {
    async heapByOwner() {
      const work = open();
      const { PageIndexer } = await import('./indexer');
      return heapReport(work, PageIndexer.of(work));
    },
    async hostCalls(record) {
      const taken = [...calls.values()];
      calls = new Map();
      observeHostCalls(
        record
          ? (name, args, answer) => {
              const command = callName(name, args);
              let tally = calls.get(command);
              if (!tally) calls.set(command, (tally = { command, calls: 0, message: 0, beside: 0, besideChars: 0, answer: 0, failed: 0 }));
              const into = tally;
              tallyCall(into, args);
              answer.then(
                (value) => void (into.answer += JSON.stringify(value ?? null).length),
                () => void into.failed++,
              );
            }
          : null,
      );
      return taken;
    },
  };
}
