// The checklist of a block card: the checkbox items indented beneath its block. Every edit of
// it is an edit of the page's Markdown through its document, refused when an item carries
// something the edit would break. Also the per-device watches and seen marks of cards in a
// cloud project, card drafts, and the guarded review before a card is removed.

import type { Block } from '../document/blocks';
import { checkState, parseBlocks, setCheck, lineEnding } from '../document/blocks';
import type { PageDoc, Row } from '../document/pagedoc';
import { hasTitle, isArchivedCard, isBlockCard, type CardRecord} from '../cards/cards';
import { isTextPath } from '../files/media';
import { cloudPath } from '../files/paths';
import { isWellFormed } from '../files/text';
import { newId } from '../../shell/host/command';
import { fail } from '../../shell/host/errors';
import { canWriteCard, cardLabel, linked, removeCard, type BoardsHost } from './boards';
import type { Workspace } from './ports';

/** The members of the workspace that checklists, watches and removal reviews use. */
export type ChecklistsHost = BoardsHost & Pick<Workspace, 'accessVersion' | 'conflicts' | 'indexText' | 'positions'>;

const LIST_KINDS = new Set(['check', 'bullet', 'number']);
const MARKER = /^([ \t]*)([-+*]|\d{1,9}[.)])([ \t]+)/;
const HTML_OPEN = /^[ \t]*<(pre|code|script|style|textarea|details|div|table)(?=[\s>])/i;
const FENCE = /^[ \t]*(?:(?:[-+*]|\d{1,9}[.)])[ \t]+)?(`{3,}|~{3,})/;
const MATH = /^[ \t]*(\${2,})/;
const LINE_UNITS = 1024;
const MAX_BLOCKS = 100_000;

/** Columns of leading white space: a tab advances to the next multiple of 4. */
function columns(text: string): number {
  let width = 0;
  for (const c of text) width = c === '\t' ? width + 4 - (width % 4) : width + 1;
  return width;
}

interface ItemShape {
  indent: number;
  /** Width of the marker and the blanks after it. */
  marker: number;
  markerText: string;
}

function shapeOf(raw: string): ItemShape | null {
  const match = MARKER.exec(raw);
  if (!match) return null;
  const indent = columns(match[1]!);
  const markerEnd = columns(match[1]! + match[2]!);
  const blanks = columns(match[0]) - markerEnd;
  return { indent, marker: markerEnd - indent + blanks, markerText: match[2]! };
}

const remembered = new WeakMap<readonly Block[], Set<number>>();

/** The indexes of the list blocks that count as checklist items. */
function itemIndexes(blocks: readonly Block[]): Set<number> {
  const held = remembered.get(blocks);
  if (held) return held;
  const out = new Set<number>();
  let stack: number[] = [];
  let html: string | null = null;
  let fence: string | null = null;
  let math: number | null = null;
  let comment = false;
  blocks.forEach((block, index) => {
    const raw = block.raw;
    if (html !== null) {
      if (new RegExp(`</${html}\\s*>`, 'i').test(raw)) html = null;
      stack = [];
      return;
    }
    if (fence !== null) {
      const close = new RegExp(`^[ \\t]*${fence[0] === '`' ? '`' : '~'}{${fence.length},}[ \\t]*$`, 'm');
      if (close.test(raw.split(/\r?\n|\r/).slice(1).join('\n')) || close.test(raw)) fence = null;
      stack = [];
      return;
    }
    if (math !== null) {
      if (new RegExp(`^[ \\t]*\\\${${math},}`, 'm').test(raw)) math = null;
      stack = [];
      return;
    }
    const touchesComment = comment || raw.includes('<!--') || raw.includes('-->') || raw.includes('%%');
    for (const token of raw.matchAll(/<!--|-->|%%/g)) {
      if (token[0] === '<!--') comment = true;
      else if (token[0] === '-->') comment = false;
      else comment = !comment;
    }
    const opened = HTML_OPEN.exec(raw);
    if (opened && !new RegExp(`</${opened[1]}\\s*>`, 'i').test(raw)) html = opened[1]!;
    const fenced = FENCE.exec(raw);
    if (fenced && block.kind !== 'code') {
      const rest = raw.slice(fenced.index + fenced[0].length);
      if (!new RegExp(`${fenced[1]![0] === '`' ? '`' : '~'}{${fenced[1]!.length},}`).test(rest)) fence = fenced[1]!;
    }
    const mathOpen = MATH.exec(raw);
    if (mathOpen && !raw.slice(mathOpen[0].length).includes(mathOpen[1]!)) math = mathOpen[1]!.length;
    if (touchesComment || opened || (fenced && block.kind !== 'code') || mathOpen || ['code', 'frontmatter', 'toggle'].includes(block.kind)) {
      stack = [];
      return;
    }
    if (!LIST_KINDS.has(block.kind)) {
      stack = [];
      return;
    }
    const shape = shapeOf(raw);
    if (!shape) {
      stack = [];
      return;
    }
    while (stack.length > 0 && stack[stack.length - 1]! > shape.indent) stack.pop();
    const top = stack.length > 0 ? stack[stack.length - 1]! : 0;
    if (shape.indent > top + 3) return;
    const blanks = shape.marker - shape.markerText.length;
    if (blanks <= 4) stack.push(shape.indent + shape.marker);
    out.add(index);
  });
  remembered.set(blocks, out);
  return out;
}

export type Checklist = { items: Row[]; prefix: string } | { issue: 'parent' | 'structure' };

export function checklistOf(doc: PageDoc, id: string): Checklist {
  const rows = doc.blocks;
  const at = rows.findIndex((row) => row.id === id);
  const row = rows[at];
  if (!row || !LIST_KINDS.has(row.kind)) return { issue: 'parent' };
  const items = itemIndexes(rows);
  const own = shapeOf(row.raw);
  if (!items.has(at) || !own || row.text.trim() === '' || doc.meta(row.id).view !== undefined) return { issue: 'structure' };
  const textColumn = own.indent + own.marker;
  const out: Row[] = [];
  let gap = false;
  let first: ItemShape | null = null;
  for (let k = at + 1; k < rows.length; k++) {
    const next = rows[k]!;
    if (next.raw.trim() === '') {
      gap = true;
      continue;
    }
    const shape = shapeOf(next.raw);
    const indent = shape ? shape.indent : columns(/^[ \t]*/.exec(next.raw)![0]);
    if (indent <= own.indent) {
      if (k === at + 1 && !gap && ['paragraph', 'raw', 'table'].includes(next.kind)) return { issue: 'structure' };
      break;
    }
    if (next.kind !== 'check' || !items.has(k) || gap || !shape || shape.indent < textColumn || shape.indent > textColumn + 3) return { issue: 'structure' };
    if (first && (shape.indent !== first.indent || shape.markerText !== first.markerText)) return { issue: 'structure' };
    first ??= shape;
    out.push(next);
  }
  const prefix = out.length > 0 ? /^[ \t]*(?:[-+*]|\d{1,9}[.)])[ \t]+/.exec(out[0]!.raw)![0] : `${/^[ \t]*/.exec(row.raw)![0]}${' '.repeat(Math.max(4, textColumn - own.indent))}- `;
  return { items: out, prefix };
}

export function checklistProgress(work: ChecklistsHost, card: CardRecord): { total: number; done: number } | undefined {
  if (!isBlockCard(card) || hasTitle(card)) return undefined;
  const page = work.data.pages[card.page!];
  const doc = work.docs.get(card.page!);
  if (!page || page.missing || !doc) return undefined;
  const list = checklistOf(doc, card.block!);
  if ('issue' in list || list.items.length === 0) return undefined;
  let done = 0;
  for (const item of list.items) {
    const bound = linked(work, card.page!, item.id);
    if (bound ? bound.data.status === 'done' : checkState(item) === true) done++;
  }
  return { total: list.items.length, done };
}

export interface Capture {
  page: string;
  block: string;
  id: string;
  doc: PageDoc;
  marker: unknown;
  path: string;
  revision: number;
  audience: string;
}

function audienceOf(work: ChecklistsHost, shared: boolean): string {
  const connection = work.connection;
  return JSON.stringify([work.data.id, work.user?.id ?? null, work.user?.session ?? null, work.accessVersion, shared, connection?.id ?? null, connection?.account ?? null, connection?.visibility ?? null, connection?.role ?? null, work.data.scopes]);
}

export function captureBlockCard(work: ChecklistsHost, card: CardRecord): Capture {
  if (!isBlockCard(card) || hasTitle(card)) fail('missing_block');
  const page = work.data.pages[card.page!];
  const doc = work.docs.get(card.page!);
  if (!page || !doc) fail('missing_block');
  return { page: page.id, block: card.block!, id: card.id, doc, marker: page, path: page.path, revision: doc.revision, audience: audienceOf(work, page.shared) };
}

export function canEditChecklist(work: ChecklistsHost, id: string): boolean {
  const page = work.data.pages[id];
  if (work.closed || work.awaitingDisk || !page || !work.canWritePage(id) || page.review !== undefined || !isTextPath(page.path) || /\.txt$/i.test(page.path)) return false;
  const scoped = cloudPath(page.path, work.data.scopes) !== null;
  if (page.shared) {
    const connection = work.connection;
    return !!connection && connection.account === work.user?.id && scoped && (work.state === 'synced' || work.state === 'syncing') && !work.data.issue;
  }
  return !work.connection || !scoped;
}

function recheck(work: ChecklistsHost, capture: Capture): void {
  if (!canEditChecklist(work, capture.page)) fail('read_only');
  const page = work.data.pages[capture.page]!;
  if (audienceOf(work, page.shared) !== capture.audience) fail('audience_changed');
  const card = work.data.tasks[capture.id];
  const doc = work.docs.get(capture.page);
  if (
    !card ||
    card.page !== capture.page ||
    card.block !== capture.block ||
    page !== capture.marker ||
    page.path !== capture.path ||
    doc !== capture.doc ||
    doc.revision !== capture.revision ||
    work.conflicts[capture.page] ||
    work.cardsFor(capture.page).some((task) => !doc.block(task.block!)) ||
    work.data.queue.some((entry) => entry.change.kind === 'task' && entry.change.rebind && entry.change.id === card.id)
  ) {
    fail('stale_edit');
  }
  for (const board of card.data.boards) {
    if (!work.data.boards[board] || work.data.sharedBoards.includes(board) !== page.shared) fail('scope_boundary');
  }
}

const BOUND_TEXT = /\^[A-Za-z0-9-]+\s*$|<!--|-->|%%|!\[|\[\[|\]\(|<\/?[A-Za-z][^>]*>/;

export function isItemBound(work: ChecklistsHost, page: string, item: Row): boolean {
  if (linked(work, page, item.id)) return true;
  if (Object.values(work.data.comments).some((comment) => (comment as { block?: string }).block === item.id)) return true;
  if (work.data.queue.some((entry) => (entry.change as { block?: unknown }).block === item.id)) return true;
  if (Object.values(work.positions).some((position) => (position as { block?: unknown } | null)?.block === item.id)) return true;
  const doc = work.docs.get(page);
  if (doc && Object.keys(doc.meta(item.id)).length > 0) return true;
  return BOUND_TEXT.test(item.text);
}

function checkLine(text: string): string {
  const line = text.trim();
  if (line === '' || line.length > LINE_UNITS || !isWellFormed(line) || /[\r\n\u0000]/.test(line) || BOUND_TEXT.test(line) || /^(`{3,}|~{3,})/.test(line)) fail('invalid_line');
  return line;
}

