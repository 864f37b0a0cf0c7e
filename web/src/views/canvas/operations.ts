// Card and connection changes on a canvas page. Each is one `compose` of the page document, so
// one undo step puts text, layout and connections back together; each re-checks first that the
// page is still the one shown and may be written. The blocks outside a changed card must read
// back exactly as before, or nothing is written: a card text that opens a fence or a toggle
// would otherwise swallow the cards after it.

import { fail } from '../../shell/host/errors';
import { parseBlocks } from '../../workspace/document/blocks';
import type { LayoutPatch, PageDoc, Row } from '../../workspace/document/pagedoc';
import { utf8Length } from '../../workspace/files/paths';
import { CANVAS_EDGE_KEY, canvasEdgeSchema } from '../../workspace/files/sidefiles';
import { newUuid } from '../../workspace/files/text';
import type { Work } from '../../workspace/work/work';
import { cardMarkdown } from './markdown';
import { CANVAS_LIMITS, nodeSchema, refuse, type CanvasNode } from './model';
import { CARD_KEY, layoutOf, PART_KEY, readCanvasPage, relaidCard, type CanvasPage, type Card, type Connection, type EdgeData } from './page';

/** What the canvas operations use of the workspace. */
export type CanvasWork = Pick<Work, 'data' | 'docs' | 'canWritePage' | 'readOnly' | 'isClosed' | 'linked'>;

/** The page a canvas view shows, as it was when the view offered a change. */
export interface CanvasTarget {
  page: string;
  doc: PageDoc;
  path: string;
  shared: boolean;
}

export function targetOf(work: CanvasWork, page: string): CanvasTarget | null {
  const record = work.data.pages[page];
  const doc = work.docs.get(page);
  return record && doc && !record.missing ? { page, doc, path: record.path, shared: record.shared } : null;
}

/** Refuses when the page moved on, changed its audience or may no longer be written. */
export function checkTarget(work: CanvasWork, target: CanvasTarget): void {
  const record = work.data.pages[target.page];
  if (!record || record.missing || work.docs.get(target.page) !== target.doc || record.path !== target.path) fail('stale_edit');
  if (record.shared !== target.shared) fail('audience_changed');
  if (work.isClosed || work.readOnly || !work.canWritePage(target.page)) fail('read_only');
}

const read = new WeakMap<PageDoc, { revision: number; layout: number; path: string; page: CanvasPage }>();

/** The page's canvas, read once per document and layout revision. */
export function canvasOf(doc: PageDoc, path: string): CanvasPage {
  const held = read.get(doc);
  if (held && held.revision === doc.revision && held.layout === doc.layoutRevision && held.path === path) return held.page;
  const page = readCanvasPage(doc, path);
  read.set(doc, { revision: doc.revision, layout: doc.layoutRevision, path, page });
  return page;
}

/** Keeps a reading made of the document as it is now, so that the view need not read it again. */
export function keepCanvasRead(doc: PageDoc, path: string, page: CanvasPage): void {
  read.set(doc, { revision: doc.revision, layout: doc.layoutRevision, path, page });
}

function editable(target: CanvasTarget): CanvasPage {
  const page = canvasOf(target.doc, target.path);
  if (page.invalid) refuse('invalid_canvas', page.problems);
  return page;
}

/** A property value may hold 1,000 characters. */
function propText(value: unknown): string {
  const text = JSON.stringify(value);
  if (text.length > 1000) fail('too_large');
  return text;
}

function props(doc: PageDoc, key: string): Record<string, string> {
  return { ...(doc.meta(key).props ?? {}) };
}

function withProps(values: Record<string, string>): LayoutPatch {
  return { props: Object.keys(values).length ? values : undefined };
}

/** A card as the view saw it: refused when its text or place changed since. */
function sameCard(card: Card | undefined, seen: Card | undefined): void {
  if (!seen) return;
  if (!card || card.text !== seen.text || card.layout !== seen.layout || card.blocks.join() !== seen.blocks.join()) fail('stale_edit');
}

