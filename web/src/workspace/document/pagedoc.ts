// The in-memory page: its Markdown text, one anchor per block and the page layout in one
// replicated document. Block ids survive typing, outside changes, undo and redo, and merges of
// other devices' updates, because each block's anchor follows its first character.

import * as Y from 'yjs';
import { fail } from '../../shell/host/errors';
import { blockAt, indexAt, lineEnding, parseBlocks, reparseRegion, type Block, type BlockList } from './blocks';
import {
  anchorsOf,
  signBlock,
  type AnchorEntry,
  type AnchorMemo,
  idsAfterEdit,
  idsForRegion,
  idsAfterEdits,
  matchBlockIds,
  refineEdit,
  spanBetween,
  textEdits,
  type Change,
  type RowList,
} from './edits';
import { utf8Length } from '../files/paths';
import {
  blockLayoutSchema,
  CANVAS_EDGE_KEY,
  checkedLayoutEntry,
  isUuid,
  MAX_ANCHORS,
  parseCanvasEdge,
  type BlockLayout,
  type CanvasEdge,
  type PageMetadata,
} from '../files/sidefiles';
import { decodeBase64, encodeBase64, insidePair, isStorableText, isWellFormed, newUuid } from '../files/text';
import type { Slices } from '../work/slices';

export interface Row extends Block {
  readonly id: string;
}

export type ChangeKind = 'local' | 'disk' | 'remote' | 'undo';

/** A run of rows replaced by one change: `count` rows from `from` became `added` rows. */
export interface RowChange {
  from: number;
  count: number;
  added: number;
}
export type ChangeListener = (kind: ChangeKind, update: Uint8Array) => void;

export interface EditOptions {
  /** Ids of the new blocks, in order. */
  ids?: readonly string[];
  /** The one change that turns the current text into the new one. */
  span?: Change;
  /** The file changed outside the program. */
  external?: boolean;
}

/** Members to lay over a layout entry; a member present with no value is removed. */
export type LayoutPatch = { [K in keyof BlockLayout]?: BlockLayout[K] | undefined };

export interface TextRequest {
  text: string;
  ids?: readonly string[];
  span?: Change;
}

export interface CanvasRelation {
  /** Layout key of the relation. */
  id: string;
  /** JSON text of the edge property. */
  value: string;
  /** The parsed edge, or null when the text is no valid edge. */
  edge: CanvasEdge | null;
}

type Origin = 'local' | 'disk' | 'remote';

const CAPTURE_MS = 500;
const EMPTY_LAYOUT: Readonly<BlockLayout> = Object.freeze({});
const ONE_PASS_ANCHORS = 64;
const LAYOUT_BYTES = 65536;
const LAYOUT_ENTRIES = 100_001;
const TEXT_IDS = 100_000;
const TEXT_NAME = 'markdown';
const ANCHORS_NAME = 'anchors';
/** Rows `prepareAnchors` signs between two passes of its slices. */
const ANCHOR_RUN = 256;
const BOM = '\ufeff';
/** The origin of the transaction that writes the anchors an opening left for later. */
const DUE_ANCHORS = Symbol('due anchors');

function followRedone(store: Y.Doc['store'], id: Y.ID): { item: Y.Item | Y.GC; diff: number } {
  let next: Y.ID | null = id;
  let diff = 0;
  let item: Y.Item | Y.GC;
  do {
    if (diff > 0) next = Y.createID(next!.client, next!.clock + diff);
    item = Y.getItem(store, next!) as Y.Item | Y.GC;
    diff = next!.clock - item.id.clock;
    next = item instanceof Y.Item ? item.redone : null;
  } while (next !== null);
  return { item, diff };
}

function decodeAnchor(value: unknown): Y.RelativePosition | undefined {
  if (typeof value !== 'string') return undefined;
  try {
    return Y.decodeRelativePosition(decodeBase64(value));
  } catch {
    return undefined;
  }
}

/**
 * Current offsets of encoded anchors in the text, as the CRDT resolves relative positions
 * (undefined for one that does not decode or does not point into the text). `onePass` resolves
 * all of them in one walk over the text's items instead of one walk each.
 */
export function resolveAnchors(
  text: Y.Text,
  values: readonly unknown[],
  onePass = values.length >= ONE_PASS_ANCHORS,
): (number | undefined)[] {
  const doc = text.doc!;
  const store = doc.store;
  let offsets: Map<Y.Item, number> | undefined;
  if (onePass) {
    offsets = new Map();
    let pos = 0;
    for (let n = text._start; n; n = n.right) {
      offsets.set(n, pos);
      if (!n.deleted && n.countable) pos += n.length;
    }
  }
  return values.map((value) => {
    const rpos = decodeAnchor(value);
    if (!rpos) return undefined;
    const id = rpos.item;
    if (id === null) {
      // A position without an item stands at the start or the end of its root type.
      if (rpos.tname !== TEXT_NAME) return undefined;
      return rpos.assoc >= 0 ? text.length : 0;
    }
    try {
      if (!offsets) {
        const abs = Y.createAbsolutePositionFromRelativePosition(rpos, doc);
        return abs && abs.type === text ? abs.index : undefined;
      }
      if (Y.getState(store, id.client) <= id.clock) return undefined;
      const { item, diff } = followRedone(store, id);
      if (!(item instanceof Y.Item) || item.parent !== text) return undefined;
      const at = offsets.get(item);
      if (at === undefined) return undefined;
      return item.deleted || !item.countable ? at : at + diff + (rpos.assoc >= 0 ? 0 : 1);
    } catch {
      return undefined;
    }
  });
}

interface SearchMarker {
  p: Y.Item;
  index: number;
}

/**
 * Encoded anchors (association 0) for ascending offsets, in one walk over the text's items. The
 * walk starts from the text's own search markers (an item and its offset, which the library
 * keeps up to date for its local edits) where one lies ahead, instead of from the first item.
 */
export function encodeAnchors(text: Y.Text, offsets: readonly number[]): string[] {
  const out: string[] = [];
  const markers = (text as unknown as { _searchMarker: SearchMarker[] | null })._searchMarker ?? [];
  let n = text._start;
  let pos = 0;
  for (const offset of offsets) {
    let best: SearchMarker | undefined;
    for (const m of markers) if (m.index > pos && m.index <= offset && (!best || m.index > best.index)) best = m;
    if (best) {
      n = best.p;
      pos = best.index;
    }
    while (n && (n.deleted || !n.countable || pos + n.length <= offset)) {
      if (!n.deleted && n.countable) pos += n.length;
      n = n.right;
    }
    out.push(
      n
        ? itemAnchor(n.id.client, n.id.clock + (offset - pos))
        : encodeBase64(Y.encodeRelativePosition(new Y.RelativePosition(null, TEXT_NAME, null, 0))),
    );
  }
  return out;
}

const anchorBytes = new Uint8Array(24);
const base64Digits = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/';
/** Base64 of every 12-bit value, two digits each. */
const base64Pairs = Array.from({ length: 4096 }, (_, v) => base64Digits[v >> 6]! + base64Digits[v & 63]!);

function putVarUint(at: number, value: number): number {
  // Division, not shifts: client ids go up to 2^32 and clocks past 2^31.
  while (value > 127) {
    anchorBytes[at++] = 128 | (value % 128);
    value = Math.floor(value / 128);
  }
  anchorBytes[at++] = value;
  return at;
}

/**
 * The encoded relative position of one character (association 0), as the library's encoder
 * writes it: the item tag, the client and clock as unsigned varints, the association as a
 * signed varint. Opening a page encodes one per block; the library's encoder allocates a buffer
 * and a copy for each, which made this a third of a long page's opening.
 */
export function itemAnchor(client: number, clock: number): string {
  anchorBytes[0] = 0;
  let length = putVarUint(putVarUint(1, client), clock);
  anchorBytes[length++] = 0;
  let out = '';
  let i = 0;
  for (; i + 2 < length; i += 3) {
    const v = (anchorBytes[i]! << 16) | (anchorBytes[i + 1]! << 8) | anchorBytes[i + 2]!;
    out += base64Pairs[v >> 12]! + base64Pairs[v & 4095]!;
  }
  if (i < length) {
    const two = i + 1 < length;
    const v = (anchorBytes[i]! << 16) | ((two ? anchorBytes[i + 1]! : 0) << 8);
    out += base64Pairs[v >> 12]! + (two ? base64Digits[(v >> 6) & 63]! + '=' : '==');
  }
  return out;
}

