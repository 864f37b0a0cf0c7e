// A strict ZIP reader for imports. Every structure of the archive is checked before a byte is
// extracted: one archive on one disk, Store or Deflate only, names that are safe paths, local
// records that repeat the central ones and tile the file with no gap or overlap, sizes that
// tell the truth. Extraction never produces more than the declared size. A chosen file is not
// read whole: the directory is read from its tail, then records and data a piece at a time in
// file order, so a lying archive is refused without holding its bytes.

import { IMPORT_LIMITS, freshCounters, type ImportCounters } from './limits';
import { NotionError, importFail } from './errors';
import { checkSafePath } from './names';
import { PathRegistry } from './registry';
import { crc32 } from './crc32';
import { pauseForPage } from './pause';

export interface ZipEntry {
  /** The "/"-separated path, without a trailing "/". */
  name: string;
  dir: boolean;
  /** Where the stored data starts and ends. */
  start: number;
  end: number;
  /** Uncompressed size. */
  size: number;
  /** 0 stored, 8 deflate. */
  method: 0 | 8;
  crc: number;
}

const END_SIGNATURE = 0x06054b50;
const CENTRAL_SIGNATURE = 0x02014b50;
const LOCAL_SIGNATURE = 0x04034b50;
const DESCRIPTOR_SIGNATURE = 0x08074b50;
const END_SIZE = 22;
const CENTRAL_SIZE = 46;
const LOCAL_SIZE = 30;
const MAX_COMMENT = 65_535;
const MAX_NAME = 1601;
// Flag bits an entry may carry: deflate options (1, 2), data descriptor (3), UTF-8 names (11).
const ALLOWED_FLAGS = 0x2 | 0x4 | 0x8 | 0x800;
const DESCRIPTOR_FLAG = 0x8;
// Time stamps and Unix owners: harmless, and what every common writer adds.
const ALLOWED_EXTRAS = new Set([0x5455, 0x000a, 0x7875, 0x7855]);
const SMALL_ENTRY = 65_536;
const SLICE = 4096;
const COPY_SLICE = 65_536;
const YIELD_BYTES = 1_048_576;

const strictUtf8 = new TextDecoder('utf-8', { fatal: true });
const looseUtf8 = new TextDecoder('utf-8');

/**
 * An archive's bytes by range: a chosen file, or bytes at hand (a nested archive). What `read`
 * returns is valid until the next read: a file source lets go of each piece of the file as soon
 * as it has passed, so that a pass over 64 MiB holds a piece at a time, not 64 MiB of garbage.
 */
export interface ZipSource {
  readonly size: number;
  /** Bytes anywhere: the end record and the directory. */
  at(from: number, to: number): Promise<Uint8Array>;
  /** Bytes in file order: a piece of the file is read at a time, and going back reads again. */
  read(from: number, to: number): Promise<Uint8Array>;
}

export interface FileReading {
  /** What a file source reads at once. */
  piece: number;
  /**
   * A file up to this size is read whole at the first read: in the web view's worker each read
   * of a file is a round trip through the window's thread, and a small file holds little.
   */
  whole: number;
}

const FILE_READING: FileReading = { piece: 1_048_576, whole: 8 * 1_048_576 };

/** A source over bytes at hand, or over a file (`name` names it in a failed read). */
export function zipSource(input: Uint8Array | Blob, name = '', reading: FileReading = FILE_READING): ZipSource {
  if (input instanceof Uint8Array) return bytesSource(input);
  return fileSource(input, name, reading);
}

function bytesSource(input: Uint8Array): ZipSource {
  const bytes = async (from: number, to: number) => input.subarray(from, to);
  return { size: input.length, at: bytes, read: bytes };
}

/**
 * Frees a buffer's memory now rather than at a later collection: the web view's collector let a
 * pass over 58 MiB leave ~55 MiB of read pieces behind.
 */
function release(bytes: Uint8Array): void {
  (bytes.buffer as ArrayBuffer & { transfer?: (length: number) => ArrayBuffer }).transfer?.(0);
}

