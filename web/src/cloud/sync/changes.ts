// The service's changes of a project after a cursor, checked before anything of them is used:
// a page that breaks a rule leaves the replica as it was.
import { QuillfenError } from '../../shell/host/errors';
import { isValidPath } from '../../workspace/files/paths';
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

export interface ProjectChanges {
  project: Record<string, unknown> & { id: string; version: number; visibility?: number; role?: number; folderStatus?: unknown };
  cursor: number;
  more: boolean;
  usage?: unknown;
  people?: unknown[];
  pages: ChangedPage[];
  tasks: Record<string, unknown>[];
  boards: Record<string, unknown>[];
  comments: Record<string, unknown>[];
  assets: Record<string, unknown>[];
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

function list(answer: Record<string, unknown>, name: string): Record<string, unknown>[] {
  const value = answer[name];
  if (value === undefined) return [];
  if (!Array.isArray(value) || !value.every(isObject)) invalid(`${name} is not a list of objects`);
  return value;
}

/** One page of changes, checked against the request it answers. */
export function checkChanges(answer: unknown, project: string, after: number): ProjectChanges {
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
    tasks: list(answer, 'tasks'),
    boards: list(answer, 'boards'),
    comments: list(answer, 'comments'),
    assets: list(answer, 'assets'),
  };
}
