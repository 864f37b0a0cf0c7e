// A page read as a canvas. Cards are runs of blocks: the first carries the card's place in
// `canvas.1`, the others point back at it with `canvas.part`; connections are layout entries of
// their own (older pages: properties of the source block). Anything the page holds that a
// canvas file could not say again marks the canvas invalid, so it is shown but never written.

import { z } from 'zod';
import type { PageDoc, Row } from '../../workspace/document/pagedoc';
import { CANVAS_EDGE_KEY, parseCanvasEdge, type CanvasEdge } from '../../workspace/files/sidefiles';
import { readCardMarkdown } from './markdown';
import { canvasModel, canvasText, colorSchema, refuse, type Canvas, type CanvasNode, type NodeType } from './model';

export const CARD_KEY = 'canvas.1';
export const PART_KEY = 'canvas.part';
export const LEGACY_EDGE = `${CANVAS_EDGE_KEY}:`;

/** What `canvas.1` holds: the place, size and kind of the card, and what Markdown cannot say. */
export const cardLayoutSchema = z.strictObject({
  id: z.string().min(1).max(128),
  x: z.number().int().min(-10_000_000).max(10_000_000),
  y: z.number().int().min(-10_000_000).max(10_000_000),
  width: z.number().int().min(1).max(100_000),
  height: z.number().int().min(1).max(100_000),
  type: z.enum(['text', 'link', 'file', 'group']),
  color: colorSchema.optional(),
  hasLabel: z.boolean().optional(),
  backgroundStyle: z.enum(['cover', 'ratio', 'repeat']).optional(),
});
export type CardLayout = z.infer<typeof cardLayoutSchema>;

export interface Card {
  /** The id of the card's first block: what connections and the view name it by. */
  key: string;
  node: CanvasNode;
  /** Ids of the card's blocks, first one first. */
  blocks: string[];
  /** The card's text as the page holds it, a leading byte order mark included. */
  text: string;
  /** `canvas.1` as stored, or null for a block placed on the grid. */
  layout: string | null;
  /** The Markdown did not read as the card's kind: shown as a note. */
  fallback: boolean;
}

export type EdgeData = CanvasEdge['edge'];

export interface Connection {
  /** The layout key; for an older page's connection the source block's id. */
  key: string;
  /** The property name on the source block, for a connection stored the older way. */
  legacy?: string;
  order: number;
  /** The edge with block ids as its ends. */
  edge: EdgeData;
}

export type Problem = 'layout' | 'duplicate' | 'edge-text' | 'edge-source' | 'edge-duplicate';

export interface CanvasPage {
  cards: Card[];
  byKey: ReadonlyMap<string, Card>;
  connections: Connection[];
  problems: Problem[];
  invalid: boolean;
}

export const GRID = Object.freeze({ columns: 3, dx: 328, dy: 220, width: 292, height: 176 });

const blank = (row: Row) => row.raw.trim() === '';

/** Layouts read before, by their text: a page read again after one change reads only what changed. */
const layouts = new Map<string, Readonly<CardLayout> | null>();
const LAYOUTS_KEPT = 20_000;

function readLayout(text: string | undefined): Readonly<CardLayout> | null {
  if (text === undefined) return null;
  const known = layouts.get(text);
  if (known !== undefined) return known;
  let layout: Readonly<CardLayout> | null = null;
  try {
    const parsed = cardLayoutSchema.safeParse(JSON.parse(text));
    if (parsed.success) layout = Object.freeze(parsed.data);
  } catch {
    // not a layout
  }
  if (layouts.size >= LAYOUTS_KEPT) layouts.clear();
  layouts.set(text, layout);
  return layout;
}

function nodeOf(layout: Readonly<CardLayout>, type: NodeType, text: string, page: string): { node: CanvasNode; fallback: boolean } {
  const content = readCardMarkdown(type, text, page);
  const node: Record<string, unknown> = { id: layout.id, type: content.type, x: layout.x, y: layout.y, width: layout.width, height: layout.height };
  if (layout.color !== undefined) node.color = layout.color;
  Object.assign(node, content);
  if (content.type === 'group') {
    if (layout.hasLabel === false || (layout.hasLabel === undefined && content.label === '')) delete node.label;
    if (layout.backgroundStyle !== undefined) node.backgroundStyle = layout.backgroundStyle;
  }
  return { node: node as CanvasNode, fallback: content.type !== type };
}

/**
 * The card with another `canvas.1` of the same card, read as a whole reading would read it; null
 * when that reading could differ in more than the card (a card leaving the grid may take blocks).
 */
export function relaidCard(card: Card, stored: string, path: string): Card | null {
  const layout = readLayout(stored);
  if (!layout || card.layout === null || layout.id !== card.node.id) return null;
  const { node, fallback } = nodeOf(layout, layout.type, card.text, path);
  return { ...card, node, layout: stored, fallback };
}

