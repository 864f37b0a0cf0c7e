// Icons: a page's lives in its side file (the document's page settings); those of boards,
// folders, files and the project live in the navigation's decoration, with a fingerprint hint
// so that an icon follows a file or folder that another program renamed.

import type { PageRecord } from '../records/records';
import type { TreeEntry } from '../files/folder';
import { QuillfenError } from '../../shell/host/errors';
import type { Model, Source } from './model';
import type { Documents } from './documents';
import type { Navigator } from './nav';
import type { Workspace } from './ports';
import type { Saver } from './save';

export const EMOJI_UNITS = 20;
const RECENT_EMOJI = 8;

const PICTO = '\\p{Extended_Pictographic}\\uFE0F?[\\u{1F3FB}-\\u{1F3FF}]?';
const EMOJI = new RegExp(
  `^(?:${PICTO}(?:\\u200D${PICTO})*|[0-9#*]\\uFE0F?\\u20E3|[\\u{1F1E6}-\\u{1F1FF}]{2}|\\u{1F3F4}[\\u{E0061}-\\u{E007A}]+\\u{E007F})$`,
  'u',
);

/** Exactly one emoji of at most 20 UTF-16 units. */
export function isEmoji(value: unknown): value is string {
  return typeof value === 'string' && value.length > 0 && value.length <= EMOJI_UNITS && EMOJI.test(value);
}

/** The form two emoji are compared in. */
export function emojiKey(value: string): string {
  return value.trim().toLowerCase().replaceAll('ё', 'е').replaceAll('\uFE0F', '');
}

export interface Decoration {
  project: string;
  icons: Record<string, string>;
  recent: string[];
  hints: Record<string, string>;
}

/** What `setEmoji` and `icon` address. */
export type IconTarget = { kind: 'page' | 'board' | 'folder' | 'file' | 'project'; id: string };

/** What the caller saw when it asked for the change. */
export interface IconExpectation {
  icon?: string | undefined;
  shared?: boolean;
  visibility?: unknown;
}

export type IconHost = Pick<
  Workspace,
  'data' | 'model' | 'docs' | 'metadata' | 'nav' | 'files' | 'folders' | 'folder' | 'closed' | 'state' | 'connection' | 'canWritePage' | 'render' | 'report'
> & {
  readonly documents: Documents;
  readonly saver: Saver;
  readonly navigator: Navigator;
};

function decorationOf(work: Pick<Workspace, 'nav'>): Decoration | undefined {
  return work.nav.decoration as Decoration | undefined;
}

/**
 * Changes the decoration of this project (made when there is none) as a change of the
 * navigation state; stored with the next navigation store, which the callers make.
 */
function editDecoration<T>(work: Pick<Workspace, 'nav' | 'data' | 'model'>, source: Source, fn: (decoration: Decoration) => T): T {
  let out: T;
  work.model.nav(
    source,
    (nav) => {
      let decoration = decorationOf(work);
      if (!decoration || decoration.project !== work.data.id) {
        decoration = { project: work.data.id, icons: {}, recent: [], hints: {} };
        nav.decoration = decoration;
      }
      decoration.icons ??= {};
      decoration.recent ??= [];
      decoration.hints ??= {};
      out = fn(decoration);
    },
    'later',
  );
  return out!;
}

export function icon(work: Pick<Workspace, 'data' | 'docs' | 'metadata' | 'nav'>, target: IconTarget): string | undefined {
  if (target.kind === 'page') {
    const page = work.data.pages[target.id];
    if (!page) return undefined;
    if (work.docs.has(page.id)) return page.icon;
    return work.metadata.get(page.id)?.layout.page?.icon ?? page.icon;
  }
  return decorationOf(work)?.icons?.[`${target.kind}:${target.id}`];
}

export function emoji(work: Pick<Workspace, 'data' | 'docs' | 'metadata' | 'nav'>, target: IconTarget): string | undefined {
  const value = icon(work, target);
  return isEmoji(value) ? value : undefined;
}

export function rememberEmoji(work: Pick<Workspace, 'nav' | 'data' | 'model' | 'closed' | 'state'>, value: string): void {
  if (work.closed || work.state === 'revoked' || !isEmoji(value)) return;
  editDecoration(work, 'user', (decoration) => {
    const seen = new Set<string>();
    const out: string[] = [];
    for (const entry of [value, ...decoration.recent]) {
      if (!isEmoji(entry)) continue;
      const key = emojiKey(entry);
      if (seen.has(key)) continue;
      seen.add(key);
      out.push(entry);
      if (out.length === RECENT_EMOJI) break;
    }
    decoration.recent = out;
  });
}

/** A file's or folder's fingerprint: kind, size and modification time. */
export function fingerprint(entry: TreeEntry): string {
  const kind = entry.dir ? 'folder' : 'file';
  return entry.modified ? `${kind}:${entry.size}:${entry.modified}` : `${kind}:${entry.size}`;
}

