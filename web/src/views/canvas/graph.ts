// A canvas of the link graph: each page (or attachment) a file card where the graph placed it,
// each linked pair one connection. Tag nodes name no file: they and their links stay off.

import { fail } from '../../shell/host/errors';
import { newUuid } from '../../workspace/files/text';
import type { CanvasGraphInput as GraphInput } from '../room/registry';
import { CANVAS_LIMITS, isCardFile, type Canvas, type CanvasEdgeJson, type CanvasNode } from './model';

const SPREAD = 2.7;
const SIZE = { width: 270, height: 142 };
const GROUP_COLORS = ['4', '5', '6', '3', '2'] as const;

const place = (value: number) => Math.max(-CANVAS_LIMITS.coordinate, Math.min(CANVAS_LIMITS.coordinate, Math.round(SPREAD * value)));

export function canvasFromGraph(graph: GraphInput): Canvas {
  const ids = new Map<string, string>();
  const nodes: CanvasNode[] = [];
  for (const dot of graph.dots.values()) {
    if (!isCardFile(dot.path)) continue;
    const id = newUuid();
    ids.set(dot.id, id);
    const node: CanvasNode = { id, type: 'file', file: dot.path, x: place(dot.x), y: place(dot.y), ...SIZE };
    if (dot.group >= 0) node.color = GROUP_COLORS[dot.group % GROUP_COLORS.length];
    nodes.push(node);
  }
  // The limits count what is written: the cards, and one connection per linked pair.
  if (nodes.length > CANVAS_LIMITS.nodes) fail('too_large');
  const edges: CanvasEdgeJson[] = [];
  for (const edge of graph.edges) {
    const fromNode = ids.get(edge.from);
    const toNode = ids.get(edge.to);
    if (!fromNode || !toNode) continue;
    edges.push(edge.both ? { id: newUuid(), fromNode, toNode, fromEnd: 'arrow' } : { id: newUuid(), fromNode, toNode });
  }
  if (edges.length > CANVAS_LIMITS.edges) fail('too_large');
  return { nodes, edges };
}
