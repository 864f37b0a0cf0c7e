// The project as one ZIP: the marker, the media (stored, they are compressed already), every
// page with its side file, the boards and the cards. Pages are opened a slice at a time, so the
// document budget trims them behind the export rather than holding the whole project, and each
// entry goes to the picked file as it is made, so the archive itself is never held whole.

import { inboxFiles, type InboxAsset } from '../cards/cards';
import { fail } from '../../shell/host/errors';
import { boardFile, cardFile, formatJsonFile, metadataPath, projectMarker, projectMarkerPath, type BoardRecord, type CardRecord, type PageMetadata } from '../files/sidefiles';
import { mediaFile } from '../files/media';
import { isValidName, isValidPath } from '../files/paths';
import type { PageRecord } from '../records/records';
import type { PageDoc } from '../document/pagedoc';
import type { TreeEntry } from '../files/folder';
import type { WorkUser } from '../work/types';
import { requireInboxOwner } from '../work/boards';
import { deflatePool, type DeflatePool } from './deflate';
import { ZIP_TYPE, ZipStream, ZipWriter, type PackEntry } from './pack';
import { imageRewriter, type Conversion } from './rewrite';
import { MAX_SAVE_BYTES, saveStream, STREAM_PIECE, type SaveSession, type SaveSink } from './save';

/** An asset record as the export reads it. */
export interface ExportAsset extends InboxAsset {
  readonly type?: string | null;
  /** The file it was converted from, when it was. */
  readonly sourcePath?: string | null;
}

/**
 * A page read in passing. Read as bytes, its files may also come as they are on disk: the
 * page's (`pageFile`), and the side file's when it is the one the text gives (`sideFile`).
 */
export interface PassingRead {
  readonly text: string;
  readonly metadata: PageMetadata;
  readonly file: string;
  readonly pageFile?: string | Uint8Array;
  readonly sideFile?: string | Uint8Array;
}

/** What the export reads of the workspace. */
export interface ExportWork {
  readonly data: { readonly id: string; readonly name: string; readonly assets: Readonly<Record<string, unknown>> };
  readonly pages: readonly PageRecord[];
  readonly boards: readonly BoardRecord[];
  readonly tasks: readonly CardRecord[];
  readonly files: readonly TreeEntry[];
  readonly isClosed: boolean;
  readonly closed: boolean;
  readonly accessSignal: AbortSignal;
  readonly user: WorkUser | null;
  readonly connection: unknown;
  readonly state: string;
  readonly openedSession: string | null;
  load(id: string): Promise<Pick<PageDoc, 'metadata'>>;
  /** Opens the pages' documents in slices and keeps to the document budget while it does. */
  preload?(list: readonly PageRecord[]): Promise<unknown>;
  /**
   * Each page's text and side file as its document gives them, read without keeping the
   * document (the side file also as the text written of it); null for a page to be loaded
   * instead. With `sides`, which side files are the ones their texts give is told there.
   */
  passingRead?(list: readonly PageRecord[], options?: { bytes?: boolean; sides?: DeflatePool['sameSides'] }): Promise<(PassingRead | null)[]>;
  /** Keeps what `passingRead` found for the next session's export. */
  keepTextSides?(): Promise<void>;
  text(id: string): string;
  file(path: string): Promise<{ bytes: Uint8Array; type: string }>;
}

export interface ExportSession extends SaveSession {
  readonly user: ({ readonly session: string; readonly id?: string } & object) | null;
}

const FALLBACK_NAME = 'Quillfen.zip';

/** Pages opened together; under the document budget, so a slice stays while it is read. */
const PAGE_SLICE = 48;

/** Media files asked of the host ahead of the one being written. */
const MEDIA_AHEAD = 8;

const json = (value: unknown) => formatJsonFile(value);
const fold = (path: string) => path.normalize('NFC').toLowerCase();

/** RIFF....WEBP */
function isWebp(bytes: Uint8Array): boolean {
  const tag = (at: number, text: string) => [...text].every((c, k) => bytes[at + k] === c.charCodeAt(0));
  return bytes.length >= 12 && tag(0, 'RIFF') && tag(8, 'WEBP');
}

function webpPath(path: string): string {
  const slash = path.lastIndexOf('/');
  const dot = path.lastIndexOf('.');
  return `${dot > slash + 1 ? path.slice(0, dot) : path}.webp`;
}