export type ChecklistEdit =
  | { kind: 'add'; text: string }
  | { kind: 'delete'; id: string }
  | { kind: 'move'; id: string; step: 1 | -1 }
  | { kind: 'toggle'; id: string }
  | { kind: 'rename'; id: string; text: string };

/** Replaces whole rows of the document; the result must parse back into the expected rows. */
function rewrite(doc: PageDoc, text: string, ids: string[]): void {
  const parsed = parseBlocks(text);
  if (parsed.length !== ids.length || parsed.length > MAX_BLOCKS) fail('structure_changed');
  doc.boundary();
  doc.edit(text, { ids });
  doc.boundary();
}

export function editChecklist(work: ChecklistsHost, capture: Capture, edit: ChecklistEdit): { id: string; undo: () => void } {
  recheck(work, capture);
  const doc = capture.doc;
  const list = checklistOf(doc, capture.block);
  if ('issue' in list) fail('structure_changed');
  const rows = doc.blocks;
  const text = doc.text;
  const ids = rows.map((row) => row.id);
  const indexOf = (id: string) => rows.findIndex((row) => row.id === id);
  let result = '';
  if (edit.kind === 'add') {
    const line = checkLine(edit.text);
    const last = list.items[list.items.length - 1] ?? rows[indexOf(capture.block)]!;
    const eol = last.eol || lineEnding(text);
    const item = `${list.prefix}[ ] ${line}`;
    const next = last.eol === '' ? text.slice(0, last.end) + eol + item + text.slice(last.end) : text.slice(0, last.end + last.eol.length) + item + last.eol + text.slice(last.end + last.eol.length);
    result = newId();
    const position = indexOf(last.id) + 1;
    rewrite(doc, next, [...ids.slice(0, position), result, ...ids.slice(position)]);
  } else {
    const item = list.items.find((row) => row.id === edit.id);
    if (!item) fail('stale_edit');
    if (isItemBound(work, capture.page, item)) fail('linked_tasks');
    result = item.id;
    const k = indexOf(item.id);
    switch (edit.kind) {
      case 'delete': {
        const page = work.data.pages[capture.page]!;
        if (page.shared && (work.state !== 'synced' || work.data.queue.some((entry) => entry.change.kind === 'remove' && entry.change.object === 'task'))) fail('unsubmitted');
        if ([...work.indexText.entries()].some(([path, indexed]) => path !== page.path && indexed.includes(item.id))) fail('linked_tasks');
        const cut = item.eol === '' && k > 0 ? text.slice(0, rows[k - 1]!.end) + text.slice(item.end) : text.slice(0, item.start) + text.slice(item.end + item.eol.length);
        rewrite(doc, cut, ids.filter((id) => id !== item.id));
        break;
      }
      case 'move': {
        const other = list.items[list.items.indexOf(item) + edit.step];
        if (!other) fail('stale_edit');
        if (isItemBound(work, capture.page, other)) fail('linked_tasks');
        if (item.eol === other.eol) {
          doc.boundary();
          doc.move([item.id], other.id, edit.step === 1);
          doc.boundary();
        } else {
          const [a, b] = edit.step === 1 ? [item, other] : [other, item];
          const next = text.slice(0, a.start) + b.raw + a.eol + a.raw + b.eol + text.slice(b.end + b.eol.length);
          const swapped = [...ids];
          const ka = indexOf(a.id);
          [swapped[ka], swapped[ka + 1]] = [swapped[ka + 1]!, swapped[ka]!];
          rewrite(doc, next, swapped);
        }
        break;
      }
      case 'toggle':
      case 'rename': {
        const line = edit.kind === 'toggle' ? setCheck(item.raw, checkState(item) !== true) : `${list.prefix}[${checkState(item) ? 'x' : ' '}] ${checkLine(edit.text)}${/[ \t]*$/.exec(item.text)![0]}`;
        if (line === item.raw) fail('stale_edit');
        doc.boundary();
        doc.replace(item.id, line);
        doc.boundary();
        break;
      }
    }
  }
  work.documents.refreshChecks(capture.page);
  work.model.pageChanged('user', capture.page);
  const done = doc.revision;
  return {
    id: result,
    undo: () => {
      const fresh = captureBlockCard(work, work.data.tasks[capture.id]!);
      recheck(work, fresh);
      if (doc.revision !== done) fail('stale_edit');
      doc.undo();
      work.model.pageChanged('user', capture.page);
    },
  };
}

