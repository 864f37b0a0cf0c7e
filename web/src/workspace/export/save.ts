// Files handed to the user outside the project. On the desktop the host's save dialog picks
// the place and the host writes the copy; the web build shares or downloads. Loaded on first
// use: nothing here is needed to open a project.

import { fail } from '../../shell/host/errors';
import { runLocal, type FolderDriver, type Invoke } from '../files/folder';
import { isValidName } from '../files/paths';
import { encodeBase64 } from '../files/text';
import { blobBytes } from './bytes';

/**
 * The desktop writes at most this many bytes in one copy: the host takes a message of at most
 * 350,000,000 base64 characters, so a larger blob is refused here, before a target is picked.
 */
export const MAX_SAVE_BYTES = 262_500_000;

const DOWNLOAD_LINK_MS = 60_000;

/** The most bytes of a streamed file sent to the host in one request or message: the host takes no larger piece. */
export const STREAM_PIECE = 4 << 20;

/** What saving needs of the application session. */
export interface SaveSession {
  readonly desktop: boolean;
  readonly user: { readonly session: string } | null;
  readonly host?: { readonly folders: { readonly invoke: Invoke; readonly postExport?: FolderDriver['postExport'] } };
}

/**
 * Says whether the data being saved is still the data the user chose: both throw when it is
 * not. `check` runs before each step, `verify` once the bytes are read (for a streamed file:
 * written aside), before they are kept.
 */
export interface SaveGuard {
  check(): void;
  verify(): void | Promise<void>;
}

/** The name with its extension (or its end, when it has none) made ".webp". */
function webpName(name: string): string {
  const dot = name.lastIndexOf('.');
  return `${dot > 0 ? name.slice(0, dot) : name}.webp`;
}

/**
 * Saves the blob under `name` where the user chooses. True when saved, false when the user
 * cancelled the dialog; a refusal throws its code.
 */
export async function saveFile(session: SaveSession, name: string, blob: Blob, guard?: SaveGuard): Promise<boolean> {
  const fileName = blob.type === 'image/webp' ? webpName(name) : name;
  if (!isValidName(fileName)) fail('bad_path');
  if (!session.desktop) return offer(fileName, blob, guard);
  if (blob.size > MAX_SAVE_BYTES) fail('too_large');

  const invoke = session.host?.folders.invoke;
  const signedIn = session.user?.session ?? null;
  const valid = () => {
    if ((session.user?.session ?? null) !== signedIn) fail('denied');
    guard?.check();
  };

  valid();
  let token: string | null = null;
  if (guard) {
    token = await runLocal<string | null>({ kind: 'pickExport', name: fileName }, invoke);
    if (token === null) return false;
  }
  try {
    valid();
    const data = encodeBase64(await blobBytes(blob));
    await guard?.verify();
    valid();
    return await runLocal<boolean>({ kind: 'saveCopy', name: fileName, data, token }, invoke);
  } catch (e) {
    // The picked target is only released by the host once written or cancelled.
    if (token !== null) await runLocal({ kind: 'cancelExport', token }, invoke).catch(() => undefined);
    throw e;
  }
}

/**
 * Where a streamed file's bytes go, in order. The bytes are the writer's again once the promise
 * resolves (it may fill the same buffer with the next ones): a sink that keeps them keeps a copy.
 */
export type SaveSink = (bytes: Uint8Array) => Promise<void>;

/** How a streamed file's pieces reach the desktop host. */
export interface StreamOptions {
  /**
   * As request bodies where the host takes them, not as base64 messages: for a large file, whose
   * messages would leave megabytes of text behind each piece. A request answers later than a
   * message on a busy machine, which a small file's save waits for, so it is asked for.
   */
  readonly bodies?: boolean;
}

/**
 * Saves a file made piece by piece: the target is picked first, then `write` hands its bytes to
 * the sink as it makes them, and the desktop writes each piece on arrival, so the whole file is
 * never held. True when saved, false when the user cancelled the dialog; a failure anywhere
 * leaves no file.
 */
export async function saveStream(
  session: SaveSession,
  name: string,
  type: string,
  write: (sink: SaveSink) => Promise<void>,
  guard: SaveGuard,
  options: StreamOptions = {},
): Promise<boolean> {
  if (!isValidName(name)) fail('bad_path');
  if (!session.desktop) {
    const parts: Uint8Array<ArrayBuffer>[] = [];
    await write(async (bytes) => {
      guard.check();
      parts.push(bytes.slice() as Uint8Array<ArrayBuffer>);
    });
    await guard.verify();
    return offer(name, new Blob(parts, { type }), guard);
  }
  const invoke = session.host?.folders.invoke;
  const signedIn = session.user?.session ?? null;
  const valid = () => {
    if ((session.user?.session ?? null) !== signedIn) fail('denied');
    guard.check();
  };
  valid();
  const token = await runLocal<string | null>({ kind: 'pickExport', name }, invoke);
  if (token === null) return false;
  try {
    valid();
    const post = options.bodies ? session.host?.folders.postExport : undefined;
    let written = 0;
    await write(async (bytes) => {
      valid();
      for (let at = 0; at < bytes.length; at += STREAM_PIECE) {
        const piece = bytes.subarray(at, at + STREAM_PIECE);
        // Each piece waits for the host's answer: the writer makes the next only once it is written.
        if (post) await post(token, written, piece);
        else await runLocal({ kind: 'appendExport', token, name, data: encodeBase64(piece) }, invoke);
        written += piece.length;
      }
    });
    await guard.verify();
    valid();
    return await runLocal<boolean>({ kind: 'finishExport', token, name }, invoke);
  } catch (e) {
    // The host deletes what it wrote so far once the target is dropped.
    await runLocal({ kind: 'cancelExport', token }, invoke).catch(() => undefined);
    throw e;
  }
}

/** Saves a page's text under the last part of its path. */
export function saveMarkdown(session: SaveSession, path: string, text: string): Promise<boolean> {
  const name = path.slice(path.lastIndexOf('/') + 1);
  return saveFile(session, name, new Blob([text], { type: 'text/markdown;charset=utf-8' }));
}

// The web build: the system's share sheet when it takes files, else a download.
async function offer(name: string, blob: Blob, guard?: SaveGuard): Promise<boolean> {
  guard?.check();
  const file = new File([blob], name, { type: blob.type });
  const share = typeof navigator === 'undefined' ? undefined : navigator;
  if (share?.canShare?.({ files: [file] }) && share.share) {
    try {
      await share.share({ files: [file] });
      return true;
    } catch (e) {
      // Closing the share sheet is a cancel, not a failure.
      if (e instanceof DOMException && e.name === 'AbortError') return false;
      throw e;
    }
  }
  const url = URL.createObjectURL(file);
  const link = document.createElement('a');
  link.href = url;
  link.download = name;
  link.rel = 'noopener';
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), DOWNLOAD_LINK_MS);
  return true;
}
