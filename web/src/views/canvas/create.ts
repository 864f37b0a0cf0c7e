// A canvas as a new page: the cards' Markdown joined by blank lines, each card's first block
// carrying its place, the connections as layout entries. The whole layout is laid on the page's
// document before the page exists and read back: a canvas that would not come back the same is
// never created.

import { fail } from '../../shell/host/errors';
import { PageDoc, type LayoutPatch, type Row } from '../../workspace/document/pagedoc';
import { cloudPath, isValidPath, relativePath, utf8Length } from '../../workspace/files/paths';
import { CANVAS_DEFAULT_KEY, CANVAS_EDGE_KEY } from '../../workspace/files/sidefiles';
import { newUuid } from '../../workspace/files/text';
import type { Work } from '../../workspace/work/work';
import { cardMarkdown } from './markdown';
import { CANVAS_LIMITS, orderedCanvas, parseCanvas, refuse, type Canvas } from './model';
import { keepCanvasRead } from './operations';
import { CARD_KEY, layoutOf, PART_KEY, pageCanvas, readCanvasPage, type CanvasPage } from './page';

const STATE_BYTES = 16_777_216;

/** The page text of a canvas and where each card's Markdown starts and ends in it. */
export function canvasMarkdown(canvas: Canvas, path: string, eol = '\n'): { text: string; spans: [number, number][] } {
  const parts: string[] = [];
  const spans: [number, number][] = [];
  let at = 0;
  canvas.nodes.forEach((node, k) => {
    if (k > 0) {
      parts.push(eol + eol);
      at += 2 * eol.length;
    }
    const markdown = cardMarkdown(node, path, eol);
    // A byte order mark only stands at the start of the page, before the first block.
    const start = k === 0 && markdown.startsWith('\ufeff') ? at + 1 : at;
    parts.push(markdown);
    at += markdown.length;
    spans.push([start, at]);
  });
  const text = parts.join('');
  if (utf8Length(text) > CANVAS_LIMITS.bytes) fail('too_large');
  return { text, spans };
}

/** The layout that makes these rows the canvas: keys are the rows' ids, plus a new one per connection. */
export function canvasLayout(canvas: Canvas, rows: readonly Row[], spans: readonly [number, number][]): Map<string, LayoutPatch> {
  const patches = new Map<string, LayoutPatch>();
  const keys = new Map<string, string>();
  let r = 0;
  canvas.nodes.forEach((node, k) => {
    const [start, end] = spans[k]!;
    while (r < rows.length && rows[r]!.start < start) r++;
    const first = rows[r];
    if (!first || first.start !== start) refuse('invalid_canvas', 'reparse');
    const layout = JSON.stringify(layoutOf(node));
    if (layout.length > 1000) fail('too_large');
    patches.set(first.id, { props: { [CARD_KEY]: layout } });
    keys.set(node.id, first.id);
    for (r++; r < rows.length && rows[r]!.start <= end && rows[r]!.start > start; r++) patches.set(rows[r]!.id, { props: { [PART_KEY]: first.id } });
  });
  canvas.edges.forEach((edge, order) => {
    const value = JSON.stringify({ edge: { ...edge, fromNode: keys.get(edge.fromNode), toNode: keys.get(edge.toNode) }, order });
    if (value.length > 1000) fail('too_large');
    patches.set(newUuid(), { props: { [CANVAS_EDGE_KEY]: value } });
  });
  patches.set('page', { props: { [CANVAS_DEFAULT_KEY]: '1' } });
  return patches;
}

/** Lays the canvas onto a document of its Markdown and checks that it reads back the same. */
function layDown(doc: PageDoc, canvas: Canvas, path: string, spans: readonly [number, number][]): CanvasPage {
  doc.compose(canvasLayout(canvas, doc.blocks, spans));
  let page: CanvasPage;
  let back: Canvas;
  try {
    page = readCanvasPage(doc, path);
    back = pageCanvas(page);
  } catch {
    refuse('invalid_canvas', 'reread');
  }
  if (JSON.stringify(orderedCanvas(back)) !== JSON.stringify(orderedCanvas(canvas))) refuse('invalid_canvas', 'reread');
  return page;
}

/** A free-standing document of the canvas on page `path`, laid down and read back. */
export function canvasDocument(canvas: Canvas, path: string): PageDoc {
  const { text, spans } = canvasMarkdown(canvas, path);
  const doc = PageDoc.open(text);
  try {
    layDown(doc, canvas, path, spans);
  } catch (caught) {
    doc.destroy();
    throw caught;
  }
  return doc;
}

/** The bytes a strict, padded base64 text stands for. */
const base64Bytes = (text: string): number => (text.length / 4) * 3 - (text.endsWith('==') ? 2 : text.endsWith('=') ? 1 : 0);

/**
 * A canvas laid down on the document its page will have and read back: what creating the page
 * checks first. The page takes the document, the reading and the state as they are, so that
 * nothing is laid down, read or encoded twice.
 */