function fileSource(file: Blob, name: string, { piece, whole }: FileReading): ZipSource {
  const size = file.size;
  const at = async (from: number, to: number): Promise<Uint8Array> => {
    let bytes: Uint8Array;
    try {
      bytes = new Uint8Array(await file.slice(from, to).arrayBuffer());
    } catch {
      importFail('read', name);
    }
    if (bytes.length !== to - from) importFail('read', name);
    return bytes;
  };
  if (size <= whole) {
    let all: Promise<ZipSource> | null = null;
    const bytes = async (from: number, to: number) => (await (all ??= at(0, size).then(bytesSource))).read(from, to);
    return { size, at: bytes, read: bytes };
  }
  // The bytes of the file from `base` on, as far as they were read.
  let held: Uint8Array = new Uint8Array(0);
  let base = 0;
  return {
    size,
    at,
    async read(from, to) {
      if (to <= from) return new Uint8Array(0);
      if (from < base || from > base + held.length) {
        release(held);
        held = new Uint8Array(0);
        base = from;
      }
      held = held.subarray(from - base);
      base = from;
      while (held.length < to - from) {
        const end = base + held.length;
        const more = await at(end, Math.min(size, end + piece));
        if (held.length === 0) {
          release(held);
          held = more;
          continue;
        }
        const joined = new Uint8Array(held.length + more.length);
        joined.set(held);
        joined.set(more, held.length);
        release(held);
        release(more);
        held = joined;
      }
      return held.subarray(0, to - from);
    },
  };
}

const u16 = (bytes: Uint8Array, at: number) => bytes[at]! | (bytes[at + 1]! << 8);
const u32 = (bytes: Uint8Array, at: number) => (bytes[at]! | (bytes[at + 1]! << 8) | (bytes[at + 2]! << 16) | (bytes[at + 3]! << 24)) >>> 0;

/** Where the end record starts in `tail`, the archive's last bytes. */
function findEnd(tail: Uint8Array): number {
  const length = tail.length;
  const lowest = Math.max(0, length - END_SIZE - MAX_COMMENT);
  for (let at = length - END_SIZE; at >= lowest; at--) {
    if (u32(tail, at) === END_SIGNATURE && at + END_SIZE + u16(tail, at + 20) === length) return at;
  }
  importFail('zip', '', 'no end of central directory');
}

function walkExtras(bytes: Uint8Array, from: number, length: number, name: string): void {
  const end = from + length;
  let at = from;
  while (at < end) {
    if (at + 4 > end) importFail('zip', name, 'extra field header runs past its area');
    const id = u16(bytes, at);
    const size = u16(bytes, at + 2);
    if (at + 4 + size > end) importFail('zip', name, `extra field ${id} runs past its area`);
    if (!ALLOWED_EXTRAS.has(id)) importFail('format', name, `extra field 0x${id.toString(16).padStart(4, '0')}`);
    at += 4 + size;
  }
}

function checkType(external: number, dir: boolean, name: string): void {
  const type = (external >>> 16) & 0xf000;
  if (type !== 0 && type !== (dir ? 0x4000 : 0x8000)) importFail('path', name, `file type 0x${type.toString(16)}`);
  // Reparse points (links) and volume labels; a folder bit on a file.
  if (external & 0x0400 || external & 0x0008 || (!dir && external & 0x0010)) importFail('path', name, 'MS-DOS attributes');
}

/** A central entry that passed, with what its local record must repeat. */
interface Central {
  entry: ZipEntry;
  local: number;
  flags: number;
  method: number;
  compressed: number;
  nameBytes: Uint8Array;
}

/**
 * The entries of an archive, after every check of its directory; `counters` carry the sizes
 * and entry counts across the archives of one import.
 */