/** Checks a change list against a text: ordered, in range, never inside a surrogate pair. */
function checkChanges(changes: readonly Change[], texts: readonly string[], length: number): void {
  let last = 0;
  for (const c of changes) {
    if (
      !c ||
      !Number.isInteger(c.from) ||
      !Number.isInteger(c.to) ||
      c.from < last ||
      c.from > c.to ||
      c.to > length ||
      typeof c.insert !== 'string' ||
      !isWellFormed(c.insert) ||
      texts.some((t) => insidePair(t, c.from) || insidePair(t, c.to))
    ) {
      fail('stale_edit');
    }
    last = c.to;
  }
}

/** Whether `next` is `base` with the changes applied, compared piece by piece. */
function appliesTo(base: string, changes: readonly Change[], next: string): boolean {
  let grow = 0;
  for (const c of changes) grow += c.insert.length - (c.to - c.from);
  if (next.length !== base.length + grow) return false;
  // Equality of slices compares memory at once; startsWith goes character by character.
  let at = 0;
  let pos = 0;
  for (const c of changes) {
    const keep = c.from - at;
    if (keep > 0 && next.slice(pos, pos + keep) !== base.slice(at, c.from)) return false;
    pos += keep;
    const length = c.insert.length;
    if (length > 0 && next.slice(pos, pos + length) !== c.insert) return false;
    pos += length;
    at = c.to;
  }
  return at === base.length || next.slice(pos) === base.slice(at);
}

function applyChanges(text: string, changes: readonly Change[]): string {
  const parts: string[] = [];
  let at = 0;
  for (const c of changes) {
    parts.push(text.slice(at, c.from), c.insert);
    at = c.to;
  }
  parts.push(text.slice(at));
  return parts.join('');
}

function shifted(changes: readonly Change[], by: number): Change[] {
  return changes.map((c) => ({ from: c.from + by, to: c.to + by, insert: c.insert }));
}

/** A prepared text change: everything checked and computed, ready to go into a transaction. */
interface Plan {
  text: string;
  changes: Change[];
  /** The new rows, or the rows that replace some of the current ones. */
  rows: RowStore | RowSplice;
  removed: string[];
  /** Rows, in page order, whose anchor must be checked and written when it differs. */
  anchored: Row[];
  origin: Origin;
  storable: boolean;
}

interface Hints {
  /** The change list the new text came from (old-text offsets). */
  changes?: Change[];
  /** The text is known to keep the current text's first and last characters this far. */
  prefix?: number;
  suffix?: number;
  /** The span in the options was already checked. */
  checked?: boolean;
}

const GUID_PREFIX = newUuid();
let guids = 0;

export class PageDoc {
  /** The replicated document; read and changed only through `doc`, listened to here. */
  private readonly replica: Y.Doc;
  private readonly markdown: Y.Text;
  private readonly layout: Y.Map<string>;
  private readonly history: Y.UndoManager;
  private readonly listeners = new Set<ChangeListener>();
  private content = '';
  /** Whether `content` holds no NUL and no lone surrogate. */
  private storable = true;
  private store: RowStore;
  /** Block anchors kept between side files. */
  private readonly signatures: AnchorMemo = { entries: new Map() };
  private readonly eolOf = { text: '', eol: '\n' };
  /** The rows and anchors of the last side file, in order. */
  private anchorsHeld: { ids: string[]; raws: string[]; entries: AnchorEntry[] } | null = null;
  private rowsById: Map<string, Row> | null = null;
  private indexById = new Map<string, number>();
  private indexStore: RowStore | null = null;
  private indexVersion = -1;
  private ambiguous: string[] = [];
  /** Rows without a stored anchor, and stored anchors no row uses, since the last rebuild. */
  private unanchored = new Set<string>();
  private unused = new Set<string>();
  /** The stored anchors, counted by the changes of each transaction: the map counts by a walk of every key. */
  private anchorCount = 0;
  private nextRows: RowStore | null = null;
  private nextText = '';
  /** The rows the prepared change replaces; null where any row may differ. */
  private nextSplice: RowChange | null = null;
  private lastChange: (RowChange & { revision: number }) | null = null;
  private changes = 0;
  private composing = 0;
  private layoutChanges = 0;
  private readonly metaHeld = new Map<string, { text: string; value: Readonly<BlockLayout> }>();
  /** The side file's entry of each connection, by its text. */
  private readonly edgeHeld = new Map<string, { value: string; entry: Readonly<BlockLayout> }>();
  /** Counts the changes of layout entries that are no block's (the connections among them). */
  private edgeChanges = 0;
  private relationsHeld: { edges: number; store: RowStore; version: number; list: CanvasRelation[] } | null = null;
  /** The layout of the last side file content, while its rows and connections stand. */
  private layoutHeld: { store: RowStore; version: number; edges: number; layout: Record<string, BlockLayout> } | null = null;
  /** Layout entries changed since `layoutHeld` was made. */
  private readonly layoutTouched = new Set<string>();
  /** Whether the rows' anchors are still to be written into the replicated document (`open`). */
  private anchorsDue = false;

  private constructor() {
    // The library would draw a random id of 31 digits for each document, one random call per
    // digit; ten thousand pages opened at once spent a second on it. Only its subdocuments would
    // read the id, and a page has none: one random prefix per session and a count do.
    this.replica = new Y.Doc({ guid: `${GUID_PREFIX}-${++guids}` });
    this.markdown = this.replica.getText(TEXT_NAME);
    this.layout = this.replica.getMap<string>('layout');
    this.history = new Y.UndoManager([this.markdown, this.anchors, this.layout], {
      captureTimeout: CAPTURE_MS,
      trackedOrigins: new Set<unknown>(['local']),
    });
    const first = withId(parseBlocks('')[0]!, newUuid());
    this.store = new RowStore([first]);
    this.unanchored.add(first.id);
    this.replica.on('afterTransaction', this.afterTransaction);
  }

  /**
   * The replicated document as every transaction, encoding, received update and read of the
   * anchors takes it: the anchors `open` left for later are written first, so nothing reads or
   * changes it before them. The text and the layout are changed only in its transactions.
   */
  private get doc(): Y.Doc {
    if (this.anchorsDue) this.writeDueAnchors();
    return this.replica;
  }

  private get anchors(): Y.Map<string> {
    return this.doc.getMap<string>(ANCHORS_NAME);
  }

  // ---- creating and ending ----

  static open(text: string, metadata?: PageMetadata | null): PageDoc {
    const rows = PageDoc.rowsOf(text, metadata);
    const page = new PageDoc();
    page.run('disk', () => {
      if (text) page.markdown.insert(0, text);
      if (metadata) {
        for (const [key, entry] of Object.entries(metadata.layout)) page.layout.set(key, JSON.stringify(entry));
      }
      page.prepare(new RowStore(rows), text, true);
    });
    // A page's first drawing reads only its rows; their anchors, a map entry per block (tens of
    // milliseconds for a mebibyte), are written before anything reads or changes the replicated
    // document (`writeDueAnchors`).
    page.anchorsDue = true;
    return page;
  }

  /**
   * Writes the anchors `open` left for later, as opening would have: in a transaction of their
   * own, which is no change of the page (no revision; no listener hears it; a snapshot holds it).
   * Every change of the document comes after it, so the rows are still the opened ones.
   */
  private writeDueAnchors(): void {
    this.anchorsDue = false;
    const store = this.store;
    const starts = new Array<number>(store.length);
    for (let k = 0; k < store.length; k++) starts[k] = store.start(k);
    const anchors = this.replica.getMap<string>(ANCHORS_NAME);
    this.replica.transact(() => {
      const encoded = encodeAnchors(this.markdown, starts);
      for (let k = 0; k < starts.length; k++) anchors.set(store.idAt(k), encoded[k]!);
    }, DUE_ANCHORS);
  }

  /**
   * The rows, with their block ids, of a document opened from `text` and `metadata`, without
   * making the document. Blocks no anchor matches get new ids, as opening gives them.
   */
  static rowsOf(text: string, metadata?: PageMetadata | null): Row[] {
    if (!isStorableText(text)) fail('unsupported');
    const blocks = parseBlocks(text);
    const ids = metadata ? matchBlockIds(metadata.anchors, blocks) : blocks.map(() => newUuid());
    return blocks.map((b, k) => withId(b, ids[k]!));
  }

