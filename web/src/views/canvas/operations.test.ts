import { describe, expect, test } from 'vitest';
import { QuillfenError } from '../../shell/host/errors';
import type { PageDoc } from '../../workspace/document/pagedoc';
import { newUuid } from '../../workspace/files/text';
import { canvasDocument } from './create';
import { clampDelta, groupMembers, resized } from './geometry';
import type { Canvas, CanvasNode } from './model';
import { canvasOf, moveCards, removeCard, saveCard, saveConnection, type CanvasWork, type CanvasTarget } from './operations';
import { canvasToJson, CARD_KEY, PART_KEY, readCanvasPage, type Card } from './page';

const PAGE = '3b1f0c2e-7a55-4c1e-9a0e-4f7b6c5d2e10';

function setup(canvas: Canvas, options: { linked?: (block: string) => boolean; path?: string } = {}) {
  const path = options.path ?? 'Board.md';
  const doc = canvasDocument(canvas, path);
  const state = { writable: true, shared: false, doc: doc as PageDoc };
  const work = {
    data: { pages: { [PAGE]: { id: PAGE, path, get shared() { return state.shared; }, version: 0 } } },
    docs: new Map([[PAGE, doc]]),
    canWritePage: () => state.writable,
    readOnly: false,
    isClosed: false,
    linked: (_page: string, block: string) => (options.linked?.(block) ? ({ id: 'card' } as never) : undefined),
  } as unknown as CanvasWork;
  const target: CanvasTarget = { page: PAGE, doc, path, shared: false };
  const read = () => readCanvasPage(doc, path);
  const card = (id: string) => read().cards.find((c) => c.node.id === id)!;
  return { doc, work, target, state, read, card };
}

function code(run: () => unknown): string {
  try {
    run();
  } catch (caught) {
    expect(caught).toBeInstanceOf(QuillfenError);
    return (caught as QuillfenError).code;
  }
  return 'passed';
}

const at = (k: number) => ({ x: k * 400, y: 0, width: 300, height: 160 });
const note = (id: string, text: string, k = 0): CanvasNode => ({ id, type: 'text', text, ...at(k) });
const two: Canvas = { nodes: [note('a', 'Alpha\nmore'), note('b', 'Beta', 1)], edges: [{ id: 'e', fromNode: 'a', toNode: 'b', label: 'then' }] };