/** Reads the page as a canvas, in block order. */
export function readCanvasPage(doc: PageDoc, path: string): CanvasPage {
  const rows = doc.blocks;
  const text = doc.text;
  const bom = text.startsWith('\ufeff');
  const cards: Card[] = [];
  const byKey = new Map<string, Card>();
  const ids = new Set<string>();
  const problems = new Set<Problem>();
  const legacy: { key: string; prop: string; block: string; value: string }[] = [];
  for (let k = 0; k < rows.length; ) {
    const row = rows[k]!;
    const props = doc.props(row.id) ?? {};
    for (const [prop, value] of Object.entries(props)) if (prop.startsWith(LEGACY_EDGE)) legacy.push({ key: `${row.id}:${prop}`, prop, block: row.id, value });
    const stored = props[CARD_KEY];
    if (stored === undefined && (blank(row) || row.kind === 'frontmatter')) {
      k++;
      continue;
    }
    let end = k + 1;
    if (stored !== undefined) {
      for (; end < rows.length; end++) {
        const props = doc.props(rows[end]!.id);
        if (props?.[PART_KEY] !== row.id) break;
        for (const [prop, value] of Object.entries(props)) if (prop.startsWith(LEGACY_EDGE)) legacy.push({ key: `${rows[end]!.id}:${prop}`, prop, block: rows[end]!.id, value });
      }
    }
    const last = rows[end - 1]!;
    const body = (bom && row.start === 1 ? '\ufeff' : '') + text.slice(row.start, last.end);
    const n = cards.length;
    let layout = readLayout(stored);
    if (stored !== undefined && !layout) problems.add('layout');
    if (layout && ids.has(layout.id)) {
      problems.add('duplicate');
      layout = { ...layout, id: row.id };
    }
    const grid: CardLayout = {
      id: row.id,
      x: (n % GRID.columns) * GRID.dx,
      y: Math.floor(n / GRID.columns) * GRID.dy,
      width: GRID.width,
      height: GRID.height,
      type: 'text',
    };
    const place = layout ?? grid;
    const { node, fallback } = nodeOf(place, place.type, body, path);
    ids.add(node.id);
    const card: Card = { key: row.id, node, blocks: rows.slice(k, end).map((r) => r.id), text: body, layout: layout ? stored! : null, fallback };
    cards.push(card);
    byKey.set(card.key, card);
    k = end;
  }

  const found: Connection[] = [];
  for (const relation of doc.relations) {
    if (!relation.edge) problems.add('edge-text');
    else found.push({ key: relation.id, order: relation.edge.order, edge: relation.edge.edge });
  }
  for (const entry of legacy) {
    const parsed = parseCanvasEdge(entry.value);
    if (!parsed) problems.add('edge-text');
    else if (parsed.edge.fromNode !== entry.block) problems.add('edge-source');
    else found.push({ key: entry.key, legacy: entry.prop, order: parsed.order, edge: parsed.edge });
  }
  found.sort((a, b) => a.order - b.order || (a.key < b.key ? -1 : a.key > b.key ? 1 : 0));
  const edgeIds = new Set<string>();
  const connections: Connection[] = [];
  for (const connection of found) {
    if (edgeIds.has(connection.edge.id)) problems.add('edge-duplicate');
    edgeIds.add(connection.edge.id);
    if (byKey.has(connection.edge.fromNode) && byKey.has(connection.edge.toNode)) connections.push(connection);
  }
  return { cards, byKey, connections, problems: [...problems], invalid: problems.size > 0 };
}

/** The canvas the page holds, with the cards' own ids as connection ends. */
export function pageCanvas(page: CanvasPage): Canvas {
  if (page.invalid) refuse('invalid_canvas', page.problems);
  const nodes = page.cards.map((card) => card.node);
  const edges = page.connections.map(({ edge }) => {
    const out: Record<string, unknown> = { ...edge, fromNode: page.byKey.get(edge.fromNode)!.node.id, toNode: page.byKey.get(edge.toNode)!.node.id };
    return out as Canvas['edges'][number];
  });
  const checked = canvasModel.safeParse({ nodes, edges });
  if (!checked.success) refuse('invalid_canvas', checked.error.issues[0]);
  return checked.data;
}

/** The page as a `.canvas` file's text; refused for an invalid canvas. */
export function canvasToJson(page: CanvasPage): string {
  return canvasText(pageCanvas(page));
}

/** The `canvas.1` a node is stored with. */
export function layoutOf(node: CanvasNode): CardLayout {
  const layout: CardLayout = { id: node.id, x: node.x, y: node.y, width: node.width, height: node.height, type: node.type };
  if (node.color !== undefined) layout.color = node.color;
  if (node.type === 'group') {
    layout.hasLabel = node.label !== undefined;
    if (node.backgroundStyle !== undefined) layout.backgroundStyle = node.backgroundStyle;
  }
  return layout;
}