  /**
   * The text and side file content a document opened from `text` and `metadata` would give at
   * once (`open(text, metadata)` then `metadata(pageId, path)`), without making the document: for
   * a reader passing once over many pages, which would otherwise build and drop a replicated
   * document, its anchors and its history for every page. Blocks no anchor matches get new ids,
   * as opening gives them.
   */
  static sideFileOf(text: string, metadata: PageMetadata, pageId: string, path: string): PageMetadata {
    if (!isStorableText(text)) fail('unsupported');
    const blocks = parseBlocks(text);
    const ids = matchBlockIds(metadata.anchors, blocks);
    // A repeated id names its last row, as the document's row index does.
    const index = new Map<string, number>();
    ids.forEach((id, k) => index.set(id, k));
    // The layout as the document stores it: each entry as its JSON text, read back once.
    const texts = new Map<string, string>();
    for (const [key, entry] of Object.entries(metadata.layout)) texts.set(key, JSON.stringify(entry));
    const parsed = new Map<string, Readonly<BlockLayout>>();
    const entryOf = (key: string): Readonly<BlockLayout> => {
      let value = parsed.get(key);
      if (value === undefined) {
        const held = texts.get(key);
        value = typeof held === 'string' ? layoutEntryOf(held) : EMPTY_LAYOUT;
        parsed.set(key, value);
      }
      return value;
    };
    const layout: Record<string, BlockLayout> = {};
    if (texts.has('page')) layout.page = entryOf('page');
    const laid: [number, string][] = [];
    for (const key of texts.keys()) {
      const k = key === 'page' ? -1 : (index.get(key) ?? -1);
      if (k >= 0) laid.push([k, key]);
    }
    laid.sort((a, b) => a[0] - b[0]);
    for (const [, id] of laid) layout[id] = entryOf(id);
    for (const key of [...texts.keys()].sort()) {
      if (key === 'page' || index.has(key)) continue;
      const value = entryOf(key).props?.[CANVAS_EDGE_KEY];
      if (value === undefined) continue;
      const edge = parseCanvasEdge(value);
      if (edge !== null && index.has(edge.edge.fromNode) && index.has(edge.edge.toNode)) layout[key] = checkedLayoutEntry({ props: { [CANVAS_EDGE_KEY]: value } });
    }
    const memo: AnchorMemo = { entries: new Map() };
    const n = Math.min(blocks.length, MAX_ANCHORS);
    const anchors = new Array<AnchorEntry>(n);
    for (let k = 0; k < n; k++) anchors[k] = Object.freeze({ id: ids[k]!, signature: signBlock({ raw: blocks[k]!.raw }, memo) });
    return { version: 1, id: pageId, path, anchors, layout };
  }

  static restore(update: string | Uint8Array): PageDoc {
    const page = new PageDoc();
    page.receive(update);
    return page;
  }

  /** A fresh document with the same text, ids and layout but no history. */
  clean(pageId: string, path: string): PageDoc {
    return PageDoc.open(this.content, this.metadata(pageId, path));
  }

  destroy(): void {
    this.history.destroy();
    this.listeners.clear();
    this.replica.off('afterTransaction', this.afterTransaction);
    this.replica.off('update', this.onUpdate);
    this.replica.destroy();
  }

  // ---- reading ----

  get text(): string {
    return this.content;
  }

  get blocks(): readonly Row[] {
    return this.rows;
  }

  block(id: string): Row | undefined {
    const k = this.rowIndex(id);
    return k < 0 ? undefined : this.store.at(k);
  }

  // Indexed row access: these cost O(1) (or O(log rows)) after an edit inside one block, where
  // `blocks` and a fresh id map would touch every row.

  get rowCount(): number {
    return this.store.length;
  }

  rowAt(k: number): Row | undefined {
    return k >= 0 && k < this.store.length ? this.store.at(k) : undefined;
  }

  /** Index of the row holding `offset` (the last row starting at or before it). */
  rowIndexAt(offset: number): number {
    return indexAt(this.store, offset);
  }

  /** Index of the row with this id, or -1. */
  rowIndex(id: string): number {
    const store = this.store;
    if (this.indexStore !== store || this.indexVersion !== store.version) {
      this.indexById = new Map();
      for (let k = 0; k < store.length; k++) this.indexById.set(store.idAt(k), k);
      this.indexStore = store;
      this.indexVersion = store.version;
    }
    return this.indexById.get(id) ?? -1;
  }

  /** The page's first line break: a search of the whole text when it has none, so kept per text. */
  get eol(): string {
    const held = this.eolOf;
    if (held.text !== this.content) {
      held.text = this.content;
      held.eol = lineEnding(this.content);
    }
    return held.eol;
  }

  get conflicts(): readonly string[] {
    return this.ambiguous;
  }

  get canUndo(): boolean {
    return this.history.canUndo();
  }

  get canRedo(): boolean {
    return this.history.canRedo();
  }

  get revision(): number {
    return this.changes;
  }

  /**
   * The rows the change that made `revision` replaced, when that change is the last one and it
   * kept the other rows (those after it moved by its length); null when any row may differ.
   */
  rowsChangedAt(revision: number): RowChange | null {
    const last = this.lastChange;
    return last && last.revision === revision && revision === this.changes ? { from: last.from, count: last.count, added: last.added } : null;
  }

  /** Changes whenever a layout entry changes (views redraw what layout shows only then). */
  get layoutRevision(): number {
    return this.layoutChanges;
  }

  /**
   * The layout entries that name a block as their pair (a column beside it), by key, whether or
   * not both blocks stand: an undo brings a block back with its entry. Kept while the layout
   * stands, so that finding the columns costs the few entries, not a walk over every row.
   */
  get pairings(): readonly { key: string; pair: string; width: unknown }[] {
    let held = this.pairingsHeld;
    if (held?.revision !== this.layoutChanges) {
      const list: { key: string; pair: string; width: unknown }[] = [];
      for (const key of this.layout.keys()) {
        const { pair, width } = this.heldMeta(key);
        if (typeof pair === 'string' && pair !== '') list.push({ key, pair, width });
      }
      this.pairingsHeld = held = { revision: this.layoutChanges, list };
    }
    return held.list;
  }

  private pairingsHeld: { revision: number; list: { key: string; pair: string; width: unknown }[] } | null = null;

  meta(key = 'page'): BlockLayout {
    // The caller gets its own copy, down to the members' own records (`props`).
    const out: Record<string, unknown> = { ...this.heldMeta(key) };
    for (const member in out) {
      const value = out[member];
      if (value !== null && typeof value === 'object') out[member] = Array.isArray(value) ? [...value] : { ...value };
    }
    return out as BlockLayout;
  }

  /** A layout entry's properties as held, frozen: for readers that only look (`meta` gives copies). */
  props(key: string): Readonly<Record<string, string>> | undefined {
    return this.heldMeta(key).props;
  }

  /**
   * A layout entry as parsed, frozen: each is parsed once per text, since a save lists every
   * entry and a canvas has thousands; a side file takes it unchecked and its text as written before.
   */
  private heldMeta(key: string): Readonly<BlockLayout> {
    const text = this.layout.get(key);
    if (typeof text !== 'string') return EMPTY_LAYOUT;
    let held = this.metaHeld.get(key);
    if (held?.text !== text) {
      held = { text, value: layoutEntryOf(text) };
      this.metaHeld.set(key, held);
    }
    return held.value;
  }

  /**
   * The canvas connections among the layout entries. Reading them parses every entry, which takes
   * a tenth of a second on a canvas of thousands, and each save and reading of the page asks: the
   * list is kept until an entry of no block, or the rows, change.
   */
  get relations(): CanvasRelation[] {
    const store = this.store;
    const held = this.relationsHeld;
    if (held && held.edges === this.edgeChanges && held.store === store && held.version === store.version) return [...held.list];
    const out = this.readRelations();
    this.relationsHeld = { edges: this.edgeChanges, store, version: store.version, list: out };
    return [...out];
  }

