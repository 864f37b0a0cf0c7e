// Cloud attachments kept on this device for work without the network. Pages and boards already
// live in the replica; attachments are fetched only when asked for, one after another, into the
// same cache key a queued upload uses, so every view that reads a file finds them there.

import { fail } from '../../shell/host/errors';
import { fileKey } from '../../store/cachekeys';
import type { CacheStore } from '../../store/cache';
import { mediaType } from '../../workspace/files/media';
import { encodeBase64 } from '../../workspace/files/text';
import type { WorkspaceRecord } from '../../workspace/records/records';
import { downloadAsset } from '../api/assets';
import type { ApiClient } from '../api/client';

/** A cloud attachment as the dialog lists it. */
export interface OfflineFile {
  readonly id: string;
  readonly path: string;
  readonly size: number;
  readonly type: string;
  /** Its bytes are in this device's cache already. */
  readonly held: boolean;
}

export interface OfflineHost {
  readonly data: WorkspaceRecord;
  readonly db: CacheStore;
  readonly prefix: string;
  readonly closed: boolean;
  readonly state: string;
  readonly accessVersion: number;
}

/** The live attachments of the replica, by path, each marked when this device holds its bytes. */
export async function offlineFiles(work: OfflineHost): Promise<OfflineFile[]> {
  const held = new Set(await work.db.keys(work.prefix + fileKey('')));
  const files: OfflineFile[] = [];
  for (const [id, value] of Object.entries(work.data.assets as Record<string, unknown>)) {
    if (typeof value !== 'object' || value === null) continue;
    const asset = value as Record<string, unknown>;
    if (asset.deleted === true || typeof asset.path !== 'string') continue;
    if (typeof asset.size !== 'number' || !Number.isSafeInteger(asset.size) || asset.size < 0) continue;
    // A file the service converted is stored under its own name (images become WebP).
    const stored = typeof asset.storedPath === 'string' ? asset.storedPath : asset.path;
    const type = typeof asset.mime === 'string' ? asset.mime : mediaType(stored);
    files.push({ id, path: asset.path, size: asset.size, type, held: held.has(work.prefix + fileKey(id)) });
  }
  return files.sort((a, b) => (a.path < b.path ? -1 : a.path > b.path ? 1 : 0));
}

/** What a download is checked against between files: the same open project under the same access. */
function accessOf(work: OfflineHost): string {
  const c = work.data.connection;
  return JSON.stringify([c?.id ?? null, c?.account ?? null, c?.role ?? null, c?.visibility ?? null, work.accessVersion]);
}

/**
 * Fetches the chosen attachments into the device cache in turn; `progress` hears the count done.
 * Stops with `denied` once the project closed, was revoked or its access changed, keeping what it
 * stored so far; a file the replica no longer lists is passed over.
 */
export async function downloadForOffline(
  work: OfflineHost,
  api: Pick<ApiClient, 'assets'>,
  files: readonly OfflineFile[],
  progress: (done: number) => void,
  signal?: AbortSignal,
): Promise<number> {
  const access = accessOf(work);
  const project = work.data.connection?.id;
  const live = () => !work.closed && work.state !== 'revoked' && !!project && accessOf(work) === access;
  let done = 0;
  for (const file of files) {
    if (!live()) fail('denied');
    if (signal?.aborted) fail('cancelled');
    const now = work.data.assets[file.id] as { deleted?: unknown; size?: unknown } | undefined;
    if (!now || now.deleted === true || now.size !== file.size) continue;
    const blob = await downloadAsset(api, project!, file, signal);
    const bytes = new Uint8Array(await blob.arrayBuffer());
    // The answer belongs to the access it was asked under; a revoked replica keeps nothing new.
    if (!live()) fail('denied');
    await work.db.save([{ key: work.prefix + fileKey(file.id), value: encodeBase64(bytes) }]);
    done++;
    progress(done);
  }
  return done;
}