function assertUnlinked(work: CanvasWork, target: CanvasTarget, card: Card): void {
  if (card.blocks.some((block) => work.linked(target.page, block))) fail('linked_tasks');
}

const free = (doc: PageDoc, row: Row | undefined) => !!row && row.raw.trim() === '' && Object.keys(doc.meta(row.id)).length === 0;

/** Checks that the new text keeps the rows around a replaced span, and gives the new rows between. */
function splice(doc: PageDoc, text: string, before: number, after: number): Row[] {
  if (utf8Length(text) > CANVAS_LIMITS.bytes) fail('too_large');
  const rows = doc.blocks;
  const blocks = parseBlocks(text);
  if (blocks.length < before + after) refuse('invalid_canvas', 'reparse');
  for (let k = 0; k < before; k++) if (blocks[k]!.raw !== rows[k]!.raw) refuse('invalid_canvas', 'reparse');
  for (let k = 1; k <= after; k++) if (blocks[blocks.length - k]!.raw !== rows[rows.length - k]!.raw) refuse('invalid_canvas', 'reparse');
  return blocks.slice(before, blocks.length - after).map((block) => ({ ...block, id: '' }));
}

/**
 * Saves a card: a new one at the end of the page, an edited one in its old span. `seen` is the
 * card as the dialog showed it. Returns the card's key.
 */
export function saveCard(work: CanvasWork, target: CanvasTarget, node: CanvasNode, seen?: Card): string {
  checkTarget(work, target);
  const page = editable(target);
  const parsed = nodeSchema.safeParse(node);
  if (!parsed.success) refuse('invalid_canvas', parsed.error.issues[0]);
  const card = parsed.data;
  const prior = seen ? page.byKey.get(seen.key) : undefined;
  if (seen && !prior) fail('missing_block');
  sameCard(prior, seen);
  if (page.cards.some((other) => other.node.id === card.id && other.key !== prior?.key)) refuse('invalid_canvas', 'duplicate');
  const doc = target.doc;
  const layout = propText(layoutOf(card));
  const markdown = cardMarkdown(card, target.path, doc.eol);

  if (prior && markdown === prior.text) {
    if (prior.layout !== layout) doc.compose({ [prior.key]: withProps({ ...props(doc, prior.key), [CARD_KEY]: layout }) });
    return prior.key;
  }
  if (prior) assertUnlinked(work, target, prior);

  const rows = doc.blocks;
  const text = doc.text;
  const eol = doc.eol;
  let from: number;
  let to: number;
  let insert: string;
  let before: number;
  let after: number;
  let separator = false;
  if (prior) {
    const first = doc.rowIndex(prior.blocks[0]!);
    const last = doc.rowIndex(prior.blocks[prior.blocks.length - 1]!);
    // The first card of a page with a byte order mark holds the mark.
    from = text.startsWith('\ufeff') && rows[first]!.start === 1 ? 0 : rows[first]!.start;
    to = rows[last]!.end;
    insert = markdown;
    before = first;
    after = rows.length - 1 - last;
  } else {
    const empty = (text === '' || text === '\ufeff') && free(doc, rows[0]);
    const last = rows[rows.length - 1];
    from = to = text.length;
    if (empty) {
      from = 0;
      insert = markdown;
      before = 0;
    } else if (free(doc, last) && last!.raw === '' && rows.length > 1) {
      insert = eol + markdown;
      before = rows.length;
    } else {
      insert = eol + eol + markdown;
      before = rows.length;
      separator = true;
    }
    after = 0;
  }
  const next = text.slice(0, from) + insert + text.slice(to);
  const added = splice(doc, next, before, after);
  const own = separator ? added.slice(1) : added;
  if (own.length === 0) refuse('invalid_canvas', 'reparse');
  const key = prior?.key ?? newUuid();
  const patches = new Map<string, LayoutPatch | null>();
  const firstProps = prior ? props(doc, key) : {};
  delete firstProps[PART_KEY];
  patches.set(key, withProps({ ...firstProps, [CARD_KEY]: layout }));
  // Continuation blocks keep the ids of the old ones with the same text.
  const spare = prior ? prior.blocks.slice(1).map((id) => ({ id, raw: doc.block(id)?.raw })) : [];
  const ids = own.map((row, k) => {
    if (k === 0) return key;
    const match = spare.findIndex((old) => old.raw === row.raw);
    const id = match >= 0 ? spare.splice(match, 1)[0]!.id : newUuid();
    const kept = match >= 0 ? props(doc, id) : {};
    delete kept[CARD_KEY];
    patches.set(id, withProps({ ...kept, [PART_KEY]: key }));
    return id;
  });
  for (const dropped of spare) patches.set(dropped.id, null);
  const all = [
    ...rows.slice(0, before).map((row) => row.id),
    ...(separator ? [newUuid()] : []),
    ...ids,
    ...rows.slice(rows.length - after).map((row) => row.id),
  ];
  doc.compose(patches, { text: next, ids: all, span: { from, to, insert } });
  return key;
}

