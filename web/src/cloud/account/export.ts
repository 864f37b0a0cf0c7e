// "Download my data": the signed-in account's profile and each of its cloud projects as one
// ZIP, read from the service alone. Each project's change feed is read from its start, its pages
// rebuilt from their replicated states; the folder of each project opens as a project of its own.

import { checkChanges, isServerPath, type ChangedAsset, type ChangedCard, type ChangedComment, type ChangedPage, type ProjectChanges } from '../sync/changes';
import { fail, QuillfenError } from '../../shell/host/errors';
import { PageDoc } from '../../workspace/document/pagedoc';
import { boardFile, cardFile, formatJsonFile, metadataPath, projectMarker, projectMarkerPath, type BoardData } from '../../workspace/files/sidefiles';
import { EntryList, pack, type PackEntry } from '../../workspace/export/pack';
import { imageRewriter, type Conversion } from '../../workspace/export/rewrite';
import { MAX_SAVE_BYTES, saveFile, type SaveSession } from '../../workspace/export/save';
import { isValidName } from '../../workspace/files/paths';

export const ACCOUNT_EXPORT_NAME = 'Quillfen.zip';

/** The calls of the cloud client the export makes. */
export interface AccountExportApi {
  me(): Promise<unknown>;
  profileImage(kind: 'avatar' | 'cover'): Promise<unknown>;
  projects(): Promise<unknown>;
  changes(project: string, cursor: number): Promise<unknown>;
  assets(project: string, asset: string): Promise<unknown>;
}

export interface AccountExportSession extends SaveSession {
  readonly api: unknown;
  readonly user: { readonly id: string; readonly session: string } | null;
}

export interface AccountExportProgress {
  /** Projects read so far, of all. */
  readonly done: number;
  readonly total: number;
}

interface Account {
  id: string;
  name?: unknown;
  username?: unknown;
  email?: unknown;
  locale?: unknown;
  preferences?: unknown;
  avatar?: unknown;
  cover?: unknown;
}

interface Project {
  id: string;
  personal?: unknown;
  owner?: unknown;
  [member: string]: unknown;
}

const json = (value: unknown) => formatJsonFile(value);
const isObject = (value: unknown): value is Record<string, unknown> => typeof value === 'object' && value !== null && !Array.isArray(value);

/** The image as PNG bytes from the service, or null when the account has none (404). */
async function profileImage(api: AccountExportApi, kind: 'avatar' | 'cover'): Promise<Uint8Array | null> {
  let image: unknown;
  try {
    image = await api.profileImage(kind);
  } catch (e) {
    if (e instanceof QuillfenError && e.status === 404) return null;
    throw e;
  }
  if (!(image instanceof Blob)) fail('invalid_response');
  return new Uint8Array(await image.arrayBuffer());
}

/** A project's whole change feed, page by page of the feed, from its start. */
async function* feed(api: AccountExportApi, project: string, valid: () => void): AsyncGenerator<ProjectChanges> {
  let cursor = 0;
  for (;;) {
    valid();
    const changes = checkChanges(await api.changes(project, cursor), project, cursor);
    valid();
    yield changes;
    // The check refuses a page of the feed that says there is more without moving on.
    if (!changes.more) return;
    cursor = changes.cursor;
  }
}

