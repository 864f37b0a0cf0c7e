// A cloud card's attachments: which project files a card may hold and show, the guard point an
// attach or detach is checked against, the planned uploads from the device and their upload.

import { fail, QuillfenError } from '../../../../shell/host/errors';
import type { CardRecord } from '../../../../workspace/cards/cards';
import { hasTitle } from '../../../../workspace/cards/cards';
import { attachmentFolder, extensionOf, isImagePath, mediaFile, mediaType, webpName, type InterfaceLanguage } from '../../../../workspace/files/media';
import { cloudPath, foldCase, isValidName, isValidPath } from '../../../../workspace/files/paths';
import { isLowerUuid } from '../../../../workspace/files/sidefiles';
import { isWellFormed } from '../../../../workspace/files/text';
import type { Upload } from '../../../../workspace/records/records';
import { hasBidi } from '../../../../workspace/work/pages';
import type { Work } from '../../../../workspace/work/work';

export const ATTACHMENTS = 32;
export const FILE_BYTES = 67_108_864;

/** Files a project without a folder of its own also takes, beside the media files. */
const DOCUMENTS = new Set(['txt', 'md', 'csv', 'doc', 'docx', 'xls', 'xlsx', 'ppt', 'pptx', 'odt', 'ods', 'odp', 'zip']);
// Line and paragraph separators and bidirectional controls can make a listed name read as another.
const MISLEADING = /[\u2028\u2029\u200E\u200F\u061C\u202A-\u202E\u2066-\u2069]/;

/** A project file as the cloud service lists it. */
export interface Asset {
  readonly id: string;
  readonly path: string;
  readonly size: number;
  readonly version: number;
  /** The media type the service stores the file as; images are WebP. */
  readonly type: string;
  readonly digest: string | null;
}

type Host = Pick<Work, 'data' | 'folder'>;

function readAsset(id: string, value: unknown): Asset | null {
  if (typeof value !== 'object' || value === null) return null;
  const raw = value as Record<string, unknown>;
  if (raw.deleted === true || typeof raw.path !== 'string') return null;
  const stored = typeof raw.storedPath === 'string' ? raw.storedPath : raw.path;
  const type = typeof raw.mime === 'string' ? raw.mime : mediaType(stored);
  return {
    id,
    path: raw.path,
    size: typeof raw.size === 'number' ? raw.size : 0,
    version: typeof raw.version === 'number' ? raw.version : 0,
    type,
    digest: typeof raw.digest === 'string' ? raw.digest : null,
  };
}

function uploading(work: Host, id: string): boolean {
  return work.data.uploads.some((upload) => upload.id === id);
}

/** The asset when a card may hold it: live, versioned, of a sane size and name, inside the scopes, not uploading. */
export function attachableAsset(work: Host, id: string): Asset | null {
  if (!isLowerUuid(id)) return null;
  const asset = readAsset(id, (work.data.assets as Record<string, unknown>)[id]);
  if (!asset) return null;
  if (!Number.isSafeInteger(asset.version) || asset.version <= 0) return null;
  if (!Number.isSafeInteger(asset.size) || asset.size < 1 || asset.size > FILE_BYTES) return null;
  if (!isValidPath(asset.path) || !isWellFormed(asset.path) || MISLEADING.test(asset.path)) return null;
  if (cloudPath(asset.path, work.data.scopes) === null || uploading(work, id)) return null;
  return asset;
}

/** The file's name, as a list of attachments shows it. */
export function fileName(asset: Pick<Asset, 'path'>): string {
  return asset.path.slice(asset.path.lastIndexOf('/') + 1);
}

export function isCoverType(asset: Pick<Asset, 'type'>): boolean {
  return asset.type === 'image/webp';
}

function attachmentIds(card: CardRecord): string[] {
  return Array.isArray(card.data.attachments) ? (card.data.attachments as string[]) : [];
}

export interface CardFiles {
  readonly files: Asset[];
  readonly missing: string[];
}

/** The card's attachments that can still be shown, in order, and the ids that no longer can. */
export function cardFiles(work: Host, card: CardRecord): CardFiles {
  const files: Asset[] = [];
  const missing: string[] = [];
  for (const id of attachmentIds(card)) {
    const asset = attachableAsset(work, id);
    if (asset) files.push(asset);
    else missing.push(id);
  }
  return { files, missing };
}

