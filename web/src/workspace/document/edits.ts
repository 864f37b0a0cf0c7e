// Text changes between two versions of a page, and which block of the new text keeps which id.

import { diffArrays, diffChars, type ArrayChange } from 'diff';
import { indexAt, type TextChange } from './blocks';
import { isHighSurrogate, isLowSurrogate, newUuid } from '../files/text';

/** `from`..`to` of the old text becomes `insert`. Change lists are sorted and do not overlap. */
export type Change = TextChange;

export interface IdRow {
  start: number;
  raw: string;
  id: string;
}

export interface AnchorEntry {
  id: string;
  signature: string;
}

/**
 * The length of the common start of `a` and `b` from `from` on. Stretches that double while they
 * match are compared as substrings by the engine, then the last characters one by one: a walk
 * by character over a page of megabytes (a key in a line of 15 MB) costs the engine a tenth of a
 * second or more, the stretches a few milliseconds.
 */
function commonStart(a: string, b: string, from: number): number {
  const min = Math.min(a.length, b.length);
  let p = from;
  let step = 256;
  while (p + step <= min) {
    if (a.slice(p, p + step) === b.slice(p, p + step)) {
      p += step;
      if (step < 1 << 20) step *= 2;
    } else if (step > 16) step >>= 1;
    else break;
  }
  while (p < min && a.charCodeAt(p) === b.charCodeAt(p)) p++;
  return p;
}

/** The length of the common end of `a` and `b`, at least `from` and at most `max`. */
function commonEnd(a: string, b: string, from: number, max: number): number {
  const al = a.length;
  const bl = b.length;
  let s = from;
  let step = 256;
  while (s + step <= max) {
    if (a.slice(al - s - step, al - s) === b.slice(bl - s - step, bl - s)) {
      s += step;
      if (step < 1 << 20) step *= 2;
    } else if (step > 16) step >>= 1;
    else break;
  }
  while (s < max && a.charCodeAt(al - 1 - s) === b.charCodeAt(bl - 1 - s)) s++;
  return s;
}

/**
 * The one change between `a` and `b`, given that they are known to share their first
 * `knownPrefix` and last `knownSuffix` code units (0 when unknown).
 */
export function spanBetween(a: string, b: string, knownPrefix = 0, knownSuffix = 0): Change {
  const min = Math.min(a.length, b.length);
  let p = commonStart(a, b, Math.min(knownPrefix, min));
  if (
    p > 0 &&
    isHighSurrogate(a.charCodeAt(p - 1)) &&
    (isLowSurrogate(a.charCodeAt(p)) || isLowSurrogate(b.charCodeAt(p)))
  ) {
    p--;
  }
  const max = min - p;
  const al = a.length;
  const bl = b.length;
  let s = commonEnd(a, b, Math.min(knownSuffix, max), max);
  if (
    s > 0 &&
    isLowSurrogate(a.charCodeAt(al - s)) &&
    (isHighSurrogate(a.charCodeAt(al - s - 1)) || isHighSurrogate(b.charCodeAt(bl - s - 1)))
  ) {
    s--;
  }
  return { from: p, to: al - s, insert: b.slice(p, bl - s) };
}

/** The one change that turns `a` into `b`: common prefix, then common suffix removed. */
export function textEdit(a: string, b: string): Change {
  return spanBetween(a, b);
}

const EDIT_LENGTH = 2048;
const TIMED_SIZE = 512;
const DIFF_TIMEOUT_MS = 20;

/** Character-level changes inside one span of `a`. */
function refineSpan(a: string, span: Change): Change[] {
  if (span.from === span.to || span.insert === '') return [span];
  const replaced = a.slice(span.from, span.to);
  const inserted = span.insert;
  const parts =
    replaced.length + inserted.length > TIMED_SIZE
      ? diffChars(replaced, inserted, { maxEditLength: EDIT_LENGTH, timeout: DIFF_TIMEOUT_MS })
      : diffChars(replaced, inserted, { maxEditLength: EDIT_LENGTH });
  if (!parts) return [span];
  const out: Change[] = [];
  let pos = span.from;
  for (const part of parts) {
    // Offsets come from the value's length: the part's count is in code points.
    const length = part.value.length;
    if (part.added) {
      const last = out[out.length - 1];
      if (last && last.to === pos) last.insert += part.value;
      else out.push({ from: pos, to: pos, insert: part.value });
    } else if (part.removed) {
      const last = out[out.length - 1];
      if (last && last.to === pos) last.to += length;
      else out.push({ from: pos, to: pos + length, insert: '' });
      pos += length;
    } else {
      pos += length;
    }
  }
  return out;
}