  private readRelations(): CanvasRelation[] {
    const out: CanvasRelation[] = [];
    const isRow = (id: string) => this.rowIndex(id) >= 0;
    for (const key of [...this.layout.keys()].sort()) {
      if (key === 'page' || isRow(key)) continue;
      const value = this.heldMeta(key).props?.[CANVAS_EDGE_KEY];
      if (value === undefined) continue;
      const edge = parseCanvasEdge(value);
      const linked = edge !== null && isRow(edge.edge.fromNode) && isRow(edge.edge.toNode);
      if (edge === null || linked) out.push({ id: key, value, edge });
    }
    return out;
  }

  /**
   * The page's side file content. Every save of a page takes it: it reads the layout entries, not
   * every row, and the rows only through the store, so a key in a page of 200,000 rows neither
   * moves every row after it nor builds maps of them all.
   */
  metadata(pageId: string, path: string): PageMetadata {
    return { version: 1, id: pageId, path, anchors: this.anchorEntries(), layout: this.layoutEntries() };
  }

  /**
   * The side file's layout. While the rows and the connections stand, the last one is taken with
   * the entries changed since (a card moved) replaced: a canvas has thousands of entries, and each
   * save asks. The object may be the one given before: it is not to be changed.
   */
  private layoutEntries(): Record<string, BlockLayout> {
    const held = this.layoutHeld;
    const store = this.store;
    const touched = this.layoutTouched;
    if (held && held.store === store && held.version === store.version && held.edges === this.edgeChanges) {
      // An entry added or removed moves the others: the layout is made anew.
      if ([...touched].every((key) => Object.hasOwn(held.layout, key) && this.layout.has(key))) {
        if (touched.size > 0) {
          held.layout = { ...held.layout };
          for (const key of touched) held.layout[key] = this.heldMeta(key);
          touched.clear();
        }
        return held.layout;
      }
    }
    const layout = this.readLayout();
    this.layoutHeld = { store, version: store.version, edges: this.edgeChanges, layout };
    touched.clear();
    return layout;
  }

  private readLayout(): Record<string, BlockLayout> {
    const layout: Record<string, BlockLayout> = {};
    if (this.layout.has('page')) layout.page = this.heldMeta('page');
    const laid: [number, string][] = [];
    for (const key of this.layout.keys()) {
      const k = key === 'page' ? -1 : this.rowIndex(key);
      if (k >= 0) laid.push([k, key]);
    }
    laid.sort((a, b) => a[0] - b[0]);
    for (const [, id] of laid) layout[id] = this.heldMeta(id);
    const edges = this.edgeHeld;
    for (const relation of this.relations) {
      if (!relation.edge) continue;
      let held = edges.get(relation.id);
      if (held?.value !== relation.value) edges.set(relation.id, (held = { value: relation.value, entry: checkedLayoutEntry({ props: { [CANVAS_EDGE_KEY]: relation.value } }) }));
      layout[relation.id] = held.entry;
    }
    return layout;
  }

  /**
   * The anchors of the rows a side file holds, with the memo of the last side file. A side file
   * holds at most `MAX_ANCHORS`: the rows after them go without one (their ids are new when the
   * page is next made from its file) rather than the page not being saved. The rows that stand as
   * they stood at the last call, counted from either end, keep their entries without a lookup; a
   * save after a key compares the rows in place and looks up only the one it changed.
   */
  private anchorEntries(): AnchorEntry[] {
    const store = this.store;
    const n = Math.min(store.length, MAX_ANCHORS);
    const held = (this.anchorsHeld ??= { ids: [], raws: [], entries: [] });
    const m = held.ids.length;
    const same = (k: number, j: number) => store.idAt(k) === held.ids[j] && store.rawAt(k) === held.raws[j];
    let head = 0;
    while (head < Math.min(n, m) && same(head, head)) head++;
    let tail = 0;
    while (tail < Math.min(n, m) - head && same(n - 1 - tail, m - 1 - tail)) tail++;
    const count = n - head - tail;
    if (m === n) {
      // As many rows as before (a key typed): the changed ones are written in place, where three
      // lists of every row made anew cost each save of a page of 20,000 rows a megabyte.
      for (let k = head; k < head + count; k++) {
        held.ids[k] = store.idAt(k);
        held.raws[k] = store.rawAt(k);
        held.entries[k] = this.signed(held.ids[k]!, held.raws[k]!);
      }
    } else {
      const ids = new Array<string>(count);
      const raws = new Array<string>(count);
      const entries = new Array<AnchorEntry>(count);
      for (let c = 0; c < count; c++) {
        const k = head + c;
        ids[c] = store.idAt(k);
        raws[c] = store.rawAt(k);
        entries[c] = this.signed(ids[c]!, raws[c]!);
      }
      held.ids = held.ids.slice(0, head).concat(ids, held.ids.slice(m - tail));
      held.raws = held.raws.slice(0, head).concat(raws, held.raws.slice(m - tail));
      held.entries = held.entries.slice(0, head).concat(entries, held.entries.slice(m - tail));
    }
    // The rows that are gone leave the memo once they are as many as the rows.
    const memo = this.signatures.entries;
    if (memo.size > 2 * n + 64) {
      const now = new Set(held.ids);
      for (const id of memo.keys()) if (!now.has(id)) memo.delete(id);
    }
    return held.entries.slice();
  }

  /** The row's anchor entry, frozen, from the memo while its text is the one signed. */
  private signed(id: string, raw: string): AnchorEntry {
    const memo = this.signatures.entries;
    let kept = memo.get(id);
    if (!kept || kept.raw !== raw) {
      kept = { raw, entry: Object.freeze({ id, signature: signBlock({ raw }, this.signatures) }) };
      memo.set(id, kept);
    }
    return kept.entry;
  }

  /**
   * Signs the rows the next side file holds, a run of rows at a time with `slices` passed between
   * runs, so that the first `metadata` of a page of many blocks does not sign megabytes of text in
   * one turn. Rows changed meanwhile are signed again by `metadata`; what this holds is compared
   * with the rows there, so a change between runs costs a lookup, never a wrong entry.
   */
  async prepareAnchors(slices: Slices): Promise<void> {
    if (this.anchorsHeld) return;
    const held = { ids: [] as string[], raws: [] as string[], entries: [] as AnchorEntry[] };
    for (let from = 0; ; from += ANCHOR_RUN) {
      const store = this.store;
      const end = Math.min(store.length, MAX_ANCHORS, from + ANCHOR_RUN);
      if (from >= end) break;
      for (let k = from; k < end; k++) {
        const id = store.idAt(k);
        const raw = store.rawAt(k);
        held.ids.push(id);
        held.raws.push(raw);
        held.entries.push(this.signed(id, raw));
      }
      await slices.pass();
      if (this.anchorsHeld) return;
    }
    this.anchorsHeld = held;
  }

  position(offset: number, association = 0): string {
    const at = Math.max(0, Math.min(this.markdown.length, Math.trunc(offset) || 0));
    const rpos = Y.createRelativePositionFromTypeIndex(this.markdown, at, association);
    return encodeBase64(Y.encodeRelativePosition(rpos));
  }

  locate(anchor: string): number | undefined {
    return resolveAnchors(this.markdown, [anchor], false)[0];
  }

  anchor(id: string, offset: number): void {
    if (!isUuid(id)) fail('invalid_metadata');
    const value = this.position(offset);
    if (this.anchors.get(id) === value) return;
    this.run('local', () => this.anchors.set(id, value));
  }

  get vector(): string {
    return encodeBase64(Y.encodeStateVector(this.doc));
  }

  snapshot(vector?: string | null): string {
    const base = vector ? decodeBase64(vector) : undefined;
    return encodeBase64(Y.encodeStateAsUpdate(this.doc, base));
  }

  // ---- changing ----

  /** Applies an update from elsewhere; answers whether the document took anything from it (one it holds already gives nothing). */
  receive(update: string | Uint8Array): boolean {
    const store = this.doc.store;
    const pending = [store.pendingStructs, store.pendingDs];
    let changed = false;
    const seen = (transaction: Y.Transaction) => {
      if (transaction.deleteSet.clients.size > 0) changed = true;
      else for (const [client, clock] of transaction.afterState) if (transaction.beforeState.get(client) !== clock) changed = true;
    };
    this.doc.on('afterTransaction', seen);
    try {
      Y.applyUpdate(this.doc, typeof update === 'string' ? decodeBase64(update) : update, 'remote');
    } finally {
      this.doc.off('afterTransaction', seen);
    }
    // Parts waiting for what they build on are kept with the document too.
    return changed || store.pendingStructs !== pending[0] || store.pendingDs !== pending[1];
  }

