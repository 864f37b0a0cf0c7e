// ZIP archives handed to the user: text and JSON deflated, entries that are compressed already
// stored. The synchronous writer is used on purpose: the asynchronous one starts workers from
// blob addresses, which the page's script policy refuses.

import { Deflate, deflateSync, Zip, ZipPassThrough, type DeflateOptions, type FlateError } from 'fflate';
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
 * An entry at most this long is deflated in one call, which gives the bytes the stream gives
 * (its window holds the whole entry) with less to allocate per entry.
 */
const ONE_SHOT = 65_536;

/**
 * A deflated entry, pushed whole in one call. The library's own deflating entry would do, but
 * the archive keeps every entry object until it ends, and with it the compressor's window and
 * tables (some 200 KiB an entry): ten thousand pages held gigabytes. This one keeps no
 * compressor once the entry is written; the bytes are the same, the same compressor makes them.
 */
function deflated(path: string, level: number, length: number): ZipPassThrough {
  const file = new ZipPassThrough(path);
  const options: DeflateOptions = { level: level as DeflateOptions['level'], mem: memoryFor(length) };
  file.compression = 8;
  (file as { flag?: number }).flag = level === 1 ? 3 : level < 6 ? 2 : level === 9 ? 1 : 0;
  let compressor: Deflate | null = length <= ONE_SHOT ? null : new Deflate(options, (data, final) => file.ondata(null, data, final));
  (file as unknown as { process: (chunk: Uint8Array, final: boolean) => void }).process = (chunk, final) => {
    try {
      if (compressor) compressor.push(chunk, final);
      else file.ondata(null, deflateSync(chunk, options), final);
    } catch (e) {
      file.ondata(e as FlateError, new Uint8Array(0), final);
    }
    if (final) compressor = null;
  };
  return file;
}

/**
 * Writes an archive entry by entry, keeping only the bytes not yet taken: `take` hands them
 * over, so a caller that takes as it goes holds one entry's worth at a time. Every entry
 * carries 1 January 2000 as its time (the writer stores local time), so the bytes depend on
 * the entries alone.
 */
export class ZipWriter {
  private readonly zip: Zip;
  private readonly seen = new Set<string>();
  private chunks: Uint8Array<ArrayBuffer>[] = [];
  private failure: unknown = null;
  private readonly mtime = new Date(2000, 0, 1);
  /** Bytes made so far, taken or not. */
  size = 0;
  /** Bytes made and not yet taken. */
  pending = 0;

  constructor(private readonly limit = Infinity) {
    this.zip = new Zip((error, chunk) => {
      if (error) {
        this.failure ??= error;
        return;
      }
      this.size += chunk.length;
      if (this.size > this.limit) this.failure ??= 'too_large';
      else {
        this.chunks.push(chunk as Uint8Array<ArrayBuffer>);
        this.pending += chunk.length;
      }
    });
  }

  add(path: string, entry: PackEntry): void {
    if (!safePath(path)) fail('bad_path');
    if (this.seen.has(path)) fail('file_exists');
    if (this.seen.size + 1 >= MAX_ZIP_ENTRIES) fail('too_large');
    this.seen.add(path);
    const { data, level = LEVEL } = typeof entry === 'string' || entry instanceof Uint8Array ? { data: entry } : entry;
    const bytes = typeof data === 'string' ? encoder.encode(data) : data;
    const file = level === 0 ? new ZipPassThrough(path) : deflated(path, level, bytes.length);
    file.mtime = this.mtime;
    this.zip.add(file);
    file.push(bytes, true);
    this.raise();
  }

  /** The bytes made since the last take, in one piece. */
  take(): Uint8Array<ArrayBuffer> {
    const out = this.chunks.length === 1 ? this.chunks[0]! : new Uint8Array(this.pending);
    if (this.chunks.length !== 1) {
      let at = 0;
      for (const chunk of this.chunks) {
        out.set(chunk, at);
        at += chunk.length;
      }
    }
    this.chunks = [];
    this.pending = 0;
    return out;
  }

  /** The bytes made since the last take, as they came. */
  takeChunks(): Uint8Array<ArrayBuffer>[] {
    const out = this.chunks;
    this.chunks = [];
    this.pending = 0;
    return out;
  }

  /** Writes the central directory; the last bytes are then ready to take. */
  end(): void {
    this.zip.end();
    this.raise();
  }

  private raise(): void {
    if (this.failure === null) return;
    this.zip.terminate();
    this.chunks = [];
    if (this.failure === 'too_large') fail('too_large');
    throw this.failure;
  }
}

/** The ZIP of the entries, in their order. */
export function pack(entries: Iterable<readonly [string, PackEntry]> | Readonly<Record<string, PackEntry>>, options: PackOptions = {}): Blob {
  const list = Symbol.iterator in entries ? [...(entries as Iterable<readonly [string, PackEntry]>)] : Object.entries(entries);
  if (list.length >= MAX_ZIP_ENTRIES) fail('too_large');
  const seen = new Set<string>();
  for (const [path] of list) {
    if (!safePath(path)) fail('bad_path');
    if (seen.has(path)) fail('file_exists');
    seen.add(path);
  }
  const writer = new ZipWriter(options.limit);
  const chunks: Uint8Array<ArrayBuffer>[] = [];
  for (const [path, entry] of list) {
    writer.add(path, entry);
    chunks.push(...writer.takeChunks());
  }
  writer.end();
  chunks.push(...writer.takeChunks());
  return new Blob(chunks, { type: ZIP_TYPE });
}
