// The service's changes of a project after a cursor, checked before anything of them is used:
// a page that breaks a rule leaves the replica as it was.
import { QuillfenError } from '../../shell/host/errors';
import { putOwn } from '../../workspace/cards/cards';
import { isValidPath } from '../../workspace/files/paths';
import { boardDataSchema, isUuid, keepsCardRules, type BoardData, type CardData } from '../../workspace/files/sidefiles';
import { decodeBase64 } from '../../workspace/files/text';

export interface ChangedPage {
  id: string;
  path: string;
  version: number;
  deleted: boolean;
  /** The page document's whole state (absent for a deleted page). */
  state: Uint8Array | null;
  createdBy?: string;
  editedAt?: number;
}

export interface ChangedBoard {
  id: string;
  version: number;
  deleted: boolean;
  /** Checked by the board file rules; null for a deleted board. */
  data: BoardData | null;
}

export interface ChangedCard {
  id: string;
  version: number;
  deleted: boolean;
  page: string | null;
  block: string | null;
  versions: Record<string, number>;
  /** Checked by the card rules, completed by the fields a new card starts with; null when deleted. */
  data: CardData | null;
}

export interface ChangedComment {
  id: string;
  version: number;
  deleted: boolean;
  page: string | null;
  block: string | null;
  task: string | null;
  body: string;
  resolved: boolean;
  author: string | null;
  created: string | null;
}

export interface ChangedAsset {
  id: string;
  version: number;
  deleted: boolean;
  /** The project path of the stored file. */
  path: string;
  /** The project path of the file it was made from, when the service converted it. */
  sourcePath: string | null;
  size: number;
  fields: Record<string, unknown>;
}

export interface ProjectChanges {
  project: Record<string, unknown> & { id: string; version: number; visibility?: number; role?: number; folderStatus?: unknown };
  cursor: number;
  more: boolean;
  usage?: unknown;
  people?: unknown[];
  pages: ChangedPage[];
  tasks: ChangedCard[];
  boards: ChangedBoard[];
  comments: ChangedComment[];
  assets: ChangedAsset[];
}

function invalid(detail: string): never {
  throw new QuillfenError('invalid_response', 0, detail);
}

const isObject = (value: unknown): value is Record<string, unknown> => typeof value === 'object' && value !== null && !Array.isArray(value);
const isCount = (value: unknown): value is number => typeof value === 'number' && Number.isSafeInteger(value) && value >= 0;

/** A project path the replica may hold: valid, and nothing of the project's own folder. */
export function isServerPath(path: unknown): path is string {
  return typeof path === 'string' && isValidPath(path) && !path.split('/').includes('.quillfen');
}

function checkPage(value: unknown): ChangedPage {
  if (!isObject(value) || typeof value.id !== 'string' || value.id === '') invalid('a page without an id');
  const { id } = value;
  if (!isCount(value.version)) invalid(`page ${id}: version ${String(value.version)}`);
  const deleted = value.deleted === true;
  if (value.deleted !== undefined && typeof value.deleted !== 'boolean') invalid(`page ${id}: deleted`);
  if (!deleted && !isServerPath(value.path)) invalid(`page ${id}: path ${String(value.path)}`);
  let state: Uint8Array | null = null;
  if (!deleted) {
    if (typeof value.state !== 'string' || value.state === '') invalid(`page ${id}: no state`);
    try {
      state = decodeBase64(value.state);
    } catch {
      invalid(`page ${id}: state is not base64`);
    }
  }
  const page: ChangedPage = { id, path: typeof value.path === 'string' ? value.path : '', version: value.version, deleted, state };
  if (typeof value.createdBy === 'string') page.createdBy = value.createdBy;
  if (isCount(value.editedAt)) page.editedAt = value.editedAt;
  return page;
}

function common(value: unknown, kind: string): { id: string; version: number; deleted: boolean } {
  if (!isObject(value) || !isUuid(value.id)) invalid(`a ${kind} without an id`);
  const { id } = value;
  if (!isCount(value.version)) invalid(`${kind} ${id}: version ${String(value.version)}`);
  if (value.deleted !== undefined && typeof value.deleted !== 'boolean') invalid(`${kind} ${id}: deleted`);
  return { id, version: value.version, deleted: value.deleted === true };
}

function checkBoard(value: Record<string, unknown>): ChangedBoard {
  const head = common(value, 'board');
  if (head.deleted) return { ...head, data: null };
  const parsed = boardDataSchema.safeParse(value.data);
  if (!parsed.success) invalid(`board ${head.id}: data`);
  return { ...head, data: parsed.data };
}

/** What a card starts with: the service may leave out the fields no change has set yet. */
const CARD_START = { status: 'todo', priority: 'normal', assignee: null, due: null, boards: [], order: 0 };
const MAX_PEOPLE = 100;

function checkCard(value: Record<string, unknown>): ChangedCard {
  const head = common(value, 'card');
  const { id } = head;
  const page = value.page ?? null;
  const block = value.block ?? null;
  if ((page !== null && !isUuid(page)) || (block !== null && !isUuid(block)) || (page === null) !== (block === null)) invalid(`card ${id}: source`);
  if (head.deleted) return { ...head, page: page as string | null, block: block as string | null, versions: {}, data: null };
  const versions = value.versions ?? {};
  if (!isObject(versions) || !Object.values(versions).every(isCount)) invalid(`card ${id}: versions`);
  if (!isObject(value.data)) invalid(`card ${id}: data`);
  // Built key by key: spreads of objects of ever other shapes take the slow path, and a pull
  // checks thousands of cards. The keys keep the order a spread gives.
  const data = completed(value.data);
  // The people are checked apart: the card rules cover what a card file holds.
  const { assignee, members } = data;
  if (assignee !== null && typeof assignee !== 'string') invalid(`card ${id}: assignee`);
  if (members !== undefined && !(Array.isArray(members) && members.length <= MAX_PEOPLE && members.every((m) => typeof m === 'string'))) invalid(`card ${id}: members`);
  if (!keepsCardRules({ id, version: 1, page, block, data: withoutPeople(data) })) invalid(`card ${id}: data`);
  return { id, version: head.version, deleted: false, page: page as string | null, block: block as string | null, versions: versions as Record<string, number>, data: data as CardData };
}

