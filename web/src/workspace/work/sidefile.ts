// The side file of a page, patched from the blocks that changed since it was last written: a
// page of many blocks has one anchor entry per block, and checking and writing every entry on
// each save would cost a keystroke's save what the whole page costs. The text made here is the
// one `formatJsonFile` makes of the checked content, byte for byte. A file built whole (the first
// save of a page in a session) is checked and written in slices: for a page of 100,000 anchors
// that is half a second of script.

import { QuillfenError } from '../../shell/host/errors';
import { checkedAnchorRun, formatJsonFile, formatJsonMember, isPageSummary, MAX_ANCHORS, pageFile, samePageFile, type PageMetadata } from '../files/sidefiles';
import type { Slices } from './slices';

type Anchor = PageMetadata['anchors'][number];

/** A side file as last built: its content, and its text in parts that can be replaced. */
interface Built {
  /** The checked content; the workspace holds this very object once the write landed. */
  checked: PageMetadata;
  /** The anchors section: per entry `\n    {entry},`, concatenated. */
  body: string;
  /** Where each entry's part ends in `body`. */
  ends: number[];
  ids: Set<string>;
  layout: string;
  /** The text, once made: after its write landed, the text the folder holds. */
  text?: string;
}

/** What a build gives to write; `base` is the text of the file it replaces, when this program wrote it. */
export interface BuiltFile {
  checked: PageMetadata;
  text: string;
  base?: string;
}

/** What a build gives to write: the text is made when first asked for. */
function written(built: Built, base?: string): BuiltFile {
  built.text ??= fileText(built.checked, built.body, built.layout);
  return base === undefined ? { checked: built.checked, text: built.text } : { checked: built.checked, text: built.text, base };
}

const INDENT = '\n    ';

const quoted = (text: string): string => formatJsonFile(text).slice(0, -1);
const part = (entry: Anchor): string => INDENT + formatJsonFile(entry).slice(0, -1).replaceAll('\n', INDENT) + ',';
// Written at its depth in the file, so that entries written before are taken as written (no
// string of the file holds a line break: `formatJsonFile` escapes them).
const layoutText = (layout: PageMetadata['layout']): string => formatJsonMember(layout, '  ');
const same = (a: Anchor, b: Anchor): boolean => a === b || (a.id === b.id && a.signature === b.signature);

function fileText(checked: PageMetadata, body: string, layout: string): string {
  const anchors = body === '' ? '[]' : `[${body.slice(0, -1)}\n  ]`;
  return `{\n  "version": ${checked.version},\n  "id": ${quoted(checked.id)},\n  "path": ${quoted(checked.path)},\n  "anchors": ${anchors},\n  "layout": ${layout}\n}\n`;
}

/** Anchors checked and written between two passes of the slices. */
const RUN = 512;

/**
 * The build of `content` whole. Unless `checked` (content that is already a checked file), it is
 * checked as `pageFile` checks it: header and layout as a file of no anchors, the anchors run by
 * run against the ids before them. `content` is not changed meanwhile: it is the save's own copy.
 */
async function fresh(content: PageMetadata, checked: boolean, slices: Slices | undefined): Promise<Built> {
  const all = content.anchors;
  if (all.length > MAX_ANCHORS) throw new QuillfenError('invalid_metadata', 0, 'anchors');
  const header = checked ? content : pageFile({ ...content, anchors: [] });
  const ids = new Set<string>();
  const anchors: Anchor[] = [];
  let body = '';
  const ends: number[] = [];
  for (let from = 0; from < all.length; from += RUN) {
    const run = all.slice(from, from + RUN);
    for (const entry of checked ? run : checkedAnchorRun(run, ids, from)) {
      if (checked) ids.add(entry.id);
      anchors.push(entry);
      body += part(entry);
      ends.push(body.length);
    }
    await slices?.pass();
  }
  const file: PageMetadata = checked ? content : { ...header, anchors };
  return { checked: file, body, ends, ids, layout: layoutText(file.layout) };
}

/** The page side files last built in one workspace, by page id. */
export class PageFiles {
  private readonly held = new Map<string, Built>();
  /** Builds going on in slices, by page id; one that is forgotten meanwhile is not held. */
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
    const held = this.held.get(id);
    // Patched only from what is on disk: after a refused or failed write, or a file read from the
    // folder, the last build is not what the folder holds.
    if (!held || held.checked !== last || !last || last.path !== content.path) {
      this.held.delete(id);
      const token = {};
      this.building.set(id, token);
      // A summary leaves out what the file holds: it cannot tell that the file is the same.
      const unchanged = onDisk && last !== undefined && !isPageSummary(last) && samePageFile(content, last);
      let built: Built | undefined;
      try {
        built = unchanged ? await fresh(last!, true, slices) : await fresh(content, false, slices);
      } finally {
        if (this.building.get(id) === token) {
          this.building.delete(id);
          if (built) this.held.set(id, built);
        }
      }
      return unchanged ? null : written(built!);
    }
    const was = held.checked.anchors;
    const now = content.anchors;
    let head = 0;
    while (head < was.length && head < now.length && same(was[head]!, now[head]!)) head++;
    let tail = 0;
    while (tail < was.length - head && tail < now.length - head && same(was[was.length - 1 - tail]!, now[now.length - 1 - tail]!)) tail++;
    const changed = now.slice(head, now.length - tail);
    const dropped = was.length - tail - head;
    const layout = layoutText(content.layout);
    if (changed.length === 0 && dropped === 0 && layout === held.layout) return onDisk ? null : written(held);
    try {
      // The header, the layout and the changed entries are checked as a file of their own; the
      // entries' distinctness across the whole list by the held ids.
      const checkedPart = pageFile({ ...content, anchors: changed });
      for (let k = head; k < head + dropped; k++) held.ids.delete(was[k]!.id);
      for (const entry of checkedPart.anchors) {
        if (held.ids.has(entry.id)) throw new QuillfenError('invalid_metadata', 0, 'anchor');
        held.ids.add(entry.id);
      }
      if (now.length > 100_000) throw new QuillfenError('invalid_metadata', 0, 'anchors');
      const from = head > 0 ? held.ends[head - 1]! : 0;
      const to = head + dropped > 0 ? held.ends[head + dropped - 1]! : 0;
      let middle = '';
      const ends = held.ends.slice(0, head);
      for (const entry of checkedPart.anchors) {
        middle += part(entry);
        ends.push(from + middle.length);
      }
      const shift = middle.length - (to - from);
      for (let k = head + dropped; k < held.ends.length; k++) ends.push(held.ends[k]! + shift);
      const body = held.body.slice(0, from) + middle + held.body.slice(to);
      const anchors = [...was.slice(0, head), ...checkedPart.anchors, ...was.slice(was.length - tail)];
      const checked: PageMetadata = { ...checkedPart, anchors };
      const built: Built = { checked, body, ends, ids: held.ids, layout };
      this.held.set(content.id, built);
      return written(built, onDisk ? held.text : undefined);
    } catch (e) {
      // The held ids may be half changed: the next build starts afresh.
      this.held.delete(content.id);
      throw e;
    }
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
