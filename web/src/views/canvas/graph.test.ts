import { describe, expect, test } from 'vitest';
import type { LayoutNode } from '../../workspace/links/network';
import { canvasFromGraph } from './graph';
import { parseCanvas, canvasText } from './model';

const dot = (id: string, path: string, group: number, x = 10, y = -20): LayoutNode => ({ id, path, degree: 1, group, x, y });
const graph = (dots: LayoutNode[], edges: { from: string; to: string; both: boolean }[]) => ({ dots: new Map(dots.map((d) => [d.id, d])), edges });

describe('canvasFromGraph', () => {
  test('pages become file cards where the graph placed them, coloured by their component', () => {
    const canvas = canvasFromGraph(
      graph([dot('a', 'A.md', 0, 10.4, -20), dot('b', 'sub/B.md', 6), dot('c', 'Alone.md', -1), dot('f', 'pic.png', 1)], [
        { from: 'a', to: 'b', both: true },
        { from: 'b', to: 'f', both: false },
      ]),
    );
    expect(canvas.nodes.map((n) => [n.type === 'file' && n.file, n.x, n.y, n.width, n.height, n.color])).toEqual([
      ['A.md', 28, -54, 270, 142, '4'],
      ['sub/B.md', 27, -54, 270, 142, '5'],
      ['Alone.md', 27, -54, 270, 142, undefined],
      ['pic.png', 27, -54, 270, 142, '5'],
    ]);
    expect(canvas.edges.map((e) => [e.fromNode, e.toNode, e.fromEnd])).toEqual([
      [canvas.nodes[0]!.id, canvas.nodes[1]!.id, 'arrow'],
      [canvas.nodes[1]!.id, canvas.nodes[3]!.id, undefined],
    ]);
    // What it gives is a canvas the program accepts.
    expect(parseCanvas(canvasText(canvas)).nodes).toHaveLength(4);
  });

  test('tag nodes and their links stay off the canvas', () => {
    const canvas = canvasFromGraph(graph([dot('a', 'A.md', 0), dot('tag:idea', '#idea', 0)], [{ from: 'a', to: 'tag:idea', both: false }]));
    expect(canvas.nodes.map((n) => n.type === 'file' && n.file)).toEqual(['A.md']);
    expect(canvas.edges).toEqual([]);
  });

  test('the limits count what is written', () => {
    const many = Array.from({ length: 5001 }, (_, k) => dot(`p${k}`, `p${k}.md`, 0));
    expect(() => canvasFromGraph(graph(many, []))).toThrow('too_large');
    const withTags = [...many.slice(0, 5000), dot('tag:x', '#x', 0)];
    expect(canvasFromGraph(graph(withTags, [])).nodes).toHaveLength(5000);
    const pairs = Array.from({ length: 10_001 }, (_, k) => ({ from: `p${k % 5000}`, to: `p${(k * 7 + 1) % 5000}`, both: false }));
    expect(() => canvasFromGraph(graph(many.slice(0, 5000), pairs))).toThrow('too_large');
    expect(canvasFromGraph(graph(many.slice(0, 5000), pairs.slice(0, 10_000))).edges).toHaveLength(10_000);
  });
});