/** Removes a card's blocks with one separating blank line, its layout and every connection at it. */
export function removeCard(work: CanvasWork, target: CanvasTarget, seen: Card): void {
  checkTarget(work, target);
  const page = editable(target);
  const card = page.byKey.get(seen.key);
  if (!card) fail('missing_block');
  sameCard(card, seen);
  assertUnlinked(work, target, card);
  const doc = target.doc;
  const rows = doc.blocks;
  const text = doc.text;
  let first = doc.rowIndex(card.blocks[0]!);
  let last = doc.rowIndex(card.blocks[card.blocks.length - 1]!);
  let from: number;
  let to: number;
  if (rows[last]!.eol !== '') {
    from = rows[first]!.start;
    to = rows[last]!.end + rows[last]!.eol.length;
    const next = rows[last + 1];
    if (free(doc, next) && next!.eol !== '') {
      last++;
      to = next!.end + next!.eol.length;
    } else if (first > 0 && free(doc, rows[first - 1])) {
      first--;
      from = rows[first]!.start;
    }
  } else if (first > 0) {
    // The last card takes the line end before it, and the blank line before that.
    let previous = first - 1;
    if (previous > 0 && free(doc, rows[previous])) first = previous--;
    from = rows[previous]!.end;
    to = text.length;
  } else {
    from = rows[first]!.start;
    to = text.length;
  }
  const gone = rows.slice(first, last + 1).map((row) => row.id);
  const next = text.slice(0, from) + text.slice(to);
  const kept = [...rows.slice(0, first), ...rows.slice(last + 1)];
  const blocks = parseBlocks(next);
  const ids = kept.length === 0 ? [newUuid()] : kept.map((row) => row.id);
  if (blocks.length !== ids.length || (kept.length > 0 && blocks.some((block, k) => block.raw !== kept[k]!.raw))) refuse('invalid_canvas', 'reparse');
  const patches = new Map<string, LayoutPatch | null>();
  for (const id of gone) patches.set(id, null);
  for (const connection of page.connections) {
    if (connection.edge.fromNode !== card.key && connection.edge.toNode !== card.key) continue;
    clearConnection(doc, connection, patches);
  }
  doc.compose(patches, { text: next, ids, span: { from, to, insert: '' } });
}

function clearConnection(doc: PageDoc, connection: Connection, patches: Map<string, LayoutPatch | null>): void {
  if (!connection.legacy) {
    patches.set(connection.key, null);
    return;
  }
  const source = connection.edge.fromNode;
  if (patches.get(source) === null) return;
  const current = patches.get(source)?.props ?? props(doc, source);
  const rest = { ...current };
  delete rest[connection.legacy];
  patches.set(source, { ...(patches.get(source) ?? {}), ...withProps(rest) });
}

