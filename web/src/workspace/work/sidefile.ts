// The side file of a page, patched from the blocks and layout entries that changed since it was
// last written: a page of many blocks has one anchor entry per block, a canvas one layout entry per
// card and connection, and checking and writing every entry on each save would cost a keystroke's
// save, or a card's move, what the whole page costs. The text made here is the one
// `formatJsonFile` makes of the checked content, byte for byte. A file built whole (the first save
// of a page in a session) is checked and written in slices: for a page of 100,000 anchors that is
// half a second of script.

import { QuillfenError } from '../../shell/host/errors';
import { checkedAnchorRun, checkedLayoutMember, formatJsonFile, formatJsonMember, isPageSummary, MAX_ANCHORS, pageFile, samePageFile, type BlockLayout, type PageMetadata } from '../files/sidefiles';
import type { Slices } from './slices';

type Anchor = PageMetadata['anchors'][number];

/** A side file as last built: its content, and its text in parts that can be replaced. */
interface Built {
  /** The checked content; the workspace holds this very object once the write landed. */
  checked: PageMetadata;
  /**
   * The anchors section as the file holds it: per entry `\n    {entry}`, joined by commas. Once
   * the text is made, it is that part of the text (see `textOf`).
   */
  body: string;
  /** Where each entry's part ends in `body`, counting a comma after every entry, the last too (see `section`). */
  ends: number[];
  ids: Set<string>;
  /** The layout's keys in file order and their checked entries. */
  keys: string[];
  entries: BlockLayout[];
  /** The layout's members: per entry `,\n    "key": {entry}`, concatenated. */
  members: string;
  /** Where each member ends in `members`. */
  memberEnds: number[];
  /** The text, once made: after its write landed, the text the folder holds. */
  text?: string;
}

/** What a build gives to write; `base` is the text of the file it replaces, as far as this program knows it. */
export interface BuiltFile {
  checked: PageMetadata;
  text: string;
  base?: string;
}

/**
 * The text of a build, made when first asked for. Its body is then taken as its part of the text:
 * making the text whole copies the body into it, and the next build's slices of a body of its own
 * made that whole once more (for a page of 20,000 blocks, two copies of a file of 2 MB a save).
 */
function textOf(built: Built): string {
  if (built.text !== undefined) return built.text;
  const { text, at } = fileText(built.checked, built.body, built.members);
  built.text = text;
  if (built.body !== '') built.body = text.slice(at, at + built.body.length);
  return text;
}

function written(built: Built, base?: string): BuiltFile {
  const text = textOf(built);
  return base === undefined ? { checked: built.checked, text } : { checked: built.checked, text, base };
}

const INDENT = '\n    ';

const quoted = (text: string): string => formatJsonFile(text).slice(0, -1);
const part = (entry: Anchor): string => INDENT + formatJsonFile(entry).slice(0, -1).replaceAll('\n', INDENT);
// Written at its depth in the file, so that entries written before are taken as written (no
// string of the file holds a line break: `formatJsonFile` escapes them).
const member = (key: string, entry: BlockLayout): string => `,${INDENT}${quoted(key)}: ${formatJsonMember(entry, '    ')}`;
const same = (a: Anchor, b: Anchor): boolean => a === b || (a.id === b.id && a.signature === b.signature);
/** A frozen entry held under the same key cannot have changed: it is taken as checked and written. */
const kept = (entry: unknown, held: BlockLayout | undefined): boolean => entry === held && Object.isFrozen(entry);

/** The file's text, and where its body starts in it. */
function fileText(checked: PageMetadata, body: string, members: string): { text: string; at: number } {
  const head = `{\n  "version": ${checked.version},\n  "id": ${quoted(checked.id)},\n  "path": ${quoted(checked.path)},\n  "anchors": [`;
  const layout = members === '' ? '{}' : `{${members.slice(1)}\n  }`;
  return { text: `${head}${body === '' ? '' : `${body}\n  `}],\n  "layout": ${layout}\n}\n`, at: head.length };
}

/** Units `from` to `to` of a body with a comma after each entry, the last too: `ends` count that way. */
function section(body: string, from: number, to: number): string {
  if (from >= to) return '';
  return to <= body.length ? body.slice(from, to) : body.slice(from) + ',';
}

/**
 * The body `before` (of `size` units, counted as `section` does) with its units `from` to `to`
 * replaced by `middle`, entries each with their comma: slices of `before` and the middle, so that
 * no copy of the body is made before the file's text is.
 */
function spliced(before: string, size: number, from: number, middle: string, to: number): string {
  if (to < size) return section(before, 0, from) + middle + before.slice(to);
  // The last entry's comma goes.
  if (middle !== '') return section(before, 0, from) + middle.slice(0, -1);
  return from === 0 ? '' : from >= size ? before : before.slice(0, from - 1);
}