/** The file name of the project's export. */
export function exportName(project: string): string {
  const name = `${project}.zip`;
  return isValidName(project) && isValidName(name) ? name : FALLBACK_NAME;
}

function assetsOf(work: ExportWork): Map<string, ExportAsset> {
  const out = new Map<string, ExportAsset>();
  for (const [id, value] of Object.entries(work.data.assets)) {
    const asset = value as Partial<ExportAsset> | null;
    if (asset && typeof asset === 'object' && typeof asset.path === 'string') out.set(id, { ...asset, id, version: asset.version ?? 0 } as ExportAsset);
  }
  return out;
}

/** The media paths of the export: live assets, then the folder's media files, each once. */
export function mediaPaths(work: ExportWork, assets: ReadonlyMap<string, ExportAsset>): { path: string; asset?: ExportAsset }[] {
  const out = new Map<string, { path: string; asset?: ExportAsset }>();
  for (const asset of assets.values()) if (!asset.deleted && !out.has(asset.path)) out.set(asset.path, { path: asset.path, asset });
  for (const entry of work.files) if (!entry.dir && mediaFile(entry.path) && !out.has(entry.path)) out.set(entry.path, { path: entry.path });
  return [...out.values()];
}

/** Takes the export's entries one by one, in their order. */
export type EntrySink = (path: string, entry: PackEntry) => void | Promise<void>;

/**
 * The test that the export still stands for the project the user chose: `valid` and, with
 * attachments, the Inbox files as approved and the right to export them. Throws when not.
 */
function exportCheck(work: ExportWork, attachments: boolean, approved: string | undefined, valid: () => void) {
  const assets = assetsOf(work);
  const inbox = attachments ? inboxFiles(work.tasks, assets) : null;
  const check = () => {
    valid();
    if (!inbox) return;
    const now = inboxFiles(work.tasks, assetsOf(work));
    if (now.stamp !== inbox.stamp || (approved !== undefined && approved !== inbox.stamp)) fail('stale_edit');
    if (now.files.length > 0) requireInboxOwner(work as never);
  };
  check();
  return { assets, inbox, check };
}

/**
 * Hands the export's entries to `out` in their order, each once it is read, so that nothing
 * of an entry stays once `out` has taken it. `check` runs before every page and file. `pool`
 * tells which side files are the ones their pages' texts give, where it can.
 */
