// A long text's hash for a save, made on a module worker. Encoding a page of a mebibyte and its
// side file to UTF-8 took the window's thread some milliseconds a save, in slices that fell
// between keys and their frames while the page was typed into. Handing the worker the whole text
// costs the window as much again (a copy of a 2 MB side file took 7-13 ms in one task), so the
// worker keeps the last texts it hashed, and a text near one of them goes as its change: the
// units between the ends they share, found by comparing with the window's own copy of that text.
// The hash is still of the new text as a whole, made from what the window holds: the folder
// store's check of a patch against its hash keeps its meaning. A text the worker holds nothing
// near goes whole, in runs between the caller's pauses. Where no worker starts, or one fails, the
// caller hashes the text itself as before.

import type { WorkerPort } from '../../shell/host/worker';
import { sharedEnds } from './patch';
import { HASH_RUN, contentHash, isHighSurrogate } from './text';

/**
 * What the hash worker is asked: a text whole, in runs (the last marked `end`), or as the change
 * of a text it holds, named by that text's hash (the units from `head` to `tail` from its end
 * replaced by `part`). It answers the text's hash, or a failure once the last run is in.
 */
export type HashCall =
  | { readonly id: number; readonly run: string; readonly end: boolean }
  | { readonly id: number; readonly base: string; readonly head: number; readonly tail: number; readonly part: string };
export type HashReply = { readonly id: number; readonly hash: string } | { readonly id: number; readonly error: string };

/** Texts each side keeps of those hashed last: a page and its side file typed into, a save ahead of its commit. */
export const HELD_TEXTS = 6;

/** The texts hashed last, by hash, the least recently used first. */
class Held {
  private readonly texts = new Map<string, string>();

  get(hash: string): string | undefined {
    const text = this.texts.get(hash);
    if (text !== undefined) this.keep(hash, text);
    return text;
  }

  keep(hash: string, text: string): void {
    this.texts.delete(hash);
    this.texts.set(hash, text);
    for (const oldest of this.texts.keys()) {
      if (this.texts.size <= HELD_TEXTS) break;
      this.texts.delete(oldest);
    }
  }
}

/** The worker's side: the texts it holds and the runs of those coming whole. */
export class HashAnswers {
  private readonly held = new Held();
  private readonly runs = new Map<number, string[]>();

  /** The reply to a call; null for a run before the last. */
  async answer(call: HashCall): Promise<HashReply | null> {
    let text: string;
    if ('run' in call) {
      const runs = this.runs.get(call.id) ?? [];
      runs.push(call.run);
      if (!call.end) {
        this.runs.set(call.id, runs);
        return null;
      }
      this.runs.delete(call.id);
      text = runs.join('');
    } else {
      const base = this.held.get(call.base);
      if (base === undefined || call.head + call.tail > base.length) return { id: call.id, error: 'no such text held' };
      text = base.slice(0, call.head) + call.part + base.slice(base.length - call.tail);
    }
    try {
      const hash = await contentHash(text);
      this.held.keep(hash, text);
      return { id: call.id, hash };
    } catch (e) {
      return { id: call.id, error: String(e) };
    }
  }
}

/** The part of a Worker the hasher uses. */
export type HashWorker = WorkerPort<HashCall, HashReply>;

/** Hashes texts on a worker: null when the worker cannot give the hash (the caller makes it). */
export interface TextHasher {
  /**
   * The text's hash. `near` names by hash a text it is likely a change of (the file it
   * replaces); `pause` hands the thread back between the comparison's and the copy's runs.
   */
  hash(text: string, near: string | null, pause: () => Promise<void>): Promise<string | null>;
}

function moduleWorker(): HashWorker {
  return new Worker(new URL('./texthash.worker.ts', import.meta.url), { type: 'module' }) as unknown as HashWorker;
}

/**
 * A hasher with its worker started now; null where no worker can start. Once the worker fails
 * (it did not load, a message could not be read), every call, those it held too, answers null.
 */
export function textHasher(make?: () => HashWorker): TextHasher | null {
  if (!make && typeof Worker !== 'function') return null;
  let worker: HashWorker | null;
  try {
    worker = (make ?? moduleWorker)();
  } catch {
    return null;
  }
  // The window's copies of the texts the worker holds: a change is found against these, never
  // against what the caller believes the file to be.
  const held = new Held();
  const waiting = new Map<number, (hash: string | null) => void>();
  let next = 0;
  const fail = () => {
    worker?.terminate();
    worker = null;
    for (const resolve of waiting.values()) resolve(null);
    waiting.clear();
  };
  worker.onmessage = (event) => {
    const reply = event.data;
    const resolve = waiting.get(reply.id);
    if (!resolve) return;
    waiting.delete(reply.id);
    resolve('hash' in reply ? reply.hash : null);
  };
  worker.onerror = fail;
  worker.onmessageerror = fail;

  /** Posts the calls of one text, the thread handed back between them, and waits for the answer. */
  const ask = async (calls: Iterable<Omit<HashCall, 'id'>>, pause: () => Promise<void>): Promise<string | null> => {
    if (!worker) return null;
    const id = next++;
    const answer = new Promise<string | null>((resolve) => waiting.set(id, resolve));
    let first = true;
    for (const call of calls) {
      if (!first) await pause();
      first = false;
      if (!worker) break;
      try {
        worker.postMessage({ ...call, id } as HashCall);
      } catch {
        fail();
      }
    }
    return answer;
  };

  return {
    async hash(text, near, pause) {
      const base = near === null ? undefined : held.get(near);
      let hash: string | null = null;
      if (base !== undefined) {
        const { head, tail } = await sharedEnds(base, text, pause);
        hash = await ask([{ base: near!, head, tail, part: text.slice(head, text.length - tail) }], pause);
      }
      hash ??= await ask(runsOf(text), pause);
      if (hash !== null) held.keep(hash, text);
      return hash;
    },
  };
}

/** The text in runs of at most a hash run, the last marked. */
function* runsOf(text: string): Generator<{ run: string; end: boolean }> {
  for (let from = 0; ; ) {
    let to = Math.min(text.length, from + HASH_RUN);
    // Each run travels as a string of its own: a pair is not cut.
    if (to < text.length && isHighSurrogate(text.charCodeAt(to - 1))) to--;
    yield { run: text.slice(from, to), end: to === text.length };
    if (to === text.length) return;
    from = to;
  }
}

let shared: TextHasher | null | undefined;

/** The window's one hasher, started with the first long text hashed; null where there is none. */
export function sharedHasher(): TextHasher | null {
  if (shared === undefined) shared = textHasher();
  return shared;
}
