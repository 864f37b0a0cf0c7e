// JSON Canvas 1.0 as the program accepts it: every object strict (an unknown member refuses the
// whole file rather than being dropped on the next export), the limits checked, references kept
// to project paths and web addresses. The parsed canvas keeps exactly the optional members the
// file had, so an export gives back what was imported.

import { z } from 'zod';
import { QuillfenError } from '../../shell/host/errors';
import { isImagePath, isTextPath, mediaFile } from '../../workspace/files/media';
import { isValidPath, utf8Length } from '../../workspace/files/paths';
import { isWellFormed } from '../../workspace/files/text';

z.config({ jitless: true });

export const CANVAS_LIMITS = Object.freeze({
  nodes: 5_000,
  edges: 10_000,
  bytes: 4_194_304,
  coordinate: 10_000_000,
  size: 100_000,
  text: 4_194_304,
  url: 4_096,
  path: 1_600,
  subpath: 256,
  label: 256,
  id: 128,
});

/** The canvas failures: validation refuses with `invalid_canvas`, size with `too_large`. */
export function refuse(code: 'invalid_canvas' | 'too_large' = 'invalid_canvas', detail?: unknown): never {
  throw new QuillfenError(code, 0, detail);
}

const CONTROL = /[\u0000-\u001f\u007f-\u009f]/;
const LINE_BREAK = /[\r\n\u2028\u2029]/;

const text = (max: number, ok: (value: string) => boolean = () => true) =>
  z
    .string()
    .max(max)
    .refine((value) => isWellFormed(value) && !value.includes('\u0000') && ok(value));

const nodeId = z
  .string()
  .min(1)
  .max(CANVAS_LIMITS.id)
  .refine((value) => isWellFormed(value) && !CONTROL.test(value));