export async function setEmoji(work: IconHost, target: IconTarget, value: string | null, expected?: IconExpectation): Promise<void> {
  if (work.closed || work.state === 'revoked') throw new QuillfenError('closed');
  if (value !== null && !isEmoji(value)) throw new QuillfenError('invalid_field');
  const visibility = work.connection?.visibility;
  if (target.kind === 'page') {
    const page = work.data.pages[target.id];
    if (!page) throw new QuillfenError('not_found');
    if (!work.canWritePage(page.id)) throw new QuillfenError('read_only');
    const seen = expected ?? { icon: icon(work, target), shared: page.shared, visibility };
    const release = work.documents.hold(page.id);
    try {
      await setPageEmoji(work, page, value, seen);
    } finally {
      release();
    }
    return;
  }
  setDecoration(work, target, value, expected);
  if (decorationOf(work) === decorationAfter.get(work)) await work.navigator.persist(true);
}

async function setPageEmoji(work: IconHost, page: PageRecord, value: string | null, seen: IconExpectation): Promise<void> {
  const doc = await work.documents.load(page.id);
  if (work.closed) throw new QuillfenError('closed');
  if (!work.canWritePage(page.id)) throw new QuillfenError('read_only');
  const current = doc.meta('page').icon;
  if (
    work.data.pages[page.id] !== page ||
    work.docs.get(page.id) !== doc ||
    ('shared' in seen && seen.shared !== page.shared) ||
    ('visibility' in seen && seen.visibility !== work.connection?.visibility) ||
    ('icon' in seen && seen.icon !== current)
  ) {
    throw new QuillfenError('stale_edit');
  }
  if ((value ?? undefined) !== current) {
    doc.boundary();
    doc.configure('page', { icon: value ?? undefined });
    doc.boundary();
  }
  if (value !== null) rememberEmoji(work, value);
  work.render();
  await work.saver.flush();
}

/** The decoration each workspace's last icon change left. */
const decorationAfter = new WeakMap<object, Decoration>();

function setDecoration(work: IconHost, target: IconTarget, value: string | null, expected?: IconExpectation): void {
  const key = `${target.kind}:${target.id}`;
  let entry: TreeEntry | undefined;
  switch (target.kind) {
    case 'board':
      if (!work.data.boards[target.id]) throw new QuillfenError('not_found');
      break;
    case 'project':
      if (target.id !== work.data.id) throw new QuillfenError('not_found');
      break;
    case 'folder':
      if (!work.folders.includes(target.id)) throw new QuillfenError('not_found');
      entry = work.files.find((item) => item.dir && item.path === target.id);
      break;
    case 'file':
      entry = work.files.find((item) => !item.dir && item.path === target.id);
      if (!entry || Object.values(work.data.pages).some((page) => page.path === target.id)) throw new QuillfenError('not_found');
      break;
  }
  const held = decorationOf(work)?.icons?.[key];
  if (expected && 'icon' in expected && expected.icon !== held) throw new QuillfenError('stale_edit');
  const decoration = editDecoration(work, 'user', (decoration) => {
    if (value === null) {
      delete decoration.icons[key];
      delete decoration.hints[key];
    } else {
      decoration.icons[key] = value;
      if (work.folder && entry && (target.kind === 'file' || target.kind === 'folder')) decoration.hints[key] = fingerprint(entry);
      rememberEmoji(work, value);
    }
    return decoration;
  });
  decorationAfter.set(work, decoration);
  work.render();
}

/**
 * After a listing: icons of files and folders follow an entry renamed by another program, found
 * by its fingerprint when that is unique among the entries. True when the decoration changed.
 */
export function followIcons(work: Pick<Workspace, 'nav' | 'data'>, model: Model, entries: readonly TreeEntry[]): boolean {
  const held = decorationOf(work);
  if (!held?.icons) return false;
  let changed = false;
  model.nav('disk', () => (changed = followDecoration(work, held, entries)), 'later');
  return changed;
}

function followDecoration(work: Pick<Workspace, 'data'>, decoration: Decoration, entries: readonly TreeEntry[]): boolean {
  decoration.hints ??= {};
  const pages = new Set(Object.values(work.data.pages).map((page) => page.path));
  const byPath = new Map<string, TreeEntry>();
  const counts = new Map<string, number>();
  const byPrint = new Map<string, TreeEntry>();
  for (const entry of entries) {
    if (!entry.dir && pages.has(entry.path)) continue;
    byPath.set(`${entry.dir ? 'folder' : 'file'}:${entry.path}`, entry);
    const print = fingerprint(entry);
    counts.set(print, (counts.get(print) ?? 0) + 1);
    byPrint.set(print, entry);
  }
  const unique = (print: string) => (counts.get(print) === 1 ? byPrint.get(print) : undefined);
  let changed = false;
  for (const key of Object.keys(decoration.icons)) {
    if (!key.startsWith('file:') && !key.startsWith('folder:')) continue;
    const entry = byPath.get(key);
    if (entry) {
      const print = fingerprint(entry);
      if (unique(print)) {
        if (decoration.hints[key] !== print) {
          decoration.hints[key] = print;
          changed = true;
        }
      } else if (key in decoration.hints) {
        delete decoration.hints[key];
        changed = true;
      }
      continue;
    }
    const hint = decoration.hints[key];
    const moved = hint ? unique(hint) : undefined;
    if (moved) {
      const next = `${moved.dir ? 'folder' : 'file'}:${moved.path}`;
      if (!decoration.icons[next]) {
        decoration.icons[next] = decoration.icons[key]!;
        decoration.hints[next] = hint!;
        delete decoration.icons[key];
        delete decoration.hints[key];
        changed = true;
      }
    }
  }
  return changed;
}