// ---------------------------------------------------------------------------
// Watches and seen marks (cloud projects)

interface Watch {
  after: number;
  project: string;
}

function watchesOn(work: ChecklistsHost): boolean {
  return !work.closed && !!work.connection && work.state !== 'revoked' && work.state !== 'expired';
}

function cursorOf(work: ChecklistsHost): number {
  return ((work.connection as { cursor?: number } | null | undefined)?.cursor ?? 0) as number;
}

export function watched(work: ChecklistsHost, kind: 'card' | 'board', id: string): Watch | undefined {
  if (!watchesOn(work)) return undefined;
  if (kind === 'card' && work.data.tasks[id]?.data.inboxAt) return undefined;
  const watch = (work.nav.cardWatches as Record<string, Watch> | undefined)?.[`${kind}:${id}`];
  return watch && watch.project === work.connection!.id ? watch : undefined;
}

export function setWatch(work: ChecklistsHost, kind: 'card' | 'board', id: string, on: boolean): void {
  if (!watchesOn(work)) return;
  if (kind === 'board' && !work.data.sharedBoards.includes(id)) fail('invalid_reference');
  if (kind === 'card') {
    const card = work.data.tasks[id];
    if (!card || card.data.inboxAt || work.cardShared(card) !== true) fail('invalid_reference');
  }
  const watches = { ...((work.nav.cardWatches as Record<string, Watch> | undefined) ?? {}) };
  if (on) watches[`${kind}:${id}`] = { after: cursorOf(work), project: work.connection!.id };
  else delete watches[`${kind}:${id}`];
  work.model.nav('user', (nav) => (nav.cardWatches = watches), 'now');
}