export async function parseZip(source: ZipSource, counters: ImportCounters): Promise<ZipEntry[]> {
  const tailStart = Math.max(0, source.size - END_SIZE - MAX_COMMENT);
  const tail = await source.at(tailStart, source.size);
  const endAt = findEnd(tail);
  const end = tailStart + endAt;
  const count = u16(tail, endAt + 10);
  const cd = u32(tail, endAt + 16);
  if (u32(tail, endAt + 4) !== 0 || u16(tail, endAt + 8) !== count || count === 0xffff || cd === 0xffffffff) {
    importFail('format', '', 'split or ZIP64 archive');
  }
  if (counters.entries + count > IMPORT_LIMITS.entries) importFail('limit', '', `${count} entries`);
  if (cd + u32(tail, endAt + 12) !== end) importFail('zip', '', 'central directory does not end at its end record');
  const centrals = readDirectory(await source.at(cd, end), count, cd, counters);
  await checkRecords(source, centrals, cd);
  return centrals.map((c) => c.entry);
}

/** The central entries in their order, each checked on its own. */
function readDirectory(central: Uint8Array, count: number, cd: number, counters: ImportCounters): Central[] {
  const entries: Central[] = [];
  let at = 0;
  for (let i = 0; i < count; i++) {
    if (at + CENTRAL_SIZE > central.length || u32(central, at) !== CENTRAL_SIGNATURE) importFail('zip', '', `central entry ${i + 1}`);
    const flags = u16(central, at + 8);
    const method = u16(central, at + 10);
    const crc = u32(central, at + 16);
    const compressed = u32(central, at + 20);
    const size = u32(central, at + 24);
    const nameLength = u16(central, at + 28);
    const extraLength = u16(central, at + 30);
    const commentLength = u16(central, at + 32);
    const disk = u16(central, at + 34);
    const external = u32(central, at + 38);
    const local = u32(central, at + 42);
    const next = at + CENTRAL_SIZE + nameLength + extraLength + commentLength;
    const nameBytes = central.subarray(at + CENTRAL_SIZE, at + CENTRAL_SIZE + nameLength);
    // Every later failure names the entry, so that the user knows which one to remove.
    const shown = looseUtf8.decode(nameBytes);
    if (next > central.length || nameLength < 1 || nameLength > MAX_NAME) importFail('zip', shown, 'central entry bounds');
    if (local + LOCAL_SIZE > cd) importFail('zip', shown, 'local header');

    if (flags & ~ALLOWED_FLAGS) importFail('format', shown, flags & 1 ? 'encrypted' : `flags 0x${flags.toString(16)}`);
    if (disk !== 0) importFail('format', shown, 'start disk');
    if (method !== 0 && method !== 8) importFail('format', shown, `method ${method}`);
    if (method === 0 && flags & 0x6) importFail('format', shown, 'stored entry with deflate options');

    let name: string;
    try {
      name = strictUtf8.decode(nameBytes);
    } catch {
      importFail('encoding', shown);
    }
    const dir = name.endsWith('/');
    if (dir) name = name.slice(0, -1);
    checkSafePath(name);
    checkType(external, dir, name);
    if (dir && size !== 0) importFail('zip', name, 'folder with data');
    if (method === 0 && compressed !== size) importFail('zip', name, 'stored sizes differ');

    counters.expanded += size;
    counters.entries += 1;
    if (counters.entries > IMPORT_LIMITS.entries || counters.expanded > IMPORT_LIMITS.expanded) importFail('limit', name);
    if (size > Math.max(SMALL_ENTRY, IMPORT_LIMITS.ratio * compressed)) importFail('limit', name, 'compression ratio');
    walkExtras(central, at + CENTRAL_SIZE + nameLength, extraLength, name);

    // Where the data starts is known once the local record is read.
    entries.push({ entry: { name, dir, start: 0, end: 0, size, method: method as 0 | 8, crc }, local, flags, method, compressed, nameBytes });
    at = next;
  }
  if (at !== central.length) importFail('zip', '', 'central directory has more than its entries');
  return entries;
}

/**
 * The local records in file order, in one pass: each repeats its central entry, and together
 * they tile the file from its start to the directory with no gap or overlap.
 */