/**
 * Adds (no `prior`), edits or removes (no `edge`) a connection. Its ends are card keys. Returns
 * the connection's layout key.
 */
export function saveConnection(work: CanvasWork, target: CanvasTarget, prior: Connection | null, edge: EdgeData | null): string | null {
  checkTarget(work, target);
  const page = editable(target);
  const doc = target.doc;
  const current = prior ? page.connections.find((c) => c.key === prior.key && c.legacy === prior.legacy) : undefined;
  if (prior && (!current || JSON.stringify(current.edge) !== JSON.stringify(prior.edge))) fail('stale_edit');
  const patches = new Map<string, LayoutPatch | null>();
  if (!edge) {
    if (current) clearConnection(doc, current, patches);
    doc.compose(patches);
    return null;
  }
  if (!page.byKey.has(edge.fromNode) || !page.byKey.has(edge.toNode)) fail('missing_block');
  if (!current && page.connections.length >= CANVAS_LIMITS.edges) fail('too_large');
  if (page.connections.some((c) => c !== current && c.edge.id === edge.id)) refuse('invalid_canvas', 'edge-duplicate');
  const order = current ? current.order : page.connections.reduce((high, c) => Math.max(high, c.order + 1), 0);
  const entry = canvasEdgeSchema.safeParse({ edge, order });
  if (!entry.success) refuse('invalid_canvas', entry.error.issues[0]);
  const value = propText(entry.data);
  let key = current && !current.legacy ? current.key : newUuid();
  // A connection kept the older way moves into an entry of its own when edited.
  if (current?.legacy) clearConnection(doc, current, patches);
  if (current && !current.legacy && JSON.stringify({ edge: current.edge, order }) === value) return key;
  patches.set(key, { props: { [CANVAS_EDGE_KEY]: value } });
  doc.compose(patches);
  return key;
}

export interface Geometry {
  x: number;
  y: number;
  width: number;
  height: number;
}

const clamp = (value: number, low: number, high: number) => Math.min(high, Math.max(low, Math.round(value)));

/** A card's place and size rounded and kept within what a canvas file may hold. */
export function clampGeometry(g: Geometry): Geometry {
  return {
    x: clamp(g.x, -CANVAS_LIMITS.coordinate, CANVAS_LIMITS.coordinate),
    y: clamp(g.y, -CANVAS_LIMITS.coordinate, CANVAS_LIMITS.coordinate),
    width: clamp(g.width, 1, CANVAS_LIMITS.size),
    height: clamp(g.height, 1, CANVAS_LIMITS.size),
  };
}

/** Moves and resizes cards in one step; each must be as the view saw it when the drag began. */
export function moveCards(work: CanvasWork, target: CanvasTarget, changes: readonly { card: Card; to: Geometry }[]): void {
  checkTarget(work, target);
  const page = editable(target);
  const doc = target.doc;
  const patches = new Map<string, LayoutPatch | null>();
  const laid = new Map<string, Card | null>();
  for (const { card: seen, to } of changes) {
    const card = page.byKey.get(seen.key);
    if (!card) fail('missing_block');
    sameCard(card, seen);
    const node = { ...card.node, ...clampGeometry(to) } as CanvasNode;
    const layout = propText(layoutOf(node));
    if (layout === card.layout) continue;
    patches.set(card.key, withProps({ ...props(doc, card.key), [CARD_KEY]: layout }));
    laid.set(card.key, relaidCard(card, layout, target.path));
  }
  if (!patches.size) return;
  const text = doc.text;
  const revision = doc.revision;
  doc.compose(patches);
  // Only these cards' places changed: the reading after the move is the one before with them
  // replaced, which spares the view reading thousands of cards and connections again.
  if (doc.text !== text || doc.revision !== revision + 1 || [...laid.values()].some((card) => !card)) return;
  const cards = page.cards.map((card) => laid.get(card.key) ?? card);
  keepCanvasRead(doc, target.path, { ...page, cards, byKey: new Map(cards.map((card) => [card.key, card])) });
}

