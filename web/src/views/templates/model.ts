// Personal page templates: a device-local list of pages whose cleaned text seeds new pages. The
// list is cache data another program may have written, so it is read strictly.

import { fail } from '../../shell/host/errors';
import { cacheEdit } from '../../store/cache';
import { parseBlocks } from '../../workspace/document/blocks';
import { cloudPath, isValidName, isValidPath, joinPath, parentFolder } from '../../workspace/files/paths';
import { isWellFormed } from '../../workspace/files/text';
import { cloudTest, scopeOf, type ChangesOf } from '../../workspace/trees/cloud';
import type { Work } from '../../workspace/work/work';

export const TEMPLATE_LIMIT = 100;
export const TEMPLATE_CHARACTERS = 262_144;

export interface TemplateEntry {
  id: string;
  project: string | null;
  visibility: number | null;
}

export function templatesKey(work: Pick<Work, 'prefix' | 'data'>): string {
  return `${work.prefix}page-templates:${work.data.id}`;
}

/** The stored list: at most 100 entries of exactly these fields; anything else is a storage fault. */
export function parseTemplates(value: string | null): TemplateEntry[] {
  if (value === null) return [];
  let parsed: unknown;
  try {
    parsed = JSON.parse(value);
  } catch {
    fail('storage');
  }
  if (!Array.isArray(parsed) || parsed.length > TEMPLATE_LIMIT) fail('storage');
  const seen = new Set<string>();
  return parsed.map((item: unknown) => {
    if (typeof item !== 'object' || item === null || Array.isArray(item)) fail('storage');
    const entry = item as Record<string, unknown>;
    const keys = Object.keys(entry).sort().join(',');
    if (keys !== 'id,project,visibility') fail('storage');
    if (typeof entry.id !== 'string' || entry.id === '' || entry.id.length > 200 || seen.has(entry.id)) fail('storage');
    if (entry.project !== null && typeof entry.project !== 'string') fail('storage');
    if (entry.visibility !== null && !Number.isSafeInteger(entry.visibility)) fail('storage');
    seen.add(entry.id);
    return { id: entry.id, project: entry.project as string | null, visibility: entry.visibility as number | null };
  });
}

export async function readTemplates(work: Work): Promise<TemplateEntry[]> {
  return parseTemplates(await work.db.get(templatesKey(work)));
}

/**
 * Whether the page may become a template: a writable Markdown page of this device's folder, or
 * a shared page of a cloud project while the replica is online.
 */
export function templateCandidate(work: Work, id: string | undefined): boolean {
  const page = id ? work.data.pages[id] : undefined;
  if (!page || page.missing || page.review || page.detached || !work.canWritePage(page.id)) return false;
  if (!/\.(md|markdown)$/i.test(page.path)) return false;
  if (page.shared) return !!work.data.connection && cloudPath(page.path, work.data.scopes) !== null && work.state !== 'offline' && work.state !== 'paused';
  return !!work.folder && cloudPath(page.path, work.data.scopes) === null;
}

/** What a template entry names: the page, and for a shared one the project and audience it was saved under. */
export function templateReference(work: Work, id: string): TemplateEntry {
  const page = work.data.pages[id];
  const connection = work.data.connection;
  if (page?.shared && connection) return { id, project: connection.id as string, visibility: connection.visibility as number };
  return { id, project: null, visibility: null };
}

/** A template's source is usable while it still can be one under the reference it was saved with. */
export function templateAvailable(work: Work, entry: TemplateEntry): boolean {
  if (!templateCandidate(work, entry.id)) return false;
  const now = templateReference(work, entry.id);
  return now.project === entry.project && now.visibility === entry.visibility;
}

function writeList(work: Work, change: (list: TemplateEntry[]) => TemplateEntry[]): Promise<TemplateEntry[]> {
  return work.serial.run(async () => {
    const next = change(await readTemplates(work));
    await work.db.save([cacheEdit(templatesKey(work), next.length === 0 ? undefined : next)]);
    return next;
  });
}

export function addTemplate(work: Work, id: string, accessVersion: number): Promise<TemplateEntry[]> {
  return writeList(work, (list) => {
    if (work.accessVersion !== accessVersion || work.page?.id !== id || !templateCandidate(work, id)) fail('audience_changed');
    const rest = list.filter((entry) => entry.id !== id);
    if (rest.length >= TEMPLATE_LIMIT) fail('too_large');
    return [templateReference(work, id), ...rest];
  });
}

export function removeTemplate(work: Work, id: string): Promise<TemplateEntry[]> {
  return writeList(work, (list) => list.filter((entry) => entry.id !== id));
}

// ---------------------------------------------------------------------------
// The text a template gives