export function watchedUpdates(work: ChecklistsHost): CardRecord[] {
  if (!watchesOn(work)) return [];
  // A card counts only through a watch of this project: without one no card is looked at (the
  // sidebar counts these at every draw of the window, and a project may hold thousands of cards).
  const project = work.connection!.id;
  const watches = (work.nav.cardWatches as Record<string, Watch | undefined> | undefined) ?? {};
  if (!Object.values(watches).some((watch) => watch?.project === project)) return [];
  const seen = (work.nav.cardSeen as Record<string, number> | undefined) ?? {};
  const out = work.tasks.filter((card) => {
    if (!hasTitle(card) || card.data.inboxAt || card.version < 1 || card.version <= (seen[card.id] ?? 0) || work.cardShared(card) !== true) return false;
    if (isArchivedCard(work.data.boards, card)) return false;
    const own = watched(work, 'card', card.id);
    if (own && own.after < card.version) return true;
    return card.data.boards.some((board) => {
      const watch = work.data.boards[board]?.data.closed ? undefined : watched(work, 'board', board);
      return !!watch && watch.after < card.version;
    });
  });
  return out.sort((a, b) => b.version - a.version);
}

export function markSeen(work: ChecklistsHost, card: CardRecord): void {
  if (!watchesOn(work) || card.data.inboxAt) return;
  const seen = { ...((work.nav.cardSeen as Record<string, number> | undefined) ?? {}) };
  if ((seen[card.id] ?? 0) >= card.version) return;
  seen[card.id] = card.version;
  work.model.nav('user', (nav) => (nav.cardSeen = seen), 'soon');
}