/** Character-level changes that turn `a` into `b`; empty when they are equal. */
export function refineEdit(a: string, b: string): Change[] {
  if (a === b) return [];
  return refineSpan(a, textEdit(a, b));
}

const BUDGET = 32768;
const WIDE_REPLACED = 256;
const PROBE = 128;

/** Calls `visit` with the start and content end of each line of `text` between `from` and `to`. */
function eachLine(text: string, from: number, to: number, visit: (start: number, contentEnd: number) => void): void {
  let start = from;
  let i = from;
  while (i < to) {
    const c = text.charCodeAt(i);
    if (c === 10) {
      visit(start, i);
      start = ++i;
    } else if (c === 13) {
      if (i + 1 < to && text.charCodeAt(i + 1) === 10) {
        visit(start, i);
        i += 2;
      } else {
        visit(start, i);
        i++;
      }
      start = i;
    } else {
      i++;
    }
  }
  if (start < to) visit(start, to);
}

/** Changes that turn `a` into `b`, also for texts that differ widely. */
export function textEdits(a: string, b: string): Change[] {
  if (a === b) return [];
  const span = textEdit(a, b);
  if (span.from === span.to || span.insert === '') return [span];
  const replacedLength = span.to - span.from;
  if (replacedLength + span.insert.length < BUDGET && !/[\r\n]/.test(span.insert)) return refineSpan(a, span);

  const out: Change[] = [];
  let budget = BUDGET;

  const gap = (u: number, oldEnd: number, d: number, newEnd: number) => {
    const oldText = a.slice(u, oldEnd);
    const newText = b.slice(d, newEnd);
    if (oldText === newText) return;
    const local = textEdit(oldText, newText);
    const shift = (c: Change): Change => ({ from: c.from + u, to: c.to + u, insert: c.insert });
    if (local.from === local.to || local.insert === '') {
      out.push(shift(local));
      return;
    }
    const replaced = local.to - local.from;
    const size = replaced + local.insert.length;
    if (size <= budget) {
      budget -= size;
      for (const c of refineSpan(oldText, local)) out.push(shift(c));
      return;
    }
    if (size > BUDGET && replaced > WIDE_REPLACED) {
      const r = oldText.slice(local.from, local.to);
      const ins = local.insert;
      const mid = (replaced - PROBE) >> 1;
      const probe = r.slice(mid, mid + PROBE);
      const at = ins.indexOf(probe);
      if (at >= 0 && ins.indexOf(probe, at + 1) < 0) {
        let rs = mid;
        let is = at;
        while (rs > 0 && is > 0 && r.charCodeAt(rs - 1) === ins.charCodeAt(is - 1)) {
          rs--;
          is--;
        }
        let re = mid + PROBE;
        let ie = at + PROBE;
        while (re < r.length && ie < ins.length && r.charCodeAt(re) === ins.charCodeAt(ie)) {
          re++;
          ie++;
        }
        if (
          isLowSurrogate(r.charCodeAt(rs)) &&
          (isHighSurrogate(r.charCodeAt(rs - 1)) || isHighSurrogate(ins.charCodeAt(is - 1)))
        ) {
          rs++;
          is++;
        }
        if (
          isHighSurrogate(r.charCodeAt(re - 1)) &&
          (isLowSurrogate(r.charCodeAt(re)) || isLowSurrogate(ins.charCodeAt(ie)))
        ) {
          re--;
          ie--;
        }
        const base = u + local.from;
        const before: Change = { from: base, to: base + rs, insert: ins.slice(0, is) };
        const after: Change = { from: base + re, to: base + replaced, insert: ins.slice(ie) };
        if (before.from !== before.to || before.insert) out.push(before);
        if (after.from !== after.to || after.insert) out.push(after);
        return;
      }
    }
    out.push(shift(local));
  };

  const index = new Map<string, number[]>();
  eachLine(a, span.from, span.to, (start, end) => {
    if (end === start) return;
    const key = a.slice(start, end);
    const list = index.get(key);
    if (list) list.push(start);
    else index.set(key, [start]);
  });
  const taken = new Map<string, number>();
  let u = span.from;
  let d = span.from;
  const insertEnd = span.from + span.insert.length;
  eachLine(b, span.from, insertEnd, (start, end) => {
    if (end === start) return;
    const key = b.slice(start, end);
    const offsets = index.get(key);
    if (!offsets) return;
    let k = taken.get(key) ?? 0;
    while (k < offsets.length && offsets[k]! < u) k++;
    if (k >= offsets.length) {
      taken.set(key, k);
      return;
    }
    const at = offsets[k]!;
    taken.set(key, k + 1);
    gap(u, at, d, start);
    u = at + key.length;
    d = start + key.length;
  });
  gap(u, span.to, d, insertEnd);
  return out;
}

