// The `.quillfen` side files: their formats and validators, the exact text they are
// written as, and the loader that reads all of them when a folder opens.

import { z } from 'zod';
import { sameJson } from '../../shell/host/command';
import { fail, QuillfenError } from '../../shell/host/errors';
import { isTextPath } from './media';
import { foldCase, isValidPath, utf8Length } from './paths';
import { isWellFormed } from './text';

// The web view's content policy forbids code generation.
z.config({ jitless: true });

export type MetadataKind = 'pages' | 'boards' | 'tasks';

export const projectMarkerPath = '.quillfen/project.json';
const PAGE_FILES = '.quillfen/pages/';

export function metadataPath(kind: MetadataKind, id: string): string {
  return `.quillfen/${kind}/${id}.json`;
}

// ---------------------------------------------------------------------------
// Value rules

const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-[1-8][0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/i;
export const NIL_UUID = '00000000-0000-0000-0000-000000000000';
const MAX_UUID = 'ffffffff-ffff-ffff-ffff-ffffffffffff';
const CONTROL = /[\u0000-\u001f\u007f-\u009f]/;
const C0 = /[\u0000-\u001f]/;

export function isUuid(value: unknown): value is string {
  if (typeof value !== 'string') return false;
  if (UUID.test(value)) return true;
  const lower = value.toLowerCase();
  return lower === NIL_UUID || lower === MAX_UUID;
}

export function isLowerUuid(value: unknown): value is string {
  return isUuid(value) && value === value.toLowerCase();
}

/** Name(n): non-empty, trimmed, well-formed, at most n code points, no control character. */
export function isName(value: unknown, max: number): value is string {
  if (typeof value !== 'string' || value === '' || value !== value.trim()) return false;
  if (!isWellFormed(value) || CONTROL.test(value)) return false;
  let points = 0;
  for (const _ of value) if (++points > max) return false;
  return true;
}

/** A well-formed text without NUL of at most `bytes` UTF-8 bytes. */
export function isPlainText(value: unknown, bytes: number): value is string {
  return typeof value === 'string' && !value.includes('\u0000') && isWellFormed(value) && utf8Length(value) <= bytes;
}

const DAY = /^(\d{4})-(\d{2})-(\d{2})$/;

export function daysInMonth(year: number, month: number): number {
  if (month === 2) return (year % 4 === 0 && year % 100 !== 0) || year % 400 === 0 ? 29 : 28;
  return [4, 6, 9, 11].includes(month) ? 30 : 31;
}

/** `YYYY-MM-DD` naming a real date of the Gregorian calendar. */
export function isCalendarDate(value: unknown): value is string {
  if (typeof value !== 'string') return false;
  const match = DAY.exec(value);
  if (!match) return false;
  const year = Number(match[1]);
  const month = Number(match[2]);
  const day = Number(match[3]);
  return month >= 1 && month <= 12 && day >= 1 && day <= daysInMonth(year, month);
}

function distinct(values: readonly unknown[]): boolean {
  return new Set(values).size === values.length;
}

export const colours = ['gray', 'brown', 'orange', 'yellow', 'green', 'teal', 'blue', 'purple', 'pink', 'red'] as const;
export type Colour = (typeof colours)[number];
export const statuses = ['todo', 'doing', 'done'] as const;
export type Status = (typeof statuses)[number];
export const priorities = ['low', 'normal', 'high'] as const;
export type Priority = (typeof priorities)[number];
export const reminderOffsets = [0, 5, 10, 15, 30, 60, 120, 1440, 2880, 10080] as const;
export const repeatRules = ['daily', 'weekly', 'monthly', 'yearly'] as const;
export type RepeatRule = (typeof repeatRules)[number];

/** The largest magnitude, exclusive, of a card order. */
export const ORDER_LIMIT = 1e15;
/** The last millisecond of the year 9999 UTC. */
export const LAST_MOMENT = 0xe677d21fdbff;

export function isOrder(value: unknown): value is number {
  return typeof value === 'number' && Number.isFinite(value) && value > -ORDER_LIMIT && value < ORDER_LIMIT;
}

const TIE = /^[0-9a-f]{1,4096}$/;
export const TIME = /^(?:[01]\d|2[0-3]):[0-5]\d$/;

const uuid = z.string().refine(isUuid);
const lowerUuid = z.string().refine(isLowerUuid);
const name = (max: number) => z.string().refine((value) => isName(value, max));
const text = (bytes: number) => z.string().refine((value) => isPlainText(value, bytes));
const colour = z.enum(colours);
const date = z.string().refine(isCalendarDate);
const order = z.number().refine(isOrder);
const distinctList = <T extends z.ZodType>(item: T, max: number) => z.array(item).max(max).refine(distinct);

// ---------------------------------------------------------------------------
// Board-bound and custom-field keys of card data

export const boardKeyKinds = ['list', 'labels', 'order', 'tie', 'archived'] as const;
export type BoardKeyKind = (typeof boardKeyKinds)[number];

/** The five board-bound keys of a board. */
export function boardKeys(board: string): string[] {
  return boardKeyKinds.map((kind) => `${kind}:${board}`);
}

/** The kind and board of a board-bound key, or null for any other key. */
export function parseBoardKey(key: string): { kind: BoardKeyKind; board: string } | null {
  const colon = key.indexOf(':');
  if (colon < 0) return null;
  const kind = key.slice(0, colon);
  return (boardKeyKinds as readonly string[]).includes(kind) ? { kind: kind as BoardKeyKind, board: key.slice(colon + 1) } : null;
}

/** Whether a non-null value is valid for a board-bound key of this kind. */
export function validBoardValue(kind: BoardKeyKind, value: unknown): boolean {
  switch (kind) {
    case 'list':
      return isLowerUuid(value);
    case 'labels':
      return Array.isArray(value) && value.length <= 64 && value.every(isLowerUuid) && distinct(value);
    case 'order':
      return isOrder(value);
    case 'tie':
      return typeof value === 'string' && TIE.test(value);
    case 'archived':
      return typeof value === 'boolean';
  }
}

/** The rule for the extra keys of card data: custom fields and board-bound keys of the card's boards. */
export function validCardKey(key: string, value: unknown, boards: readonly string[]): boolean {
  if (key.startsWith('field:')) {
    if (!isLowerUuid(key.slice(6))) return false;
    return (
      value === null ||
      typeof value === 'boolean' ||
      (typeof value === 'number' && Number.isFinite(value)) ||
      isPlainText(value, 4096)
    );
  }
  const bound = parseBoardKey(key);
  if (!bound || !boards.includes(bound.board)) return false;
  return value === null || validBoardValue(bound.kind, value);
}

// ---------------------------------------------------------------------------
// Schemas

export const projectMarkerSchema = z.strictObject({
  version: z.literal(1),
  id: uuid,
});

export const blockLayoutSchema = z.strictObject({
  pair: uuid.optional(),
  width: z.number().min(20).max(80).optional(),
  collapsed: z.boolean().optional(),
  tint: colour.optional(),
  view: uuid.optional(),
  icon: z.string().max(20).optional(),
  cover: z.string().max(1024).optional(),
  coverY: z.number().min(0).max(100).optional(),
  full: z.boolean().optional(),
  toc: z.boolean().optional(),
  font: z.enum(['serif', 'mono']).optional(),
  textSize: z.enum(['small', 'large']).optional(),
  props: z.record(z.string().max(100), z.string().max(1000)).optional(),
});
export type BlockLayout = z.infer<typeof blockLayoutSchema>;

const anchorSchema = z.object({ id: uuid, signature: z.string().max(64) });

export const pageMetadataSchema = z.strictObject({
  version: z.literal(1),
  id: uuid,
  path: z
    .string()
    .max(4096)
    .refine((path) => isValidPath(path) && isTextPath(path)),
  anchors: z
    .array(anchorSchema)
    .max(100_000)
    .refine((anchors) => distinct(anchors.map((anchor) => anchor.id))),
  layout: z.record(
    z.string().refine((key) => key === 'page' || isUuid(key)),
    blockLayoutSchema,
  ),
});
export type PageMetadata = z.infer<typeof pageMetadataSchema>;

/** Reserved page properties, and the prefixes and names a user property key may not take. */
export const HEADING_NAME_KEY = 'quillfen.page.heading-name';
export const CANVAS_DEFAULT_KEY = 'quillfen.canvas.default';
export const CANVAS_EDGE_KEY = 'canvas.edge';
const RESERVED_PREFIX = /^(?:quillfen[.:]|canvas[.:]|__)/i;

export function isUserPropertyKey(key: string): boolean {
  return (
    key.trim() !== '' &&
    key.length <= 100 &&
    isWellFormed(key) &&
    !C0.test(key) &&
    !RESERVED_PREFIX.test(key) &&
    key !== 'prototype' &&
    key !== 'constructor'
  );
}

const edgeText = (min: number, max: number, forbidden: RegExp) =>
  z
    .string()
    .min(min)
    .max(max)
    .refine((value) => isWellFormed(value) && !forbidden.test(value));
const side = z.enum(['left', 'right', 'top', 'bottom']);
const end = z.enum(['arrow', 'none']);

export const canvasEdgeSchema = z.strictObject({
  edge: z.strictObject({
    id: edgeText(1, 128, C0),
    fromNode: uuid,
    toNode: uuid,
    fromSide: side.optional(),
    toSide: side.optional(),
    fromEnd: end.optional(),
    toEnd: end.optional(),
    color: z
      .string()
      .regex(/^(?:[1-6]|#[0-9a-fA-F]{6})$/)
      .optional(),
    label: edgeText(0, 256, /\u0000/).optional(),
  }),
  order: z.number().int().min(0),
});
export type CanvasEdge = z.infer<typeof canvasEdgeSchema>;

/** The canvas edge held in a property text, or null when the text is no valid edge. */
export function parseCanvasEdge(text: string): CanvasEdge | null {
  try {
    const parsed = canvasEdgeSchema.safeParse(JSON.parse(text));
    return parsed.success ? parsed.data : null;
  } catch {
    return null;
  }
}

const namedEntries = (entries: readonly { id: string; name: string }[]) =>
  distinct(entries.map((entry) => entry.id)) && distinct(entries.map((entry) => foldCase(entry.name)));

export const boardDataSchema = z.strictObject({
  name: z.string().min(1).max(160),
  fields: z
    .array(
      z.strictObject({
        id: uuid,
        name: z.string().min(1).max(100),
        kind: z.enum(['text', 'number', 'date', 'check']),
      }),
    )
    .max(64),
  closed: z.boolean().optional(),
  showCompletion: z.boolean().optional(),
  background: colour.nullable().optional(),
  description: text(4000).optional(),
  columns: z.strictObject({
    todo: z.string().max(100).optional(),
    doing: z.string().max(100).optional(),
    done: z.string().max(100).optional(),
  }),
  kanbanColumns: distinctList(
    z.string().refine((column) => (statuses as readonly string[]).includes(column) || isLowerUuid(column)),
    103,
  ).optional(),
  lists: z
    .array(
      z.strictObject({
        id: lowerUuid,
        name: name(100),
        closed: z.boolean().optional(),
        color: colour.nullable().optional(),
      }),
    )
    .max(100)
    .refine(namedEntries)
    .optional(),
  labels: z
    .array(z.strictObject({ id: lowerUuid, name: name(80), color: colour }))
    .max(64)
    .refine(namedEntries)
    .optional(),
});
export type BoardData = z.infer<typeof boardDataSchema>;

export const boardFileSchema = z.strictObject({
  id: uuid,
  version: z.literal(1),
  data: boardDataSchema,
});

const MAX_ITEMS = 300;

export const checklistsSchema = z
  .array(
    z.strictObject({
      id: lowerUuid,
      name: name(120),
      items: z.array(z.strictObject({ id: lowerUuid, text: name(1024), checked: z.boolean() })).max(MAX_ITEMS),
    }),
  )
  .max(20)
  .refine((lists) => {
    const items = lists.flatMap((list) => list.items);
    if (items.length > MAX_ITEMS) return false;
    if (!distinct([...lists.map((list) => list.id), ...items.map((item) => item.id)])) return false;
    return utf8Length(JSON.stringify(lists)) <= 48_000;
  });
export type Checklist = z.infer<typeof checklistsSchema>[number];

const fixedCardShape = {
  status: z.enum(statuses),
  priority: z.enum(priorities),
  boards: distinctList(lowerUuid, 100),
  due: date.nullable(),
  order,
  inboxAt: z.number().int().min(1).max(LAST_MOMENT).optional(),
  inboxArchived: z.boolean().optional(),
  title: name(500).optional(),
  description: text(16_000).optional(),
  checklists: checklistsSchema.optional(),
  attachments: distinctList(lowerUuid, 32).optional(),
  start: date.nullable().optional(),
  dueTime: z.string().regex(TIME).nullable().optional(),
  reminder: z
    .number()
    .refine((minutes) => (reminderOffsets as readonly number[]).includes(minutes))
    .nullable()
    .optional(),
  repeat: z.enum(repeatRules).nullable().optional(),
};
const fixedCardKeys: ReadonlySet<string> = new Set(Object.keys(fixedCardShape));

/** The rules of the card fields every card may hold, for formats that carry a card's data. */
export const cardFieldShapes = fixedCardShape;

export const cardDataSchema = z.looseObject(fixedCardShape).superRefine((data, context) => {
  for (const [key, value] of Object.entries(data)) {
    if (!fixedCardKeys.has(key) && !validCardKey(key, value, data.boards)) {
      context.addIssue({ code: 'custom', path: [key], message: 'key' });
    }
  }
});

/** Card data as held in memory: the stored keys plus the people, which are never written. */
export type CardData = z.infer<typeof cardDataSchema> & {
  assignee?: string | null;
  members?: string[];
  [key: string]: unknown;
};

const cardShape = {
  id: uuid,
  version: z.literal(1),
  page: uuid.nullable(),
  block: uuid.nullable(),
  data: cardDataSchema,
};

function checkCard(file: boolean) {
  return (task: { page: string | null; block: string | null; data: Record<string, unknown> }, context: z.RefinementCtx) => {
    if ((task.page === null) !== (task.block === null)) context.addIssue({ code: 'custom', path: ['block'], message: 'source' });
    if (task.page === null && task.data.title === undefined) context.addIssue({ code: 'custom', path: ['data', 'title'], message: 'title' });
    if (file && ('inboxAt' in task.data || 'inboxArchived' in task.data)) {
      context.addIssue({ code: 'custom', path: ['data', 'inboxAt'], message: 'inbox' });
    }
  };
}

/** Card rules that hold wherever a card lives. */
export const cardSchema = z.strictObject(cardShape).superRefine(checkCard(false));

/** The fixed data keys `commonCard` checks itself; a card holding another one goes to the schema. */
const COMMON_CARD_KEYS: ReadonlySet<string> = new Set(['status', 'priority', 'boards', 'due', 'order', 'title', 'description', 'attachments', 'start', 'dueTime', 'reminder', 'repeat']);

const includes = (list: readonly unknown[], value: unknown) => list.includes(value);

/**
 * Whether a card of the common kinds (the fields every card has, its title, description, dates,
 * reminder, repeat and files, its board-bound keys and custom fields) keeps the card rules,
 * checked without the schema: a sync pull, a board copy or a list move checks thousands of
 * cards, and the schema, run without generated code, takes most of that time. Inbox cards and
 * checklists are left to the schema. False means "not shown here", never "invalid".
 */
function commonCard(task: { id: unknown; version: unknown; page: unknown; block: unknown; data: unknown }): boolean {
  const { page, block, data } = task;
  if (!isUuid(task.id) || task.version !== 1 || (page !== null && !isUuid(page)) || (block !== null && !isUuid(block)) || (page === null) !== (block === null)) return false;
  if (typeof data !== 'object' || data === null || Array.isArray(data)) return false;
  const fields = data as Record<string, unknown>;
  const { status, priority, boards, due, order, title, description, attachments, start, dueTime, reminder, repeat } = fields;
  if (!includes(statuses, status) || !includes(priorities, priority)) return false;
  if (!Array.isArray(boards) || boards.length > 100 || !boards.every(isLowerUuid) || !distinct(boards)) return false;
  if (due !== null && !isCalendarDate(due)) return false;
  if (!isOrder(order)) return false;
  if (title === undefined ? page === null : !isName(title, 500)) return false;
  if (description !== undefined && !isPlainText(description, 16_000)) return false;
  if (attachments !== undefined && !(Array.isArray(attachments) && attachments.length <= 32 && attachments.every(isLowerUuid) && distinct(attachments))) return false;
  if (start !== undefined && start !== null && !isCalendarDate(start)) return false;
  if (dueTime !== undefined && dueTime !== null && !(typeof dueTime === 'string' && TIME.test(dueTime))) return false;
  if (reminder !== undefined && reminder !== null && !(typeof reminder === 'number' && includes(reminderOffsets, reminder))) return false;
  if (repeat !== undefined && repeat !== null && !includes(repeatRules, repeat)) return false;
  for (const key in fields) {
    if (COMMON_CARD_KEYS.has(key)) continue;
    if (key === '__proto__' || fixedCardKeys.has(key) || !validCardKey(key, fields[key], boards)) return false;
  }
  return true;
}

/**
 * Whether the card keeps the card rules: `cardSchema`, the common cards checked without it. A
 * data member named `__proto__` is refused like any key the rules do not know; the schema
 * passes over it, and the data that goes on holds it.
 */
export function keepsCardRules(task: { id: unknown; version: unknown; page: unknown; block: unknown; data: unknown }): boolean {
  if (Object.keys(task).length === 5 && commonCard(task)) return true;
  if (typeof task.data === 'object' && task.data !== null && Object.hasOwn(task.data, '__proto__')) return false;
  return cardSchema.safeParse(task).success;
}
/** Card rules of a side file: inbox cards are never written to the folder. */
export const cardFileSchema = z.strictObject(cardShape).superRefine(checkCard(true));

// ---------------------------------------------------------------------------
// Records

export interface CardRecord {
  readonly id: string;
  readonly version: number;
  /** Per data key: how many times it changed; absent means 0. */
  readonly versions: Readonly<Record<string, number>>;
  readonly page: string | null;
  readonly block: string | null;
  readonly data: CardData;
}

export interface BoardRecord {
  readonly id: string;
  readonly version: number;
  readonly data: BoardData;
}

/** Whether the data's `list:` and `labels:` values for the board name what the board has. */
export function fitsBoard(data: Readonly<Record<string, unknown>>, board: BoardRecord): boolean {
  const list = data[`list:${board.id}`];
  if (list !== undefined && list !== null && !(board.data.lists ?? []).some((entry) => entry.id === list)) return false;
  const labels = data[`labels:${board.id}`];
  if (labels === undefined || labels === null) return true;
  if (!Array.isArray(labels)) return false;
  const known = new Set((board.data.labels ?? []).map((label) => label.id));
  return labels.every((label) => known.has(label));
}

// ---------------------------------------------------------------------------
// Builders

function validated<T extends z.ZodType>(schema: T, value: unknown): z.infer<T> {
  const parsed = schema.safeParse(value);
  if (!parsed.success) fail('invalid_metadata', parsed.error.issues);
  return parsed.data;
}

export function projectMarker(id: string): z.infer<typeof projectMarkerSchema> {
  return validated(projectMarkerSchema, { version: 1, id });
}

/** The most anchors a page side file holds. */
export const MAX_ANCHORS = 100_000;
const MAX_SIGNATURE = 64;

/** Frozen anchor entries already checked. */
const checked = new WeakSet<object>();

/** Frozen layout entries already checked: a canvas page has thousands, and each save lists them all. */
const checkedLayouts = new WeakSet<object>();

/**
 * A layout entry the schema made, frozen and known as checked: a side file holding it checks it
 * no more, and writes it from the text written for it before.
 */
export function checkedLayoutEntry(entry: BlockLayout): Readonly<BlockLayout> {
  for (const value of Object.values(entry)) if (typeof value === 'object' && value !== null) Object.freeze(value);
  checkedLayouts.add(Object.freeze(entry));
  return entry;
}

/** The layout of a side file checked as the schema checks it; entries checked before are taken as they are. */
function checkedLayout(layout: unknown): Record<string, BlockLayout> | null {
  if (typeof layout !== 'object' || layout === null || Array.isArray(layout)) return null;
  const keys = Object.keys(layout);
  const rest: Record<string, unknown> = {};
  let known = 0;
  for (const key of keys) {
    const entry = (layout as Record<string, unknown>)[key];
    if (typeof entry === 'object' && entry !== null && checkedLayouts.has(entry) && (key === 'page' || isUuid(key))) known++;
    else Object.defineProperty(rest, key, { value: entry, enumerable: true, writable: true, configurable: true });
  }
  const parsed = pageMetadataSchema.shape.layout.safeParse(rest);
  if (!parsed.success) return null;
  if (known === 0) return parsed.data;
  const out: Record<string, BlockLayout> = {};
  for (const key of keys) out[key] = Object.hasOwn(parsed.data, key) ? parsed.data[key]! : ((layout as Record<string, BlockLayout>)[key] as BlockLayout);
  return out;
}

/**
 * One member of a side file's layout checked as the whole layout checks it: the entry as it is
 * when checked before, else the schema's. Fails with `invalid_metadata` where `pageFile` would.
 */
export function checkedLayoutMember(key: string, entry: unknown): BlockLayout {
  const one: Record<string, unknown> = {};
  Object.defineProperty(one, key, { value: entry, enumerable: true, writable: true, configurable: true });
  const layout = checkedLayout(one);
  if (!layout) fail('invalid_metadata', `layout ${key}`);
  return layout[key]!;
}

/**
 * The anchors of a page side file, one per block, checked by hand: on a page of many blocks, or a
 * project of many pages, the schema's pass over them costs more than the rest of the file.
 */
function checkedAnchors(value: unknown): { id: string; signature: string }[] {
  if (!Array.isArray(value) || value.length > MAX_ANCHORS) fail('invalid_metadata', 'anchors');
  return checkedAnchorRun(value, new Set());
}

/**
 * A run of a side file's anchors checked as `pageFile` checks them, the run starting at index
 * `from` of the list: `seen` holds the ids of the entries before it and takes the run's. A list
 * checked run by run, with one `seen`, gives what checking it whole gives, failures included.
 */
export function checkedAnchorRun(run: readonly unknown[], seen: Set<string>, from = 0): { id: string; signature: string }[] {
  return run.map((anchor: unknown, k) => {
    // A frozen entry checked before cannot have changed.
    if (checked.has(anchor as object)) {
      const id = (anchor as { id: string }).id;
      if (seen.has(id)) fail('invalid_metadata', `anchor ${from + k}`);
      seen.add(id);
      return anchor as { id: string; signature: string };
    }
    const { id, signature } = (typeof anchor === 'object' && anchor !== null ? anchor : {}) as { id?: unknown; signature?: unknown };
    if (!isUuid(id) || typeof signature !== 'string' || signature.length > MAX_SIGNATURE || seen.has(id)) {
      fail('invalid_metadata', `anchor ${from + k}`);
    }
    seen.add(id);
    // An entry of exactly these members is kept as it is; any other loses the rest.
    const keys = Object.keys(anchor as object);
    if (keys.length === 2 && keys[0] === 'id' && keys[1] === 'signature') {
      if (Object.isFrozen(anchor)) checked.add(anchor as object);
      return anchor as { id: string; signature: string };
    }
    return { id, signature };
  });
}

/** The page side file's content checked against the schema, the anchors by hand. */
function checkedPageFile(value: unknown): PageMetadata | null {
  if (typeof value !== 'object' || value === null || Array.isArray(value)) return null;
  const anchors = checkedAnchors((value as { anchors?: unknown }).anchors);
  const layout = checkedLayout((value as { layout?: unknown }).layout);
  if (!layout) return null;
  const parsed = pageMetadataSchema.safeParse({ ...value, anchors: [], layout: {} });
  // The schema's member order stays: `anchors` and `layout` are only replaced.
  return parsed.success ? { ...parsed.data, anchors, layout } : null;
}

/** A page side file as written. */
export function pageFile(metadata: PageMetadata): PageMetadata {
  const checked = checkedPageFile(metadata);
  if (!checked) fail('invalid_metadata', 'page file');
  return checked;
}

/** Whether two page side files hold the same content. */
export function samePageFile(a: PageMetadata, b: PageMetadata | undefined): boolean {
  if (!b || a.version !== b.version || a.id !== b.id || a.path !== b.path || a.anchors.length !== b.anchors.length) return false;
  for (let k = 0; k < a.anchors.length; k++) {
    if (a.anchors[k]!.id !== b.anchors[k]!.id || a.anchors[k]!.signature !== b.anchors[k]!.signature) return false;
  }
  return sameJson(a.layout, b.layout);
}

/** Summaries that leave out what their side file holds; a summary of a file with nothing left out is the file. */
const summaries = new WeakSet<PageMetadata>();

/**
 * What a page not in use needs of its side file: its path and the page's own layout entry (icon,
 * properties), without the anchors and block entries that only opening the page reads. The
 * file's content stays on disk; `isPageSummary` tells a summary that left something out.
 * `leftOut` marks content that is already such a summary (as the device cache stores it).
 */
export function pageSummary(page: PageMetadata, leftOut = false): PageMetadata {
  if (summaries.has(page)) return page;
  if (!leftOut && page.anchors.length === 0 && Object.keys(page.layout).every((key) => key === 'page')) return page;
  const summary: PageMetadata = { version: page.version, id: page.id, path: page.path, anchors: [], layout: {} };
  if (Object.hasOwn(page.layout, 'page')) summary.layout.page = page.layout.page!;
  summaries.add(summary);
  return summary;
}

/** Whether the content is a summary that leaves out anchors or block entries of its file. */
export function isPageSummary(page: PageMetadata | undefined): boolean {
  return page !== undefined && summaries.has(page);
}

/**
 * The pages with a card linked to one of their lines. A card's line is looked up in its page's
 * anchors, so these pages keep their side files whole when not in use.
 */
export function linkedPages(tasks: Iterable<{ page: string | null; block: string | null }>): Set<string> {
  const out = new Set<string>();
  for (const task of tasks) if (task.page !== null && task.block !== null) out.add(task.page);
  return out;
}

export function boardFile(board: Pick<BoardRecord, 'id' | 'data'>): z.infer<typeof boardFileSchema> {
  return validated(boardFileSchema, { id: board.id, version: 1, data: board.data });
}

type CardFile = z.infer<typeof cardFileSchema>;

const FIXED_CARD_ORDER = Object.keys(fixedCardShape);

/**
 * The file the schema makes of a card `commonCard` takes: the fixed keys in the schema's order,
 * the lists among them copied, then the board-bound keys and custom fields in the card's order.
 */
function commonCardFile(task: { id: string; page: string | null; block: string | null; data: Record<string, unknown> }): CardFile {
  const { data } = task;
  const out: Record<string, unknown> = {};
  for (const key of FIXED_CARD_ORDER) {
    if (!(key in data)) continue;
    const value = data[key];
    out[key] = Array.isArray(value) ? [...(value as unknown[])] : value;
  }
  for (const key in data) if (!fixedCardKeys.has(key)) out[key] = data[key];
  return { id: task.id, version: 1, page: task.page, block: task.block, data: out } as CardFile;
}

/**
 * Card files already built, by the card's data: card data is replaced on every change, never
 * edited in place, so the check of a change and the save that writes it build the file once.
 */
const builtCards = new WeakMap<object, { readonly id: string; readonly page: string | null; readonly block: string | null; readonly file: CardFile }>();

/** The card's side file, checked against the card rules; the result is shared and must not be changed. */
export function cardFile(task: Pick<CardRecord, 'id' | 'page' | 'block' | 'data'>): CardFile {
  const held = builtCards.get(task.data);
  if (held && held.id === task.id && held.page === task.page && held.block === task.block) return held.file;
  const { assignee: _assignee, members: _members, ...data } = task.data;
  const given = { id: task.id, version: 1, page: task.page, block: task.block, data };
  const file = commonCard(given) ? commonCardFile(given) : validated(cardFileSchema, given);
  builtCards.set(task.data, { id: task.id, page: task.page, block: task.block, file });
  return file;
}

// ---------------------------------------------------------------------------
// The file text

function hex4(unit: number): string {
  return `\\u${unit.toString(16).padStart(4, '0')}`;
}

const SHORT_ESCAPES: Readonly<Record<number, string>> = {
  0x08: '\\b',
  0x09: '\\t',
  0x0a: '\\n',
  0x0c: '\\f',
  0x0d: '\\r',
  0x22: '\\"',
  0x5c: '\\\\',
};

// Anything `quote` would escape.
const ESCAPED = /["\\\u0000-\u001f\u007f-\u009f\ud800-\udfff]/;

function quote(text: string): string {
  if (!ESCAPED.test(text)) return `"${text}"`;
  let out = '"';
  let run = 0;
  for (let i = 0; i < text.length; i++) {
    const unit = text.charCodeAt(i);
    let escaped: string | undefined = SHORT_ESCAPES[unit];
    if (escaped === undefined) {
      if (unit < 0x20 || (unit >= 0x7f && unit <= 0x9f)) escaped = hex4(unit);
      else if (unit >= 0xd800 && unit <= 0xdfff) {
        const next = text.charCodeAt(i + 1);
        if (unit <= 0xdbff && next >= 0xdc00 && next <= 0xdfff) {
          i++;
          continue;
        }
        escaped = hex4(unit);
      } else continue;
    }
    out += text.slice(run, i) + escaped;
    run = i + 1;
  }
  return out + text.slice(run) + '"';
}

// Member names repeat across the entries of a file: each is quoted once.
const quotedKeys = new Map<string, string>();

function quoteKey(key: string): string {
  let quoted = quotedKeys.get(key);
  if (quoted === undefined) {
    quoted = quote(key);
    if (quotedKeys.size < 1024) quotedKeys.set(key, quoted);
  }
  return quoted;
}

/** What `write` made of a frozen object, with the indent it was made at. */
const written = new WeakMap<object, { indent: string; text: string }>();

function write(value: unknown, indent: string): string {
  if (value === null) return 'null';
  if (typeof value === 'object' && Object.isFrozen(value)) {
    const held = written.get(value);
    if (held && held.indent === indent) return held.text;
    const text = writeValue(value, indent);
    written.set(value, { indent, text });
    return text;
  }
  return writeValue(value, indent);
}

function writeValue(value: unknown, indent: string): string {
  if (value === null) return 'null';
  switch (typeof value) {
    case 'boolean':
      return value ? 'true' : 'false';
    case 'number':
      // Writing a non-finite number as null would change the data.
      if (!Number.isFinite(value)) fail('invalid_metadata');
      return String(value);
    case 'string':
      return quote(value);
    case 'object': {
      // Built by concatenation: a side file of many blocks has tens of thousands of members.
      const inner = indent + '  ';
      if (Array.isArray(value)) {
        if (value.length === 0) return '[]';
        let out = '[';
        for (let k = 0; k < value.length; k++) {
          const item: unknown = value[k];
          out += (k === 0 ? '\n' : ',\n') + inner + (item === undefined || typeof item === 'function' ? 'null' : write(item, inner));
        }
        return out + '\n' + indent + ']';
      }
      let out = '';
      for (const key of Object.keys(value)) {
        const member = (value as Record<string, unknown>)[key];
        if (member === undefined || typeof member === 'function') continue;
        out += (out === '' ? '{\n' : ',\n') + inner + quoteKey(key) + ': ' + write(member, inner);
      }
      return out === '' ? '{}' : out + '\n' + indent + '}';
    }
    default:
      fail('invalid_metadata');
  }
}

/** The text of a side file: two-space indented JSON in the builders' key order and one final line feed. */
export function formatJsonFile(value: unknown): string {
  return write(value, '') + '\n';
}

/** A member's value as `formatJsonFile` writes it at that depth (`indent`: two spaces a level), without the line feed. */
export function formatJsonMember(value: unknown, indent: string): string {
  return write(value, indent);
}

// ---------------------------------------------------------------------------
// Reading

export interface MetadataEntry {
  readonly path: string;
  readonly text: string;
}

export interface MetadataFile extends MetadataEntry {
  readonly hash: string;
}

export interface MetadataResult {
  /** Folded page path to the page's side file. */
  readonly lookup: Map<string, PageMetadata>;
  readonly project: string | null;
  readonly tasks: Map<string, CardRecord>;
  readonly boards: Map<string, BoardRecord>;
  /** Side-file path to content hash. */
  readonly hashes: Map<string, string>;
}

function invalid(details?: unknown): QuillfenError {
  return new QuillfenError('invalid_metadata', 0, details);
}

export function parsePageFile(entry: MetadataEntry): PageMetadata {
  let value: unknown;
  try {
    value = JSON.parse(entry.text);
  } catch {
    throw invalid();
  }
  let parsed: PageMetadata | null;
  try {
    parsed = checkedPageFile(value);
  } catch {
    parsed = null;
  }
  if (!parsed || entry.path !== metadataPath('pages', parsed.id)) throw invalid();
  return parsed;
}

export class MetadataCollector {
  private readonly lookup = new Map<string, PageMetadata>();
  private project: string | null = null;
  private readonly tasks = new Map<string, CardRecord>();
  private readonly boards = new Map<string, BoardRecord>();
  private readonly hashes = new Map<string, string>();
  private readonly boundBlocks = new Set<string>();

  /** A page side file parsed when it was read before, unchanged since. */
  addPage(path: string, hash: string, page: PageMetadata): void {
    if (this.hashes.has(path) || !path.startsWith(PAGE_FILES)) throw invalid();
    this.addLookup(page);
    this.hashes.set(path, hash);
  }

  private addLookup(page: PageMetadata): void {
    const key = foldCase(page.path);
    if (this.lookup.has(key)) throw invalid();
    this.lookup.set(key, page);
  }

  add(file: MetadataFile): void {
    if (this.hashes.has(file.path)) throw invalid();
    if (file.path.startsWith(PAGE_FILES)) {
      this.addLookup(parsePageFile(file));
    } else {
      let value: unknown;
      try {
        value = JSON.parse(file.text);
      } catch {
        throw invalid();
      }
      const id = typeof value === 'object' && value !== null ? (value as { id?: unknown }).id : undefined;
      if (file.path === projectMarkerPath) {
        this.project = validated(projectMarkerSchema, value).id;
      } else if (typeof id === 'string' && file.path === metadataPath('tasks', id)) {
        const task = validated(cardFileSchema, value);
        if (task.page !== null) {
          const pair = `${task.page}\u0000${task.block}`;
          if (this.boundBlocks.has(pair)) throw invalid();
          this.boundBlocks.add(pair);
        }
        this.tasks.set(task.id, {
          id: task.id,
          version: 0,
          versions: {},
          page: task.page,
          block: task.block,
          data: { ...task.data, assignee: null },
        });
      } else if (typeof id === 'string' && file.path === metadataPath('boards', id)) {
        const board = validated(boardFileSchema, value);
        this.boards.set(board.id, { id: board.id, version: 0, data: board.data });
      } else {
        throw invalid();
      }
    }
    this.hashes.set(file.path, file.hash);
  }

  /** The pages that the card files added so far link to (see `linkedPages`). */
  linked(): Set<string> {
    return linkedPages(this.tasks.values());
  }

  finish(): MetadataResult {
    if (this.hashes.size > 0 && this.project === null) throw invalid();
    for (const task of this.tasks.values()) {
      for (const boardId of task.data.boards) {
        const board = this.boards.get(boardId);
        if (board && !fitsBoard(task.data, board)) throw invalid();
      }
    }
    return {
      lookup: this.lookup,
      project: this.project,
      tasks: this.tasks,
      boards: this.boards,
      hashes: this.hashes,
    };
  }
}

export function collectMetadata(entries: Iterable<MetadataFile>): MetadataResult {
  const collector = new MetadataCollector();
  for (const entry of entries) collector.add(entry);
  return collector.finish();
}

/** One answered item of a multi-file read. */
export interface MetadataRead {
  readonly path: string;
  readonly file: { readonly text: string; readonly hash: string } | null;
  readonly error?: string;
}

/** The reads of the folder adapter that the loader needs. */
export interface MetadataFolder {
  metadataPaths(pages?: boolean): Promise<string[]>;
  batches(paths: string[], size?: number): AsyncIterable<MetadataRead[]>;
}

export const METADATA_BATCH = 64;

/** Reads and checks every side file of the folder. */
export async function loadMetadata(
  folder: MetadataFolder,
  pages = true,
  closed: () => boolean = () => false,
): Promise<MetadataResult> {
  const paths = await folder.metadataPaths(pages);
  const collector = new MetadataCollector();
  const batches = folder.batches(paths, METADATA_BATCH)[Symbol.asyncIterator]();
  let finished = false;
  try {
    for (;;) {
      if (closed()) fail('closed');
      const next = await batches.next();
      if (next.done) {
        finished = true;
        break;
      }
      for (const item of next.value) {
        if (item.error) throw new QuillfenError(item.error);
        if (!item.file) fail('metadata_changed');
        collector.add({ path: item.path, text: item.file.text, hash: item.file.hash });
      }
    }
  } finally {
    if (!finished) await batches.return?.();
  }
  return collector.finish();
}
