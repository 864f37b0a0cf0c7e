// ZIP archives handed to the user: text and JSON deflated, entries that are compressed already
// stored. The synchronous writer is used on purpose: the asynchronous one starts workers from
// blob addresses, which the page's script policy refuses.

import { Zip, ZipDeflate, ZipPassThrough, type DeflateOptions } from 'fflate';
import { fail } from '../../shell/host/errors';

export const ZIP_TYPE = 'application/zip';

/** An archive without 64-bit records holds fewer entries than this. */
export const MAX_ZIP_ENTRIES = 0xffff;

const LEVEL = 5;

type DeflateMemory = NonNullable<DeflateOptions['mem']>;

/** One entry: its bytes or text, and its compression level (0 stores it). */
export type PackEntry = Uint8Array | string | { readonly data: Uint8Array | string; readonly level?: 0 | 1 | 2 | 3 | 4 | 5 | 6 | 7 | 8 | 9 };

export interface PackOptions {
  /** The most bytes the archive may reach; `too_large` past it. */
  readonly limit?: number;
}

const encoder = new TextEncoder();

/** An archive's entries gathered in order: a path added twice is `file_exists`. */
export class EntryList {
  readonly entries: [string, PackEntry][] = [];
  private readonly taken = new Set<string>();

  has(path: string): boolean {
    return this.taken.has(path);
  }

  add(path: string, entry: PackEntry): void {
    if (this.taken.has(path)) fail('file_exists');
    this.taken.add(path);
    this.entries.push([path, entry]);
  }
}

/**
 * The deflate memory level for an entry of `length` bytes, as the one-shot compressor picks it.
 * Left to itself the stream sizes its match table for its 96 KiB window (512 KiB a file), which
 * an export of ten thousand small pages allocates ten thousand times.
 */
function memoryFor(length: number): DeflateMemory {
  return (Math.ceil(Math.max(8, Math.min(13, Math.log(length))) * 1.5) - 12) as DeflateMemory;
}

/** An entry path stays inside the folder it is unpacked into. */
function safePath(path: string): boolean {
  if (path === '' || path.startsWith('/') || path.includes('\\') || path.includes('\0') || /^[A-Za-z]:/.test(path)) return false;
  return path.split('/').every((part) => part !== '' && part !== '.' && part !== '..');
}

/**
 * The ZIP of the entries, in their order. Every entry carries 1 January 2000 as its time (the
 * writer stores local time), so the bytes depend on the entries alone.
 */
export function pack(entries: Iterable<readonly [string, PackEntry]> | Readonly<Record<string, PackEntry>>, options: PackOptions = {}): Blob {
  const list = Symbol.iterator in entries ? [...(entries as Iterable<readonly [string, PackEntry]>)] : Object.entries(entries);
  if (list.length >= MAX_ZIP_ENTRIES) fail('too_large');
  const seen = new Set<string>();
  for (const [path] of list) {
    if (!safePath(path)) fail('bad_path');
    if (seen.has(path)) fail('file_exists');
    seen.add(path);
  }
  const limit = options.limit ?? Infinity;
  const chunks: Uint8Array<ArrayBuffer>[] = [];
  let size = 0;
  let failure: unknown = null;
  const zip = new Zip((error, chunk) => {
    if (error) {
      failure ??= error;
      return;
    }
    size += chunk.length;
    if (size > limit) failure ??= 'too_large';
    else chunks.push(chunk as Uint8Array<ArrayBuffer>);
  });
  const mtime = new Date(2000, 0, 1);
  for (const [path, entry] of list) {
    const { data, level = LEVEL } = typeof entry === 'string' || entry instanceof Uint8Array ? { data: entry } : entry;
    const bytes = typeof data === 'string' ? encoder.encode(data) : data;
    const file = level === 0 ? new ZipPassThrough(path) : new ZipDeflate(path, { level, mem: memoryFor(bytes.length) });
    file.mtime = mtime;
    zip.add(file);
    file.push(bytes, true);
    if (failure !== null) break;
  }
  if (failure === null) zip.end();
  else zip.terminate();
  if (failure === 'too_large') fail('too_large');
  if (failure !== null) throw failure;
  return new Blob(chunks, { type: ZIP_TYPE });
}
