// A strict ZIP reader for imports. Every structure of the archive is checked before a byte is
// extracted: one archive on one disk, Store or Deflate only, names that are safe paths, local
// records that repeat the central ones and tile the file with no gap or overlap, sizes that
// tell the truth. Extraction never produces more than the declared size.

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

class Reader {
  readonly view: DataView;
  constructor(readonly bytes: Uint8Array) {
    this.view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  }
  u16(at: number): number {
    return this.view.getUint16(at, true);
  }
  u32(at: number): number {
    return this.view.getUint32(at, true);
  }
}

function findEnd(r: Reader): number {
  const length = r.bytes.length;
  const lowest = Math.max(0, length - END_SIZE - MAX_COMMENT);
  for (let at = length - END_SIZE; at >= lowest; at--) {
    if (r.u32(at) === END_SIGNATURE && at + END_SIZE + r.u16(at + 20) === length) return at;
  }
  importFail('zip', '', 'no end of central directory');
}

function walkExtras(r: Reader, from: number, length: number, name: string): void {
  const end = from + length;
  let at = from;
  while (at < end) {
    if (at + 4 > end) importFail('zip', name, 'extra field header runs past its area');
    const id = r.u16(at);
    const size = r.u16(at + 2);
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

/**
 * The entries of an archive, after every check of its directory; `counters` carry the sizes
 * and entry counts across the archives of one import.
 */
export function parseZip(bytes: Uint8Array, counters: ImportCounters): ZipEntry[] {
  const r = new Reader(bytes);
  const end = findEnd(r);
  const count = r.u16(end + 10);
  const cd = r.u32(end + 16);
  if (r.u32(end + 4) !== 0 || r.u16(end + 8) !== count || count === 0xffff || cd === 0xffffffff) {
    importFail('format', '', 'split or ZIP64 archive');
  }
  if (counters.entries + count > IMPORT_LIMITS.entries) importFail('limit', '', `${count} entries`);
  if (cd + r.u32(end + 12) !== end) importFail('zip', '', 'central directory does not end at its end record');

  const entries: ZipEntry[] = [];
  const records: [number, number][] = [];
  let at = cd;
  for (let i = 0; i < count; i++) {
    if (at + CENTRAL_SIZE > end || r.u32(at) !== CENTRAL_SIGNATURE) importFail('zip', '', `central entry ${i + 1}`);
    const flags = r.u16(at + 8);
    const method = r.u16(at + 10);
    const crc = r.u32(at + 16);
    const compressed = r.u32(at + 20);
    const size = r.u32(at + 24);
    const nameLength = r.u16(at + 28);
    const extraLength = r.u16(at + 30);
    const commentLength = r.u16(at + 32);
    const disk = r.u16(at + 34);
    const external = r.u32(at + 38);
    const local = r.u32(at + 42);
    const next = at + CENTRAL_SIZE + nameLength + extraLength + commentLength;
    const nameBytes = bytes.subarray(at + CENTRAL_SIZE, at + CENTRAL_SIZE + nameLength);
    // Every later failure names the entry, so that the user knows which one to remove.
    const shown = looseUtf8.decode(nameBytes);
    if (next > end || nameLength < 1 || nameLength > MAX_NAME) importFail('zip', shown, 'central entry bounds');
    if (local + LOCAL_SIZE > cd || r.u32(local) !== LOCAL_SIGNATURE) importFail('zip', shown, 'local header');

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

    if (r.u16(local + 6) !== flags || r.u16(local + 8) !== method || r.u16(local + 26) !== nameLength) {
      importFail('zip', name, 'local header differs');
    }
    const localName = local + LOCAL_SIZE;
    if (localName + nameLength > cd) importFail('zip', name, 'local name');
    for (let k = 0; k < nameLength; k++) if (bytes[localName + k] !== nameBytes[k]) importFail('zip', name, 'local name differs');
    const localExtra = r.u16(local + 28);
    const start = localName + nameLength + localExtra;
    const dataEnd = start + compressed;
    if (dataEnd > cd) importFail('zip', name, 'data runs into the directory');

    walkExtras(r, at + CENTRAL_SIZE + nameLength, extraLength, name);
    walkExtras(r, localName + nameLength, localExtra, name);

    const described = (flags & DESCRIPTOR_FLAG) !== 0;
    const matches = (got: number, want: number) => got === want || (described && got === 0);
    if (!matches(r.u32(local + 14), crc) || !matches(r.u32(local + 18), compressed) || !matches(r.u32(local + 22), size)) {
      importFail('zip', name, 'local sizes or CRC differ');
    }
    let recordEnd = dataEnd;
    if (described) recordEnd = descriptorEnd(r, dataEnd, cd, crc, compressed, size, name);

    records.push([local, recordEnd]);
    entries.push({ name, dir, start, end: dataEnd, size, method: method as 0 | 8, crc });
    at = next;
  }
  if (at !== end) importFail('zip', '', 'central directory has more than its entries');
  records.sort((a, b) => a[0] - b[0]);
  let covered = 0;
  for (const [from, to] of records) {
    if (from !== covered) importFail('zip', '', from > covered ? `gap at ${covered}` : `overlap at ${from}`);
    covered = to;
  }
  if (covered !== cd) importFail('zip', '', `gap at ${covered}`);
  return entries;
}

function descriptorEnd(r: Reader, at: number, cd: number, crc: number, compressed: number, size: number, name: string): number {
  const fits = (from: number) =>
    from + 12 <= cd && r.u32(from) === crc && r.u32(from + 4) === compressed && r.u32(from + 8) === size;
  if (at + 4 <= cd && r.u32(at) === DESCRIPTOR_SIGNATURE && fits(at + 4)) return at + 16;
  if (fits(at)) return at + 12;
  importFail('zip', name, 'data descriptor');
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
export async function extractZip(bytes: Uint8Array, entry: ZipEntry, signal?: AbortSignal): Promise<Uint8Array> {
  signal?.throwIfAborted();
  const out = new Uint8Array(entry.size);
  let crc = 0;
  if (entry.method === 0) {
    let sinceYield = 0;
    for (let at = entry.start; at < entry.end; at += COPY_SLICE) {
      signal?.throwIfAborted();
      const slice = bytes.subarray(at, Math.min(entry.end, at + COPY_SLICE));
      out.set(slice, at - entry.start);
      crc = crc32(slice, crc);
      sinceYield += slice.length;
      if (sinceYield >= YIELD_BYTES) {
        sinceYield = 0;
        await pause();
      }
    }
  } else {
    crc = await inflate(bytes.subarray(entry.start, entry.end), out, entry.name, signal);
  }
  if (crc !== entry.crc) importFail('zip', entry.name, 'CRC differs');
  return out;
}

async function inflate(input: Uint8Array, out: Uint8Array, name: string, signal?: AbortSignal): Promise<number> {
  if (!canInflate()) importFail('support', name);
  let stream: DecompressionStream;
  try {
    stream = new DecompressionStream('deflate-raw' as CompressionFormat);
  } catch {
    importFail('support', name);
  }
  const writer = stream.writable.getWriter();
  const reader = stream.readable.getReader();
  let got = 0;
  let crc = 0;
  let failure: unknown = null;
  let sinceYield = 0;
  // The reading side runs beside the writing one: it keeps the decompressor's output moving and
  // stops the whole stream the moment the output passes the declared size.
  const pump = (async () => {
    for (;;) {
      const { done, value } = await reader.read();
      if (done) return;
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
  })();
  const stopped = pump.then(
    () => new Promise<never>(() => undefined),
    (e: unknown) => {
      failure = e;
      throw e;
    },
  );
  stopped.catch(() => undefined);
  try {
    for (let at = 0; at < input.length; at += SLICE) {
      signal?.throwIfAborted();
      await Promise.race([writer.write(input.subarray(at, Math.min(input.length, at + SLICE)) as Uint8Array<ArrayBuffer>), stopped]);
    }
    signal?.throwIfAborted();
    await Promise.race([writer.close(), stopped]);
    await pump;
  } catch (e) {
    void reader.cancel().catch(() => undefined);
    void writer.abort().catch(() => undefined);
    if (signal?.aborted) throw signal.reason;
    const cause = failure ?? e;
    if (cause instanceof NotionError) throw cause;
    importFail('zip', name, 'deflate stream');
  }
  if (got !== out.length) importFail('zip', name, 'less data than its size');
  return crc;
}

export interface ListedFile {
  path: string;
  size: number;
  read: () => Promise<Uint8Array>;
}

/** The files of one archive, with fresh counters and a registry of its own. */
export function listZip(bytes: Uint8Array, signal?: AbortSignal): ListedFile[] {
  signal?.throwIfAborted();
  if (bytes.length > IMPORT_LIMITS.input) importFail('limit', '', 'archive too large');
  const entries = parseZip(bytes, freshCounters());
  const registry = new PathRegistry();
  const folders = new Set<string>();
  for (const entry of entries) {
    if (entry.dir) {
      if (folders.has(entry.name)) importFail('collision', entry.name);
      folders.add(entry.name);
    }
    registry.add(entry.name, entry.name, entry.dir);
  }
  return entries.filter((entry) => !entry.dir).map((entry) => ({ path: entry.name, size: entry.size, read: () => extractZip(bytes, entry, signal) }));
}
