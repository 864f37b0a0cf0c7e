import { describe, expect, test } from 'vitest';
import { QuillfenError } from '../../shell/host/errors';
import { canvasText, parseCanvas, parseCanvasBytes, type Canvas } from './model';

const note = (over: Record<string, unknown> = {}) => ({ id: 'n1', type: 'text', text: 'Hi', x: 0, y: 0, width: 250, height: 60, ...over });
const json = (value: unknown) => JSON.stringify(value);
const withNode = (over: Record<string, unknown>) => json({ nodes: [note(over)] });

function code(run: () => unknown): string {
  try {
    run();
  } catch (caught) {
    expect(caught).toBeInstanceOf(QuillfenError);
    return (caught as QuillfenError).code;
  }
  return 'passed';
}

async function codeAsync(run: () => Promise<unknown>): Promise<string> {
  try {
    await run();
  } catch (caught) {
    return (caught as QuillfenError).code;
  }
  return 'passed';
}

describe('parseCanvas', () => {
  const nested = (depth: number) => '{"nodes":' + '['.repeat(depth) + ']'.repeat(depth) + '}';
  test.each<[string, string, string]>([
    ['an empty object (both lists default empty)', '{}', 'passed'],
    ['a leading byte order mark', '\ufeff' + withNode({}), 'passed'],
    ['an unknown member of the canvas', json({ nodes: [], extra: 1 }), 'invalid_canvas'],
    ['an unknown member of a node', withNode({ shape: 'round' }), 'invalid_canvas'],
    ['an unknown member of an edge', json({ nodes: [note(), note({ id: 'n2' })], edges: [{ id: 'e', fromNode: 'n1', toNode: 'n2', weight: 2 }] }), 'invalid_canvas'],
    ['a __proto__ member', '{"nodes":[],"__proto__":{"x":1}}', 'invalid_canvas'],
    ['x at 10,000,000', withNode({ x: 10_000_000 }), 'passed'],
    ['x at 10,000,001', withNode({ x: 10_000_001 }), 'invalid_canvas'],
    ['width 0', withNode({ width: 0 }), 'invalid_canvas'],
    ['a width of 1.5', withNode({ width: 1.5 }), 'invalid_canvas'],
    ['a colour word', withNode({ color: 'red' }), 'invalid_canvas'],
    ['colour #FF0000', withNode({ color: '#FF0000' }), 'passed'],
    ['duplicate node ids', json({ nodes: [note(), note()] }), 'invalid_canvas'],
    ['duplicate edge ids', json({ nodes: [note(), note({ id: 'n2' })], edges: [{ id: 'e', fromNode: 'n1', toNode: 'n2' }, { id: 'e', fromNode: 'n2', toNode: 'n1' }] }), 'invalid_canvas'],
    ['a dangling edge', json({ nodes: [note()], edges: [{ id: 'e', fromNode: 'n1', toNode: 'gone' }] }), 'invalid_canvas'],
    ['an id with a control character', withNode({ id: 'a\u0007' }), 'invalid_canvas'],
    ['an https link', withNode({ type: 'link', text: undefined, url: 'https://example.org/a?(b)' }), 'passed'],
    ['an ftp link', withNode({ type: 'link', text: undefined, url: 'ftp://example.org/' }), 'invalid_canvas'],
    ['a link with user:pass@', withNode({ type: 'link', text: undefined, url: 'https://user:pass@example.org/' }), 'invalid_canvas'],
    ['a link with a space', withNode({ type: 'link', text: undefined, url: 'https://example.org/a b' }), 'invalid_canvas'],
    ['a link without a host', withNode({ type: 'link', text: undefined, url: 'https:///path' }), 'invalid_canvas'],
    ['an IPv6 link', withNode({ type: 'link', text: undefined, url: 'http://[::1]:8080/' }), 'passed'],
    ['a file above the project', withNode({ type: 'file', text: undefined, file: '../secret.md' }), 'invalid_canvas'],
    ['a hidden file', withNode({ type: 'file', text: undefined, file: '.quillfen/project.json' }), 'invalid_canvas'],
    ['a file that is neither page nor media', withNode({ type: 'file', text: undefined, file: 'tools/run.exe' }), 'invalid_canvas'],
    ['a page with a subpath', withNode({ type: 'file', text: undefined, file: 'Plan.md', subpath: '#Goals' }), 'passed'],
    ['a subpath without #', withNode({ type: 'file', text: undefined, file: 'Plan.md', subpath: 'Goals' }), 'invalid_canvas'],
    ['a subpath with <', withNode({ type: 'file', text: undefined, file: 'Plan.md', subpath: '#a<b' }), 'invalid_canvas'],
    ['a group label of two lines', withNode({ type: 'group', text: undefined, label: 'one\ntwo' }), 'invalid_canvas'],
    ['a group background that is no image', withNode({ type: 'group', text: undefined, background: 'Plan.md' }), 'invalid_canvas'],
    ['a NUL in a text', withNode({ text: 'a\u0000b' }), 'invalid_canvas'],
    ['a lone surrogate in a text', withNode({ text: 'a\ud800b' }), 'invalid_canvas'],
    ['broken JSON', '{"nodes": [', 'invalid_canvas'],
    ['deep nesting', nested(200_000), 'invalid_canvas'],
  ])('%s', (_name, text, expected) => expect(code(() => parseCanvas(text))).toBe(expected));

  test('4 MiB passes and one byte more is too large', () => {
    const base = json({ nodes: [note({ text: '' })] });
    const pad = (n: number) => base.replace('"text":""', `"text":"${'a'.repeat(n)}"`);
    const exact = pad(4_194_304 - base.length);
    expect(new TextEncoder().encode(exact).length).toBe(4_194_304);
    expect(code(() => parseCanvas(exact))).toBe('passed');
    expect(code(() => parseCanvas(pad(4_194_304 - base.length + 1)))).toBe('too_large');
  });

  test('5,000 nodes pass and 5,001 are refused', () => {
    const nodes = (n: number) => Array.from({ length: n }, (_, k) => note({ id: `n${k}` }));
    expect(parseCanvas(json({ nodes: nodes(5000) })).nodes).toHaveLength(5000);
    expect(code(() => parseCanvas(json({ nodes: nodes(5001) })))).toBe('invalid_canvas');
  });

  test('keeps exactly the optional members written, defaults included', () => {
    const canvas = parseCanvas(json({ nodes: [note(), note({ id: 'n2' })], edges: [{ id: 'e', fromNode: 'n1', toNode: 'n2', toEnd: 'arrow' }] }));
    expect(canvas.edges[0]).toEqual({ id: 'e', fromNode: 'n1', toNode: 'n2', toEnd: 'arrow' });
    expect(canvas.nodes[0]).not.toHaveProperty('color');
  });
});