  edit(text: string, options: EditOptions = {}): void {
    let hints: Hints = {};
    if (options.external && !options.span) hints = { changes: textEdits(this.content, text) };
    this.commit(this.plan(text, options, false, hints));
  }

  editSource(base: string, next: string, changes: readonly Change[], ids?: readonly string[]): void {
    const current = this.content;
    if (base.length !== current.length) fail('stale_edit');
    const boxesDiffer = base !== current;
    if (boxesDiffer) this.checkBoxesOnly(base);
    checkChanges(changes, boxesDiffer ? [base, current] : [base], base.length);
    if (!appliesTo(base, changes, next)) fail('stale_edit');
    let list = changes.filter((c) => c.from !== c.to || c.insert !== '');
    let text = next;
    if (boxesDiffer) {
      list = list.flatMap((c) =>
        base.slice(c.from, c.to) === current.slice(c.from, c.to)
          ? [c]
          : shifted(textEdits(base.slice(c.from, c.to), c.insert), c.from),
      );
      text = applyChanges(current, list);
    }
    const own = ids !== undefined || (list.length > 1 && this.composing === 0);
    const single = list.length === 1 ? list[0] : undefined;
    const plan = this.plan(
      text,
      { ids, span: single },
      false,
      single ? { checked: true } : { changes: list },
    );
    if (own) this.history.stopCapturing();
    this.commit(plan);
    if (own) this.history.stopCapturing();
  }

  sourceChanges(a: string, b: string): Change[] {
    return textEdits(a, b);
  }

  replace(id: string, raw: string): void {
    const row = this.block(id) ?? fail('missing_block');
    const current = this.content;
    const text = current.slice(0, row.start) + raw + current.slice(row.end);
    this.commit(this.plan(text, {}, true, { prefix: row.start, suffix: current.length - row.end }));
  }

  replaceRanges(id: string, raw: string, changes: readonly Change[]): void {
    const row = this.block(id) ?? fail('missing_block');
    checkChanges(changes, [row.raw], row.raw.length);
    if (!appliesTo(row.raw, changes, raw)) fail('stale_edit');
    if (raw === row.raw) return;
    const list = shifted(
      changes.filter((c) => c.from !== c.to || c.insert !== ''),
      row.start,
    );
    const current = this.content;
    const text = current.slice(0, row.start) + raw + current.slice(row.end);
    this.commit(this.plan(text, {}, true, { changes: list }));
  }

  replaceRows(map: ReadonlyMap<string, string> | Readonly<Record<string, string>>): void {
    const entries = map instanceof Map ? [...map] : Object.entries(map);
    if (entries.length === 0) return;
    const wanted = new Map<string, string>();
    for (const [id, raw] of entries) {
      if (!this.block(id)) fail('missing_block');
      wanted.set(id, raw);
    }
    const rows = this.rows;
    const current = this.content;
    const parts: string[] = [current.slice(0, rows[0]!.start)];
    const list: Change[] = [];
    const raws: string[] = [];
    for (const row of rows) {
      const raw = wanted.get(row.id) ?? row.raw;
      if (raw !== row.raw) list.push(...shifted(refineEdit(row.raw, raw), row.start));
      parts.push(raw, row.eol);
      raws.push(raw);
    }
    if (list.length === 0) return;
    const text = parts.join('');
    const blocks = parseBlocks(text);
    if (blocks.length !== rows.length || blocks.some((b, k) => b.raw !== raws[k] || b.eol !== rows[k]!.eol)) {
      fail('structure_changed');
    }
    const plan = this.plan(text, { ids: rows.map((r) => r.id) }, false, { changes: list });
    this.history.stopCapturing();
    this.commit(plan);
    this.history.stopCapturing();
  }

  arrange(list: readonly { id: string; raw: string }[]): void {
    const rows = this.rows;
    if (list.length === rows.length && list.every((r, k) => r.id === rows[k]!.id)) {
      const changed = new Map<string, string>();
      list.forEach((r, k) => {
        if (r.raw !== rows[k]!.raw) changed.set(r.id, r.raw);
      });
      this.replaceRows(changed);
      return;
    }
    const eol = this.eol;
    const parts: string[] = [this.content.startsWith(BOM) ? BOM : ''];
    list.forEach((r, k) => {
      parts.push(r.raw);
      if (k < list.length - 1) parts.push(rows[k]?.eol || eol);
    });
    const ids = list.length ? list.map((r) => r.id) : [newUuid()];
    const plan = this.plan(parts.join(''), { ids }, false, {});
    this.history.stopCapturing();
    this.commit(plan);
    this.history.stopCapturing();
  }

  move(ids: readonly string[], target: string, after: boolean): void {
    if (ids.length === 0 || ids.includes(target)) return;
    const rows = this.rows;
    const index = (id: string) => {
      const k = this.rowIndex(id);
      return k >= 0 ? k : fail('missing_block');
    };
    const run = [...new Set(ids)].map(index).sort((a, b) => a - b);
    const first = run[0]!;
    const last = run[run.length - 1]!;
    if (last - first + 1 !== run.length) fail('ambiguous_block');
    const t = index(target);
    const size = last - first + 1;
    const place = (t < first ? t : t - size) + (after ? 1 : 0);
    if (place === first) return;
    const others = [...rows.slice(0, first), ...rows.slice(last + 1)];
    const moved = rows.slice(first, last + 1);
    if (moved.some((r) => r.kind === 'frontmatter') || (place === 0 && others[0]?.kind === 'frontmatter')) {
      fail('frontmatter');
    }
    const current = this.content;
    const eol = this.eol;
    const endsPage = last === rows.length - 1;
    const cutFrom = endsPage ? rows[first - 1]!.end : rows[first]!.start;
    const cutTo = endsPage ? current.length : rows[last]!.end + rows[last]!.eol.length;
    const rest = current.slice(0, cutFrom) + current.slice(cutTo);
    const restBlocks = parseBlocks(rest);
    if (restBlocks.length !== others.length) fail('ambiguous_block');
    const runText = current.slice(rows[first]!.start, rows[last]!.end);
    let at: number;
    let insert: string;
    if (place === others.length) {
      at = rest.length;
      insert = eol + runText;
    } else {
      at = restBlocks[place]!.start;
      insert = runText + (rows[last]!.eol || eol);
    }
    const text = rest.slice(0, at) + insert + rest.slice(at);
    const order = [...others.slice(0, place), ...moved, ...others.slice(place)];
    const blocks = parseBlocks(text);
    if (blocks.length !== order.length || blocks.some((b, k) => b.raw !== order[k]!.raw)) fail('ambiguous_block');
    const next = blocks.map((b, k) => withId(b, order[k]!.id));
    const removed = [...this.unused];
    this.history.stopCapturing();
    this.run('local', () => {
      this.markdown.delete(cutFrom, cutTo - cutFrom);
      this.markdown.insert(at, insert);
      for (const id of removed) this.anchors.delete(id);
      this.writeAnchors(next);
      this.prepare(new RowStore(next), text, this.storable);
    });
    this.history.stopCapturing();
  }

  configure(key: string, patch: LayoutPatch | null): void {
    this.compose({ [key]: patch });
  }