const coordinate = z.number().int().min(-CANVAS_LIMITS.coordinate).max(CANVAS_LIMITS.coordinate);
const extent = z.number().int().min(1).max(CANVAS_LIMITS.size);
export const colorSchema = z.string().regex(/^(?:[1-6]|#[0-9a-fA-F]{6})$/);

/**
 * A web address a link card may hold: http or https, a host, no credentials, nothing a link's
 * angle brackets or a click could be led astray by.
 */
export function isCanvasUrl(url: string): boolean {
  if (url.length > CANVAS_LIMITS.url || !isWellFormed(url) || /[\s<>\\]/u.test(url) || CONTROL.test(url)) return false;
  const scheme = /^(https?):\/\//.exec(url);
  if (!scheme) return false;
  const rest = url.slice(scheme[0].length);
  const authority = rest.slice(0, rest.search(/[/?#]|$/));
  if (authority === '' || authority.includes('@')) return false;
  try {
    const parsed = new URL(url);
    return parsed.hostname !== '' && parsed.username === '' && parsed.password === '';
  } catch {
    return false;
  }
}

/** A project path a file card may name: a page or a media file. */
export function isCardFile(path: string): boolean {
  return utf8Length(path) <= CANVAS_LIMITS.path && isValidPath(path) && (isTextPath(path) || mediaFile(path));
}

export function isBackground(path: string): boolean {
  return utf8Length(path) <= CANVAS_LIMITS.path && isValidPath(path) && isImagePath(path);
}

export function isSubpath(subpath: string): boolean {
  return subpath.length <= CANVAS_LIMITS.subpath && subpath.startsWith('#') && !LINE_BREAK.test(subpath) && !/[<>]/.test(subpath) && isWellFormed(subpath) && !CONTROL.test(subpath);
}

const common = {
  id: nodeId,
  x: coordinate,
  y: coordinate,
  width: extent,
  height: extent,
  color: colorSchema.optional(),
};

const textNode = z.strictObject({ ...common, type: z.literal('text'), text: text(CANVAS_LIMITS.text) });
const linkNode = z.strictObject({ ...common, type: z.literal('link'), url: z.string().refine(isCanvasUrl) });
const fileNode = z.strictObject({
  ...common,
  type: z.literal('file'),
  file: z.string().refine(isCardFile),
  subpath: z.string().refine(isSubpath).optional(),
});
const groupNode = z.strictObject({
  ...common,
  type: z.literal('group'),
  label: text(CANVAS_LIMITS.label, (value) => !LINE_BREAK.test(value)).optional(),
  background: z.string().refine(isBackground).optional(),
  backgroundStyle: z.enum(['cover', 'ratio', 'repeat']).optional(),
});

export const nodeSchema = z.discriminatedUnion('type', [textNode, linkNode, fileNode, groupNode]);

const side = z.enum(['left', 'right', 'top', 'bottom']);
const end = z.enum(['arrow', 'none']);

export const edgeSchema = z.strictObject({
  id: nodeId,
  fromNode: nodeId,
  toNode: nodeId,
  fromSide: side.optional(),
  toSide: side.optional(),
  fromEnd: end.optional(),
  toEnd: end.optional(),
  color: colorSchema.optional(),
  label: text(CANVAS_LIMITS.label).optional(),
});

export const canvasModel = z
  .strictObject({
    nodes: z.array(nodeSchema).max(CANVAS_LIMITS.nodes).default([]),
    edges: z.array(edgeSchema).max(CANVAS_LIMITS.edges).default([]),
  })
  .refine((canvas) => {
    const ids = new Set(canvas.nodes.map((node) => node.id));
    if (ids.size !== canvas.nodes.length) return false;
    if (new Set(canvas.edges.map((edge) => edge.id)).size !== canvas.edges.length) return false;
    return canvas.edges.every((edge) => ids.has(edge.fromNode) && ids.has(edge.toNode));
  });

export type CanvasNode = z.infer<typeof nodeSchema>;
export type TextNode = z.infer<typeof textNode>;
export type LinkNode = z.infer<typeof linkNode>;
export type FileNode = z.infer<typeof fileNode>;
export type GroupNode = z.infer<typeof groupNode>;
export type CanvasEdgeJson = z.infer<typeof edgeSchema>;
export type NodeType = CanvasNode['type'];
export interface Canvas {
  nodes: CanvasNode[];
  edges: CanvasEdgeJson[];
}

/** The canvas a JSON text holds; a leading byte order mark is ignored. */
export function parseCanvas(source: string): Canvas {
  if (utf8Length(source) > CANVAS_LIMITS.bytes) refuse('too_large');
  const body = source.startsWith('\ufeff') ? source.slice(1) : source;
  let value: unknown;
  try {
    value = JSON.parse(body);
  } catch (caught) {
    // Deep nesting throws a RangeError here: it is as invalid as any other broken text.
    refuse('invalid_canvas', caught);
  }
  // The counts come before any per-element work.
  if (value && typeof value === 'object' && !Array.isArray(value)) {
    const { nodes, edges } = value as { nodes?: unknown; edges?: unknown };
    if ((Array.isArray(nodes) && nodes.length > CANVAS_LIMITS.nodes) || (Array.isArray(edges) && edges.length > CANVAS_LIMITS.edges)) {
      refuse('invalid_canvas', 'count');
    }
  }
  const parsed = canvasModel.safeParse(value);
  if (!parsed.success) refuse('invalid_canvas', parsed.error.issues[0]);
  return parsed.data;
}

/** A chosen `.canvas` file's canvas: its name, size and bytes checked before its text is read. */
export async function readCanvasFile(file: Pick<File, 'name' | 'size' | 'arrayBuffer'>): Promise<Canvas> {
  return parseCanvasBytes(file.name, file.size, () => file.arrayBuffer());
}

export async function parseCanvasBytes(name: string, size: number, bytes: () => Promise<ArrayBuffer | Uint8Array>): Promise<Canvas> {
  if (!/\.canvas$/i.test(name)) refuse('invalid_canvas', 'name');
  if (size > CANVAS_LIMITS.bytes) refuse('too_large');
  const data = await bytes();
  if (data.byteLength > CANVAS_LIMITS.bytes) refuse('too_large');
  let source: string;
  try {
    source = new TextDecoder('utf-8', { fatal: true, ignoreBOM: true }).decode(data);
  } catch (caught) {
    refuse('invalid_canvas', caught);
  }
  return parseCanvas(source);
}

// Members in the order the program writes them.
const NODE_ORDER = ['id', 'type', 'text', 'url', 'file', 'subpath', 'label', 'background', 'backgroundStyle', 'x', 'y', 'width', 'height', 'color'] as const;
const EDGE_ORDER = ['id', 'fromNode', 'fromSide', 'fromEnd', 'toNode', 'toSide', 'toEnd', 'color', 'label'] as const;

function ordered<T extends object>(value: T, order: readonly string[]): Record<string, unknown> {
  const out: Record<string, unknown> = {};
  for (const key of order) {
    const member = (value as Record<string, unknown>)[key];
    if (member !== undefined) out[key] = member;
  }
  return out;
}

/** The canvas with its members in the order the program writes them. */
export function orderedCanvas(canvas: Canvas): { nodes: Record<string, unknown>[]; edges: Record<string, unknown>[] } {
  return { nodes: canvas.nodes.map((node) => ordered(node, NODE_ORDER)), edges: canvas.edges.map((edge) => ordered(edge, EDGE_ORDER)) };
}

/** The file text of a canvas: two-space JSON in a fixed member order and a final newline. */
export function canvasText(canvas: Canvas): string {
  const json = JSON.stringify(orderedCanvas(canvas), null, 2);
  const out = `${json}\n`;
  if (utf8Length(out) > CANVAS_LIMITS.bytes) refuse('too_large');
  return out;
}