/** Old rows read by index; `start` may be cheaper than `at`. */
export interface RowList {
  readonly length: number;
  start(k: number): number;
  at(k: number): IdRow;
}

function listOfRows(rows: readonly IdRow[]): RowList {
  return { length: rows.length, start: (k) => rows[k]!.start, at: (k) => rows[k]! };
}

/** Old row whose start is exactly `start`, or -1. */
function rowAt(rows: RowList, start: number): number {
  const k = indexAt(rows, start);
  return k < rows.length && rows.start(k) === start ? k : -1;
}

/**
 * Ids for the new blocks `lo` .. `lo + region.length` of `count` after one change. The blocks
 * before `lo` are the old rows unchanged and the blocks after the region are old rows moved, so
 * their ids count as given.
 */
export function idsForRegion(
  rows: RowList,
  region: readonly { start: number; raw: string }[],
  lo: number,
  count: number,
  change: Change,
): string[] {
  const out: string[] = [];
  if (rows.length === 0) return region.map(() => newUuid());
  const r = indexAt(rows, change.from);
  const i = indexAt(rows, change.to);
  const delta = change.insert.length - (change.to - change.from);
  const rowR = rows.at(r);
  const enterAtStart =
    change.from === change.to && change.from === rowR.start && /[\r\n]$/.test(change.insert);
  const mayKeepR = !enterAtStart && (r === i || change.from > rowR.start || count === rows.length);
  const given = new Set<string>();
  for (let k = 0; k < region.length; k++) {
    const block = region[k]!;
    const j = rowAt(rows, block.start < change.from ? block.start : block.start - delta);
    let id: string | undefined;
    let taken = false;
    if (j >= 0) {
      const row = rows.at(j);
      if (j < r || j > i || row.raw === block.raw) {
        id = row.id;
        taken = j < lo;
      }
    }
    if (id === undefined && lo + k === r && mayKeepR) id = rowR.id;
    if (id === undefined || taken || given.has(id)) id = newUuid();
    given.add(id);
    out.push(id);
  }
  return out;
}

/** Ids for the new blocks `lo`..`hi`, when the blocks outside are old rows kept or moved. */
export function idsAfterEditWithin(
  rows: readonly IdRow[],
  blocks: readonly { start: number; raw: string }[],
  change: Change,
  lo: number,
  hi: number,
): string[] {
  return idsForRegion(listOfRows(rows), blocks.slice(lo, hi), lo, blocks.length, change);
}

/** Block ids for the new blocks after one change of the old rows' text. */
export function idsAfterEdit(
  rows: readonly IdRow[],
  blocks: readonly { start: number; raw: string }[],
  change: Change,
): string[] {
  return idsForRegion(listOfRows(rows), blocks, 0, blocks.length, change);
}

/** Block ids for the new blocks after a sorted list of changes. */
export function idsAfterEdits(
  rows: readonly IdRow[],
  blocks: readonly { start: number }[],
  changes: readonly Change[],
): string[] {
  const byStart = new Map<number, string>();
  let sum = 0;
  let c = 0;
  for (const row of rows) {
    const start = row.start;
    while (c < changes.length && changes[c]!.to <= start && changes[c]!.from < start) {
      const passed = changes[c]!;
      sum += passed.insert.length - (passed.to - passed.from);
      c++;
    }
    const next = changes[c];
    if (next && next.from < start && next.to > start) continue;
    let moved = start + sum;
    if (next && next.from === next.to && next.from === start) {
      const brk = Math.max(next.insert.lastIndexOf('\n'), next.insert.lastIndexOf('\r'));
      if (brk >= 0) moved += brk + 1;
    }
    // Two rows land on one start only when everything of the earlier row was deleted: the
    // later row's text is what stands there, so it keeps its id.
    byStart.set(moved, row.id);
  }
  return blocks.map((block) => byStart.get(block.start) ?? newUuid());
}

const checkedBox = /^([ \t]*[-+*][ \t]+\[)[xX]\]/;

const FNV_START = 0x811c9dc5 | 0;
const DJB_START = 5381;
/** Units between two hash states `signBlock` keeps of a long block. */
const SIGNATURE_STRIDE = 1 << 16;

/** The two hashes of the units from `from` to `to`, going on from the given states. */
function hashUnits(raw: string, from: number, to: number, state: Int32Array): void {
  let fnv = state[0]!;
  let djb = state[1]!;
  for (let i = from; i < to; i++) {
    const unit = raw.charCodeAt(i);
    fnv = Math.imul(fnv ^ unit, 16777619);
    djb = Math.imul(djb, 33) ^ unit;
  }
  state[0] = fnv;
  state[1] = djb;
}