describe('canvas files', () => {
  const bytes = (text: string) => new TextEncoder().encode(text);
  test.each<[string, string, number, Uint8Array, string]>([
    ['a .canvas file', 'a.canvas', 2, bytes('{}'), 'passed'],
    ['another name', 'a.json', 2, bytes('{}'), 'invalid_canvas'],
    ['a size over 4 MiB', 'a.canvas', 4_194_305, bytes('{}'), 'too_large'],
    ['more bytes than the size said', 'a.canvas', 2, new Uint8Array(4_194_305).fill(32), 'too_large'],
    ['bad UTF-8', 'a.canvas', 3, Uint8Array.of(0x7b, 0xff, 0x7d), 'invalid_canvas'],
    ['one byte order mark', 'a.canvas', 5, Uint8Array.of(0xef, 0xbb, 0xbf, 0x7b, 0x7d), 'passed'],
    ['two byte order marks', 'a.canvas', 8, Uint8Array.of(0xef, 0xbb, 0xbf, 0xef, 0xbb, 0xbf, 0x7b, 0x7d), 'invalid_canvas'],
  ])('%s', async (_name, name, size, data, expected) => {
    expect(await codeAsync(() => parseCanvasBytes(name, size, async () => data))).toBe(expected);
  });
});

describe('canvasText', () => {
  test('writes two-space JSON in the program’s member order with a final newline', () => {
    const canvas: Canvas = {
      nodes: [{ height: 2, width: 1, y: 0, x: -5, text: 'a', type: 'text', id: 'a' }],
      edges: [],
    };
    expect(canvasText(canvas)).toBe('{\n  "nodes": [\n    {\n      "id": "a",\n      "type": "text",\n      "text": "a",\n      "x": -5,\n      "y": 0,\n      "width": 1,\n      "height": 2\n    }\n  ],\n  "edges": []\n}\n');
  });
});