/** Anchors or layout entries checked and written between two passes of the slices. */
const RUN = 512;

/**
 * The build of `content` whole. Unless `checked` (content that is already a checked file), it is
 * checked as `pageFile` checks it: header and layout as a file of no anchors, the anchors run by
 * run against the ids before them. `content` is not changed meanwhile: it is the save's own copy.
 */
async function fresh(content: PageMetadata, checked: boolean, slices: Slices | undefined): Promise<Built> {
  const all = content.anchors;
  if (all.length > MAX_ANCHORS) throw new QuillfenError('invalid_metadata', 0, 'anchors');
  // The layout is checked below, entry by entry.
  const header = checked ? content : pageFile({ ...content, anchors: [], layout: {} });
  const ids = new Set<string>();
  const anchors: Anchor[] = [];
  let body = '';
  const ends: number[] = [];
  for (let from = 0; from < all.length; from += RUN) {
    const run = all.slice(from, from + RUN);
    for (const entry of checked ? run : checkedAnchorRun(run, ids, from)) {
      if (checked) ids.add(entry.id);
      anchors.push(entry);
      body += (anchors.length > 1 ? ',' : '') + part(entry);
      ends.push(body.length + 1);
    }
    await slices?.pass();
  }
  if (!checked) {
    const none: Built = { checked: content, body, ends, ids, keys: [], entries: [], members: '', memberEnds: [] };
    const layout = await patchedLayout(none, content.layout, slices);
    return { checked: { ...header, anchors, layout: layout.layout }, body, ends, ids, keys: layout.keys, entries: layout.entries, members: layout.members, memberEnds: layout.memberEnds };
  }
  const keys = Object.keys(content.layout);
  const entries: BlockLayout[] = [];
  let members = '';
  const memberEnds: number[] = [];
  for (let k = 0; k < keys.length; k++) {
    const entry = content.layout[keys[k]!]!;
    entries.push(entry);
    members += member(keys[k]!, entry);
    memberEnds.push(members.length);
    if (k % RUN === RUN - 1) await slices?.pass();
  }
  return { checked: content, body, ends, ids, keys, entries, members, memberEnds };
}

/**
 * The anchors of `content` as changed from `held`'s; the held ids become the new list's. Between
 * the ends both lists share, an entry held as it was (found by its id) is taken with the text
 * written for it: an undo of keys typed near the top and the bottom of a page changes a row at
 * each end, and writing every entry between them again cost a save what a build from scratch
 * costs (some 14 ms in one task for a page of 10,000 lines).
 */
async function patchedAnchors(held: Built, content: PageMetadata, slices: Slices | undefined): Promise<{ anchors: Anchor[]; body: string; ends: number[] }> {
  const was = held.checked.anchors;
  const now = content.anchors;
  let head = 0;
  while (head < was.length && head < now.length && same(was[head]!, now[head]!)) head++;
  let tail = 0;
  while (tail < was.length - head && tail < now.length - head && same(was[was.length - 1 - tail]!, now[now.length - 1 - tail]!)) tail++;
  const dropped = was.length - tail - head;
  // A change of the layout alone (a card moved) keeps the list as it was written.
  if (head === now.length && dropped === 0) return { anchors: was, body: held.body, ends: held.ends };
  if (now.length > MAX_ANCHORS) throw new QuillfenError('invalid_metadata', 0, 'anchors');
  const middle = now.length - tail;
  // The held entry each entry between the ends is taken as, or -1: each held entry once.
  const places = new Map<string, number>();
  for (let j = head; j < head + dropped; j++) places.set(was[j]!.id, j);
  const taken = new Int32Array(middle - head).fill(-1);
  const kept = new Uint8Array(dropped);
  for (let k = head; k < middle; k++) {
    const entry = now[k] as Anchor | null;
    const j = typeof entry === 'object' && entry !== null ? places.get(entry.id) : undefined;
    if (j === undefined || kept[j - head] || !same(was[j]!, entry!)) continue;
    kept[j - head] = 1;
    taken[k - head] = j;
  }
  // The changed entries are checked among themselves, and against the rest by the held ids.
  for (let j = head; j < head + dropped; j++) if (!kept[j - head]) held.ids.delete(was[j]!.id);
  const changed = new Map<number, Anchor>();
  const seen = new Set<string>();
  for (let k = head; k < middle; ) {
    if (taken[k - head]! >= 0) {
      k++;
      continue;
    }
    let end = k;
    while (end < middle && taken[end - head]! < 0) end++;
    checkedAnchorRun(now.slice(k, end), seen, k).forEach((entry, i) => changed.set(k + i, entry));
    k = end;
  }
  for (const entry of changed.values()) {
    if (held.ids.has(entry.id)) throw new QuillfenError('invalid_metadata', 0, 'anchor');
    held.ids.add(entry.id);
  }
  const start = (j: number) => (j > 0 ? held.ends[j - 1]! : 0);
  const from = start(head);
  const to = start(head + dropped);
  // As many entries as before (a key typed): the lists are copied whole and the middle written in
  // place; grown an entry at a time, lists of 20,000 entries left as much again behind at each save.
  const inPlace = now.length === was.length;
  const anchors = inPlace ? was.slice() : was.slice(0, head);
  const ends = inPlace ? held.ends.slice() : held.ends.slice(0, head);
  const put = (k: number, entry: Anchor, end: number) => {
    if (inPlace) {
      anchors[k] = entry;
      ends[k] = end;
    } else {
      anchors.push(entry);
      ends.push(end);
    }
  };
  const pieces: string[] = [];
  let length = from;
  // A run of held entries that follow each other in the held text is taken as one piece.
  let runFrom = 0;
  let runTo = 0;
  for (let k = head; k < middle; k++) {
    const j = taken[k - head]!;
    if (j >= 0) {
      if (runTo !== start(j) || runTo === runFrom) {
        if (runTo > runFrom) pieces.push(section(held.body, runFrom, runTo));
        runFrom = start(j);
      }
      runTo = held.ends[j]!;
      length += runTo - start(j);
      put(k, was[j]!, length);
    } else {
      if (runTo > runFrom) pieces.push(section(held.body, runFrom, runTo));
      runFrom = runTo = 0;
      const entry = changed.get(k)!;
      const text = part(entry) + ',';
      pieces.push(text);
      length += text.length;
      put(k, entry, length);
    }
    if ((k - head) % RUN === RUN - 1) await slices?.pass();
  }
  if (runTo > runFrom) pieces.push(section(held.body, runFrom, runTo));
  const shift = length - to;
  for (let j = was.length - tail, k = middle; j < was.length; j++, k++) put(k, was[j]!, held.ends[j]! + shift);
  return { anchors, body: spliced(held.body, start(was.length), from, pieces.join(''), to), ends };
}

