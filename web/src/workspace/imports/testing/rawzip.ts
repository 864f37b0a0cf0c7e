// Writes ZIP archives record by record, so that tests can make each part of one lie: sizes,
// CRCs, names, flags, extras, offsets, stubs before the first record and comments after it.

import { deflateSync } from 'fflate';
import { crc32 } from '../crc32';

export interface RawEntry {
  name: string | Uint8Array;
  /** The content; deflated unless `method` is 0 or `stored` gives the stored bytes as is. */
  data?: Uint8Array | string;
  method?: number;
  /** The bytes written as the entry's data, in place of the (deflated) content. */
  stored?: Uint8Array;
  flags?: number;
  crc?: number;
  size?: number;
  compressed?: number;
  external?: number;
  disk?: number;
  centralExtra?: Uint8Array;
  localExtra?: Uint8Array;
  /** A data descriptor after the data, with or without its signature. */
  descriptor?: 'signed' | 'plain';
  /** Fields of the local header that differ from the central entry. */
  local?: { flags?: number; method?: number; crc?: number; size?: number; compressed?: number; name?: string };
  /** The local header offset the central entry names, in place of the real one. */
  offset?: number;
}

export interface RawZip {
  entries: RawEntry[];
  /** Bytes before the first local header. */
  stub?: Uint8Array;
  /** Bytes between the last record and the central directory. */
  gap?: Uint8Array;
  comment?: Uint8Array;
  end?: { disks?: number; total?: number; count?: number; cdOffset?: number; cdSize?: number };
  /** Bytes after the end record (not counted in its comment length). */
  trailer?: Uint8Array;
  /** The central directory lists the entries last to first. */
  reversed?: boolean;
}

const utf8 = new TextEncoder();
const bytesOf = (v: Uint8Array | string | undefined) => (typeof v === 'string' ? utf8.encode(v) : (v ?? new Uint8Array()));

class Out {
  private parts: number[] = [];
  get length() {
    return this.parts.length;
  }
  u16(v: number) {
    this.parts.push(v & 0xff, (v >>> 8) & 0xff);
  }
  u32(v: number) {
    this.u16(v & 0xffff);
    this.u16((v >>> 16) & 0xffff);
  }
  bytes(b: Uint8Array) {
    for (const x of b) this.parts.push(x);
  }
  done() {
    return Uint8Array.from(this.parts);
  }
}

/** An extra field with the id and `length` bytes of zeros. */
export function extra(id: number, length = 4): Uint8Array {
  const b = new Uint8Array(4 + length);
  b[0] = id & 0xff;
  b[1] = id >>> 8;
  b[2] = length & 0xff;
  b[3] = length >>> 8;
  return b;
}

export function rawZip(zip: RawZip): Uint8Array {
  const out = new Out();
  out.bytes(zip.stub ?? new Uint8Array());
  const central: { e: RawEntry; name: Uint8Array; crc: number; size: number; compressed: number; offset: number; method: number; flags: number }[] = [];
  for (const e of zip.entries) {
    const name = bytesOf(e.name);
    const content = bytesOf(e.data);
    const method = e.method ?? (content.length > 0 ? 8 : 0);
    const data = e.stored ?? (method === 8 ? deflateSync(content) : content);
    const crc = e.crc ?? crc32(content);
    const size = e.size ?? content.length;
    const compressed = e.compressed ?? data.length;
    const flags = e.flags ?? 0x800;
    const offset = out.length;
    const local = e.local ?? {};
    const zeroed = e.descriptor !== undefined;
    out.u32(0x04034b50);
    out.u16(20);
    out.u16(local.flags ?? flags);
    out.u16(local.method ?? method);
    out.u32(0);
    out.u32(local.crc ?? (zeroed ? 0 : crc));
    out.u32(local.compressed ?? (zeroed ? 0 : compressed));
    out.u32(local.size ?? (zeroed ? 0 : size));
    const localName = local.name === undefined ? name : utf8.encode(local.name);
    out.u16(localName.length);
    out.u16(e.localExtra?.length ?? 0);
    out.bytes(localName);
    out.bytes(e.localExtra ?? new Uint8Array());
    out.bytes(data);
    if (e.descriptor === 'signed') out.u32(0x08074b50);
    if (e.descriptor) {
      out.u32(crc);
      out.u32(compressed);
      out.u32(size);
    }
    central.push({ e, name, crc, size, compressed, offset: e.offset ?? offset, method, flags });
  }
  out.bytes(zip.gap ?? new Uint8Array());
  const cd = out.length;
  for (const c of zip.reversed ? [...central].reverse() : central) {
    out.u32(0x02014b50);
    out.u16(0x031e);
    out.u16(20);
    out.u16(c.flags);
    out.u16(c.method);
    out.u32(0);
    out.u32(c.crc);
    out.u32(c.compressed);
    out.u32(c.size);
    out.u16(c.name.length);
    out.u16(c.e.centralExtra?.length ?? 0);
    out.u16(0);
    out.u16(c.e.disk ?? 0);
    out.u16(0);
    out.u32(c.e.external ?? 0);
    out.u32(c.offset);
    out.bytes(c.name);
    out.bytes(c.e.centralExtra ?? new Uint8Array());
  }
  const cdSize = out.length - cd;
  const end = zip.end ?? {};
  const comment = zip.comment ?? new Uint8Array();
  out.u32(0x06054b50);
  out.u32(end.disks ?? 0);
  out.u16(end.count ?? central.length);
  out.u16(end.total ?? end.count ?? central.length);
  out.u32(end.cdSize ?? cdSize);
  out.u32(end.cdOffset ?? cd);
  out.u16(comment.length);
  out.bytes(comment);
  out.bytes(zip.trailer ?? new Uint8Array());
  return out.done();
}