async function checkRecords(source: ZipSource, centrals: readonly Central[], cd: number): Promise<void> {
  let covered = 0;
  let gap = -1;
  for (const c of [...centrals].sort((a, b) => a.local - b.local)) {
    const { entry, local, flags, method, compressed, nameBytes } = c;
    const name = entry.name;
    // An overlap is refused before its record is read: reading it would go back in the file.
    if (local < covered) importFail('zip', '', `overlap at ${local}`);
    if (local > covered && gap < 0) gap = covered;
    const nameLength = nameBytes.length;
    const localName = local + LOCAL_SIZE;
    if (localName + nameLength > cd) importFail('zip', name, 'local name');
    // The header is done with before the next read lets go of it.
    const head = await source.read(local, localName + nameLength);
    if (u32(head, 0) !== LOCAL_SIGNATURE) importFail('zip', name, 'local header');
    if (u16(head, 6) !== flags || u16(head, 8) !== method || u16(head, 26) !== nameLength) {
      importFail('zip', name, 'local header differs');
    }
    for (let k = 0; k < nameLength; k++) if (head[LOCAL_SIZE + k] !== nameBytes[k]) importFail('zip', name, 'local name differs');
    const described = (flags & DESCRIPTOR_FLAG) !== 0;
    const matches = (got: number, want: number) => got === want || (described && got === 0);
    const sizesDiffer = !matches(u32(head, 14), entry.crc) || !matches(u32(head, 18), compressed) || !matches(u32(head, 22), entry.size);
    const localExtra = u16(head, 28);
    const start = localName + nameLength + localExtra;
    const dataEnd = start + compressed;
    if (dataEnd > cd) importFail('zip', name, 'data runs into the directory');
    walkExtras(await source.read(localName + nameLength, start), 0, localExtra, name);
    if (sizesDiffer) importFail('zip', name, 'local sizes or CRC differ');
    covered = described ? descriptorEnd(await source.read(dataEnd, Math.min(cd, dataEnd + 16)), dataEnd, entry, compressed) : dataEnd;
    entry.start = start;
    entry.end = dataEnd;
  }
  if (gap >= 0 || covered !== cd) importFail('zip', '', `gap at ${gap >= 0 ? gap : covered}`);
}

/** Where the entry's data descriptor ends; `after` holds the bytes after its data, up to 16. */
function descriptorEnd(after: Uint8Array, at: number, entry: ZipEntry, compressed: number): number {
  const fits = (from: number) => from + 12 <= after.length && u32(after, from) === entry.crc && u32(after, from + 4) === compressed && u32(after, from + 8) === entry.size;
  if (after.length >= 4 && u32(after, 0) === DESCRIPTOR_SIGNATURE && fits(4)) return at + 16;
  if (fits(0)) return at + 12;
  importFail('zip', entry.name, 'data descriptor');
}

const pause = pauseForPage;

/** Whether the platform can inflate raw deflate streams. */
export function canInflate(): boolean {
  return typeof DecompressionStream === 'function';
}

/**
 * The entry's bytes, exactly its declared size with its CRC. Inflation is fed in small slices
 * and read as it goes, so a lying entry is stopped one byte past its declared size instead of
 * filling memory.
 */
export async function extractZip(source: ZipSource, entry: ZipEntry, signal?: AbortSignal): Promise<Uint8Array> {
  signal?.throwIfAborted();
  const out = new Uint8Array(entry.size);
  let crc = 0;
  if (entry.method === 0) {
    let sinceYield = 0;
    for (let at = entry.start; at < entry.end; at += COPY_SLICE) {
      signal?.throwIfAborted();
      const slice = await source.read(at, Math.min(entry.end, at + COPY_SLICE));
      out.set(slice, at - entry.start);
      crc = crc32(slice, crc);
      sinceYield += slice.length;
      if (sinceYield >= YIELD_BYTES) {
        sinceYield = 0;
        await pause();
      }
    }
  } else {
    crc = await inflate(source, entry, out, signal);
  }
  if (crc !== entry.crc) importFail('zip', entry.name, 'CRC differs');
  return out;
}

/**
 * The decompressor's output read into `out` as it comes: it fails the moment the output passes
 * the declared size, and yields to the page every MiB. Gives the size read and its CRC.
 */