/**
 * The layout of `content` as changed from `held`'s. Entries held under the same key are taken
 * with the text written for them; only the others are checked and written, so that moving a
 * card of a canvas of thousands costs one entry, not all of them.
 */
async function patchedLayout(
  held: Built,
  layout: PageMetadata['layout'],
  slices: Slices | undefined,
): Promise<{ layout: PageMetadata['layout']; keys: string[]; entries: BlockLayout[]; members: string; memberEnds: number[] }> {
  if (typeof layout !== 'object' || layout === null || Array.isArray(layout)) throw new QuillfenError('invalid_metadata', 0, 'layout');
  const keys = Object.keys(layout);
  const n = keys.length;
  const m = held.keys.length;
  const at = (k: number) => layout[keys[k]!];
  let head = 0;
  while (head < n && head < m && keys[head] === held.keys[head] && kept(at(head), held.entries[head])) head++;
  let tail = 0;
  while (tail < n - head && tail < m - head && keys[n - 1 - tail] === held.keys[m - 1 - tail] && kept(at(n - 1 - tail), held.entries[m - 1 - tail])) tail++;
  if (head === n && n === m) return { layout, keys: held.keys, entries: held.entries, members: held.members, memberEnds: held.memberEnds };
  const start = (j: number) => (j > 0 ? held.memberEnds[j - 1]! : 0);
  const from = start(head);
  const to = start(m - tail);
  // Where a held member of the middle is, by key, when the keys moved.
  let places: Map<string, number> | null = null;
  const place = (k: number): number => {
    if (n === m && keys[k] === held.keys[k]) return k;
    places ??= new Map(held.keys.slice(head, m - tail).map((key, j) => [key, head + j]));
    return places.get(keys[k]!) ?? -1;
  };
  const entries = held.entries.slice(0, head);
  const memberEnds = held.memberEnds.slice(0, head);
  const pieces: string[] = [];
  let length = 0;
  // A run of held members that follow each other in the held text is taken as one piece.
  let runFrom = 0;
  let runTo = 0;
  let replaced: Map<string, BlockLayout> | null = null;
  for (let k = head; k < n - tail; k++) {
    const key = keys[k]!;
    const entry = at(k);
    const j = place(k);
    if (j >= 0 && kept(entry, held.entries[j])) {
      if (runTo !== start(j) || runTo === runFrom) {
        if (runTo > runFrom) pieces.push(held.members.slice(runFrom, runTo));
        runFrom = start(j);
      }
      runTo = held.memberEnds[j]!;
      length += runTo - start(j);
      entries.push(entry!);
    } else {
      if (runTo > runFrom) pieces.push(held.members.slice(runFrom, runTo));
      runFrom = runTo = 0;
      const checked = checkedLayoutMember(key, entry);
      if (checked !== entry) (replaced ??= new Map()).set(key, checked);
      const text = member(key, checked);
      pieces.push(text);
      length += text.length;
      entries.push(checked);
    }
    memberEnds.push(from + length);
    if ((k - head) % RUN === RUN - 1) await slices?.pass();
  }
  if (runTo > runFrom) pieces.push(held.members.slice(runFrom, runTo));
  const shift = length - (to - from);
  for (let j = m - tail; j < m; j++) {
    entries.push(held.entries[j]!);
    memberEnds.push(held.memberEnds[j]! + shift);
  }
  const members = held.members.slice(0, from) + pieces.join('') + held.members.slice(to);
  // The checked layout is the given one unless the check made an entry anew.
  let out = layout;
  if (replaced) {
    out = {};
    for (const key of keys) Object.defineProperty(out, key, { value: replaced.get(key) ?? layout[key], enumerable: true, writable: true, configurable: true });
  }
  return { layout: out, keys, entries, members, memberEnds };
}