const KEPT = new Set(['paragraph', 'h1', 'h2', 'h3', 'h4', 'h5', 'h6', 'bullet', 'number', 'check', 'quote', 'note', 'rule']);
const UNSAFE =
  /[[\]<>@\\\u0000\u202a-\u202e\u2066-\u2069]|\s\^[\w-]+\s*$|(?:https?|file|mailto|quillfen):|www\.|[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}|[0-9a-f]{32}|(?:secret|token|password|private_key)\s*[:=]/i;

/** Whether a text holds anything a template never carries. */
export function unsafeTemplateText(text: string): boolean {
  return UNSAFE.test(text);
}

export interface TemplateBlock {
  kind: string;
  /** The block's text without its Markdown marks; the test runs on this, so "[ ]" boxes are no fault. */
  text: string;
  raw: string;
  /** A card's line or a block with an embedded view. */
  bound?: boolean;
}

/** The template text of a page's blocks and the number of blocks left out. */
export function templateText(blocks: readonly TemplateBlock[]): { text: string; omitted: number } {
  let omitted = 0;
  let comment = false;
  let started = false;
  const kept: string[] = [];
  for (const block of blocks) {
    const inComment = comment;
    const open = block.raw.lastIndexOf('<!--');
    const close = block.raw.lastIndexOf('-->');
    if (open >= 0 || close >= 0) comment = open > close;
    if (inComment || open >= 0) {
      omitted++;
      continue;
    }
    if (!started) {
      if (block.kind === 'frontmatter') {
        omitted++;
        continue;
      }
      if (block.raw.trim() === '') continue;
      started = true;
      if (block.kind === 'h1') continue;
    }
    if (block.raw.trim() === '') continue;
    if (!KEPT.has(block.kind) || block.bound || unsafeTemplateText(block.text)) {
      omitted++;
      continue;
    }
    kept.push(block.kind === 'check' ? block.raw.replace(/^(\s*[-*+]\s+)\[[xX ]\]/, '$1[ ]') : block.raw);
  }
  return { text: kept.join('\n'), omitted };
}

/** The template text of a page as the workspace holds it now. */
export async function pageTemplateText(work: Work, id: string): Promise<{ text: string; omitted: number }> {
  const doc = await work.load(id);
  if (doc.conflicts.length > 0) fail('stale_edit');
  const text = work.text(id);
  if (text.length > TEMPLATE_CHARACTERS) fail('too_large');
  const parsed = parseBlocks(text);
  const rows = doc.blocks;
  const cards = new Set(work.cardsFor(id).map((card) => (card as { block?: string }).block));
  return templateText(
    parsed.map((block, k) => {
      const row = rows[k];
      const bound = !!row && (cards.has(row.id) || doc.meta(row.id).view !== undefined);
      return { kind: block.kind, text: block.text, raw: block.raw, bound };
    }),
  );
}

/**
 * The source check: on disk the file must be the page as the workspace holds it; a cloud
 * template's project must be, at the service, the one this replica holds, nothing waiting.
 */
export async function checkSource(work: Work, entry: TemplateEntry, changes?: ChangesOf): Promise<void> {
  const page = work.data.pages[entry.id];
  if (!page || !templateCandidate(work, entry.id)) fail('read_only');
  if (page.shared) {
    if (!templateAvailable(work, entry) || work.data.queue.length > 0) fail('view_changed');
    const path = page.path;
    const doc = await work.load(entry.id);
    await cloudTest(work, changes, false);
    if (work.data.pages[entry.id]?.path !== path || work.docs.get(entry.id) !== doc) fail('stale_edit');
    return;
  }
  const file = work.folder ? await work.folder.read(page.path) : null;
  const disk = work.disk.get(page.path);
  if (!file || !disk || file.fileId !== disk.fileId || file.hash !== disk.hash) fail('stale_edit');
}

/** The path a page made from the template gets, or the failure's code. */
export function templateTarget(work: Work, sourceId: string, given: string): string {
  const name = given.trim();
  if (name === '' || !isWellFormed(name) || !isValidName(name) || /\.txt$/i.test(name) || unsafeTemplateText(name)) fail('invalid_name');
  const source = work.data.pages[sourceId];
  if (!source) fail('read_only');
  const file = /\.(md|markdown)$/i.test(name) ? name : `${name}.md`;
  const path = joinPath(parentFolder(source.path), file);
  if (!isValidPath(path) || file.replace(/\.(md|markdown)$/i, '').trim() === '') fail('bad_path');
  if (work.inUse(path)) fail('already_exists');
  // The new page is shared exactly when its template is, in the source's own scope.
  if ((cloudPath(path, work.data.scopes) !== null) !== source.shared || scopeOf(path, work.data.scopes) !== scopeOf(source.path, work.data.scopes)) fail('scope_boundary');
  return path;
}