async function drain(reader: ReadableStreamDefaultReader<Uint8Array>, out: Uint8Array, name: string): Promise<{ got: number; crc: number }> {
  let got = 0;
  let crc = 0;
  let sinceYield = 0;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) return { got, crc };
    if (got + value.length > out.length) importFail('zip', name, 'more data than its size');
    out.set(value, got);
    got += value.length;
    crc = crc32(value, crc);
    sinceYield += value.length;
    if (sinceYield >= YIELD_BYTES) {
      sinceYield = 0;
      await pause();
    }
  }
}

async function inflate(source: ZipSource, entry: ZipEntry, out: Uint8Array, signal?: AbortSignal): Promise<number> {
  const name = entry.name;
  if (!canInflate()) importFail('support', name);
  let stream: DecompressionStream;
  try {
    stream = new DecompressionStream('deflate-raw' as CompressionFormat);
  } catch {
    importFail('support', name);
  }
  const writer = stream.writable.getWriter();
  const reader = stream.readable.getReader();
  let drained: { got: number; crc: number };
  let failure: unknown = null;
  try {
    if (entry.end - entry.start <= SLICE) {
      // Data of one slice is written and the stream closed at once: the waits on each write and
      // the races against the reading side below cost an export's thousands of small pages and
      // images more than their inflating. The output is still read as it comes.
      const input = await source.read(entry.start, entry.end);
      // Their failures are the reading side's too.
      writer.write(input as Uint8Array<ArrayBuffer>).catch(() => undefined);
      writer.close().catch(() => undefined);
      drained = await drain(reader, out, name);
    } else {
      // The reading side runs beside the writing one: it keeps the decompressor's output moving
      // and stops the whole stream the moment the output passes the declared size.
      const pump = drain(reader, out, name);
      const stopped = pump.then(
        () => new Promise<never>(() => undefined),
        (e: unknown) => {
          failure = e;
          throw e;
        },
      );
      stopped.catch(() => undefined);
      // Read a copy slice at a time, fed in smaller ones.
      for (let from = entry.start; from < entry.end; from += COPY_SLICE) {
        signal?.throwIfAborted();
        // A read still going when the decompressor stops is dropped with the rest.
        const reading = source.read(from, Math.min(entry.end, from + COPY_SLICE));
        reading.catch(() => undefined);
        const input = await Promise.race([reading, stopped]);
        for (let at = 0; at < input.length; at += SLICE) {
          signal?.throwIfAborted();
          await Promise.race([writer.write(input.subarray(at, Math.min(input.length, at + SLICE)) as Uint8Array<ArrayBuffer>), stopped]);
        }
      }
      signal?.throwIfAborted();
      await Promise.race([writer.close(), stopped]);
      drained = await pump;
    }
  } catch (e) {
    void reader.cancel().catch(() => undefined);
    void writer.abort().catch(() => undefined);
    if (signal?.aborted) throw signal.reason;
    const cause = failure ?? e;
    if (cause instanceof NotionError) throw cause;
    importFail('zip', name, 'deflate stream');
  }
  if (drained.got !== out.length) importFail('zip', name, 'less data than its size');
  return drained.crc;
}

export interface ListedFile {
  path: string;
  size: number;
  read: () => Promise<Uint8Array>;
}

/** The files of one archive, with fresh counters and a registry of its own. */
export async function listZip(source: ZipSource, signal?: AbortSignal): Promise<ListedFile[]> {
  signal?.throwIfAborted();
  if (source.size > IMPORT_LIMITS.input) importFail('limit', '', 'archive too large');
  const entries = await parseZip(source, freshCounters());
  const registry = new PathRegistry();
  const folders = new Set<string>();
  for (const entry of entries) {
    if (entry.dir) {
      if (folders.has(entry.name)) importFail('collision', entry.name);
      folders.add(entry.name);
    }
    registry.add(entry.name, entry.name, entry.dir);
  }
  return entries.filter((entry) => !entry.dir).map((entry) => ({ path: entry.name, size: entry.size, read: () => extractZip(source, entry, signal) }));
}