  compose(
    entries: ReadonlyMap<string, LayoutPatch | null> | Readonly<Record<string, LayoutPatch | null>>,
    change?: TextRequest | null,
  ): void {
    const list = entries instanceof Map ? [...entries] : Object.entries(entries);
    const writes: [string, string | null][] = [];
    // Each entry written as checked here: its first reading needs no second parse of its text.
    const checked = new Map<string, { text: string; value: BlockLayout }>();
    for (const [key, patch] of list) {
      if (key !== 'page' && !isUuid(key)) fail('invalid_metadata');
      let next: BlockLayout = {};
      if (patch !== null) {
        const merged: Record<string, unknown> = { ...this.meta(key) };
        for (const [member, value] of Object.entries(patch)) {
          if (value === undefined) delete merged[member];
          else merged[member] = value;
        }
        const parsed = blockLayoutSchema.safeParse(merged);
        if (!parsed.success) fail('invalid_metadata');
        next = parsed.data;
      }
      const json = JSON.stringify(next);
      if (utf8Length(json) > LAYOUT_BYTES) fail('too_large');
      const empty = Object.keys(next).length === 0;
      const stored = this.layout.get(key);
      if (empty ? stored === undefined : stored === json) continue;
      writes.push([key, empty ? null : json]);
      // −0 reads back from its text as 0.
      if (!empty && !Object.values(next).some((value) => Object.is(value, -0))) checked.set(key, { text: json, value: next });
      else checked.delete(key);
    }
    if (writes.length === 0 && !change) return;
    let size = this.layout.size;
    const seen = new Set<string>();
    for (const [key, value] of writes) {
      if (seen.has(key)) continue;
      seen.add(key);
      const has = this.layout.has(key);
      if (value === null && has) size--;
      else if (value !== null && !has) size++;
    }
    if (size > LAYOUT_ENTRIES) fail('too_large');
    if (change?.ids && (change.ids.length > TEXT_IDS || !change.ids.every(isUuid))) fail('invalid_metadata');
    const plan = change ? this.plan(change.text, { ids: change.ids, span: change.span }, false, {}) : null;
    if (writes.length === 0 && !plan) return;
    this.history.stopCapturing();
    this.run('local', () => {
      if (plan) this.apply(plan);
      for (const [key, value] of writes) {
        if (value === null) this.layout.delete(key);
        else this.layout.set(key, value);
      }
      // A layout change leaves the blocks as they are.
      if (!plan) this.prepare(this.store, this.content, this.storable, false, { from: 0, count: 0, added: 0 });
    });
    this.history.stopCapturing();
    for (const [key, entry] of checked) if (this.layout.get(key) === entry.text) this.metaHeld.set(key, { text: entry.text, value: checkedLayoutEntry(entry.value) });
  }

  undo(): void {
    this.step('undo');
  }

  redo(): void {
    this.step('redo');
  }

  boundary(): void {
    this.history.stopCapturing();
  }

  /** Runs `input` so that everything it changes joins one undo step (input-method composition). */
  compositionInput<T>(input: () => T): T {
    this.composing++;
    this.history.captureTimeout = Number.POSITIVE_INFINITY;
    try {
      return input();
    } finally {
      this.composing--;
      if (this.composing === 0) this.history.captureTimeout = CAPTURE_MS;
    }
  }

  onChange(listener: ChangeListener): () => void {
    if (this.listeners.size === 0) this.replica.on('update', this.onUpdate);
    this.listeners.add(listener);
    return () => {
      if (this.listeners.delete(listener) && this.listeners.size === 0) this.replica.off('update', this.onUpdate);
    };
  }

  // ---- internals ----

  /** The rows with their real offsets. */
  private get rows(): Row[] {
    return this.store.all();
  }

  private get byId(): Map<string, Row> {
    if (!this.rowsById) this.rowsById = new Map(this.rows.map((r) => [r.id, r]));
    return this.rowsById;
  }

  private kindOf(origin: unknown): ChangeKind {
    return origin === 'local' ? 'local' : origin === 'disk' ? 'disk' : origin === this.history ? 'undo' : 'remote';
  }

  /** Bookkeeping after every transaction that changed the document (one that yields an update). */
  private readonly afterTransaction = (tr: Y.Transaction): void => {
    const changed =
      tr.deleteSet.clients.size > 0 || [...tr.afterState].some(([client, clock]) => tr.beforeState.get(client) !== clock);
    if (!changed) return;
    if (tr.origin === DUE_ANCHORS) return this.countAnchors(tr);
    this.changes++;
    this.countAnchors(tr);
    const keys = tr.changed.get(this.layout as unknown as Y.AbstractType<Y.YEvent<Y.Map<string>>>);
    if (keys) this.layoutChanges++;
    const kind = this.kindOf(tr.origin);
    if ((kind === 'local' || kind === 'disk') && this.nextRows) this.settle(true);
    else if (kind !== 'undo' || !this.reconcile(tr)) this.rebuild();
    if (keys) {
      // Moving a card changes the entry of its block only; connections are entries of no block.
      if ([...keys].some((key) => key !== 'page' && (key === null || this.rowIndex(key) < 0))) this.edgeChanges++;
      for (const key of keys) {
        if (key === null) this.layoutHeld = null;
        else if (this.layoutHeld) this.layoutTouched.add(key);
        if (key !== null && !this.layout.has(key)) {
          this.metaHeld.delete(key);
          this.edgeHeld.delete(key);
        }
      }
    }
  };

  /**
   * Hands the update to the listeners; it comes after the bookkeeping above. The library encodes
   * updates only while someone listens, so this is attached only while there are listeners.
   */
  private readonly onUpdate = (update: Uint8Array, origin: unknown): void => {
    if (origin === DUE_ANCHORS) return;
    const kind = this.kindOf(origin);
    for (const listener of [...this.listeners]) listener(kind, update);
  };

  /** Rows for the update the current transaction is about to cause; `anchored` when all rows
   * now have their anchors and no unused anchor is left. */
  private prepare(rows: RowStore, text: string, storable: boolean, anchored = true, splice: RowChange | null = null): void {
    this.nextRows = rows;
    this.nextSplice = splice;
    this.nextText = text;
    this.storable = storable;
    if (!anchored) return;
    this.ambiguous = [];
    this.unanchored.clear();
    this.unused.clear();
  }

  /** The prepared rows take effect; `changed` when the transaction changed the document. */
  private settle(changed = false): void {
    if (!this.nextRows) return;
    this.store = this.nextRows;
    this.rowsById = null;
    this.content = this.nextText;
    this.lastChange = changed && this.nextSplice ? { ...this.nextSplice, revision: this.changes } : null;
    this.nextRows = null;
    this.nextSplice = null;
    this.nextText = '';
  }

  /** One transaction; prepared rows take effect even when it changed nothing. */
  private run(origin: Origin, body: () => void): void {
    this.doc.transact(body, origin);
    this.settle();
  }

  /**
   * Undo or redo, with the anchors of restored text pointed at the restored characters in the
   * same step. The CRDT finds a restored character from the deleted one only on this device;
   * without this, other devices and a document restored from a snapshot would see those anchors
   * where the deleted characters stood, and the blocks would lose their ids.
   */
  private step(direction: 'undo' | 'redo'): void {
    const history = this.history;
    if (direction === 'undo' ? !history.canUndo() : !history.canRedo()) return;
    this.doc.transact((tr) => {
      if (direction === 'undo') history.undo();
      else history.redo();
      this.pointAtRestored(tr);
      // The history files the whole transaction as the undo or redo it is.
      if (direction === 'undo') history.undoing = true;
      else history.redoing = true;
    }, history);
    history.undoing = false;
    history.redoing = false;
  }

  private pointAtRestored(tr: Y.Transaction): void {
    const store = this.doc.store;
    // Every row anchored and no anchor left over: a character the step restores was the first
    // of a row whose anchor the undone edit removed or moved, so the step wrote that anchor back.
    const clean = this.unanchored.size === 0 && this.unused.size === 0;
    const anchors = this.anchors;
    const keys = clean ? [...(this.changedKeys(tr) ?? [])] : [...anchors.keys()];
    for (const key of keys) {
      if (key === null) continue;
      const value = anchors.get(key);
      const rpos = decodeAnchor(value);
      const id = rpos?.item;
      if (!rpos || !id || Y.getState(store, id.client) <= id.clock) continue;
      const item = Y.getItem(store, id) as Y.Item | Y.GC;
      if (!(item instanceof Y.Item) || item.redone === null) continue;
      const { item: live, diff } = followRedone(store, id);
      if (!(live instanceof Y.Item) || live.deleted || live.parent !== this.markdown) continue;
      const at = Y.createID(live.id.client, live.id.clock + diff);
      const next = encodeBase64(Y.encodeRelativePosition(new Y.RelativePosition(null, TEXT_NAME, at, rpos.assoc)));
      if (next !== value) anchors.set(key, next);
    }
  }

  /** Counts the anchors the transaction added and removed. */
  private countAnchors(tr: Y.Transaction): void {
    const event = tr.changedParentTypes.get(this.anchors as unknown as Y.AbstractType<Y.YEvent<Y.Map<string>>>)?.find((e) => e.target === this.anchors);
    if (!event) return;
    for (const { action } of event.changes.keys.values()) {
      if (action === 'add') this.anchorCount++;
      else if (action === 'delete') this.anchorCount--;
    }
  }

