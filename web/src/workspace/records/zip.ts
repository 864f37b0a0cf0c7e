// A ZIP archive of stored (uncompressed) entries whose bytes depend on nothing but the entries:
// every entry carries one fixed DOS time, written as its literal fields, and no extra field, so
// neither the clock nor the time zone reaches the output.

import { fail } from '../../shell/host/errors';

export interface ZipEntry {
  /** Forward-slash path inside the archive. */
  name: string;
  data: Uint8Array;
}

/** 1 January 2000 00:00:00 in DOS form: ((2000 - 1980) << 9) | (1 << 5) | 1, and time 0. */
const DOS_DATE = ((2000 - 1980) << 9) | (1 << 5) | 1;
const DOS_TIME = 0;
/** Bit 11: names are UTF-8. */
const UTF8_NAMES = 0x0800;
const VERSION_NEEDED = 10;
const VERSION_MADE_BY = 20;
const LOCAL_HEADER = 30;
const CENTRAL_HEADER = 46;
const END_RECORD = 22;
/** The most entries and bytes an archive without 64-bit records can describe. */
const MAX_ENTRIES = 0xffff;
const MAX_BYTES = 0xffffffff;

const CRC_TABLE = (() => {
  const table = new Uint32Array(256);
  for (let n = 0; n < 256; n++) {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    table[n] = c >>> 0;
  }
  return table;
})();

export function crc32(data: Uint8Array): number {
  let crc = 0xffffffff;
  for (let i = 0; i < data.length; i++) crc = CRC_TABLE[(crc ^ data[i]!) & 0xff]! ^ (crc >>> 8);
  return (crc ^ 0xffffffff) >>> 0;
}

const encoder = new TextEncoder();

/** The size in bytes of the archive that `storedZip` would build. */
export function zipSize(entries: readonly { name: string; size: number }[]): number {
  let size = END_RECORD;
  for (const entry of entries) {
    const name = encoder.encode(entry.name).length;
    size += LOCAL_HEADER + CENTRAL_HEADER + 2 * name + entry.size;
  }
  return size;
}

/** Builds the archive; fails with `too_large` past what a plain ZIP can hold. */
export function storedZip(entries: readonly ZipEntry[]): Uint8Array {
  const names = entries.map((entry) => encoder.encode(entry.name));
  if (entries.length > MAX_ENTRIES) fail('too_large');
  let size = END_RECORD;
  entries.forEach((entry, i) => {
    size += LOCAL_HEADER + CENTRAL_HEADER + 2 * names[i]!.length + entry.data.length;
  });
  if (size > MAX_BYTES) fail('too_large');

  const out = new Uint8Array(size);
  const view = new DataView(out.buffer);
  let at = 0;
  const u16 = (value: number) => {
    view.setUint16(at, value, true);
    at += 2;
  };
  const u32 = (value: number) => {
    view.setUint32(at, value, true);
    at += 4;
  };
  const bytes = (data: Uint8Array) => {
    out.set(data, at);
    at += data.length;
  };

  const offsets: number[] = [];
  const crcs = entries.map((entry) => crc32(entry.data));
  entries.forEach((entry, i) => {
    offsets.push(at);
    u32(0x04034b50);
    u16(VERSION_NEEDED);
    u16(UTF8_NAMES);
    u16(0); // stored
    u16(DOS_TIME);
    u16(DOS_DATE);
    u32(crcs[i]!);
    u32(entry.data.length);
    u32(entry.data.length);
    u16(names[i]!.length);
    u16(0); // no extra field
    bytes(names[i]!);
    bytes(entry.data);
  });

  const central = at;
  entries.forEach((entry, i) => {
    u32(0x02014b50);
    u16(VERSION_MADE_BY);
    u16(VERSION_NEEDED);
    u16(UTF8_NAMES);
    u16(0);
    u16(DOS_TIME);
    u16(DOS_DATE);
    u32(crcs[i]!);
    u32(entry.data.length);
    u32(entry.data.length);
    u16(names[i]!.length);
    u16(0); // extra field
    u16(0); // comment
    u16(0); // disk
    u16(0); // internal attributes
    u32(0); // external attributes
    u32(offsets[i]!);
    bytes(names[i]!);
  });

  const centralSize = at - central;
  u32(0x06054b50);
  u16(0);
  u16(0);
  u16(entries.length);
  u16(entries.length);
  u32(centralSize);
  u32(central);
  u16(0); // comment
  return out;
}
