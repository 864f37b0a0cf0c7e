// Personal card templates: on this device, a name and a reference to a card of a board. A
// template's content is read from its card when it is used, so it follows the card's changes.
// Names and the texts a template carries pass one rule that keeps links, mentions, markup and
// anything that looks like a secret out of them.

import { fail } from '../../../../shell/host/errors';
import { newId } from '../../../../shell/host/command';
import { isHidden } from '../../../../workspace/cards/order';
import type { BoardRecord, CardRecord, Patch } from '../../../../workspace/cards/cards';
import { hasTitle, parseBoardKey} from '../../../../workspace/cards/cards';
import { stripInline } from '../../../../workspace/document/inline';
import { foldCase, utf8Length } from '../../../../workspace/files/paths';
import { metadataPath, projectMarkerPath } from '../../../../workspace/files/sidefiles';
import { isWellFormed } from '../../../../workspace/files/text';
import { checklistOf } from '../../../../workspace/work/checklists';
import type { Work } from '../../../../workspace/work/work';
import { listsOf, type Checklist } from '../checklists/model';

export const TEMPLATES = 100;
export const TEMPLATE_NAME = 80;
const TITLE = 500;
const DESCRIPTION = 16_000;
const CHECKLIST_NAME = 120;
const ITEM = 1024;
const FIELD_TEXT = 4096;
const PAGE_ITEMS = 100;
const CONTENT_BYTES = 48_000;
const BLOCK_KINDS = new Set(['check', 'bullet', 'number', 'paragraph', 'h1', 'h2', 'h3', 'h4', 'h5', 'h6', 'quote', 'note']);