/** The page side files last built in one workspace, by page id. */
export class PageFiles {
  private readonly held = new Map<string, Built>();
  /** Builds going on, by page id; one that is forgotten meanwhile is not held. */
  private readonly building = new Map<string, object>();

  /**
   * The text to write for `content`, and the checked content it holds; null when the folder
   * already holds it. `last` is the content the workspace holds as on disk, `onDisk` whether the
   * file exists. Fails with `invalid_metadata` where `pageFile` would. A build of the whole file
   * hands the thread back through `slices` between its runs; `content` must stay as it is until
   * the build ends.
   */
  async build(content: PageMetadata, last: PageMetadata | undefined, onDisk: boolean, slices?: Slices): Promise<BuiltFile | null> {
    const id = content.id;
    const token = {};
    this.building.set(id, token);
    let built: Built | undefined;
    try {
      const out = await this.make(content, last, onDisk, slices);
      built = out.built;
      return out.file;
    } catch (e) {
      // The held ids may be half changed: the next build starts afresh.
      this.held.delete(id);
      throw e;
    } finally {
      if (this.building.get(id) === token) {
        this.building.delete(id);
        if (built) this.held.set(id, built);
      } else this.held.delete(id);
    }
  }

  private async make(content: PageMetadata, last: PageMetadata | undefined, onDisk: boolean, slices: Slices | undefined): Promise<{ built: Built; file: BuiltFile | null }> {
    let held = this.held.get(content.id);
    this.held.delete(content.id);
    // Patched only from what is on disk: after a refused or failed write, or a file read from the
    // folder, the last build is not what the folder holds.
    let base: string | undefined;
    if (!held || held.checked !== last || !last || last.path !== content.path) {
      // A summary leaves out what the file holds: it cannot tell that the file is the same.
      const whole = onDisk && last !== undefined && !isPageSummary(last);
      if (whole && samePageFile(content, last)) return { built: await fresh(last, true, slices), file: null };
      if (!whole || last.path !== content.path) {
        const built = await fresh(content, false, slices);
        return { built, file: written(built) };
      }
      // The file as read: the text it is taken to hold is the one written of what it holds, so
      // that the first save of a page sends what changed. Should the folder hold it written
      // otherwise, the folder store refuses the change and the file goes whole.
      held = await fresh(last, true, slices);
      base = textOf(held);
    } else if (onDisk) base = textOf(held);
    const anchors = await patchedAnchors(held, content, slices);
    const layout = await patchedLayout(held, content.layout, slices);
    const unchanged = anchors.anchors === held.checked.anchors && layout.members === held.members;
    if (unchanged && held.checked.version === content.version && held.checked.id === content.id && held.checked.path === content.path) {
      return { built: held, file: onDisk ? null : written(held) };
    }
    // The header is checked as a file of its own: anchors and layout were checked above.
    const header = pageFile({ ...content, anchors: [], layout: {} });
    const checked: PageMetadata = { ...header, anchors: anchors.anchors, layout: layout.layout };
    const built: Built = { checked, body: anchors.body, ends: anchors.ends, ids: held.ids, keys: layout.keys, entries: layout.entries, members: layout.members, memberEnds: layout.memberEnds };
    return { built, file: written(built, base) };
  }

  forget(id: string): void {
    this.held.delete(id);
    this.building.delete(id);
  }
}

const files = new WeakMap<object, PageFiles>();

/** The side files built for one workspace, known by the map in which it holds their contents. */
export function pageFilesOf(metadata: object): PageFiles {
  let held = files.get(metadata);
  if (!held) files.set(metadata, (held = new PageFiles()));
  return held;
}