/** The card's cover: its first WebP attachment. */
export function cardCover(work: Host, card: CardRecord): Asset | null {
  if (attachmentIds(card).length === 0) return null;
  return cardFiles(work, card).files.find(isCoverType) ?? null;
}

/** Titled cloud cards that are not inbox cards carry attachments. */
export function hasAttachments(w: Pick<Work, 'cardShared' | 'connection'>, card: CardRecord): boolean {
  return hasTitle(card) && !card.data.inboxAt && w.cardShared(card) === true && !!w.connection;
}

/** "Add to card" offers attachments while the card can take more and none are missing. */
export function canAddAttachments(w: PointHost & Pick<Work, 'cardShared' | 'connection'>, card: CardRecord): boolean {
  if (!hasAttachments(w, card)) return false;
  try {
    checkAttachPoint(w, attachPoint(w, card));
  } catch {
    return false;
  }
  const { files, missing } = cardFiles(w, card);
  return missing.length === 0 && files.length < ATTACHMENTS;
}

/** Covers are shown only to the cloud connection's own account. */
export function showsCovers(work: Pick<Work, 'data' | 'user'>): boolean {
  const connection = work.data.connection;
  return !!connection && !!work.user && connection.account === work.user.id;
}

// ---------------------------------------------------------------------------
// The attach point

export interface AttachPoint {
  readonly id: string;
  readonly access: string;
  readonly signal: AbortSignal;
  readonly revision: string;
}

type PointHost = Pick<Work, 'data' | 'folder' | 'prefix' | 'user' | 'accessVersion' | 'accessSignal' | 'state' | 'awaitingDisk' | 'closed' | 'canWriteCard'>;

function accessOf(work: PointHost): string {
  const c = work.data.connection;
  return JSON.stringify([work.prefix, work.data.id, work.user?.id ?? null, c?.id ?? null, c?.account ?? null, c?.role ?? null, c?.visibility ?? null, work.accessVersion, work.data.scopes]);
}

function revisionOf(card: CardRecord): string {
  const v = card.versions;
  return JSON.stringify([card.page, card.block, v.source ?? 0, v.boards ?? 0, card.data.boards, v.attachments ?? 0, attachmentIds(card)]);
}

export function attachPoint(work: PointHost, card: CardRecord): AttachPoint {
  return { id: card.id, access: accessOf(work), signal: work.accessSignal, revision: revisionOf(card) };
}

function sourceQueued(work: PointHost, id: string): boolean {
  return work.data.queue.some((entry) => entry.change.kind === 'task' && entry.change.id === id && entry.change.rebind === true);
}

/** The card as the point saw it, while the user may still change its attachments. */
export function checkAttachPoint(work: PointHost, point: AttachPoint): CardRecord {
  if (point.signal.aborted || accessOf(work) !== point.access) fail('audience_changed');
  const card = work.data.tasks[point.id];
  if (!card || revisionOf(card) !== point.revision) fail('stale_edit');
  const syncing = work.state === 'synced' || work.state === 'syncing';
  if (work.closed || !work.canWriteCard(card) || !syncing || work.awaitingDisk || work.data.issue || sourceQueued(work, card.id)) fail('read_only');
  return card;
}

// ---------------------------------------------------------------------------
// Changing the list

export type AttachmentChange =
  | { readonly kind: 'add'; readonly file: Asset }
  | { readonly kind: 'detach'; readonly file: Pick<Asset, 'id'> }
  | { readonly kind: 'cover'; readonly file: Asset }
  | { readonly kind: 'clearMissing'; readonly ids: readonly string[] };

type ChangeHost = PointHost & Pick<Work, 'changeCard' | 'flush'>;

/** The same version of the same file, as it was listed. */
export function sameAsset(a: Asset, b: Asset | null): boolean {
  return !!b && a.version === b.version && a.path === b.path && a.size === b.size && a.type === b.type;
}