async function writeEntries(work: ExportWork, approved: string | undefined, prepared: ReturnType<typeof exportCheck>, out: EntrySink, pool?: DeflatePool | null): Promise<void> {
  const { assets, inbox, check } = prepared;
  const taken = new Set<string>();
  const add = async (path: string, entry: PackEntry) => {
    if (taken.has(path)) fail('file_exists');
    taken.add(path);
    await out(path, entry);
  };
  await add(projectMarkerPath, json(projectMarker(work.data.id)));

  const conversions: Conversion[] = [];
  const exported: string[] = [];
  if (inbox) {
    const excluded = new Set<string>();
    if (approved === undefined) {
      for (const file of inbox.files) {
        excluded.add(fold(file.path));
        if (file.storedPath) excluded.add(fold(file.storedPath));
      }
    }
    const media = mediaPaths(work, assets).filter(({ path, asset }) => !excluded.has(fold(path)) && !(asset?.storedPath && excluded.has(fold(asset.storedPath))));
    // A few files are asked for ahead, in order: one request at a time waits on the host for
    // each of thousands of small files.
    const reads: Promise<{ bytes: Uint8Array }>[] = [];
    for (const [k, { path, asset }] of media.entries()) {
      while (reads.length < MEDIA_AHEAD && k + reads.length < media.length) {
        const read = work.file(media[k + reads.length]!.path);
        read.catch(() => undefined);
        reads.push(read);
      }
      check();
      const { bytes } = await reads.shift()!;
      let target = path;
      if (asset?.sourcePath && isWebp(bytes)) {
        target = asset.storedPath || webpPath(path);
        conversions.push({ type: 'image/webp', path: target, source: asset.sourcePath });
      }
      if (!isValidPath(target) || taken.has(target)) fail('file_exists');
      await add(target, { data: bytes, level: 0 });
      exported.push(target);
    }
  }

  const pages = work.pages.filter((page) => !page.missing);
  const rewrite = imageRewriter(
    pages.map((page) => page.path),
    exported,
    conversions,
  );
  // A slice at a time: loading page after page alone never trims, and a large project's
  // documents would all stay in memory until the export ends.
  // Pages read in passing are opened and let go at once; the others (open, shared, with cards)
  // are loaded. The next slice is read while this one is written.
  const readSlice = (at: number) => {
    const reading = at < pages.length ? work.passingRead?.(pages.slice(at, at + PAGE_SLICE), { bytes: true, sides: pool?.sameSides }) : undefined;
    reading?.catch(() => undefined);
    return reading;
  };
  let ahead = readSlice(0);
  for (let at = 0; at < pages.length; at += PAGE_SLICE) {
    const slice = pages.slice(at, at + PAGE_SLICE);
    check();
    const passing = (await ahead) ?? [];
    check();
    ahead = readSlice(at + PAGE_SLICE);
    const rest = slice.filter((_, k) => !passing[k]);
    if (rest.length > 0) await work.preload?.(rest);
    for (const [k, page] of slice.entries()) {
      check();
      const read = passing[k] ?? null;
      let text: PackEntry;
      let side: PackEntry;
      if (read && rewrite.passesAll) {
        // The files as read or made in passing: a page whose side file on disk is the one its
        // text gives is not parsed again, and files read as bytes go out as they are.
        text = read.pageFile ?? read.text;
        side = read.sideFile ?? read.file;
      } else {
        const metadata = read ? read.metadata : (await work.load(page.id)).metadata(page.id, page.path);
        const out = rewrite(page.path, read ? read.text : work.text(page.id), metadata);
        text = out.text;
        side = read && out.metadata === read.metadata ? (read.sideFile ?? read.file) : json(out.metadata);
      }
      if (taken.has(page.path)) fail('file_exists');
      await add(page.path, text);
      await add(metadataPath('pages', page.id), side);
    }
  }
  for (const board of work.boards) await add(metadataPath('boards', board.id), json(boardFile(board)));
  for (const task of work.tasks) {
    if (task.data.inboxAt !== undefined && task.data.inboxAt !== null) continue;
    await add(metadataPath('tasks', task.id), json(cardFile(task)));
  }
  check();
  try {
    await work.keepTextSides?.();
  } catch {
    // Not kept, the next session's first export parses every page again; this one is whole.
  }
}

/**
 * The export's entries in their order. `valid` throws once the export no longer stands for the
 * project the user chose.
 */
export async function exportEntries(
  work: ExportWork,
  attachments: boolean,
  approved: string | undefined,
  valid: () => void,
): Promise<{ entries: [string, PackEntry][]; check: () => void }> {
  const prepared = exportCheck(work, attachments, approved, valid);
  const entries: [string, PackEntry][] = [];
  await writeEntries(work, approved, prepared, (path, entry) => void entries.push([path, entry]));
  return { entries, check: prepared.check };
}

/**
 * Builds the project's ZIP and saves it where the user picks; false when cancelled. The
 * target is picked first and the archive goes to it entry by entry as the pages are read.
 */
export async function exportWorkspace(session: ExportSession, work: ExportWork, attachments: boolean, approved?: string): Promise<boolean> {
  const signedIn = session.user?.session ?? null;
  const account = session.user?.id ?? null;
  const valid = () => {
    if (work.isClosed || work.accessSignal.aborted) fail('denied');
    if ((session.user?.session ?? null) !== signedIn || (session.user?.id ?? null) !== account) fail('denied');
  };
  const prepared = exportCheck(work, attachments, approved, valid);
  const write = async (sink: SaveSink) => {
    const zip = new ZipWriter(MAX_SAVE_BYTES);
    // Entries deflate on workers while the next pages are read.
    const pool = deflatePool();
    // Whole pieces as they fill, each in the one buffer the writer reuses: the sink is done with
    // a piece once its promise resolves.
    const pieces = async () => {
      while (zip.pending >= STREAM_PIECE) await sink(zip.takePiece(STREAM_PIECE));
    };
    try {
      const stream = new ZipStream(zip, pool, pieces);
      await writeEntries(work, approved, prepared, (path, entry) => stream.add(path, entry), pool);
      await stream.flush();
    } finally {
      pool?.close();
    }
    zip.end();
    await pieces();
    await sink(zip.take());
  };
  return saveStream(session, exportName(work.data.name), ZIP_TYPE, write, { check: prepared.check, verify: prepared.check }, { bodies: true });
}