describe('saving cards', () => {
  test('a card whose Markdown is unchanged rewrites only its canvas.1', () => {
    const { doc, work, target, card } = setup(two);
    const before = { text: doc.text, ids: doc.blocks.map((r) => r.id), part: doc.meta(card('a').blocks[1]!) };
    saveCard(work, target, { ...card('a').node, x: 77, color: '3' }, card('a'));
    expect(doc.text).toBe(before.text);
    expect(doc.blocks.map((r) => r.id)).toEqual(before.ids);
    expect(doc.meta(card('a').blocks[1]!)).toEqual(before.part);
    expect(JSON.parse(doc.meta(card('a').key).props![CARD_KEY]!)).toEqual({ id: 'a', x: 77, y: 0, width: 300, height: 160, type: 'text', color: '3' });
  });

  test('an edit keeps the first block and reuses continuation blocks by their text', () => {
    const { doc, work, target, card } = setup({ nodes: [note('a', 'one\ntwo\nthree'), note('b', 'B', 1)], edges: [] });
    const [first, two, three] = card('a').blocks;
    const b = card('b').key;
    saveCard(work, target, { ...card('a').node, text: 'one\nthree\nnew\ntwo' } as CanvasNode, card('a'));
    expect(doc.text).toBe('one\nthree\nnew\ntwo\n\nB');
    const after = card('a');
    expect(after.blocks[0]).toBe(first);
    expect(after.blocks[1]).toBe(three);
    expect(after.blocks[3]).toBe(two);
    expect(doc.meta(after.blocks[2]!).props?.[PART_KEY]).toBe(first);
    expect(card('b').key).toBe(b);
  });

  test('dropped continuation blocks lose their layout', () => {
    const { doc, work, target, card } = setup({ nodes: [note('a', 'one\ntwo')], edges: [] });
    const dropped = card('a').blocks[1]!;
    saveCard(work, target, { ...card('a').node, text: 'one' } as CanvasNode, card('a'));
    expect(doc.text).toBe('one');
    expect(doc.meta(dropped)).toEqual({});
  });

  test('new cards go after a blank line, or alone on an empty page', () => {
    const { doc, work, target, read } = setup({ nodes: [], edges: [] });
    expect(doc.text).toBe('');
    saveCard(work, target, note('n1', 'First'));
    expect(doc.text).toBe('First');
    saveCard(work, target, { id: 'n2', type: 'link', url: 'https://example.org/x', ...at(1) });
    saveCard(work, target, { id: 'n3', type: 'group', label: 'G', background: 'img/a.png', ...at(2) });
    expect(doc.text).toBe('First\n\n[example.org](<https://example.org/x>)\n\n## G\n![](<img/a.png>)');
    expect(read().cards.map((c) => c.node.type)).toEqual(['text', 'link', 'group']);
  });

  test('a CRLF page keeps its line ends: separators take the page’s first', () => {
    const { doc, work, target, card } = setup({ nodes: [note('a', 'A\r\nB')], edges: [] });
    saveCard(work, target, { id: 'g', type: 'group', label: 'G', background: 'x.png', ...at(1) });
    expect(doc.text).toBe('A\r\nB\r\n\r\n## G\r\n![](<./x.png>)');
    expect(card('g').node).toMatchObject({ type: 'group', label: 'G', background: 'x.png' });
  });

  test('a new card after a page ending in a line break needs one more blank line only', () => {
    const { doc, work, target } = setup({ nodes: [note('a', 'A\n')], edges: [] });
    saveCard(work, target, note('b', 'B', 1));
    expect(doc.text).toBe('A\n\n\nB');
    expect(readCanvasPage(doc, 'Board.md').cards.map((c) => c.text)).toEqual(['A\n', 'B']);
  });

  // The second card of each: after an unclosed fence the cards' blocks are fewer; a fence opened
  // before a fenced card pairs with its first line and leaves as many blocks, its last one changed.
  test.each<[string, string, string, string]>([
    ['an unclosed fence', 'Beta', '```\nopen', 'invalid_canvas'],
    ['an unclosed toggle before a closing one', 'Beta', '<details><summary>s</summary>\n', 'passed'],
    ['an empty note', 'Beta', '', 'passed'],
    ['a fence opened before a fenced card', '```\ncode\n```', '```', 'invalid_canvas'],
  ])('editing the first card to %s', (_name, second, body, expected) => {
    const { doc, work, target, card } = setup({ ...two, nodes: [two.nodes[0]!, note('b', second, 1)] });
    const before = doc.text;
    const result = code(() => saveCard(work, target, { ...card('a').node, text: body } as CanvasNode, card('a')));
    expect(result).toBe(expected);
    if (expected !== 'passed') expect(doc.text).toBe(before);
    else expect(card('a').text).toBe(body);
  });

  test('a card linked to a task may move but not change its text', () => {
    const { work, target, card, doc } = setup(two, { linked: (block) => block === readCanvasPage(doc, 'Board.md').cards[0]!.key });
    expect(code(() => saveCard(work, target, { ...card('a').node, x: 5 }, card('a')))).toBe('passed');
    expect(code(() => saveCard(work, target, { ...card('a').node, text: 'other' } as CanvasNode, card('a')))).toBe('linked_tasks');
    expect(code(() => removeCard(work, target, card('a')))).toBe('linked_tasks');
  });

  test('guards: a changed card, page or right refuses', () => {
    const { work, target, card, state, doc } = setup(two);
    const seen = card('a');
    doc.edit(doc.text.replace('Alpha', 'Alpha!'));
    expect(code(() => saveCard(work, target, { ...seen.node, x: 1 }, seen))).toBe('stale_edit');
    state.shared = true;
    expect(code(() => saveCard(work, target, note('z', 'z')))).toBe('audience_changed');
    state.shared = false;
    state.writable = false;
    expect(code(() => saveCard(work, target, note('z', 'z')))).toBe('read_only');
    state.writable = true;
    expect(code(() => saveCard(work, { ...target, doc: canvasDocument(two, 'Board.md') }, note('z', 'z')))).toBe('stale_edit');
    expect(code(() => saveCard(work, target, note('b', 'same id as another card')))).toBe('invalid_canvas');
    expect(code(() => saveCard(work, target, { ...note('z', 'z'), width: 0 }))).toBe('invalid_canvas');
  });
});