/** What `{ ...CARD_START, ...given }` makes. */
function completed(given: Record<string, unknown>): Record<string, unknown> {
  const data: Record<string, unknown> = { status: CARD_START.status, priority: CARD_START.priority, assignee: CARD_START.assignee, due: CARD_START.due, boards: CARD_START.boards, order: CARD_START.order };
  for (const key of Object.keys(given)) putOwn(data, key, given[key]);
  return data;
}

/** The data without `assignee` and `members`, its other keys in their order. */
function withoutPeople(data: Record<string, unknown>): Record<string, unknown> {
  const rest: Record<string, unknown> = {};
  for (const key of Object.keys(data)) if (key !== 'assignee' && key !== 'members') putOwn(rest, key, data[key]);
  return rest;
}


const COMMENT_BYTES = 65_536;
const textOrNull = (value: unknown): value is string | null | undefined => value === undefined || value === null || typeof value === 'string';

function checkComment(value: Record<string, unknown>): ChangedComment {
  const head = common(value, 'comment');
  const { id } = head;
  const { page = null, block = null, task = null, author = null, created = null } = value;
  if (![page, block, task].every((ref) => ref === null || isUuid(ref))) invalid(`comment ${id}: reference`);
  if (!head.deleted && (task === null ? page === null || block === null : page !== null || block !== null)) invalid(`comment ${id}: reference`);
  if (!textOrNull(author) || !textOrNull(created)) invalid(`comment ${id}: author`);
  const body = value.body ?? '';
  if (typeof body !== 'string' || new TextEncoder().encode(body).length > COMMENT_BYTES) invalid(`comment ${id}: body`);
  if (value.resolved !== undefined && typeof value.resolved !== 'boolean') invalid(`comment ${id}: resolved`);
  return {
    ...head,
    page: page as string | null,
    block: block as string | null,
    task: task as string | null,
    body,
    resolved: value.resolved === true,
    author: author as string | null,
    created: created as string | null,
  };
}

function checkAsset(value: Record<string, unknown>): ChangedAsset {
  const head = common(value, 'asset');
  const { id } = head;
  if (!head.deleted && !isServerPath(value.path)) invalid(`asset ${id}: path`);
  const source = value.source_path ?? null;
  if (!head.deleted && source !== null && !isServerPath(source)) invalid(`asset ${id}: source path`);
  const size = value.size ?? 0;
  if (!isCount(size)) invalid(`asset ${id}: size`);
  const fields: Record<string, unknown> = {};
  for (const key of ['mime', 'digest', 'name'] as const) if (typeof value[key] === 'string') fields[key] = value[key];
  return { ...head, path: typeof value.path === 'string' ? value.path : '', sourcePath: source as string | null, size, fields };
}

function list(answer: Record<string, unknown>, name: string): Record<string, unknown>[] {
  const value = answer[name];
  if (value === undefined) return [];
  if (!Array.isArray(value) || !value.every(isObject)) invalid(`${name} is not a list of objects`);
  return value;
}

/**
 * The cards of an answer, checked, but for those `sent` names at the version given: the cards
 * this device's own sends made, which it holds as the service does. Those are left out unread.
 */
function cards(values: Record<string, unknown>[], sent: ReadonlyMap<string, number> | undefined): ChangedCard[] {
  const out: ChangedCard[] = [];
  for (const value of values) {
    if (sent && value.deleted !== true && typeof value.id === 'string' && sent.get(value.id) === value.version) continue;
    out.push(checkCard(value));
  }
  return out;
}

/** One page of changes, checked against the request it answers; `sent` as `cards` takes it. */
export function checkChanges(answer: unknown, project: string, after: number, sent?: ReadonlyMap<string, number>): ProjectChanges {
  if (!isObject(answer) || !isObject(answer.project)) invalid('no project');
  const record = answer.project;
  if (record.id !== project) invalid(`project ${String(record.id)} for ${project}`);
  if (!isCount(record.version)) invalid(`project version ${String(record.version)}`);
  const { cursor, more } = answer;
  if (!isCount(cursor) || cursor < after || cursor > record.version) invalid(`cursor ${String(cursor)} after ${after} of ${record.version}`);
  if (more !== cursor < record.version) invalid(`more ${String(more)} at ${cursor} of ${record.version}`);
  if (more && cursor === after) invalid(`no progress at ${cursor}`);
  if (!Array.isArray(answer.pages) || !Array.isArray(answer.comments)) invalid('pages or comments missing');
  return {
    project: record as ProjectChanges['project'],
    cursor,
    more,
    usage: answer.usage,
    people: Array.isArray(answer.people) ? answer.people : undefined,
    pages: answer.pages.map(checkPage),
    tasks: cards(list(answer, 'tasks'), sent),
    boards: list(answer, 'boards').map(checkBoard),
    comments: list(answer, 'comments').map(checkComment),
    assets: list(answer, 'assets').map(checkAsset),
  };
}
