// Where cards go and how connections are drawn, in canvas units. No React, no DOM.

import { baseName, stripTextExtension } from '../../workspace/files/paths';
import { CANVAS_LIMITS, type CanvasNode, type NodeType } from './model';
import type { Geometry } from './operations';
import type { Card, EdgeData } from './page';

export type Side = 'left' | 'right' | 'top' | 'bottom';

export const NEW_SIZE: Readonly<Record<NodeType, { width: number; height: number }>> = Object.freeze({
  text: { width: 286, height: 168 },
  file: { width: 286, height: 168 },
  link: { width: 286, height: 120 },
  group: { width: 700, height: 445 },
});

export const MIN_SIZE = Object.freeze({ width: 100, height: 72 });

const overlaps = (a: Geometry, b: Geometry, margin: number) =>
  a.x < b.x + b.width + margin && b.x < a.x + a.width + margin && a.y < b.y + b.height + margin && b.y < a.y + a.height + margin;

/**
 * The place of a new card, centred on `centre` (a chosen point or the view's centre). Without a
 * chosen point, a card that is not a group and would overlap another takes the free spot next
 * to the last card nearest to the centre, else the place right of all cards.
 */
export function placeNew(cards: readonly Card[], type: NodeType, centre: { x: number; y: number }, chosen: boolean): Geometry {
  const size = NEW_SIZE[type];
  const centred = { x: Math.round(centre.x - size.width / 2), y: Math.round(centre.y - size.height / 2), ...size };
  if (chosen) return centred;
  const solid = cards.filter((card) => card.node.type !== 'group').map((card) => card.node);
  if (type === 'group' || !solid.some((other) => overlaps(centred, other, 25))) return centred;
  const last = solid[solid.length - 1]!;
  const spots = [
    { x: last.x + last.width + 84, y: last.y },
    { x: last.x, y: last.y + last.height + 74 },
    { x: last.x - size.width - 84, y: last.y },
    { x: last.x, y: last.y - size.height - 74 },
  ].map((spot) => ({ ...spot, ...size }));
  const open = spots.filter((spot) => !solid.some((other) => overlaps(spot, other, 25)));
  const distance = (g: Geometry) => Math.hypot(g.x + g.width / 2 - centre.x, g.y + g.height / 2 - centre.y);
  if (open.length) return open.reduce((best, spot) => (distance(spot) < distance(best) ? spot : best));
  const right = Math.max(...solid.map((other) => other.x + other.width));
  return { x: right + 84, y: last.y, ...size };
}

/** The cards lying wholly inside a group, which move with it. */
export function groupMembers(cards: readonly Card[], group: Card): Card[] {
  const g = group.node;
  return cards.filter(
    (card) => card !== group && card.node.x >= g.x && card.node.y >= g.y && card.node.x + card.node.width <= g.x + g.width && card.node.y + card.node.height <= g.y + g.height,
  );
}

/** A drag's offset cut so that no moved card leaves the canvas limits. */
export function clampDelta(moved: readonly Geometry[], dx: number, dy: number): { dx: number; dy: number } {
  const limit = CANVAS_LIMITS.coordinate;
  let x = Math.round(dx);
  let y = Math.round(dy);
  for (const g of moved) {
    x = Math.min(limit - g.x, Math.max(-limit - g.x, x));
    y = Math.min(limit - g.y, Math.max(-limit - g.y, y));
  }
  return { dx: x, dy: y };
}

/** A resize by the handle: at least 100 × 72, at most the canvas limit. */
export function resized(g: Geometry, width: number, height: number): Geometry {
  return {
    ...g,
    width: Math.min(CANVAS_LIMITS.size, Math.max(MIN_SIZE.width, Math.round(width))),
    height: Math.min(CANVAS_LIMITS.size, Math.max(MIN_SIZE.height, Math.round(height))),
  };
}

const centreOf = (g: Geometry) => ({ x: g.x + g.width / 2, y: g.y + g.height / 2 });
const OPPOSITE: Record<Side, Side> = { left: 'right', right: 'left', top: 'bottom', bottom: 'top' };
const NORMAL: Record<Side, { x: number; y: number }> = { left: { x: -1, y: 0 }, right: { x: 1, y: 0 }, top: { x: 0, y: -1 }, bottom: { x: 0, y: 1 } };

function sidePoint(g: Geometry, side: Side): { x: number; y: number } {
  switch (side) {
    case 'left':
      return { x: g.x, y: g.y + g.height / 2 };
    case 'right':
      return { x: g.x + g.width, y: g.y + g.height / 2 };
    case 'top':
      return { x: g.x + g.width / 2, y: g.y };
    case 'bottom':
      return { x: g.x + g.width / 2, y: g.y + g.height };
  }
}