describe('removing cards', () => {
  test('takes blocks, layout, connections and older connections in one undo step', () => {
    const three: Canvas = { nodes: [note('a', 'A'), note('b', 'B\nB2', 1), note('c', 'C', 2)], edges: [{ id: 'ab', fromNode: 'a', toNode: 'b' }, { id: 'ca', fromNode: 'c', toNode: 'a' }] };
    const { doc, work, target, card, read } = setup(three);
    const b = card('b');
    const c = card('c').key;
    // An older page kept this connection on its source block.
    doc.configure(b.key, { props: { ...doc.meta(b.key).props, 'canvas.edge:old': JSON.stringify({ edge: { id: 'old', fromNode: b.key, toNode: c }, order: 7 }) } });
    const before = { text: doc.text, json: canvasToJson(read()), layout: JSON.stringify(doc.metadata(PAGE, 'Board.md').layout) };
    removeCard(work, target, card('b'));
    expect(doc.text).toBe('A\n\nC');
    expect(read().connections.map((x) => x.edge.id)).toEqual(['ca']);
    for (const id of b.blocks) expect(doc.meta(id)).toEqual({});
    doc.undo();
    expect(doc.text).toBe(before.text);
    expect(canvasToJson(read())).toBe(before.json);
    expect(JSON.stringify(doc.metadata(PAGE, 'Board.md').layout)).toBe(before.layout);
  });

  test.each<[string, string, string]>([
    ['the first card', 'a', 'B\n\nC'],
    ['a middle card', 'b', 'A\n\nC'],
    ['the last card', 'c', 'A\n\nB'],
  ])('%s takes one blank line with it', (_name, id, text) => {
    const { doc, work, target, card, read } = setup({ nodes: [note('a', 'A'), note('b', 'B', 1), note('c', 'C', 2)], edges: [] });
    const kept = read().cards.filter((c) => c.node.id !== id).map((c) => c.key);
    removeCard(work, target, card(id));
    expect(doc.text).toBe(text);
    expect(read().cards.map((c) => c.key)).toEqual(kept);
  });

  test('the only card leaves an empty page', () => {
    const { doc, work, target, card, read } = setup({ nodes: [note('a', 'A\nA2')], edges: [] });
    removeCard(work, target, card('a'));
    expect(doc.text).toBe('');
    expect(read().cards).toEqual([]);
  });
});

describe('connections', () => {
  test('a new one takes the next order; an edit keeps key and order; a removal clears it', () => {
    const { doc, work, target, card, read } = setup(two);
    const a = card('a').key;
    const b = card('b').key;
    const key = saveConnection(work, target, null, { id: 'n', fromNode: b, toNode: a, toEnd: 'none' })!;
    const added = read().connections.find((c) => c.key === key)!;
    expect(added.order).toBe(1);
    saveConnection(work, target, added, { ...added.edge, label: 'back' });
    const edited = read().connections.find((c) => c.key === key)!;
    expect([edited.order, edited.edge.label]).toEqual([1, 'back']);
    saveConnection(work, target, edited, null);
    expect(read().connections.map((c) => c.edge.id)).toEqual(['e']);
    expect(doc.meta(key)).toEqual({});
  });

  test('an older connection moves into an entry of its own when edited', () => {
    const { doc, work, target, card, read } = setup({ nodes: [note('a', 'A'), note('b', 'B', 1)], edges: [] });
    const a = card('a').key;
    const b = card('b').key;
    doc.configure(a, { props: { ...doc.meta(a).props, 'canvas.edge:x': JSON.stringify({ edge: { id: 'x', fromNode: a, toNode: b }, order: 3 }) } });
    const old = read().connections[0]!;
    const key = saveConnection(work, target, old, { ...old.edge, color: '2' })!;
    expect(doc.meta(a).props?.['canvas.edge:x']).toBeUndefined();
    expect(read().connections.map((c) => [c.key, c.legacy ?? null, c.order, c.edge.color])).toEqual([[key, null, 3, '2']]);
  });

  test('refusals: a gone end, a repeated id, the 10,000th connection', () => {
    const { work, target, card, doc } = setup(two);
    const a = card('a').key;
    expect(code(() => saveConnection(work, target, null, { id: 'z', fromNode: a, toNode: newUuid() }))).toBe('missing_block');
    expect(code(() => saveConnection(work, target, null, { id: 'e', fromNode: a, toNode: a }))).toBe('invalid_canvas');
    const many: Canvas = { nodes: two.nodes, edges: Array.from({ length: 10_000 }, (_, k) => ({ id: `e${k}`, fromNode: 'a', toNode: 'b' })) };
    const full = setup(many);
    expect(code(() => saveConnection(full.work, full.target, null, { id: 'one more', fromNode: full.card('a').key, toNode: full.card('b').key }))).toBe('too_large');
    expect(doc.text).toBe('Alpha\nmore\n\nBeta');
  });
});

