// Loading a project file's bytes for previews: at most two loads at a time per workspace, one
// request for every view of the same file version under the same access, cancelled when no view
// wants it any more, and its object URL released then.

import { QuillfenError, errorCode } from '../../../../shell/host/errors';
import { downloadAsset } from '../../../../cloud/api/assets';
import type { ApiClient } from '../../../../cloud/api/client';
import { decodeBase64 } from '../../../../workspace/files/text';
import type { Work } from '../../../../workspace/work/work';
import { attachableAsset, type Asset } from './model';

const RUNNING = 2;

export type LoadEvent = { readonly url: string; readonly blob: Blob } | { readonly error: string };
export type LoadListener = (event: LoadEvent) => void;

/** Where a load takes its bytes from, and whether what it loads is still what was asked for. */
export interface LoadSource {
  /** The access the load runs under; loads under other access are never shared. */
  readonly access: string;
  cached(asset: Asset): Promise<Blob | null>;
  download(asset: Asset, signal: AbortSignal): Promise<Blob>;
  offline(): boolean;
  /** The access is unchanged and the asset is still the same version. */
  current(asset: Asset): boolean;
}

interface Entry {
  readonly key: string;
  readonly asset: Asset;
  readonly source: LoadSource;
  readonly listeners: Set<LoadListener>;
  readonly controller: AbortController;
  state: 'queued' | 'running' | 'done';
  result: LoadEvent | null;
}

export interface UrlMaker {
  create(blob: Blob): string;
  revoke(url: string): void;
}

const browserUrls: UrlMaker = { create: (blob) => URL.createObjectURL(blob), revoke: (url) => URL.revokeObjectURL(url) };

export class FileLoader {
  private readonly entries = new Map<string, Entry>();
  private readonly queue: Entry[] = [];
  private running = 0;

  constructor(private readonly urls: UrlMaker = browserUrls) {}

  /** Starts or joins the load; the listener hears once. Returns the function that leaves it. */
  load(source: LoadSource, asset: Asset, listener: LoadListener): () => void {
    const key = JSON.stringify([source.access, asset.id, asset.version, asset.digest]);
    let entry = this.entries.get(key);
    if (!entry) {
      entry = { key, asset, source, listeners: new Set(), controller: new AbortController(), state: 'queued', result: null };
      this.entries.set(key, entry);
      this.queue.push(entry);
    }
    const held = entry;
    held.listeners.add(listener);
    if (held.result) queueMicrotask(() => held.listeners.has(listener) && listener(held.result!));
    this.pump();
    return () => this.leave(held, listener);
  }

  /** Loads running or waiting, for tests and the benchmark. */
  get size(): number {
    return this.entries.size;
  }

  private leave(entry: Entry, listener: LoadListener): void {
    if (!entry.listeners.delete(listener) || entry.listeners.size > 0) return;
    this.entries.delete(entry.key);
    if (entry.state === 'queued') this.queue.splice(this.queue.indexOf(entry), 1);
    else if (entry.state === 'running') entry.controller.abort();
    else if (entry.result && 'url' in entry.result) this.urls.revoke(entry.result.url);
  }

  private pump(): void {
    while (this.running < RUNNING && this.queue.length > 0) {
      const entry = this.queue.shift()!;
      entry.state = 'running';
      this.running++;
      void this.run(entry).finally(() => {
        this.running--;
        this.pump();
      });
    }
  }

  private async run(entry: Entry): Promise<void> {
    const { asset, source, controller } = entry;
    let result: LoadEvent;
    try {
      let blob = await source.cached(asset);
      if (!blob) {
        if (source.offline()) throw new QuillfenError('network');
        blob = await source.download(asset, controller.signal);
      }
      if (!source.current(asset)) throw new QuillfenError('denied');
      if (controller.signal.aborted) return;
      result = { url: this.urls.create(blob), blob };
    } catch (e) {
      if (controller.signal.aborted) return;
      result = { error: errorCode(e) };
    }
    entry.state = 'done';
    entry.result = result;
    for (const listener of [...entry.listeners]) listener(result);
  }
}

const loaders = new WeakMap<object, FileLoader>();

function loaderOf(work: object): FileLoader {
  let loader = loaders.get(work);
  if (!loader) loaders.set(work, (loader = new FileLoader()));
  return loader;
}

type LoadHost = Pick<Work, 'data' | 'folder' | 'db' | 'prefix' | 'state' | 'accessVersion' | 'user'>;

function accessOf(work: LoadHost): string {
  const c = work.data.connection;
  return JSON.stringify([work.prefix, work.user?.id ?? null, c?.id ?? null, c?.account ?? null, c?.role ?? null, c?.visibility ?? null, work.accessVersion]);
}

/** The workspace's source of file bytes: the device cache, else the service. */
export function workSource(work: LoadHost, api: Pick<ApiClient, 'assets'>): LoadSource {
  const access = accessOf(work);
  const project = work.data.connection?.id ?? '';
  return {
    access,
    async cached(asset) {
      const stored = await work.db.get(`${work.prefix}file:${asset.id}`);
      if (stored === null) return null;
      const bytes = decodeBase64(stored);
      // The body kept for an upload may be the bytes before the service converted them.
      return bytes.length === asset.size ? new Blob([bytes as Uint8Array<ArrayBuffer>], { type: asset.type }) : null;
    },
    download: (asset, signal) => downloadAsset(api, project, asset, signal),
    offline: () => work.state === 'offline',
    current(asset) {
      const now = attachableAsset(work, asset.id);
      return accessOf(work) === access && !!now && now.version === asset.version && now.digest === asset.digest && now.type === asset.type;
    },
  };
}

/** Loads the asset's bytes for a preview of this workspace's views; returns the function that leaves it. */
export function loadFile(work: LoadHost, api: Pick<ApiClient, 'assets'>, asset: Asset, listener: LoadListener): () => void {
  return loaderOf(work).load(workSource(work, api), asset, listener);
}