export function resetSeen(work: ChecklistsHost): void {
  if (!watchesOn(work)) return;
  const watches = { ...((work.nav.cardWatches as Record<string, Watch> | undefined) ?? {}) };
  for (const [key, watch] of Object.entries(watches)) if (watch.project === work.connection!.id) watches[key] = { ...watch, after: cursorOf(work) };
  work.model.nav(
    'user',
    (nav) => {
      nav.cardWatches = watches;
      delete nav.cardSeen;
    },
    'now',
  );
}

// ---------------------------------------------------------------------------
// Drafts and the removal review

export function cardDraftFields(value: unknown): { title: string; description: string; checklists: unknown[] } | undefined {
  if (typeof value !== 'object' || value === null) return undefined;
  const draft = value as { title?: unknown; description?: unknown; checklists?: unknown };
  if (typeof draft.title !== 'string' || draft.title === '') return undefined;
  if (draft.description !== undefined && typeof draft.description !== 'string') return undefined;
  if (draft.checklists !== undefined && !Array.isArray(draft.checklists)) return undefined;
  return { title: draft.title, description: (draft.description as string | undefined) ?? '', checklists: (draft.checklists as unknown[] | undefined) ?? [] };
}

export interface RemovalReview {
  title: string;
  places: { id: string; name: string; list: string | null; lists: boolean; column: string | null; listArchived: boolean; archived: boolean }[];
  path: string | null;
  linked: boolean;
  status: string;
  comments: number;
  files: number;
  inbox: boolean;
  inboxArchived: boolean;
}