export interface Rehearsal {
  readonly text: string;
  /** Owned by the caller until a page takes it. */
  readonly doc: PageDoc;
  readonly page: CanvasPage;
  /** The document's whole state, taken for its size (with the revisions it was taken at); the page's first save writes it. */
  readonly taken: { readonly state: string; readonly revision: number; readonly layoutRevision: number };
}

/** Refuses a canvas that would not read back the same or whose document would be too large. */
export function rehearseCanvas(canvas: Canvas, path: string): Rehearsal {
  const { text, spans } = canvasMarkdown(canvas, path);
  const doc = PageDoc.open(text);
  try {
    const page = layDown(doc, canvas, path, spans);
    const state = doc.snapshot();
    if (base64Bytes(state) > STATE_BYTES) fail('too_large');
    return { text, doc, page, taken: { state, revision: doc.revision, layoutRevision: doc.layoutRevision } };
  } catch (caught) {
    doc.destroy();
    throw caught;
  }
}

/** The name of the page a canvas is created as. */
export function canvasPagePath(name: string): string {
  const trimmed = name.trim();
  const path = /\.(?:md|markdown)$/i.test(trimmed) ? trimmed : `${trimmed}.md`;
  if (trimmed === '' || !isValidPath(path)) fail('bad_path');
  return path;
}

export type CreateWork = Pick<Work, 'data' | 'pages' | 'files' | 'conflicts' | 'docs' | 'documents' | 'createPage' | 'open' | 'flush' | 'removePage'>;

/** Refuses a canvas whose files or backgrounds the new page could not reach. */
export function checkReferences(work: Pick<Work, 'data' | 'pages' | 'files' | 'conflicts'>, canvas: Canvas, path: string, shared: boolean): void {
  const scopes = work.data.scopes;
  const pages = new Map(work.pages.map((page) => [page.path, page]));
  const files = new Set(work.files.filter((entry) => !entry.dir).map((entry) => entry.path));
  const assets = new Set(Object.keys(work.data.assets ?? {}));
  const missing = () => fail(shared ? 'scope_boundary' : 'invalid_reference');
  const reach = (target: string) => {
    const page = pages.get(target);
    if (page) {
      if (page.missing || work.conflicts[page.id]) fail('invalid_reference');
      if (shared && !page.shared) fail('scope_boundary');
    } else if (shared) {
      const remote = cloudPath(target, scopes);
      if (remote === null || !(assets.has(remote) || assets.has(target))) missing();
    } else if (!files.has(target)) missing();
    if (shared) {
      const from = cloudPath(path, scopes);
      const to = cloudPath(target, scopes);
      if (from === null || to === null || relativePath(from, to) !== relativePath(path, target)) fail('scope_boundary');
    }
  };
  for (const node of canvas.nodes) {
    if (node.type === 'file') reach(node.file);
    if (node.type === 'group' && node.background !== undefined) reach(node.background);
  }
}

/**
 * Creates the page of a canvas, opens it on the canvas and saves it. `localOnly` keeps a page
 * inside a shared scope on this device.
 */
export async function createCanvasPage(work: CreateWork, name: string, canvas: Canvas, localOnly: boolean): Promise<string> {
  const path = canvasPagePath(name);
  const shared = !localOnly && cloudPath(path, work.data.scopes) !== null;
  checkReferences(work, canvas, path, shared);
  const tried = rehearseCanvas(canvas, path);
  let id: string;
  try {
    id = (await work.createPage(path, tried.text, false, localOnly, tried.doc)).id;
  } catch (caught) {
    if (![...work.docs.values()].includes(tried.doc)) tried.doc.destroy();
    throw caught;
  }
  try {
    if (work.docs.get(id) !== tried.doc) fail('missing_page');
    work.documents.keepState(id, tried.doc, tried.taken);
    // The view opens on the reading that checked the page, not on a second one.
    keepCanvasRead(tried.doc, path, tried.page);
  } catch (caught) {
    await work.removePage(id).catch(() => undefined);
    throw caught;
  }
  await work.open({ kind: 'page', id });
  await work.flush();
  return id;
}


/** A project `.canvas` file read for import: its canvas and the text it was read from. */
export async function readProjectCanvas(work: Pick<Work, 'folder'>, path: string): Promise<{ canvas: Canvas; text: string }> {
  if (!/\.canvas$/i.test(path)) refuse('invalid_canvas', 'name');
  if (!work.folder) fail('no_folder');
  const file = await work.folder.readCanvas(path);
  if (!file) fail('not_found');
  return { canvas: parseCanvas(file.text), text: file.text };
}

/** Refuses when the project file no longer holds the text the import showed. */
export async function assertCanvasUnchanged(work: Pick<Work, 'folder'>, path: string, text: string): Promise<void> {
  const file = work.folder ? await work.folder.readCanvas(path).catch(() => null) : null;
  if (!file || file.text !== text) fail('view_changed');
}