describe('moving cards', () => {
  test('a group moves with the cards wholly inside it, clamped to the limits', () => {
    const canvas: Canvas = {
      nodes: [
        { id: 'g', type: 'group', label: 'G', x: 9_999_000, y: 0, width: 900, height: 600 },
        { ...note('in', 'inside'), x: 9_999_100, y: 100, width: 200, height: 100 },
        { ...note('half', 'half out'), x: 9_999_800, y: 100, width: 200, height: 100 },
      ],
      edges: [],
    };
    const { work, target, read, card } = setup(canvas);
    const page = read();
    const group = page.cards[0]!;
    const moving = [group, ...groupMembers(page.cards, group)];
    expect(moving.map((c) => c.node.id)).toEqual(['g', 'in']);
    const { dx, dy } = clampDelta(moving.map((c) => c.node), 5_000, -30.6);
    expect([dx, dy]).toEqual([900, -31]);
    moveCards(work, target, moving.map((c: Card) => ({ card: c, to: { ...c.node, x: c.node.x + dx, y: c.node.y + dy } })));
    expect([card('g').node.x, card('in').node.x, card('half').node.x]).toEqual([9_999_900, 10_000_000, 9_999_800]);
    expect(read().invalid).toBe(false);
  });

  test('moves and resizes past the limits are clamped so the canvas stays valid', () => {
    const { work, target, card, read } = setup(two);
    moveCards(work, target, [{ card: card('a'), to: { x: 20_000_000, y: -20_000_000.4, width: 300, height: 160 } }, { card: card('b'), to: resized(card('b').node, 10, 1e9) }]);
    expect(card('a').node).toMatchObject({ x: 10_000_000, y: -10_000_000 });
    expect(card('b').node).toMatchObject({ width: 100, height: 100_000 });
    expect(() => canvasToJson(read())).not.toThrow();
  });

  test('a card changed during the drag refuses the move', () => {
    const { work, target, card, doc } = setup(two);
    const seen = card('b');
    saveCard(work, target, { ...seen.node, y: 9 }, seen);
    expect(code(() => moveCards(work, target, [{ card: seen, to: { ...seen.node, x: 1 } }]))).toBe('stale_edit');
    expect(doc.canUndo).toBe(true);
  });

  test('after a move the page is not read again: the reading before with the moved cards replaced, as a new reading gives it', () => {
    const canvas: Canvas = {
      nodes: [
        { id: 'g', type: 'group', label: 'G', x: 0, y: 0, width: 900, height: 600, color: '2' },
        { id: 'bare', type: 'group', x: 1000, y: 0, width: 300, height: 300 },
        { ...note('in', 'inside\r\nand more'), x: 100, y: 100, width: 200, height: 100 },
        { id: 'f', type: 'file', file: 'Notes/Plan.md', subpath: '#Goals', ...at(3) },
        { id: 'l', type: 'link', url: 'https://example.org/a', color: '#FF0000', ...at(4) },
        note('odd', 'no link here', 5),
      ],
      edges: [
        { id: 'e1', fromNode: 'in', toNode: 'f' },
        { id: 'e2', fromNode: 'l', toNode: 'g', label: 'up' },
      ],
    };
    const { doc, work, target, read, card } = setup(canvas);
    // A card whose place says link but whose Markdown reads as a note.
    const odd = card('odd');
    doc.compose({ [odd.key]: { props: { [CARD_KEY]: JSON.stringify({ ...JSON.parse(odd.layout!), type: 'link' }) } } });
    expect(card('odd').fallback).toBe(true);
    const moves: [string[], number, number][] = [[['g', 'in'], 40, -7], [['bare'], 3, 3], [['f', 'l'], -500, 20], [['odd'], 1, 0], [['in'], 0, 0]];
    for (const [ids, dx, dy] of moves) {
      const before = canvasOf(doc, 'Board.md');
      const moving = ids.map((id) => before.cards.find((c) => c.node.id === id)!);
      moveCards(work, target, moving.map((c) => ({ card: c, to: { ...c.node, x: c.node.x + dx, y: c.node.y + dy } })));
      const after = canvasOf(doc, 'Board.md');
      expect(after, ids.join()).toEqual(read());
      for (const [k, c] of before.cards.entries()) if (!ids.includes(c.node.id) || (dx === 0 && dy === 0)) expect(after.cards[k]).toBe(c);
      expect(after.connections).toBe(before.connections);
    }
    expect(canvasToJson(read())).toContain('"x": 40');
  });

  test('moving a card placed on the grid gives it a place of its own', () => {
    const { work, target, doc } = setup({ nodes: [], edges: [] });
    doc.edit('just text');
    const page = readCanvasPage(doc, 'Board.md');
    moveCards(work, target, [{ card: page.cards[0]!, to: { x: 5, y: 6, width: 292, height: 176 } }]);
    expect(readCanvasPage(doc, 'Board.md').cards[0]!.node).toMatchObject({ id: page.cards[0]!.key, x: 5, y: 6 });
  });
});
