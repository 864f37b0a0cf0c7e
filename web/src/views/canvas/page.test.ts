import { describe, expect, test } from 'vitest';
import { PageDoc } from '../../workspace/document/pagedoc';
import { CANVAS_DEFAULT_KEY } from '../../workspace/files/sidefiles';
import { newUuid } from '../../workspace/files/text';
import { canvasDocument, rehearseCanvas } from './create';
import { canvasText, parseCanvas, type Canvas, type CanvasNode } from './model';
import { canvasToJson, CARD_KEY, GRID, PART_KEY, readCanvasPage } from './page';

const place = (k: number) => ({ x: k * 300, y: -k * 40, width: 250, height: 120 });
const text = (id: string, body: string, k = 0): CanvasNode => ({ id, type: 'text', text: body, ...place(k) });

describe('reading a page as a canvas', () => {
  test('a page without canvas layout shows each block as a 292 × 176 note in rows of three', () => {
    const doc = PageDoc.open('---\ntitle: x\n---\n# One\n\nTwo\n\n\nThree\nFour\n');
    const page = readCanvasPage(doc, 'p.md');
    expect(page.invalid).toBe(false);
    expect(page.cards.map((card) => [card.node.type === 'text' && card.node.text, card.node.x, card.node.y, card.node.width, card.node.height])).toEqual([
      ['# One', 0, 0, GRID.width, GRID.height],
      ['Two', 328, 0, GRID.width, GRID.height],
      ['Three', 656, 0, GRID.width, GRID.height],
      ['Four', 0, 220, GRID.width, GRID.height],
    ]);
    expect(page.cards.map((card) => card.node.id)).toEqual(page.cards.map((card) => card.key));
  });

  test('a card takes its own continuation blocks only', () => {
    const doc = canvasDocument({ nodes: [text('a', 'one\n\ntwo\n'), text('b', 'three', 1)], edges: [] }, 'p.md');
    const page = readCanvasPage(doc, 'p.md');
    expect(page.cards.map((card) => [card.node.id, card.text, card.blocks.length])).toEqual([
      ['a', 'one\n\ntwo\n', 4],
      ['b', 'three', 1],
    ]);
    expect(doc.text).toBe('one\n\ntwo\n\n\nthree');
  });

  // Each case spoils a page of two connected cards one way.
  const spoiled: [string, (doc: PageDoc, a: string, b: string) => void, string][] = [
    ['an unreadable canvas.1', (doc, a) => doc.configure(a, { props: { [CARD_KEY]: '{"id":' } }), 'layout'],
    ['a repeated card id', (doc, a, b) => doc.configure(b, { props: { [CARD_KEY]: doc.meta(a).props![CARD_KEY]! } }), 'duplicate'],
    ['an unreadable connection', (doc) => doc.configure(newUuid(), { props: { 'canvas.edge': '{oops' } }), 'edge-text'],
    [
      'a connection stored on a block that is not its source',
      (doc, a, b) => doc.configure(b, { props: { ...doc.meta(b).props, 'canvas.edge:x': JSON.stringify({ edge: { id: 'x', fromNode: a, toNode: b }, order: 5 }) } }),
      'edge-source',
    ],
    ['a repeated connection id', (doc, a, b) => doc.configure(newUuid(), { props: { 'canvas.edge': JSON.stringify({ edge: { id: 'e1', fromNode: b, toNode: a }, order: 9 }) } }), 'edge-duplicate'],
  ];
  test.each(spoiled)('%s marks the canvas invalid and refuses its export', (_name, spoil, problem) => {
    const doc = canvasDocument({ nodes: [text('a', 'A'), text('b', 'B', 1)], edges: [{ id: 'e1', fromNode: 'a', toNode: 'b' }] }, 'p.md');
    const [a, b] = readCanvasPage(doc, 'p.md').cards.map((card) => card.key);
    spoil(doc, a!, b!);
    const page = readCanvasPage(doc, 'p.md');
    expect(page.problems).toEqual([problem]);
    expect(page.invalid).toBe(true);
    expect(() => canvasToJson(page)).toThrow('invalid_canvas');
  });

  test('connections come in order, then key; older ones from the source block; dangling ones are dropped', () => {
    const doc = PageDoc.open('A\n\nB');
    const [a, , b] = doc.blocks.map((row) => row.id);
    const edge = (id: string, order: number, from = a, to = b) => JSON.stringify({ edge: { id, fromNode: from, toNode: to }, order });
    const keys = ['00000000-0000-4000-8000-000000000002', '00000000-0000-4000-8000-000000000001'];
    doc.compose({
      [a!]: { props: { [CARD_KEY]: JSON.stringify({ id: 'a', ...place(0), type: 'text' }), 'canvas.edge:old': edge('old', 1) } },
      [b!]: { props: { [CARD_KEY]: JSON.stringify({ id: 'b', ...place(1), type: 'text' }) } },
      [keys[0]!]: { props: { 'canvas.edge': edge('late', 2) } },
      [keys[1]!]: { props: { 'canvas.edge': edge('early', 2) } },
      [newUuid()]: { props: { 'canvas.edge': edge('first', 0, b, b) } },
    });
    const page = readCanvasPage(doc, 'p.md');
    expect(page.invalid).toBe(false);
    expect(page.connections.map((c) => [c.edge.id, c.legacy ?? null])).toEqual([
      ['first', null],
      ['old', 'canvas.edge:old'],
      ['early', null],
      ['late', null],
    ]);
    expect(JSON.parse(canvasToJson(page)).edges.map((e: { fromNode: string }) => e.fromNode)).toEqual(['b', 'a', 'a', 'a']);
  });

  test('a byte order mark belongs to the first card only', () => {
    const doc = canvasDocument({ nodes: [text('a', '\ufeffA'), text('b', 'B', 1)], edges: [] }, 'p.md');
    expect(doc.text).toBe('\ufeffA\n\nB');
    expect(readCanvasPage(doc, 'p.md').cards.map((card) => card.text)).toEqual(['\ufeffA', 'B']);
  });

  test('a canvas page opens on the canvas', () => {
    const doc = canvasDocument({ nodes: [text('a', 'A')], edges: [] }, 'p.md');
    expect(doc.meta('page').props?.[CANVAS_DEFAULT_KEY]).toBe('1');
    expect(doc.meta(doc.blocks[0]!.id).props?.[PART_KEY]).toBeUndefined();
  });

  test('a text that changes how the cards after it parse is never laid down', () => {
    for (const body of ['```\nunclosed', '<details><summary>x</summary>']) {
      const canvas: Canvas = { nodes: [text('a', body), text('b', '</details>\n```', 1)], edges: [] };
      expect(() => canvasDocument(canvas, 'p.md'), body).toThrow('invalid_canvas');
    }
  });
});

