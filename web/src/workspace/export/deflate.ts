// Deflating one archive entry, in place or on module workers. An export of a large project
// deflates tens of thousands of small entries, and each one makes the compressor allocate its
// window and tables anew: on the window's thread that churn, and the collections it brings,
// took seconds and hundreds of megabytes. Workers make the same bytes (the same compressor with
// the same options), each in a heap of its own.

import { Deflate, deflateSync, type DeflateOptions } from 'fflate';
import type { WorkerPort } from '../../shell/host/worker';
import { crc32 } from '../imports/crc32';
import { sideFileIsText, type SideCheck } from './sides';

type DeflateMemory = NonNullable<DeflateOptions['mem']>;

/**
 * The deflate memory level for an entry of `length` bytes, as the one-shot compressor picks it.
 * Left to itself the stream sizes its match table for its 96 KiB window (512 KiB a file), which
 * an export of ten thousand small pages allocates ten thousand times.
 */
function memoryFor(length: number): DeflateMemory {
  return (Math.ceil(Math.max(8, Math.min(13, Math.log(length))) * 1.5) - 12) as DeflateMemory;
}

/**
 * An entry at most this long is deflated in one call, which gives the bytes the stream gives
 * (its window holds the whole entry) with less to allocate per entry.
 */
const ONE_SHOT = 65_536;

/** The entry's deflated bytes at `level` (1–9), as the archive's deflating entry makes them. */
export function deflateEntry(bytes: Uint8Array, level: number): Uint8Array {
  const options: DeflateOptions = { level: level as DeflateOptions['level'], mem: memoryFor(bytes.length) };
  if (bytes.length <= ONE_SHOT) return deflateSync(bytes, options);
  const chunks: Uint8Array[] = [];
  new Deflate(options, (data) => void chunks.push(data)).push(bytes, true);
  if (chunks.length === 1) return chunks[0]!;
  const out = new Uint8Array(chunks.reduce((sum, chunk) => sum + chunk.length, 0));
  let at = 0;
  for (const chunk of chunks) {
    out.set(chunk, at);
    at += chunk.length;
  }
  return out;
}

/** One entry to deflate; `move` lets its bytes go to the worker instead of being copied (the sender keeps no use of them). */
export interface DeflateInput {
  readonly bytes: Uint8Array;
  readonly level: number;
  readonly move?: boolean;
}

/** An entry deflated, with the CRC-32 of its bytes as they were before. */
export interface Deflated {
  readonly data: Uint8Array;
  readonly crc: number;
}

/**
 * What a deflate worker is asked and answers: a batch of entries, each deflated; or pages, each
 * with whether its side file on disk is the one its text gives (see sides.ts).
 */
export type DeflateCall = { readonly id: number; readonly entries: readonly DeflateInput[] } | { readonly id: number; readonly sides: readonly SideCheck[] };
export type DeflateReply =
  | { readonly id: number; readonly data: Uint8Array[]; readonly crcs: number[] }
  | { readonly id: number; readonly same: boolean[] }
  | { readonly id: number; readonly error: string };

/** The reply to one batch of entries. */
function answerDeflate(call: Extract<DeflateCall, { entries: unknown }>): DeflateReply {
  try {
    return { id: call.id, data: call.entries.map((entry) => deflateEntry(entry.bytes, entry.level)), crcs: call.entries.map((entry) => crc32(entry.bytes)) };
  } catch (e) {
    return { id: call.id, error: String(e) };
  }
}

/** The worker's side: the reply to either call. */
export function answerCall(call: DeflateCall): DeflateReply {
  return 'sides' in call ? { id: call.id, same: call.sides.map(sideFileIsText) } : answerDeflate(call);
}

/** A view over the whole of its buffer, which can change hands without a copy. */
export const ownsBuffer = (bytes: Uint8Array): boolean => bytes.byteOffset === 0 && bytes.byteLength === bytes.buffer.byteLength;

/** The part of a Worker the pool uses. */
export type DeflateWorker = WorkerPort<DeflateCall, DeflateReply>;