export interface ConnectionPath {
  /** SVG path data of the cubic curve. */
  d: string;
  from: { x: number; y: number };
  to: { x: number; y: number };
  fromSide: Side;
  toSide: Side;
  label: { x: number; y: number; text: string } | null;
  /** The box that holds the curve, its arrows and its label: what culling looks at. */
  box: Geometry;
  /** The curve's handles. */
  c1: { x: number; y: number };
  c2: { x: number; y: number };
}

const ARROW = 11;
/** Room a label's text takes around its place, in canvas units (13 px type, some 8 units a character). */
const LABEL_CHAR = 8;
const LABEL_HALF_HEIGHT = 12;

/** The curve lies inside the hull of its ends and handles; arrows and the label stand out of it. */
function routeBox(points: readonly { x: number; y: number }[], label: ConnectionPath['label']): Geometry {
  let x0 = Infinity;
  let y0 = Infinity;
  let x1 = -Infinity;
  let y1 = -Infinity;
  for (const p of points) {
    x0 = Math.min(x0, p.x - ARROW);
    y0 = Math.min(y0, p.y - ARROW);
    x1 = Math.max(x1, p.x + ARROW);
    y1 = Math.max(y1, p.y + ARROW);
  }
  if (label) {
    const half = ([...label.text].length * LABEL_CHAR) / 2 + 4;
    x0 = Math.min(x0, label.x - half);
    x1 = Math.max(x1, label.x + half);
    y0 = Math.min(y0, label.y - LABEL_HALF_HEIGHT);
    y1 = Math.max(y1, label.y + LABEL_HALF_HEIGHT);
  }
  return { x: x0, y: y0, width: x1 - x0, height: y1 - y0 };
}

/** The sides, curve and label place of a connection between two cards. */
export function connectionPath(edge: EdgeData, a: Geometry, b: Geometry, self: boolean): ConnectionPath {
  const ca = centreOf(a);
  const cb = centreOf(b);
  const dx = cb.x - ca.x;
  const dy = cb.y - ca.y;
  const fromSide: Side = edge.fromSide ?? (self ? 'right' : Math.abs(dx) >= Math.abs(dy) ? (dx >= 0 ? 'right' : 'left') : dy >= 0 ? 'bottom' : 'top');
  const toSide: Side = edge.toSide ?? OPPOSITE[fromSide];
  const from = sidePoint(a, fromSide);
  const to = sidePoint(b, toSide);
  const distance = Math.hypot(to.x - from.x, to.y - from.y);
  const handle = self ? 185 : Math.min(260, Math.max(30, 0.45 * distance));
  const c1 = { x: from.x + NORMAL[fromSide].x * handle, y: from.y + NORMAL[fromSide].y * handle };
  const c2 = { x: to.x + NORMAL[toSide].x * handle, y: to.y + NORMAL[toSide].y * handle };
  const d = `M${from.x} ${from.y}C${c1.x} ${c1.y} ${c2.x} ${c2.y} ${to.x} ${to.y}`;
  let label: ConnectionPath['label'] = null;
  if (edge.label) {
    // The curve's midpoint: t = 0.5 of the cubic.
    const mx = (from.x + 3 * c1.x + 3 * c2.x + to.x) / 8;
    let my = (from.y + 3 * c1.y + 3 * c2.y + to.y) / 8;
    const wide = Math.abs(to.x - from.x);
    const flat = Math.abs(to.y - from.y) < 30 && wide < 56 + 9 * edge.label.length;
    if (flat) my -= 19;
    const room = flat ? Math.max(3, Math.floor((wide - 8) / 8.5)) : 48;
    label = { x: mx, y: my, text: cut(edge.label, room) };
  }
  return { d, from, to, fromSide, toSide, label, box: routeBox([from, c1, c2, to], label), c1, c2 };
}

/** Room kept between a card and its toolbar, and between the toolbar and the plane's edge. */
const TOOLBAR_GAP = 8;
const TOOLBAR_EDGE = 4;

/**
 * Where the selected card's toolbar goes, in the plane's pixels: above the card (over a group's
 * name, `lift`), or below it when above would leave the plane or cover another card; above
 * again when below would do either too.
 */
export function toolbarPlace(card: Geometry, bar: { width: number; height: number }, planeHeight: number, lift: number, others: readonly Geometry[]): { x: number; y: number } {
  const x = Math.max(TOOLBAR_EDGE, card.x);
  const above = card.y - lift - bar.height - TOOLBAR_GAP;
  const below = card.y + card.height + TOOLBAR_GAP;
  const fitsAbove = above >= TOOLBAR_EDGE;
  const fitsBelow = below + bar.height + TOOLBAR_EDGE <= planeHeight;
  // Edges that only touch cover nothing.
  const clear = (y: number) => !others.some((o) => x < o.x + o.width && o.x < x + bar.width && y < o.y + o.height && o.y < y + bar.height);
  if (fitsAbove && clear(above)) return { x, y: above };
  if (fitsBelow && clear(below)) return { x, y: below };
  return { x, y: fitsAbove || !fitsBelow ? Math.max(TOOLBAR_EDGE, above) : below };
}