/** The card's attachment list after the change, checked; the card is changed and saved. */
export async function changeAttachments(work: ChangeHost, point: AttachPoint, change: AttachmentChange): Promise<void> {
  const card = checkAttachPoint(work, point);
  const ids = attachmentIds(card);
  let next: string[];
  switch (change.kind) {
    case 'add': {
      if (!sameAsset(change.file, attachableAsset(work, change.file.id))) fail('attachment_changed');
      if (ids.length >= ATTACHMENTS) fail('attachment_limit');
      if (cardFiles(work, card).missing.length > 0) fail('invalid_reference');
      if (ids.includes(change.file.id)) fail('already_exists');
      next = [...ids, change.file.id];
      break;
    }
    case 'detach':
      if (!ids.includes(change.file.id)) fail('stale_edit');
      next = ids.filter((id) => id !== change.file.id);
      break;
    case 'cover': {
      if (!ids.includes(change.file.id)) fail('stale_edit');
      const asset = attachableAsset(work, change.file.id);
      if (!asset || !isCoverType(asset)) fail('unsupported');
      next = [change.file.id, ...ids.filter((id) => id !== change.file.id)];
      break;
    }
    case 'clearMissing': {
      const missing = cardFiles(work, card).missing;
      const given = new Set(change.ids);
      if (work.state !== 'synced' || given.size !== missing.length || !missing.every((id) => given.has(id)) || missing.some((id) => uploading(work, id))) fail('stale_edit');
      next = ids.filter((id) => !given.has(id));
      break;
    }
  }
  if (new Set(next).size !== next.length || !next.every((id) => attachableAsset(work, id) !== null)) fail('invalid_reference');
  work.changeCard(card, { attachments: next });
  await work.flush();
}

// ---------------------------------------------------------------------------
// Uploads from the device

/** A file the user picked, dropped or pasted. */
export interface PickedFile {
  readonly name: string;
  readonly size: number;
  bytes(): Promise<Uint8Array>;
}

export interface UploadPlan {
  readonly file: PickedFile;
  /** The scope folder the file goes into. */
  readonly folder: string;
  readonly ru: boolean;
  readonly path: string;
  /** The path within the scope, as the service names it. */
  readonly remote: string;
  /** The extension the bytes have, when the service converts them to WebP. */
  readonly sourceExtension: string | null;
}

type PlanHost = Pick<Work, 'data' | 'folder' | 'state' | 'canWriteCard' | 'cardShared' | 'availableName'>;

function accepted(name: string, cloudOnly: boolean): boolean {
  if (mediaFile(name)) return true;
  return cloudOnly && DOCUMENTS.has(extensionOf(name));
}

/** Where each picked file would be uploaded to; the whole set is refused when any one cannot. */
export function planUploads(work: PlanHost, id: string, files: readonly PickedFile[], folder: string, language: InterfaceLanguage): UploadPlan[] {
  const card = work.data.tasks[id];
  if (!card) fail('stale_edit');
  if (!hasTitle(card) || work.cardShared(card) !== true || !work.data.connection) fail('card_file_unavailable');
  if (!work.canWriteCard(card)) fail('read_only');
  if (work.state !== 'synced' || work.data.issue) fail('cloud_unverified');
  if (files.length === 0) fail('no_attachment');
  if (attachmentIds(card).length + files.length > ATTACHMENTS) fail('attachment_limit');
  const cloudOnly = !work.folder;
  for (const file of files) {
    if (!isValidName(file.name) || hasBidi(file.name) || MISLEADING.test(file.name)) fail('bad_path');
    if (!(file.size > 0)) fail('unsupported');
    if (file.size > FILE_BYTES) fail('too_large');
    if (!accepted(file.name, cloudOnly)) fail('unsupported');
  }
  const scope = work.data.scopes.find((entry) => entry.folder === folder);
  if (!scope) fail('scope_boundary');
  const reserved = new Set<string>();
  for (const upload of work.data.uploads) if (typeof upload.path === 'string') reserved.add(foldCase(upload.path));
  for (const [key, value] of Object.entries(work.data.assets)) {
    const asset = readAsset(key, value);
    if (asset) reserved.add(foldCase(asset.path));
  }
  const base = `${folder === '' ? '' : `${folder}/`}${attachmentFolder(language)}/`;
  return files.map((file) => {
    const image = cloudOnly && isImagePath(file.name);
    const wanted = base + (image ? webpName(file.name) : file.name);
    const path = work.availableName(wanted, (candidate) => reserved.has(foldCase(candidate)));
    const remote = cloudPath(path, work.data.scopes);
    if (remote === null || !isValidPath(path)) fail('bad_path');
    if (reserved.has(foldCase(path)) || path !== work.availableName(path, (candidate) => reserved.has(foldCase(candidate)))) fail('file_exists');
    reserved.add(foldCase(path));
    return { file, folder, ru: language === 'ru', path, remote, sourceExtension: image ? extensionOf(file.name) : null };
  });
}

