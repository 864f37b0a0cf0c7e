// ZIP archives handed to the user: text and JSON deflated, entries that are compressed already
// stored. The synchronous writer is used on purpose: the asynchronous one starts workers from
// blob addresses, which the page's script policy refuses.

import { Zip, ZipPassThrough, type FlateError } from 'fflate';
import { fail } from '../../shell/host/errors';
import { deflateEntry, ownsBuffer, type Deflated, type DeflateInput, type DeflatePool } from './deflate';

export const ZIP_TYPE = 'application/zip';

/** An archive without 64-bit records holds fewer entries than this. */
export const MAX_ZIP_ENTRIES = 0xffff;

const LEVEL = 5;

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

/** An entry path stays inside the folder it is unpacked into. */
function safePath(path: string): boolean {
  if (path === '' || path.startsWith('/') || path.includes('\\') || path.includes('\0') || /^[A-Za-z]:/.test(path)) return false;
  return path.split('/').every((part) => part !== '' && part !== '.' && part !== '..');
}

/**
 * A deflated entry, pushed whole in one call and deflated here. The library's own deflating
 * entry would do, but the archive keeps every entry object until it ends, and with it the
 * compressor's window and tables (some 200 KiB an entry): ten thousand pages held gigabytes.
 * This one keeps nothing once the entry is written; the bytes are the same, the same
 * compressor makes them.
 */
class DeflatedEntry extends ZipPassThrough {
  /** The header's flag bits for the level, as the library's deflating entry sets them. */
  flag: number;

  constructor(
    path: string,
    private readonly level: number,
  ) {
    super(path);
    this.compression = 8;
    this.flag = level === 1 ? 3 : level < 6 ? 2 : level === 9 ? 1 : 0;
  }

  protected override process(chunk: Uint8Array<ArrayBuffer>, final: boolean): void {
    let data: Uint8Array;
    try {
      data = deflateEntry(chunk, this.level);
    } catch (e) {
      this.ondata(e as FlateError, new Uint8Array(0), final);
      return;
    }
    this.ondata(null, data as Uint8Array<ArrayBuffer>, final);
  }
}

/**
 * An entry deflated elsewhere, where the CRC of its bytes was taken too: pushed empty, it gives
 * the archive the size and CRC of the bytes it was made from, without those bytes being here.
 */
class DeflatedElsewhere extends DeflatedEntry {
  constructor(
    path: string,
    level: number,
    private readonly made: Deflated,
    private readonly bytes: number,
  ) {
    super(path, level);
  }

  // The archive reads the size and CRC once the entry's last data comes; `push` has just counted
  // the empty chunk, so they are set here, before that data.
  protected override process(_chunk: Uint8Array<ArrayBuffer>, final: boolean): void {
    this.size = this.bytes;
    this.crc = this.made.crc;
    this.ondata(null, this.made.data as Uint8Array<ArrayBuffer>, final);
  }
}

const NOTHING = new Uint8Array(0);