// What a name or a template text may not hold: brackets, mentions, backslashes, control and
// format characters, comment and fence marks, block references, web and other schemes, domain
// names, identifiers and anything that reads like a secret being set.
const FORBIDDEN: readonly RegExp[] = [
  /[[\]<>@\\]/,
  /[\u0000-\u001f\u007f-\u009f\u00ad\u061c\u180e\u200b-\u200f\u202a-\u202e\u2060-\u2064\u2066-\u206f\ufeff\ufff9-\ufffb]/,
  /%%/,
  /```|~~~/,
  /(?:^|\s)\^\S/,
  /\b(?:https?|file|mailto|quillfen|ftp|data|javascript):/i,
  /\/\//,
  /\bwww\./i,
  /[\p{L}\p{N}-]+\.\p{L}{2,}/u,
  /\b[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\b/i,
  /\b[0-9a-f]{32}\b/i,
  /\b(?:secret|token|password|private_key)\s*[:=]/i,
];

/** Whether a name or text passes the template rule within the limit (in characters). */
export function passesTemplateRule(text: string, limit: number): boolean {
  if (text.trim() === '' || [...text].length > limit || !isWellFormed(text)) return false;
  return !FORBIDDEN.some((pattern) => pattern.test(text));
}

export interface CardTemplate {
  readonly id: string;
  readonly name: string;
  readonly workspace: string;
  readonly account: string | null;
  readonly board: string;
  readonly task: string;
  readonly page: string | null;
  readonly block: string | null;
  readonly project: string | null;
  readonly visibility: unknown;
}

function isTemplate(value: unknown): value is CardTemplate {
  if (typeof value !== 'object' || value === null) return false;
  const entry = value as Record<string, unknown>;
  const nullable = (key: string) => entry[key] === null || typeof entry[key] === 'string';
  return (
    typeof entry.id === 'string' &&
    typeof entry.name === 'string' &&
    passesTemplateRule(entry.name, TEMPLATE_NAME) &&
    typeof entry.workspace === 'string' &&
    nullable('account') &&
    typeof entry.board === 'string' &&
    typeof entry.task === 'string' &&
    nullable('page') &&
    nullable('block') &&
    (entry.page === null) === (entry.block === null) &&
    nullable('project')
  );
}

/** The stored templates, or null when they cannot be read. */
export function storedTemplates(work: Pick<Work, 'nav'>): CardTemplate[] | null {
  const held = work.nav.cardTemplates;
  if (held === undefined) return [];
  if (!Array.isArray(held) || held.length > TEMPLATES || !held.every(isTemplate)) return null;
  if (new Set(held.map((entry) => entry.id)).size !== held.length) return null;
  return held;
}

interface Scope {
  readonly workspace: string;
  readonly account: string | null;
  readonly project: string | null;
  readonly visibility: unknown;
}

function scopeOf(work: Work): Scope {
  const connection = work.connection;
  return { workspace: work.data.id, account: (connection?.account as string | undefined) ?? null, project: connection?.id ?? null, visibility: connection?.visibility ?? null };
}

function sameScope(entry: CardTemplate, scope: Scope): boolean {
  return entry.workspace === scope.workspace && entry.account === scope.account && entry.project === scope.project && JSON.stringify(entry.visibility ?? null) === JSON.stringify(scope.visibility ?? null);
}

/** The board's templates that apply in this workspace. */
export function boardTemplates(work: Work, boardId: string): CardTemplate[] {
  const scope = scopeOf(work);
  return (storedTemplates(work) ?? []).filter((entry) => entry.board === boardId && sameScope(entry, scope));
}

/** Whether templates may be used or changed on the board here. */
function usableBoard(work: Work, board: BoardRecord | undefined): board is BoardRecord {
  if (!board || board.data.closed || work.closed || work.readOnly || work.awaitingDisk || work.state === 'expired' || work.state === 'revoked') return false;
  const shared = work.data.sharedBoards.includes(board.id);
  if (!work.canEdit(shared)) return false;
  if (shared) return !!work.connection && (work.state === 'synced' || work.state === 'syncing') && !work.data.issue;
  return !!work.folder || !work.connection;
}

/** The linked block a template can take its title from, or null. */
function sourceBlock(work: Work, card: CardRecord) {
  if (!card.page || !card.block) return null;
  const page = work.data.pages[card.page];
  const doc = work.docs.get(card.page);
  const row = doc?.block(card.block);
  if (!page || page.missing || !doc || !row || !BLOCK_KINDS.has(row.kind) || doc.meta(row.id).view !== undefined || work.conflicts[card.page] || !work.canWritePage(card.page)) return null;
  return { page, doc, row };
}

/** Whether a card can be a template's source on the board. */
export function templateSource(work: Work, boardId: string, card: CardRecord): boolean {
  const board = work.data.boards[boardId];
  if (!usableBoard(work, board) || !card.data.boards.includes(boardId) || isHidden(card, board) || !work.canWriteCard(card) || !work.cardAvailable(card)) return false;
  if (work.cardShared(card) !== work.data.sharedBoards.includes(boardId)) return false;
  if (work.data.queue.some((entry) => entry.change.kind === 'task' && entry.change.rebind && entry.change.id === card.id)) return false;
  if (hasTitle(card)) return passesTemplateRule(card.data.title as string, TITLE);
  const source = sourceBlock(work, card);
  return !!source && passesTemplateRule(stripInline(source.row.text).trim(), TITLE);
}

export interface TemplateContent {
  readonly title: string;
  readonly description: string;
  readonly checklists: readonly { name: string; items: string[] }[];
  readonly items: number;
  readonly labels: readonly { id: string; name: string; color: string }[];
  readonly fields: readonly { id: string; name: string; value: string | number }[];
  /** How many parts were left out because they break the rule. */
  readonly omitted: number;
}

export interface TemplatePreview {
  readonly board: string;
  readonly card: string;
  readonly content: TemplateContent;
  /** Everything the content was read from, to tell whether the preview is still current. */
  readonly stamp: string;
}

function stampOf(work: Work, boardId: string, card: CardRecord): string {
  const board = work.data.boards[boardId];
  const doc = card.page ? work.docs.get(card.page) : undefined;
  return JSON.stringify([card, board?.version, board?.data.labels ?? [], board?.data.fields ?? [], doc?.revision ?? null, work.accessVersion, scopeOf(work)]);
}

/** The content a template of the card would give a new card now. */
export function templatePreview(work: Work, boardId: string, card: CardRecord): TemplatePreview {
  if (!templateSource(work, boardId, card)) fail('stale_edit');
  const board = work.data.boards[boardId]!;
  let omitted = 0;
  let title: string;
  let description = '';
  let checklists: { name: string; items: string[] }[] = [];
  if (hasTitle(card)) {
    title = card.data.title as string;
    const text = typeof card.data.description === 'string' ? card.data.description : '';
    if (text !== '') {
      if (passesTemplateRule(text.replace(/\r\n|\r|\n/g, ' '), DESCRIPTION) && !/^(?:---|\$\$)/m.test(text)) description = text;
      else omitted++;
    }
    for (const list of listsOf(card)) {
      if (!passesTemplateRule(list.name, CHECKLIST_NAME)) {
        omitted += 1 + list.items.length;
        continue;
      }
      const items = list.items.filter((item) => passesTemplateRule(item.text, ITEM)).map((item) => item.text);
      omitted += list.items.length - items.length;
      checklists.push({ name: list.name, items });
    }
  } else {
    const source = sourceBlock(work, card)!;
    title = stripInline(source.row.text).trim();
    const list = checklistOf(source.doc, source.row.id);
    if ('issue' in list) {
      if (list.issue === 'structure') fail('structure_changed');
    } else {
      if (list.items.length > PAGE_ITEMS) fail('too_large');
      const items = list.items.map((row) => stripInline(row.text).trim()).filter((text) => passesTemplateRule(text, ITEM));
      omitted += list.items.length - items.length;
      if (list.items.length > 0) checklists = [{ name: 'Checklist', items }];
    }
  }
  const held = card.data[`labels:${boardId}`];
  const labels = (board.data.labels ?? []).filter((label) => Array.isArray(held) && held.includes(label.id)).map((label) => ({ id: label.id, name: label.name, color: label.color as string }));
  const fields: { id: string; name: string; value: string | number }[] = [];
  for (const field of board.data.fields ?? []) {
    const value = card.data[`field:${field.id}`];
    if (value === undefined || value === null) continue;
    if (field.kind === 'number' && typeof value === 'number' && Number.isFinite(value)) fields.push({ id: field.id, name: field.name, value });
    else if (field.kind === 'text' && typeof value === 'string' && passesTemplateRule(value, FIELD_TEXT)) fields.push({ id: field.id, name: field.name, value });
    else omitted++;
  }
  if (utf8Length(JSON.stringify([labels, fields])) > CONTENT_BYTES) fail('too_large');
  const items = checklists.reduce((sum, list) => sum + list.items.length, 0);
  return { board: boardId, card: card.id, content: { title, description, checklists, items, labels, fields, omitted }, stamp: stampOf(work, boardId, card) };
}

/** Whether the preview still shows its card as it is. */
export function previewCurrent(work: Work, preview: TemplatePreview): boolean {
  const card = work.data.tasks[preview.card];
  return !!card && templateSource(work, preview.board, card) && stampOf(work, preview.board, card) === preview.stamp;
}

const saving = new WeakSet<object>();

/**
 * Adds a template of the previewed card at the front, or renames or (name null) deletes one.
 * The navigation state is kept at once, and put back when that fails.
 */
export async function saveCardTemplate(work: Work, boardId: string, change: { preview: TemplatePreview; name: string } | { ref: string; name: string | null }): Promise<CardTemplate | null> {
  const stored = storedTemplates(work);
  if (stored === null) fail('storage');
  if (saving.has(work) || !usableBoard(work, work.data.boards[boardId])) fail('stale_edit');
  let next: CardTemplate[];
  let made: CardTemplate | null = null;
  const scope = scopeOf(work);
  const named = (name: string, except: string | null) => {
    const clean = name.trim();
    if (!passesTemplateRule(clean, TEMPLATE_NAME)) fail('invalid_name');
    if (stored.some((entry) => entry.id !== except && entry.board === boardId && sameScope(entry, scope) && foldCase(entry.name) === foldCase(clean))) fail('already_exists');
    return clean;
  };
  if ('preview' in change) {
    if (change.preview.board !== boardId || !previewCurrent(work, change.preview)) fail('stale_edit');
    if (stored.length >= TEMPLATES) fail('too_large');
    const card = work.data.tasks[change.preview.card]!;
    made = { id: newId(), name: named(change.name, null), ...scope, board: boardId, task: card.id, page: card.page, block: card.block };
    next = [made, ...stored];
  } else {
    const at = stored.findIndex((entry) => entry.id === change.ref && entry.board === boardId);
    if (at < 0) fail('stale_edit');
    next = [...stored];
    if (change.name === null) next.splice(at, 1);
    else next[at] = made = { ...stored[at]!, name: named(change.name, change.ref) };
  }
  const previous = work.nav.cardTemplates;
  work.model.nav('user', (nav) => (nav.cardTemplates = next), 'later');
  saving.add(work);
  try {
    await work.persistNav(true);
  } catch (caught) {
    if (work.nav.cardTemplates === next) work.model.nav('user', (nav) => (nav.cardTemplates = previous), 'later');
    throw caught;
  } finally {
    saving.delete(work);
    work.render();
  }
  return made;
}

/** The preview of a stored template, taken from its card now; null when its card cannot be its source. */
export function storedPreview(work: Work, template: CardTemplate): TemplatePreview | null {
  const card = work.data.tasks[template.task];
  if (!card || card.page !== template.page || card.block !== template.block) return null;
  try {
    return templatePreview(work, template.board, card);
  } catch {
    return null;
  }
}

/**
 * Checks, before a card is made from it, that the preview is current and that the files it was
 * read from are as the workspace last saw them on disk: an outside change of one not yet taken
 * in would otherwise be copied unseen.
 */
export async function useTemplate(work: Work, preview: TemplatePreview): Promise<void> {
  if (!previewCurrent(work, preview)) fail('view_changed');
  const card = work.data.tasks[preview.card]!;
  const folder = work.folder;
  if (!folder) return;
  const paths = card.page ? [metadataPath('pages', card.page)] : [projectMarkerPath, metadataPath('tasks', card.id), metadataPath('boards', preview.board)];
  for (const path of paths) {
    const read = await folder.read(path);
    if (!read || read.hash !== work.hashes.get(path)) fail('stale_edit');
  }
  if (card.page) {
    const page = work.data.pages[card.page];
    const text = page ? await folder.read(page.path) : null;
    if (!page || !text || text.text !== work.docs.get(card.page)?.text) fail('stale_edit');
  }
  if (!previewCurrent(work, preview)) fail('view_changed');
}

const PATCH_KEYS = new Set(['status', 'priority', 'due', 'order']);

/** A new card on the board with the template's content, the given title and place. */
export function cardFromTemplate(work: Work, boardId: string, preview: TemplatePreview, title: string, patch: Patch = {}): CardRecord {
  const clean = title.trim();
  if (!passesTemplateRule(clean, TITLE)) fail('invalid_name');
  for (const key of Object.keys(patch)) {
    const bound = parseBoardKey(key);
    if (!PATCH_KEYS.has(key) && !(bound && bound.board === boardId && (bound.kind === 'order' || bound.kind === 'tie' || bound.kind === 'list'))) fail('invalid_field');
  }
  if (!previewCurrent(work, preview)) fail('view_changed');
  const content = preview.content;
  const full: Record<string, unknown> = { ...patch };
  if (content.description !== '') full.description = content.description;
  const checklists: Checklist[] = content.checklists.map((list) => ({ id: newId(), name: list.name, items: list.items.map((text) => ({ id: newId(), text, checked: false })) }));
  if (checklists.length > 0) full.checklists = checklists;
  if (content.labels.length > 0) full[`labels:${boardId}`] = content.labels.map((label) => label.id);
  for (const field of content.fields) full[`field:${field.id}`] = field.value;
  return work.createCard(boardId, clean, full);
}