export function removalReview(work: ChecklistsHost, id: string): { review: () => RemovalReview; remove: () => void } | undefined {
  const card = work.data.tasks[id];
  if (!card || work.closed || work.awaitingDisk || !canWriteCard(work, card)) return undefined;
  const shared = work.cardShared(card) === true;
  if (shared) {
    const connection = work.connection;
    if (!connection || connection.account !== work.user?.id || work.user?.session !== work.openedSession) return undefined;
    if (work.user?.expires && work.user.expires <= Date.now()) return undefined;
    if (work.data.queue.some((entry) => entry.change.kind === 'task' && entry.change.rebind && entry.change.id === id)) return undefined;
  }
  if (card.data.boards.some((board) => !work.data.boards[board] || work.data.boards[board]!.data.closed)) return undefined;
  const snapshot = (): string => {
    const held = work.data.tasks[id];
    const comments = Object.values(work.data.comments).filter((comment) => (comment as { task?: string }).task === id);
    return JSON.stringify([held, held?.data.boards.map((board) => work.data.boards[board]), comments, work.data.pages[held?.page ?? '']?.path, shared, work.user, work.accessVersion, work.data.id, work.connection?.visibility, work.connection?.role]);
  };
  const taken = snapshot();
  const signal = work.accessSignal;
  const current = () => !signal.aborted && snapshot() === taken;
  return {
    review: () => {
      if (!current()) fail('stale_edit');
      const held = work.data.tasks[id]!;
      const data = held.data as Record<string, unknown>;
      return {
        title: cardLabel(work, held),
        places: held.data.boards.map((board) => {
          const record = work.data.boards[board]!;
          const listId = data[`list:${board}`] as string | undefined;
          const list = (record.data.lists ?? []).find((entry) => entry.id === listId);
          return { id: board, name: record.data.name, list: list?.name ?? null, lists: (record.data.lists ?? []).length > 0, column: listId ?? null, listArchived: !!list?.closed, archived: data[`archived:${board}`] === true };
        }),
        path: held.page ? (work.data.pages[held.page]?.path ?? null) : null,
        linked: isBlockCard(held),
        status: held.data.status,
        comments: Object.values(work.data.comments).filter((comment) => (comment as { task?: string }).task === id).length,
        files: Array.isArray(data.attachments) ? data.attachments.length : 0,
        inbox: data.inboxAt !== undefined && data.inboxAt !== null,
        inboxArchived: data.inboxArchived === true,
      };
    },
    remove: () => {
      if (!current()) fail('stale_edit');
      removeCard(work, id);
    },
  };
}