  /**
   * What the transaction's text change leaves as it was: the length of the text before its first
   * changed character and after its last, from the change itself (a walk of the text's pieces, not
   * of its characters). Zero and zero where the change does not fit `before`.
   */
  private unchangedEnds(tr: Y.Transaction, before: string, after: string): { prefix: number; suffix: number } {
    const event = tr.changedParentTypes.get(this.markdown as unknown as Y.AbstractType<Y.YEvent<Y.Text>>)?.find((e) => e.target === this.markdown);
    if (!event) return { prefix: 0, suffix: 0 };
    let at = 0;
    let first = -1;
    let last = 0;
    let grown = 0;
    for (const op of event.delta) {
      if (op.retain !== undefined) {
        at += op.retain;
        continue;
      }
      if (first < 0) first = at;
      if (op.delete !== undefined) {
        at += op.delete;
        grown -= op.delete;
      } else grown += typeof op.insert === 'string' ? op.insert.length : 1;
      last = at;
    }
    if (first < 0 || last > before.length || after.length - before.length !== grown) return { prefix: 0, suffix: 0 };
    return { prefix: first, suffix: before.length - last };
  }

  private changedKeys(tr: Y.Transaction): Set<string | null> | undefined {
    return tr.changed.get(this.anchors as unknown as Y.AbstractType<Y.YEvent<Y.Map<string>>>);
  }

  /**
   * The rows after an undo or redo, from the run of rows its text change touched: the rows before
   * and after it stay as they are, and only the anchors the step wrote or that stood in that run
   * are resolved. False where only a full rebuild can judge: a page not fully anchored, or a step
   * that leaves an anchor that does not claim exactly the row a rebuild would give it.
   */
  private reconcile(tr: Y.Transaction): boolean {
    if (this.unanchored.size > 0 || this.unused.size > 0 || this.ambiguous.length > 0) return false;
    const current = this.content;
    const text = this.markdown.toString();
    // The step's own change says where to compare: a page of megabytes is not compared whole.
    const ends = this.unchangedEnds(tr, current, text);
    const span = spanBetween(current, text, ends.prefix, ends.suffix);
    const store = this.store;
    const oldCount = store.length;
    const { region, kept, tail } = reparseRegion(store, text, span);
    const delta = text.length - current.length;
    const n = kept + region.length + tail;
    if (this.anchorCount !== n) return false;
    const regionEnd = tail > 0 ? store.start(oldCount - tail) + delta : Number.POSITIVE_INFINITY;
    const outside = (k: number) => k >= 0 && (k < kept || k >= oldCount - tail);
    const keys = new Set<string>();
    for (let k = kept; k < oldCount - tail; k++) keys.add(store.idAt(k));
    for (const key of this.changedKeys(tr) ?? []) if (key !== null) keys.add(key);
    const present: string[] = [];
    const anchors = this.anchors;
    for (const key of keys) {
      if (anchors.has(key)) present.push(key);
      // An anchor the step removed belonged to a row of the run.
      else if (outside(this.rowIndex(key))) return false;
    }
    const offsets = resolveAnchors(this.markdown, present.map((key) => anchors.get(key)));
    const claims: (string | undefined)[] = region.map(() => undefined);
    for (let j = 0; j < present.length; j++) {
      const key = present[j]!;
      const offset = offsets[j];
      if (offset === undefined || !isUuid(key)) return false;
      if (offset >= region[0]!.start && offset < regionEnd) {
        const b = blockAt(region, offset);
        if (claims[b] !== undefined || outside(this.rowIndex(key))) return false;
        claims[b] = key;
        continue;
      }
      // Outside the run an anchor still claims its own row.
      const before = offset < region[0]!.start;
      if (before && kept === 0) return false;
      const k = before
        ? indexAt({ length: kept, start: (i) => store.start(i) }, offset)
        : oldCount - tail + indexAt({ length: tail, start: (i) => store.start(oldCount - tail + i) + delta }, offset);
      if (store.idAt(k) !== key) return false;
    }
    if (claims.some((id) => id === undefined)) return false;
    const rows = region.map((b, j) => withId(b, claims[j]!));
    const edge = text.slice(Math.max(0, span.from - 1), span.from + span.insert.length + 1);
    this.storable = this.storable && isStorableText(edge);
    this.store = store.splice({ from: kept, count: oldCount - kept - tail, rows, delta });
    this.rowsById = null;
    this.content = text;
    this.lastChange = { from: kept, count: oldCount - kept - tail, added: rows.length, revision: this.changes };
    this.nextRows = null;
    return true;
  }

  private rebuild(): void {
    this.lastChange = null;
    const text = this.markdown.toString();
    const blocks = parseBlocks(text);
    const keys: string[] = [];
    const values: unknown[] = [];
    for (const [key, value] of this.anchors.entries()) {
      keys.push(key);
      values.push(value);
    }
    const offsets = resolveAnchors(this.markdown, values);
    const claims: string[][] = blocks.map(() => []);
    const ambiguous: string[] = [];
    keys.forEach((key, k) => {
      const offset = offsets[k];
      if (!isUuid(key) || offset === undefined) {
        ambiguous.push(key);
        return;
      }
      claims[blockAt(blocks, offset)]!.push(key);
    });
    this.unanchored.clear();
    this.unused = new Set(ambiguous);
    this.store = new RowStore(blocks.map((block, k): Row => {
      const claim = claims[k]!;
      if (claim.length === 1) return withId(block, claim[0]!);
      if (claim.length > 1) {
        ambiguous.push(...claim);
        for (const id of claim) this.unused.add(id);
      }
      const id = newUuid();
      this.unanchored.add(id);
      return withId(block, id);
    }));
    this.rowsById = null;
    this.ambiguous = ambiguous;
    this.content = text;
    this.storable = isStorableText(text);
    this.nextRows = null;
  }

  /** Editor box toggles made elsewhere may differ; anything else in `base` is stale. */
  private checkBoxesOnly(base: string): void {
    const current = this.content;
    const boxes = new Set<number>();
    for (const row of this.rows) {
      if (row.kind === 'check') boxes.add(row.start + row.prefix.indexOf('[') + 1);
    }
    for (let i = 0; i < base.length; i++) {
      if (base.charCodeAt(i) === current.charCodeAt(i)) continue;
      const c = base[i];
      if (!boxes.has(i) || (c !== ' ' && c !== '\t' && c !== 'x' && c !== 'X')) fail('stale_edit');
    }
  }