// A small deterministic generator, so a failing canvas can be made again from its seed.
function random(seed: number): () => number {
  let state = seed >>> 0;
  return () => {
    state = (state * 1_664_525 + 1_013_904_223) >>> 0;
    return state / 2 ** 32;
  };
}

const pieces = ['plain', '', '\n', '\r\n', 'line one\nline two', '# Heading', '- [ ] task', '> quote', 'emoji 🦊', 'a|b', 'tab\there', '  indented', 'trailing\n\n', 'CRLF\r\nnext'];
const files = ['Plan.md', 'a/b/Deep Page.md', 'img/cat.png', 'n/[x] 50% #2 (c).md', 'notes.txt', 'clip.mp4'];

function randomCanvas(seed: number): Canvas {
  const next = random(seed);
  const pick = <T>(list: readonly T[]) => list[Math.floor(next() * list.length)]!;
  const count = 1 + Math.floor(next() * 12);
  const nodes: CanvasNode[] = [];
  for (let k = 0; k < count; k++) {
    const at = { id: `n${k}-${Math.floor(next() * 1e6).toString(16)}`, x: Math.round((next() - 0.5) * 4000), y: Math.round((next() - 0.5) * 4000), width: 1 + Math.floor(next() * 900), height: 1 + Math.floor(next() * 600) };
    const color = next() < 0.3 ? { color: pick(['1', '4', '#FF0000', '#00aa00']) } : {};
    const kind = Math.floor(next() * 4);
    if (kind === 0) {
      let body = Array.from({ length: Math.floor(next() * 3) + 1 }, () => pick(pieces)).join(pick(['\n', '\r\n', '\n\n']));
      if (k === 0 && next() < 0.3) body = `\ufeff${body}`;
      nodes.push({ ...at, ...color, type: 'text', text: body });
    } else if (kind === 1) nodes.push({ ...at, ...color, type: 'link', url: pick(['https://example.org/', 'http://[::1]:8080/a(b)', 'https://a.example/x?y=1#z']) });
    else if (kind === 2) nodes.push({ ...at, ...color, type: 'file', file: pick(files), ...(next() < 0.4 ? { subpath: pick(['#Goals', '#^abc123', '#A (b) [c]']) } : {}) });
    else {
      const group: CanvasNode = { ...at, ...color, type: 'group' };
      if (next() < 0.7) group.label = pick(['', 'Ideas', 'Step #', 'Это группа']);
      if (next() < 0.4) group.background = 'img/cat.png';
      if (next() < 0.4) group.backgroundStyle = pick(['cover', 'ratio', 'repeat'] as const);
      nodes.push(group);
    }
  }
  const edges = Array.from({ length: Math.floor(next() * 10) }, (_, k) => {
    const edge: Canvas['edges'][number] = { id: `e${k}`, fromNode: pick(nodes).id, toNode: pick(nodes).id };
    if (next() < 0.3) edge.fromSide = pick(['left', 'right', 'top', 'bottom'] as const);
    if (next() < 0.3) edge.toEnd = pick(['arrow', 'none'] as const);
    if (next() < 0.3) edge.label = pick(['', 'because', 'двa → три']);
    if (next() < 0.2) edge.color = '6';
    return edge;
  });
  return { nodes, edges };
}

describe('seeded canvases', () => {
  test.each(Array.from({ length: 40 }, (_, seed) => seed + 1))('seed %i: parse, create, read gives the same JSON', (seed) => {
    const source = canvasText(randomCanvas(seed));
    const canvas = parseCanvas(source);
    for (const path of ['Board.md', 'Maps/Deep/Board.md']) {
      const doc = canvasDocument(canvas, path);
      const again = PageDoc.open(doc.text, doc.metadata(newUuid(), path));
      expect(canvasToJson(readCanvasPage(again, path))).toBe(source);
    }
  });

  // The new page takes the rehearsal's document, reading and state as they are: the reading must
  // be its document's, and the state (which the page's first save writes) restore to the same.
  test.each(Array.from({ length: 20 }, (_, seed) => seed + 1))('seed %i: the rehearsal\'s reading and state are its document\'s', (seed) => {
    const source = canvasText(randomCanvas(seed));
    const tried = rehearseCanvas(parseCanvas(source), 'Maps/Board.md');
    expect(tried.page).toEqual(readCanvasPage(tried.doc, 'Maps/Board.md'));
    expect(canvasToJson(tried.page)).toBe(source);
    const restored = PageDoc.restore(tried.taken.state);
    expect(restored.text).toBe(tried.doc.text);
    expect(readCanvasPage(restored, 'Maps/Board.md')).toEqual(tried.page);
    restored.destroy();
    tried.doc.destroy();
  });
});