const signatureOf = (length: number, state: Int32Array) => `${length}:${(state[0]! >>> 0).toString(36)}:${(state[1]! >>> 0).toString(36)}`;

/** Length and two 32-bit hashes of the raw text, with a leading checked box read as unchecked. */
export function blockSignature(block: { raw: string }): string {
  const raw = block.raw.replace(checkedBox, '$1 ]');
  // The loop of `hashUnits` on locals: pages of many short blocks sign each on every open.
  let fnv = FNV_START;
  let djb = DJB_START;
  for (let i = 0; i < raw.length; i++) {
    const unit = raw.charCodeAt(i);
    fnv = Math.imul(fnv ^ unit, 16777619);
    djb = Math.imul(djb, 33) ^ unit;
  }
  return `${raw.length}:${(fnv >>> 0).toString(36)}:${(djb >>> 0).toString(36)}`;
}

/**
 * `blockSignature`, going on from the hash states of the last long block signed with the memo
 * where the two texts begin alike: a key typed into a block of megabytes hashes the units from
 * its stride on, not the whole block.
 */
export function signBlock(block: { raw: string }, memo: AnchorMemo): string {
  // Unchecking a box keeps the length.
  if (block.raw.length < 4 * SIGNATURE_STRIDE) return blockSignature(block);
  const raw = block.raw.replace(checkedBox, '$1 ]');
  const strides = Math.floor(raw.length / SIGNATURE_STRIDE);
  // The states before each stride's first unit, in pairs.
  const states = new Int32Array(2 * (strides + 1));
  states[0] = FNV_START;
  states[1] = DJB_START;
  const held = memo.long;
  let k = 0;
  if (held) {
    const same = Math.min(strides, Math.floor(held.raw.length / SIGNATURE_STRIDE));
    while (k < same && raw.slice(k * SIGNATURE_STRIDE, (k + 1) * SIGNATURE_STRIDE) === held.raw.slice(k * SIGNATURE_STRIDE, (k + 1) * SIGNATURE_STRIDE)) {
      k++;
      states[2 * k] = held.states[2 * k]!;
      states[2 * k + 1] = held.states[2 * k + 1]!;
    }
  }
  const state = states.slice(2 * k, 2 * k + 2);
  for (; k * SIGNATURE_STRIDE < raw.length; k++) {
    if (k <= strides) states.set(state, 2 * k);
    hashUnits(raw, k * SIGNATURE_STRIDE, Math.min(raw.length, (k + 1) * SIGNATURE_STRIDE), state);
  }
  memo.long = { raw, states };
  return signatureOf(raw.length, state);
}

/** What `anchorsOf` keeps between calls: each block's text and its (frozen) anchor, by block id. */
export interface AnchorMemo {
  entries: Map<string, { raw: string; entry: AnchorEntry }>;
  /** The last long block `signBlock` signed, with its hash states every stride. */
  long?: { raw: string; states: Int32Array };
}

/**
 * The anchors of the rows. With `memo`, a block whose text is unchanged since the last call keeps
 * its anchor object (frozen, so that writers may keep what they made of it): a page of many
 * blocks hashes only the blocks that changed.
 */
export function anchorsOf(rows: readonly { id: string; raw: string }[], memo?: AnchorMemo): AnchorEntry[] {
  if (!memo) return rows.map((row) => ({ id: row.id, signature: blockSignature(row) }));
  const before = memo.entries;
  const next = new Map<string, { raw: string; entry: AnchorEntry }>();
  const out = rows.map((row) => {
    let held = before.get(row.id);
    if (!held || held.raw !== row.raw) held = { raw: row.raw, entry: Object.freeze({ id: row.id, signature: blockSignature(row) }) };
    next.set(row.id, held);
    return held.entry;
  });
  memo.entries = next;
  return out;
}

/**
 * Blocks changed between two kept ones, as many as stood there before, keep the old ids in order:
 * an edited line among repeated blank lines (whose signatures alone cannot tell them apart) is
 * still the same block. Leading and trailing runs are left alone, so a page rewritten from the
 * top does not hand its ids to new text.
 */