/** One project's folder entries (under `base`) and its metadata record. */
async function projectEntries(
  api: AccountExportApi,
  project: Project,
  personal: boolean,
  base: string,
  add: (path: string, entry: PackEntry) => void,
  valid: () => void,
  newId: () => string,
): Promise<unknown> {
  add(`${base}${projectMarkerPath}`, json(projectMarker(newId())));
  // Later pages of the feed replace what earlier ones said of the same object.
  const pages = new Map<string, ChangedPage>();
  const tasks = new Map<string, ChangedCard>();
  const boards = new Map<string, { id: string; version: number; data: BoardData }>();
  const comments = new Map<string, ChangedComment>();
  const assets = new Map<string, ChangedAsset>();
  let people: unknown[] = [];
  let record: Record<string, unknown> = project;
  const take = <T>(into: Map<string, T>, id: string, value: T | null) => (value === null ? into.delete(id) : into.set(id, value));
  for await (const changes of feed(api, project.id, valid)) {
    record = changes.project;
    if (changes.people !== undefined) people = changes.people;
    for (const page of changes.pages) take(pages, page.id, page.deleted || !isServerPath(page.path) ? null : page);
    for (const card of changes.tasks) take(tasks, card.id, card.deleted || !card.data ? null : card);
    for (const board of changes.boards) take(boards, board.id, board.deleted || !board.data ? null : { id: board.id, version: board.version, data: board.data });
    for (const comment of changes.comments) take(comments, comment.id, comment.deleted ? null : comment);
    for (const asset of changes.assets) take(assets, asset.id, asset.deleted || !isServerPath(asset.path) ? null : asset);
  }

  for (const card of tasks.values()) {
    const inbox = card.data!.inboxAt !== undefined && card.data!.inboxAt !== null;
    if (inbox && !personal) fail('denied');
    if (!inbox) add(`${base}${metadataPath('tasks', card.id)}`, json(cardFile({ ...card, data: card.data! })));
  }
  for (const board of boards.values()) add(`${base}${metadataPath('boards', board.id)}`, json(boardFile(board)));
  for (const asset of assets.values()) {
    valid();
    const file = await api.assets(project.id, asset.id);
    valid();
    if (!(file instanceof Blob) || file.size !== asset.size) fail('invalid_response');
    add(`${base}${asset.path}`, { data: new Uint8Array(await file.arrayBuffer()), level: 0 });
  }

  const listed = [...pages.values()];
  const conversions: Conversion[] = [...assets.values()]
    .filter((asset) => asset.sourcePath !== null)
    .map((asset) => ({ type: typeof asset.fields.mime === 'string' ? asset.fields.mime : '', path: asset.path, source: asset.sourcePath! }));
  const rewrite = imageRewriter(
    listed.map((page) => page.path),
    [...assets.values()].map((asset) => asset.path),
    conversions,
  );
  for (const page of listed) {
    valid();
    let doc: PageDoc;
    try {
      doc = PageDoc.restore(page.state!);
    } catch {
      fail('invalid_response');
    }
    const { text, metadata } = rewrite(page.path, doc.text, doc.metadata(page.id, page.path));
    add(`${base}${page.path}`, text);
    add(`${base}${metadataPath('pages', page.id)}`, json(metadata));
    doc.destroy();
  }
  return { project: record, tasks: [...tasks.values()], boards: [...boards.values()], comments: [...comments.values()], people, assets: [...assets.values()] };
}

/**
 * The account export's entries in their order. `valid` throws once the signed-in account or
 * session is no longer the one the export started for.
 */
export async function accountEntries(
  api: AccountExportApi,
  user: { readonly id: string },
  valid: () => void,
  progress?: (step: AccountExportProgress) => void,
  newId: () => string = () => crypto.randomUUID(),
): Promise<[string, PackEntry][]> {
  valid();
  const me = await api.me();
  valid();
  if (!isObject(me) || me.id !== user.id) fail('denied');
  const account = me as unknown as Account;

  const list = new EntryList();
  const add = (path: string, entry: PackEntry) => list.add(path, entry);
  const { id, name, username, email, locale, preferences } = account;
  add('account.json', json({ name, username, email, locale, preferences, id }));
  for (const kind of ['avatar', 'cover'] as const) {
    if (!account[kind]) continue;
    valid();
    const image = await profileImage(api, kind);
    valid();
    if (image) add(`profile/${kind}.png`, { data: image, level: 0 });
  }

  const listed = await api.projects();
  valid();
  if (!Array.isArray(listed)) fail('invalid_response');
  // Each project's folder is named by its id: one that is no single safe name is refused, not left out.
  if (!listed.every((project) => isObject(project) && typeof project.id === 'string' && isValidName(project.id))) fail('invalid_response');
  const projects = listed as Project[];
  progress?.({ done: 0, total: projects.length });
  for (const [done, project] of projects.entries()) {
    const personal = project.personal === true && project.owner === user.id;
    const metadata = await projectEntries(api, project, personal, `projects/${project.id}/`, add, valid, newId);
    add(`metadata/${project.id}.json`, json(metadata));
    progress?.({ done: done + 1, total: projects.length });
  }
  valid();
  return list.entries;
}

/** Builds the account's ZIP and saves it where the user picks; false when cancelled. */
export async function exportAccount(session: AccountExportSession, progress?: (step: AccountExportProgress) => void): Promise<boolean> {
  const start = session.user;
  if (!start) fail('denied');
  const valid = () => {
    if (session.user?.id !== start.id || session.user.session !== start.session) fail('denied');
  };
  const entries = await accountEntries(session.api as AccountExportApi, start, valid, progress);
  const blob = pack(entries, { limit: MAX_SAVE_BYTES });
  valid();
  return saveFile(session, ACCOUNT_EXPORT_NAME, blob, { check: valid, verify: valid });
}