/**
 * Deflates entries away from the window's thread, a batch per message (a message each would
 * cost the window a task each); `close` ends its workers.
 */
export interface DeflatePool {
  /**
   * The entries deflated, or null when the pool cannot make them and the caller deflates in
   * place; the bytes of an entry marked `move` are gone from the caller's view either way.
   */
  deflate(entries: readonly DeflateInput[]): Promise<Deflated[] | null>;
  /** For each page, whether its side file is the one its text gives; null when the pool cannot tell (the caller finds out itself). */
  sameSides(pages: readonly SideCheck[]): Promise<boolean[] | null>;
  close(): void;
}

/**
 * Workers in a pool unless told: one. The deflater allocates some 170 KiB of tables for each
 * entry, and a worker's heap is collected only once about 32 MiB were allocated in it, so each
 * worker holds about that much garbage all through an export: four held over a hundred
 * megabytes. The window's own reading sets the export's pace, which one worker keeps up with.
 */
const WORKERS = 1;

function moduleWorker(): DeflateWorker {
  return new Worker(new URL('./deflate.worker.ts', import.meta.url), { type: 'module' }) as unknown as DeflateWorker;
}

/**
 * A pool of deflate workers, or null where module workers are not available. A worker that
 * fails (it did not load, a message could not be read) hands its calls back: they are deflated
 * in place, so an export never depends on the workers.
 */
export function deflatePool(options: { size?: number; make?: () => DeflateWorker } = {}): DeflatePool | null {
  if (!options.make && typeof Worker !== 'function') return null;
  const make = options.make ?? moduleWorker;
  const size = options.size ?? WORKERS;
  const waiting = new Map<number, { resolve: (reply: DeflateReply | null) => void; worker: number }>();
  const workers: (DeflateWorker | null)[] = [];
  const load: number[] = [];
  let next = 0;
  let closed = false;

  const fail = (index: number) => {
    workers[index]?.terminate();
    workers[index] = null;
    for (const [id, call] of waiting) {
      if (call.worker !== index) continue;
      waiting.delete(id);
      call.resolve(null);
    }
  };
  for (let k = 0; k < size; k++) {
    let worker: DeflateWorker;
    try {
      worker = make();
    } catch {
      break;
    }
    worker.onmessage = (event) => {
      const reply = event.data;
      const call = waiting.get(reply.id);
      if (!call) return;
      waiting.delete(reply.id);
      load[k]!--;
      call.resolve(reply);
    };
    worker.onerror = () => fail(k);
    worker.onmessageerror = () => fail(k);
    workers.push(worker);
    load.push(0);
  }
  if (workers.length === 0) return null;

  /** The call's reply from the least busy worker still standing; null when none answers. */
  const ask = (call: (id: number) => DeflateCall, moved: ArrayBuffer[] = []): Promise<DeflateReply | null> => {
    let index = -1;
    for (let k = 0; k < workers.length; k++) if (workers[k] && (index < 0 || load[k]! < load[index]!)) index = k;
    if (closed || index < 0) return Promise.resolve(null);
    const id = next++;
    return new Promise((resolve) => {
      waiting.set(id, { resolve, worker: index });
      load[index]!++;
      try {
        workers[index]!.postMessage(call(id), moved);
      } catch {
        fail(index);
      }
    });
  };

  return {
    async deflate(entries) {
      const moved = new Set(entries.flatMap((entry) => (entry.move && ownsBuffer(entry.bytes) ? [entry.bytes.buffer as ArrayBuffer] : [])));
      const reply = await ask((id) => ({ id, entries }), [...moved]);
      return reply && 'data' in reply ? reply.data.map((data, n) => ({ data, crc: reply.crcs[n]! })) : null;
    },
    async sameSides(pages) {
      // Cloned, not moved: the window writes the same bytes into the archive.
      const reply = await ask((id) => ({ id, sides: pages }));
      return reply && 'same' in reply && reply.same.length === pages.length ? reply.same : null;
    },
    close() {
      closed = true;
      for (let k = 0; k < workers.length; k++) fail(k);
    },
  };
}