function keepBetween(anchors: readonly AnchorEntry[], ids: (string | undefined)[]): void {
  const oldIndex = new Map<string, number>();
  anchors.forEach((anchor, k) => oldIndex.set(anchor.id, k));
  const assigned = new Set<string>();
  const kept: [number, number][] = [];
  let lastOld = -1;
  ids.forEach((id, n) => {
    if (id === undefined) return;
    assigned.add(id);
    const o = oldIndex.get(id)!;
    if (o > lastOld) {
      kept.push([o, n]);
      lastOld = o;
    }
  });
  for (let k = 1; k < kept.length; k++) {
    const [o0, n0] = kept[k - 1]!;
    const [o1, n1] = kept[k]!;
    if (o1 - o0 !== n1 - n0) continue;
    for (let j = 1; j < n1 - n0; j++) {
      const id = anchors[o0 + j]!.id;
      if (ids[n0 + j] === undefined && !assigned.has(id)) {
        ids[n0 + j] = id;
        assigned.add(id);
      }
    }
  }
}

/** Block ids for a text changed outside the program, from the anchors saved for its previous version. */
export function matchBlockIds(anchors: readonly AnchorEntry[], blocks: readonly { raw: string }[]): string[] {
  const saved = anchors.map((a) => a.signature);
  const now = blocks.map((b) => blockSignature(b));
  if (saved.length === now.length && saved.every((s, k) => s === now[k])) return anchors.map((a) => a.id);

  const group = (list: string[]) => {
    const map = new Map<string, number[]>();
    list.forEach((s, k) => {
      const at = map.get(s);
      if (at) at.push(k);
      else map.set(s, [k]);
    });
    return map;
  };
  const oldAt = group(saved);
  const newAt = group(now);
  const ids: (string | undefined)[] = new Array(now.length).fill(undefined);
  for (const [signature, news] of newAt) {
    const olds = oldAt.get(signature);
    if (!olds) continue;
    if (olds.length === 1 && news.length === 1) {
      ids[news[0]!] = anchors[olds[0]!]!.id;
    } else if (olds.length === news.length) {
      for (let k = 0; k < news.length; k++) {
        const n = news[k]!;
        const o = olds[k]!;
        if (saved[o - 1] === now[n - 1] && saved[o + 1] === now[n + 1]) ids[n] = anchors[o]!.id;
      }
    }
  }
  if (saved.length === now.length) {
    const last = now.length - 1;
    for (let k = 0; k < now.length; k++) {
      if (ids[k] !== undefined) continue;
      if (oldAt.has(now[k]!) || newAt.has(saved[k]!)) continue;
      if (newAt.get(now[k]!)!.length !== 1 || oldAt.get(saved[k]!)!.length !== 1) continue;
      if (k > 0 && ids[k - 1] !== anchors[k - 1]!.id) continue;
      if (k < last && ids[k + 1] !== anchors[k + 1]!.id) continue;
      if (last > 0 && !(k > 0 && ids[k - 1] !== undefined) && !(k < last && ids[k + 1] !== undefined)) continue;
      ids[k] = anchors[k]!.id;
    }
  }
  keepBetween(anchors, ids);
  const used = new Set<string>();
  return ids.map((id) => {
    const out = id === undefined || used.has(id) ? newUuid() : id;
    used.add(out);
    return out;
  });
}

const LINE_DIFF_LIMIT = 1_000_000;

/** Line-level difference of two texts split at "\n". */
export function lineDiff(a: string, b: string): ArrayChange<string>[] {
  if (a.length + b.length > LINE_DIFF_LIMIT) {
    return [
      { value: [a], count: 1, added: false, removed: true },
      { value: [b], count: 1, added: true, removed: false },
    ];
  }
  return diffArrays(a.split('\n'), b.split('\n'));
}

/** The edited text (breaks all "\n") with the stored text's line breaks put back. */
export function restoreLineEndings(stored: string, edited: string): string {
  const lines: string[] = [];
  const breaks: string[] = [];
  const re = /\r\n|\r|\n/g;
  let last = 0;
  for (let m = re.exec(stored); m; m = re.exec(stored)) {
    lines.push(stored.slice(last, m.index));
    breaks.push(m[0]);
    last = m.index + m[0].length;
  }
  lines.push(stored.slice(last));
  if (lines.join('\n') === edited) return stored;
  const first = breaks[0];
  if (breaks.every((b) => b === first)) {
    return first === undefined || first === '\n' ? edited : edited.replaceAll('\n', first);
  }
  const lead = first ?? '\n';
  const out: string[] = [];
  let at = 0;
  for (const part of diffArrays(lines, edited.split('\n'))) {
    for (const line of part.value) {
      if (part.removed) {
        at++;
      } else if (part.added) {
        out.push(line, lead);
      } else {
        out.push(line, breaks[at] ?? lead);
        at++;
      }
    }
  }
  out.pop();
  return out.join('');
}