// ---------------------------------------------------------------------------
// Upload and attach

type UploadHost = ChangeHost & PlanHost & Pick<Work, 'attachFile' | 'cancelCardUpload' | 'model' | 'saver'>;

export interface UploadOptions {
  /** False once the user closed the dialog or chose other files. */
  readonly wanted: () => boolean;
  readonly progress: (uploaded: number) => void;
  /** One exchange with the service: it sends the queued uploads and pulls what became of them. */
  readonly round: () => Promise<void>;
}

async function sha256(bytes: Uint8Array): Promise<string> {
  const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', bytes as Uint8Array<ArrayBuffer>));
  return Array.from(digest, (byte) => byte.toString(16).padStart(2, '0')).join('');
}

function check(work: UploadHost, point: AttachPoint, options: UploadOptions): CardRecord {
  const card = checkAttachPoint(work, point);
  if (!options.wanted()) fail('cancelled');
  return card;
}

/** Queues one file's upload and returns its id. */
async function queueUpload(work: UploadHost, plan: UploadPlan, bytes: Uint8Array): Promise<string> {
  if (!work.folder) {
    const id = await work.attachFile(plan.path, bytes, true, { sourceExtension: plan.sourceExtension ?? undefined, cardFile: true });
    if (id === null) fail('cloud_unverified');
    return id;
  }
  // The digest is of the bytes handed to the folder, which are the ones the upload will send.
  const digest = await sha256(bytes);
  await work.attachFile(plan.path, bytes, false);
  const id = crypto.randomUUID();
  const record: Upload = { id, path: plan.path, digest, visibility: work.data.connection?.visibility, cardFile: true };
  work.model.write('user', () => work.data.uploads.push(record));
  work.saver.changed();
  return id;
}

/** Waits up to two exchanges until the upload became an attachable asset at its path. */
async function settle(work: UploadHost, point: AttachPoint, options: UploadOptions, id: string, path: string): Promise<void> {
  for (let round = 0; ; round++) {
    const upload = work.data.uploads.find((entry) => entry.id === id);
    if (upload?.error) {
      if (upload.error === 'quota') work.cancelCardUpload(upload);
      throw new QuillfenError(upload.error);
    }
    const asset = attachableAsset(work, id);
    if (asset && asset.path === path) return;
    if (round === 2) fail('upload_pending');
    await options.round();
    check(work, point, options);
  }
}

/**
 * Uploads the planned files one by one and, once every one is a project asset, appends them to
 * the card in one change. Files uploaded before a failure stay in the project.
 */
export async function uploadAndAttach(work: UploadHost, point: AttachPoint, plans: readonly UploadPlan[], options: UploadOptions): Promise<string[]> {
  const card = check(work, point, options);
  if (plans.length === 0) fail('no_attachment');
  if (attachmentIds(card).length + plans.length > ATTACHMENTS) fail('attachment_limit');
  const language: InterfaceLanguage = plans[0]!.ru ? 'ru' : 'en';
  const again = planUploads(work, card.id, plans.map((plan) => plan.file), plans[0]!.folder, language);
  if (again.some((plan, at) => plan.path !== plans[at]!.path)) fail('file_exists');
  const ids: string[] = [];
  // The next file is read while one is stored and goes up; what it holds counts at its turn,
  // and a read left behind by a failure fails nobody.
  const read = (at: number): Promise<Uint8Array> => {
    const bytes = plans[at]!.file.bytes();
    bytes.catch(() => {});
    return bytes;
  };
  let reading = read(0);
  for (let at = 0; at < plans.length; at++) {
    const plan = plans[at]!;
    const bytes = await reading;
    if (at + 1 < plans.length) reading = read(at + 1);
    if (bytes.length !== plan.file.size) fail('attachment_changed');
    check(work, point, options);
    const id = await queueUpload(work, plan, bytes);
    await work.flush();
    check(work, point, options);
    await settle(work, point, options, id, plan.path);
    ids.push(id);
    options.progress(ids.length);
  }
  const now = check(work, point, options);
  const current = attachmentIds(now);
  if (ids.some((id) => current.includes(id))) fail('attachment_changed');
  work.changeCard(now, { attachments: [...current, ...ids] });
  await work.flush();
  return ids;
}