/** Whether two boxes share any point. */
export function boxesMeet(a: Geometry, b: Geometry): boolean {
  return a.x <= b.x + b.width && b.x <= a.x + a.width && a.y <= b.y + b.height && b.y <= a.y + a.height;
}

/** The point at `t` of a route's curve. */
function pointAt(r: ConnectionPath, t: number): { x: number; y: number } {
  const u = 1 - t;
  const a = u * u * u;
  const b = 3 * u * u * t;
  const c = 3 * u * t * t;
  const d = t * t * t;
  return { x: a * r.from.x + b * r.c1.x + c * r.c2.x + d * r.to.x, y: a * r.from.y + b * r.c1.y + c * r.c2.y + d * r.to.y };
}

const SAMPLES = 24;

/** Distance from a point to a segment. */
function segmentDistance(p: { x: number; y: number }, a: { x: number; y: number }, b: { x: number; y: number }): number {
  const dx = b.x - a.x;
  const dy = b.y - a.y;
  const length = dx * dx + dy * dy;
  const t = length === 0 ? 0 : Math.max(0, Math.min(1, ((p.x - a.x) * dx + (p.y - a.y) * dy) / length));
  return Math.hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

/**
 * The route whose curve passes nearest to `point`, within `reach` (canvas units), or null: the
 * connections drawn as one path per colour have no element of their own to be hit.
 */
export function routeAt<T extends { route: ConnectionPath }>(routes: readonly T[], point: { x: number; y: number }, reach: number): T | null {
  let best: T | null = null;
  let nearest = reach;
  for (const item of routes) {
    const box = item.route.box;
    if (point.x < box.x - reach || point.x > box.x + box.width + reach || point.y < box.y - reach || point.y > box.y + box.height + reach) continue;
    let last = item.route.from;
    for (let k = 1; k <= SAMPLES; k++) {
      const next = pointAt(item.route, k / SAMPLES);
      const distance = segmentDistance(point, last, next);
      if (distance <= nearest) {
        nearest = distance;
        best = item;
      }
      last = next;
    }
  }
  return best;
}

function cut(text: string, room: number): string {
  const chars = [...text];
  return chars.length <= room ? text : `${chars.slice(0, Math.max(1, room - 1)).join('')}…`;
}

/** The arrow head at `tip` coming out of `side`, as SVG path data. */
export function arrowHead(tip: { x: number; y: number }, side: Side, size = 11): string {
  const n = NORMAL[side];
  const back = { x: tip.x + n.x * size, y: tip.y + n.y * size };
  const across = { x: -n.y * size * 0.5, y: n.x * size * 0.5 };
  return `M${tip.x} ${tip.y}L${back.x + across.x} ${back.y + across.y}L${back.x - across.x} ${back.y - across.y}Z`;
}

/** The step of the background grid in screen pixels at a scale. */
export function gridStep(scale: number): number {
  const factor = scale < 0.2 ? 10 : scale < 0.5 ? 3 : scale > 2 ? 0.5 : 1;
  return 32 * scale * factor;
}

/** Where the grid layer, a step larger than the plane each way, starts so that its dots fall on a
 * multiple of `step` from `at`: within the step before the plane's edge, on either side of 0. */
export function gridShift(at: number, step: number): number {
  return (((at % step) + step) % step) - step;
}

/** The name of a card in lists, choices and accessible labels; `untitled` and `group` are the view's words. */
export function cardName(node: CanvasNode, words: { untitled: string; group: string }): string {
  switch (node.type) {
    case 'text': {
      const line = node.text.replace(/^\ufeff/, '').split(/\r\n|\r|\n/, 1)[0]!.replace(/^#{1,6}\s+/, '').trim();
      return line === '' ? words.untitled : [...line].slice(0, 120).join('');
    }
    case 'group':
      return node.label ? node.label : words.group;
    case 'link':
      return node.url;
    case 'file':
      return `${stripTextExtension(baseName(node.file))}${node.subpath ?? ''}`;
  }
}

/** The bounds of all cards, or none. */
export function boundsOf(cards: readonly Card[]): Geometry | null {
  if (!cards.length) return null;
  let x0 = Infinity;
  let y0 = Infinity;
  let x1 = -Infinity;
  let y1 = -Infinity;
  for (const { node } of cards) {
    x0 = Math.min(x0, node.x);
    y0 = Math.min(y0, node.y);
    x1 = Math.max(x1, node.x + node.width);
    y1 = Math.max(y1, node.y + node.height);
  }
  return { x: x0, y: y0, width: x1 - x0, height: y1 - y0 };
}