/** An entry's bytes and level, and its text when the bytes were encoded from it here. */
function entryBytes(entry: PackEntry): { bytes: Uint8Array; level: number; text: string | null } {
  const { data, level = LEVEL } = typeof entry === 'string' || entry instanceof Uint8Array ? { data: entry } : entry;
  return typeof data === 'string' ? { bytes: encoder.encode(data), level, text: data } : { bytes: data, level, text: null };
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
  private piece: Uint8Array<ArrayBuffer> | null = null;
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
    this.claim(path);
    const { bytes, level } = entryBytes(entry);
    this.write(path, bytes, level);
  }

  /** Takes the path for an entry written later by `write`; refuses it as `add` does. */
  claim(path: string): void {
    if (!safePath(path)) fail('bad_path');
    if (this.seen.has(path)) fail('file_exists');
    if (this.seen.size + 1 >= MAX_ZIP_ENTRIES) fail('too_large');
    this.seen.add(path);
  }

  /** Writes a claimed entry. */
  write(path: string, bytes: Uint8Array, level: number): void {
    this.put(path, level === 0 ? new ZipPassThrough(path) : new DeflatedEntry(path, level), bytes);
  }

  /** Writes a claimed entry of `size` bytes at `level`, deflated elsewhere. */
  writeDeflated(path: string, level: number, made: Deflated, size: number): void {
    this.put(path, new DeflatedElsewhere(path, level, made, size), NOTHING);
  }

  private put(path: string, file: ZipPassThrough, bytes: Uint8Array): void {
    if (!this.seen.has(path)) fail('bad_path');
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

  /**
   * The first `size` bytes made since the last take (at least that many are pending), in one
   * buffer the writer keeps and fills again at the next call: a piece per call would leave a
   * buffer of that size behind each one. The caller is done with the bytes before it calls again.
   */
  takePiece(size: number): Uint8Array<ArrayBuffer> {
    if (this.pending < size) throw new RangeError('fewer bytes pending than the piece');
    if (this.piece?.length !== size) this.piece = new Uint8Array(size);
    let at = 0;
    let used = 0;
    while (at < size) {
      const chunk = this.chunks[used]!;
      const part = Math.min(chunk.length, size - at);
      this.piece.set(part === chunk.length ? chunk : chunk.subarray(0, part), at);
      at += part;
      // A chunk that runs past the piece stays, from where the piece ends.
      if (part < chunk.length) this.chunks[used] = chunk.subarray(part);
      else used++;
    }
    this.chunks.splice(0, used);
    this.pending -= size;
    return this.piece;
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

/** Entries sent to the pool together, and batches deflating at once: the workers stay busy, the bytes in flight few. */
const BATCH = 64;
const BATCH_BYTES = 512 << 10;
const AHEAD = 8;

interface Queued {
  readonly path: string;
  readonly bytes: Uint8Array;
  readonly level: number;
  readonly size: number;
  /** The text the bytes were encoded from: they go to the pool, and are encoded again should it fail. */
  readonly text: string | null;
}

/**
 * Writes entries to a `ZipWriter` in their order while the pool deflates the next ones;
 * without a pool each entry is deflated and written as it is added. `written` runs after each
 * entry is in the writer (the caller takes its bytes there). Paths are refused as they are
 * added.
 */
export class ZipStream {
  private batch: Queued[] = [];
  private batchBytes = 0;
  private readonly queue: { entries: Queued[]; made: Promise<(Deflated | null)[] | null> }[] = [];

  constructor(
    private readonly writer: ZipWriter,
    private readonly pool: DeflatePool | null,
    private readonly written: () => void | Promise<void>,
  ) {}

  async add(path: string, entry: PackEntry): Promise<void> {
    this.writer.claim(path);
    const { bytes, level, text } = entryBytes(entry);
    if (!this.pool) {
      this.writer.write(path, bytes, level);
      await this.written();
      return;
    }
    this.batch.push({ path, bytes, level, size: bytes.length, text });
    this.batchBytes += bytes.length;
    if (this.batch.length >= BATCH || this.batchBytes >= BATCH_BYTES) this.send();
    while (this.queue.length > AHEAD) await this.next();
  }

  /** Writes every entry added. */
  async flush(): Promise<void> {
    this.send();
    while (this.queue.length > 0) await this.next();
  }

  private send(): void {
    if (this.batch.length === 0) return;
    const entries = this.batch;
    this.batch = [];
    this.batchBytes = 0;
    // Stored entries stay here. Bytes encoded here from a text go to the worker, which takes
    // their CRC: nothing here reads them again. A view into a larger buffer (files read together)
    // goes as a copy of its own, moved: as it is, the message would carry the whole buffer.
    const deflating = entries.filter((entry) => entry.level !== 0);
    const given = ({ bytes, level, text }: Queued): DeflateInput =>
      text !== null || ownsBuffer(bytes) ? { bytes, level, move: text !== null } : { bytes: bytes.slice(), level, move: true };
    let made: Promise<(Deflated | null)[] | null> = Promise.resolve(entries.map(() => null));
    if (deflating.length > 0) {
      made = this.pool!.deflate(deflating.map(given)).then((data) => {
        let k = 0;
        return data && data.length === deflating.length ? entries.map((entry) => (entry.level === 0 ? null : data[k++]!)) : null;
      });
    }
    made.catch(() => undefined);
    this.queue.push({ entries, made });
  }

  private async next(): Promise<void> {
    const head = this.queue[0]!;
    const made = await head.made;
    this.queue.shift();
    for (const [k, entry] of head.entries.entries()) {
      const deflated = made?.[k];
      if (deflated) this.writer.writeDeflated(entry.path, entry.level, deflated, entry.size);
      else this.writer.write(entry.path, entry.level !== 0 && entry.text !== null ? encoder.encode(entry.text) : entry.bytes, entry.level);
      await this.written();
    }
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