  /** Checks a text change and computes its rows and anchor work; the document is not touched. */
  private plan(text: string, options: EditOptions, keep: boolean, hints: Hints): Plan | null {
    const current = this.content;
    // The span, exactly as a common prefix and suffix give it, or as the caller gave it.
    let span: Change;
    const list = hints.changes && hints.changes.length > 0 ? hints.changes : undefined;
    if (options.span) {
      const s = options.span;
      if (!hints.checked) {
        if (
          !Number.isInteger(s.from) ||
          !Number.isInteger(s.to) ||
          s.from < 0 ||
          s.from > s.to ||
          s.to > current.length ||
          typeof s.insert !== 'string' ||
          !appliesTo(current, [s], text)
        ) {
          fail('stale_edit');
        }
      }
      span = { from: s.from, to: s.to, insert: s.insert };
      // A change must never cut a surrogate pair of the stored text.
      if (insidePair(current, span.from)) {
        span = { from: span.from - 1, to: span.to, insert: current[span.from - 1] + span.insert };
      }
      if (insidePair(current, span.to)) {
        span = { from: span.from, to: span.to + 1, insert: span.insert + current[span.to] };
      }
    } else if (list) {
      span = spanBetween(current, text, list[0]!.from, current.length - list[list.length - 1]!.to);
    } else {
      span = spanBetween(current, text, hints.prefix ?? 0, hints.suffix ?? 0);
    }
    const changes = list ?? [span];

    let storable: boolean;
    if (this.storable && (list || options.span || hints.prefix !== undefined)) {
      storable = changes.every((c) => c.insert.indexOf('\0') < 0 && isWellFormed(c.insert));
    } else {
      storable = isStorableText(text);
    }
    if (!storable) fail('unsupported');
    const same = options.span
      ? span.insert === current.slice(span.from, span.to)
      : span.from === span.to && span.insert === '';
    if (same && !options.ids) return null;

    const store = this.store;
    const oldCount = store.length;
    const { region, kept, tail } = reparseRegion(store, text, span);
    const n = kept + region.length + tail;
    const delta = text.length - current.length;
    // Anchors: drop the unused ones; check those of rows that moved differently from the text.
    const first = changes[0]!.from;
    const last = changes[changes.length - 1]!.to;
    // Which rows keep their anchors is read from the map.
    const anchors = this.anchors;
    const stays = (old: Row | undefined, row: Row) =>
      old !== undefined &&
      !this.unanchored.has(row.id) &&
      anchors.has(row.id) &&
      ((old.start < first && row.start === old.start) || (old.start >= last && row.start === old.start + delta));
    const removed: string[] = [];
    const anchored: Row[] = [];
    const general =
      !!options.ids || !!options.external || (list !== undefined && list.length > 1) || this.unanchored.size > 0;
    let next: RowStore | RowSplice;
    if (!general) {
      // One change: the rows kept before it and moved after it keep their ids and anchors.
      const oldRegion: Row[] = [];
      for (let k = kept; k < oldCount - tail; k++) oldRegion.push(store.at(k));
      const ids = keep && n === oldCount ? oldRegion.map((r) => r.id) : idsForRegion(store, region, kept, n, span);
      const fresh = region.map((b, k) => withId(b, ids[k]!));
      const before = new Map(oldRegion.map((r) => [r.id, r]));
      const now = new Set<string>();
      for (const row of fresh) {
        now.add(row.id);
        if (!stays(before.get(row.id), row)) anchored.push(row);
      }
      for (const id of before.keys()) if (!now.has(id)) removed.push(id);
      for (const id of this.unused) removed.push(id);
      next = { from: kept, count: oldCount - kept - tail, rows: fresh, delta };
    } else {
      const rows = store.all();
      const blocks: Block[] = [
        ...rows.slice(0, kept),
        ...region,
        ...rows.slice(oldCount - tail).map((r) => (delta === 0 ? r : moveRow(r, delta))),
      ];
      let ids: readonly string[];
      if (options.ids) {
        ids = options.ids;
        if (ids.length !== n || new Set(ids).size !== n) fail('ambiguous_block');
        if (!ids.every(isUuid)) fail('invalid_metadata');
      } else if (keep && n === oldCount) {
        ids = rows.map((r) => r.id);
      } else if (options.external) {
        ids = matchBlockIds(anchorsOf(rows), blocks);
      } else if (list && list.length > 1) {
        ids = idsAfterEdits(rows, blocks, list);
      } else {
        ids = idsAfterEdit(rows, blocks, span);
      }
      const list2 = blocks.map((b, k) => ((b as Partial<Row>).id === ids[k] ? (b as Row) : withId(b, ids[k]!)));
      const old = this.byId;
      const used = new Set(ids);
      for (const row of rows) if (!used.has(row.id)) removed.push(row.id);
      for (const id of this.unused) if (!used.has(id)) removed.push(id);
      for (const row of list2) if (!stays(old.get(row.id), row)) anchored.push(row);
      next = new RowStore(list2);
    }

    return {
      text,
      changes,
      rows: next,
      removed,
      anchored,
      origin: options.external ? 'disk' : 'local',
      storable,
    };
  }

  /** Applies a plan inside the current transaction. */
  private apply(plan: Plan): void {
    const md = this.markdown;
    if (plan.changes.length === 1) {
      const c = plan.changes[0]!;
      if (c.to > c.from) md.delete(c.from, c.to - c.from);
      if (c.insert) md.insert(c.from, c.insert);
    } else {
      const delta: { retain?: number; delete?: number; insert?: string }[] = [];
      let pos = 0;
      for (const c of plan.changes) {
        if (c.from > pos) delta.push({ retain: c.from - pos });
        if (c.to > c.from) delta.push({ delete: c.to - c.from });
        if (c.insert) delta.push({ insert: c.insert });
        pos = c.to;
      }
      md.applyDelta(delta);
    }
    const anchors = this.anchors;
    for (const id of plan.removed) anchors.delete(id);
    this.writeAnchors(plan.anchored);
    const splice = plan.rows instanceof RowStore ? null : { from: plan.rows.from, count: plan.rows.count, added: plan.rows.rows.length };
    const rows = plan.rows instanceof RowStore ? plan.rows : this.store.splice(plan.rows);
    this.prepare(rows, plan.text, plan.storable, true, splice);
  }

  private writeAnchors(rows: readonly Row[]): void {
    if (rows.length === 0) return;
    const encoded = encodeAnchors(
      this.markdown,
      rows.map((r) => r.start),
    );
    const anchors = this.anchors;
    rows.forEach((row, k) => {
      if (anchors.get(row.id) !== encoded[k]) anchors.set(row.id, encoded[k]!);
    });
  }

  private commit(plan: Plan | null): void {
    if (!plan) return;
    this.run(plan.origin, () => this.apply(plan));
  }
}

/** A layout entry from its JSON text, checked; none when the text is no layout. */
function layoutEntryOf(text: string): Readonly<BlockLayout> {
  try {
    const parsed = blockLayoutSchema.safeParse(JSON.parse(text));
    if (parsed.success) return checkedLayoutEntry(parsed.data);
  } catch {
    // not a layout: none
  }
  return EMPTY_LAYOUT;
}

function withId(b: Block, id: string): Row {
  return {
    start: b.start,
    end: b.end,
    raw: b.raw,
    kind: b.kind,
    prefix: b.prefix,
    suffix: b.suffix,
    text: b.text,
    eol: b.eol,
    id,
  };
}

function moveRow(b: Row, delta: number): Row {
  return {
    start: b.start + delta,
    end: b.end + delta,
    raw: b.raw,
    kind: b.kind,
    prefix: b.prefix,
    suffix: b.suffix,
    text: b.text,
    eol: b.eol,
    id: b.id,
  };
}

interface RowSplice {
  from: number;
  count: number;
  rows: readonly Row[];
  delta: number;
}

/**
 * The page's rows. Rows from `lag` on are held `shift` code units before their real offsets, so
 * that an edit moves the rows after it without a new object for each; they take their real
 * offsets when all rows are read. The array handed out by `all` is never changed afterwards:
 * the next splice works on a copy.
 */
class RowStore implements BlockList<Row>, RowList {
  private shared = false;
  /** Changes whenever a row's id or index changes. */
  version = 0;

  constructor(
    private items: Row[],
    private lag = items.length,
    private shift = 0,
  ) {}

  get length(): number {
    return this.items.length;
  }

  start(k: number): number {
    const start = this.items[k]!.start;
    return k < this.lag ? start : start + this.shift;
  }

  idAt(k: number): string {
    return this.items[k]!.id;
  }

  /** Row k's text, which a move leaves as it is. */
  rawAt(k: number): string {
    return this.items[k]!.raw;
  }

  at(k: number): Row {
    const row = this.items[k]!;
    return k < this.lag || this.shift === 0 ? row : moveRow(row, this.shift);
  }

  all(): Row[] {
    this.settle(this.items.length);
    this.shared = true;
    return this.items;
  }

  private settle(end: number): void {
    const items = this.items;
    if (this.shift !== 0) for (let k = this.lag; k < end; k++) items[k] = moveRow(items[k]!, this.shift);
    if (end > this.lag) this.lag = end;
  }

  /** Replaces `count` rows at `from` with `rows` and moves the rows after them by `delta`. */
  splice({ from, count, rows, delta }: RowSplice): RowStore {
    if (this.shared) {
      this.items = this.items.slice();
      this.shared = false;
    }
    this.settle(from);
    const items = this.items;
    const tail = from + count;
    // Rows of the tail that hold their real offsets are brought into the held form of the rest.
    if (this.shift !== 0) {
      for (let k = tail; k < Math.min(this.lag, items.length); k++) items[k] = moveRow(items[k]!, -this.shift);
    }
    if (count === rows.length) {
      for (let k = 0; k < count; k++) {
        if (items[from + k]!.id !== rows[k]!.id) this.version++;
        items[from + k] = rows[k]!;
      }
    } else {
      items.splice(from, count, ...rows);
      this.version++;
    }
    this.lag = from + rows.length;
    this.shift = this.lag < items.length ? this.shift + delta : 0;
    return this;
  }
}
