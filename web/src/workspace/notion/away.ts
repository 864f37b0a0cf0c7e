// The Notion export read on a module worker where there is one: reading, inflating and
// checking three thousand entries on the window's thread had to stop for a frame every few
// milliseconds, and half the time went to those stops. The worker runs the same reader; its
// result, progress and failures come back as messages. Where no worker can start, or one fails
// on the way, the export is read here as before.

import { NotionError, type NotionReason } from '../imports/errors';
import { parseNotion, type NotionOptions, type NotionPlan } from './parse';
import type { WorkerPort } from '../../shell/host/worker';

/** What the reading worker is asked and answers. */
export interface ReadCall {
  readonly files: readonly File[];
  readonly stripIds: boolean;
  readonly locale?: string;
}
export type ReadReply =
  | { readonly kind: 'progress'; readonly files: number }
  | { readonly kind: 'done'; readonly plan: NotionPlan }
  | { readonly kind: 'failed'; readonly reason: NotionReason; readonly path: string; readonly row?: number; readonly detail?: string }
  | { readonly kind: 'broken'; readonly message: string };

/** The worker's side: reads the export, sending progress and then the result or the failure. */
export async function answerRead(call: ReadCall, send: (reply: ReadReply, transfer: Transferable[]) => void): Promise<void> {
  try {
    const plan = await parseNotion(call.files, { stripIds: call.stripIds, locale: call.locale, progress: (files) => send({ kind: 'progress', files }, []) });
    // Each medium's bytes are a buffer of their own, which moves rather than being copied.
    const moved = new Set<ArrayBuffer>();
    for (const asset of plan.assets) if (asset.bytes.byteOffset === 0 && asset.bytes.byteLength === asset.bytes.buffer.byteLength) moved.add(asset.bytes.buffer as ArrayBuffer);
    send({ kind: 'done', plan }, [...moved]);
  } catch (e) {
    if (e instanceof NotionError) send({ kind: 'failed', reason: e.reason, path: e.path, row: e.row, detail: e.detail }, []);
    else send({ kind: 'broken', message: String(e) }, []);
  }
}

/** The part of a Worker this uses. */
export type ReadWorker = WorkerPort<ReadCall, ReadReply>;

function moduleWorker(): ReadWorker {
  return new Worker(new URL('./read.worker.ts', import.meta.url), { type: 'module' }) as unknown as ReadWorker;
}

/**
 * `parseNotion` on a worker: the same plan, progress and failures. A cancel ends the worker and
 * rejects with the signal's reason.
 */
export function parseNotionAway(files: readonly File[], options: NotionOptions = {}, make?: () => ReadWorker): Promise<NotionPlan> {
  const signal = options.signal;
  const here = () => parseNotion(files, options);
  if (signal?.aborted) return Promise.reject(signal.reason);
  if (!make && typeof Worker !== 'function') return here();
  let worker: ReadWorker;
  try {
    worker = (make ?? moduleWorker)();
  } catch {
    return here();
  }
  return new Promise<NotionPlan>((resolve, reject) => {
    let settled = false;
    const end = () => {
      settled = true;
      signal?.removeEventListener('abort', aborted);
      worker.terminate();
    };
    const aborted = () => {
      if (settled) return;
      end();
      reject(signal!.reason);
    };
    // A worker that cannot run the reader: the export is read here instead.
    const fallBack = () => {
      if (settled) return;
      end();
      here().then(resolve, reject);
    };
    signal?.addEventListener('abort', aborted);
    worker.onerror = fallBack;
    worker.onmessageerror = fallBack;
    worker.onmessage = (event) => {
      if (settled) return;
      const reply = event.data;
      if (reply.kind === 'progress') {
        options.progress?.(reply.files);
        return;
      }
      if (reply.kind === 'broken') {
        fallBack();
        return;
      }
      end();
      if (reply.kind === 'done') resolve(reply.plan);
      else reject(new NotionError(reply.reason, reply.path, reply.row, reply.detail));
    };
    try {
      worker.postMessage({ files, stripIds: options.stripIds ?? true, locale: options.locale });
    } catch {
      fallBack();
    }
  });
}
