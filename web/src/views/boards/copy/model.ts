// The copy model: a complete new board with fresh ids for the board, its lists, labels, fields
// and cards; cards linked to page blocks become free cards (the block's plain text as title,
// its nested check items as a checklist). The plan is verified when the preview is made and
// again before installing; the board export builds on the same plan in export mode.

import { fail, QuillfenError } from '../../../shell/host/errors';
import { newId } from '../../../shell/host/command';
import { hasTitle, isBlockCard, type BoardData, type BoardRecord, type CardData, type CardRecord} from '../../../workspace/cards/cards';
import { boardCopyOrders, hiddenOn, sortOnBoard } from '../../../workspace/cards/order';
import { checkState } from '../../../workspace/document/blocks';
import { stripInline } from '../../../workspace/document/inline';
import type { PageDoc, Row } from '../../../workspace/document/pagedoc';
import { boardDataSchema, isCalendarDate, isLowerUuid, keepsCardRules, metadataPath } from '../../../workspace/files/sidefiles';
import { checklistOf } from '../../../workspace/work/checklists';
import type { Work } from '../../../workspace/work/work';
import { defaultGroup, readOptions } from '../board/options';
import { accessPoint, assertCopy, checkAccess, type AccessPoint } from './guard';
import { copyBoardName, type Language } from './names';

const TITLE_POINTS = 500;
const ITEM_POINTS = 1024;
const ITEMS = 300;
const PATCH_KEYS = 100;
const PATCH_BYTES = 65_536;
const STEP = 1024;
/** Cards between two yields while a large board is planned. */
const SLICE = 200;
const PLAIN_KINDS = new Set(['check', 'bullet', 'number', 'paragraph', 'quote', 'note', 'h1', 'h2', 'h3', 'h4', 'h5', 'h6']);
const LIST_KINDS = new Set(['check', 'bullet', 'number']);
/** Markup a copied title cannot carry: comments, hidden sections, images, links, block markers, tags. */
const STRUCTURE = /<!--|%%|!\[|\[\[|\]\(|\]\[|(?:^|\s)\^[A-Za-z0-9-]+\s*$|<\/?[A-Za-z][^>]*>/;
const encoder = new TextEncoder();

export interface CopyOptions {
  readonly cards: boolean;
  /** The source is a board template: it must still be one. */
  readonly template?: boolean;
  readonly locale: Language;
  /** Export mode: archived cards and cards in closed lists too. */
  readonly archive?: boolean;
}

/** A preview row of a copied card. */
export interface PreviewCard {
  readonly title: string;
  readonly status: string;
  readonly priority: string;
  /** The new list id, or null. */
  readonly list: string | null;
}

export interface CopyPlan {
  readonly shared: boolean;
  /** Archived cards (and cards in closed lists) left out. */
  readonly archived: number;
  readonly group: string;
  readonly view: string;
  /** Cards copied from page blocks. */
  readonly linked: number;
  readonly checklists: number;
  readonly items: number;
  /** Page checklist items left out: linked to cards that are not copied. */
  readonly skippedItems: number;
  readonly cards: readonly PreviewCard[];
  readonly board: BoardRecord;
  /** The default name of the copy. */
  readonly name: string;
}

export interface CopyRow {
  readonly id: string;
  readonly data: CardData;
  /** The source card. */
  readonly source: CardRecord;
}

export interface CopyReview {
  readonly source: string;
  readonly board: BoardRecord;
  readonly view: Record<string, unknown> | null;
  readonly rows: readonly CopyRow[];
  readonly shared: boolean;
  /** Every new id: board, fields, lists, labels, cards, checklists and items. */
  readonly ids: readonly string[];
  /** Old field, list and label ids to the new ones. */
  readonly map: ReadonlyMap<string, string>;
  /** The files whose disk state the copy relies on: side files and linked pages. */
  readonly sidePaths: readonly string[];
  readonly pagePaths: readonly string[];
  /** Each linked page's file hash as the plan read it. */
  readonly pageHashes: ReadonlyMap<string, string | null>;
  /** The guards and snapshots again; throws the code of what changed. */
  recheck(): void;
}

function points(text: string): number {
  let n = 0;
  for (const _ of text) n++;
  return n;
}

const yieldFrame = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

/** A title or item text of a block: plain, within its length, free of markup a copy would lose. */
function plainText(row: Row, max: number): string {
  if (STRUCTURE.test(row.raw)) fail('copy_structure');
  const text = stripInline(row.text).trim();
  if (text === '' || points(text) > max || /[\u0000-\u001f\u007f]/.test(text)) fail('copy_structure');
  return text;
}

/** Whether the row lies inside an HTML comment, a `%%` section or an HTML block. */
function hidden(doc: PageDoc, row: Row): boolean {
  let comment = false;
  let section = false;
  for (const other of doc.blocks) {
    if (other.id === row.id) return comment || section || other.kind === 'raw';
    const raw = other.raw;
    const sections = raw.split('%%').length - 1;
    if (sections % 2 === 1) section = !section;
    const open = raw.lastIndexOf('<!--');
    const close = raw.lastIndexOf('-->');
    if (open >= 0 && open > close) comment = true;
    else if (close >= 0) comment = false;
  }
  return true;
}

interface LinkedPage {
  readonly id: string;
  readonly doc: PageDoc;
  readonly revision: number;
  readonly cards: readonly CardRecord[];
  readonly path: string;
  readonly text: string;
  readonly hash: string | null;
}

function pageUsable(work: Work, id: string, shared: boolean): boolean {
  const page = work.data.pages[id];
  if (!page || page.missing || page.review || id in work.data.conflicts) return false;
  if (page.shared !== shared) return false;
  return true;
}

/** Maps the custom field keys of stored view options; sort entries on fields not copied go. */
function mapOptions(work: Work, board: BoardRecord, copy: BoardRecord, map: ReadonlyMap<string, string>): Record<string, unknown> {
  const held = work.nav.views[board.id];
  if (!held || typeof held !== 'object') return { group: defaultGroup(copy) };
  const options = readOptions(work.nav.views, board);
  const field = (key: string): string | null => {
    if (!key.startsWith('field:')) return key;
    const next = map.get(key.slice(6));
    return next ? `field:${next}` : null;
  };
  const out: Record<string, unknown> = { group: options.group, view: options.view, sort: options.sort };
  const sorts = (options.sorts ?? []).flatMap((entry) => {
    const key = field(entry.field);
    return key ? [{ field: key, direction: entry.direction }] : [];
  });
  if (sorts.length > 0) out.sorts = sorts;
  if (options.month) out.month = options.month;
  if (options.day) out.day = options.day;
  if (options.timeline) out.timeline = options.timeline;
  if (options.table) {
    const table: Record<string, unknown> = {};
    const hiddenColumns = (options.table.hidden ?? []).flatMap((key) => (field(key) ? [field(key)!] : []));
    if (hiddenColumns.length > 0) table.hidden = hiddenColumns;
    const totals: Record<string, unknown> = {};
    for (const [key, kind] of Object.entries(options.table.totals ?? {})) {
      const mapped = field(key);
      if (mapped) Object.defineProperty(totals, mapped, { value: kind, enumerable: true, writable: true, configurable: true });
    }
    if (Object.keys(totals).length > 0) table.totals = totals;
    if (Object.keys(table).length > 0) out.table = table;
  }
  return out;
}

/** The new board: fresh ids for it and every field, list and label. */
function copyBoard(source: BoardRecord, name: string, exportMode: boolean, map: Map<string, string>): BoardRecord {
  const fresh = (old: string) => {
    const id = newId();
    map.set(old, id);
    return id;
  };
  const data = source.data;
  const lists = (data.lists ?? []).filter((list) => exportMode || !list.closed).map((list) => ({ ...list, id: fresh(list.id) }));
  const labels = (data.labels ?? []).map((label) => ({ ...label, id: fresh(label.id) }));
  const fields = data.fields.map((entry) => ({ ...entry, id: fresh(entry.id) }));
  const next: Record<string, unknown> = { name, fields, columns: { ...data.columns } };
  if (lists.length > 0 || data.lists) next.lists = lists;
  if (labels.length > 0 || data.labels) next.labels = labels;
  if (data.kanbanColumns) next.kanbanColumns = data.kanbanColumns.flatMap((column) => (isLowerUuid(column) ? (map.has(column) ? [map.get(column)!] : []) : [column]));
  for (const key of ['background', 'showCompletion', 'description'] as const) if (data[key] !== undefined) next[key] = data[key];
  const parsed = boardDataSchema.safeParse(next);
  if (!parsed.success) fail('invalid_field');
  const names = [data.name, ...fields.map((entry) => entry.name), ...lists.map((list) => list.name), ...labels.map((label) => label.name), ...Object.values(data.columns).filter((value): value is string => typeof value === 'string')];
  if (names.some((text) => text.trim() === '' || text !== text.trim())) fail('invalid_field');
  return { id: newId(), version: 0, data: parsed.data as BoardData };
}

/** A custom field value as its kind allows. */
function validValue(kind: string, value: unknown): boolean {
  if (value === null) return true;
  switch (kind) {
    case 'text':
      return typeof value === 'string';
    case 'number':
      return typeof value === 'number' && Number.isFinite(value);
    case 'date':
      return typeof value === 'string' && isCalendarDate(value);
    case 'check':
      return typeof value === 'boolean';
    default:
      return false;
  }
}

interface CardContext {
  readonly source: BoardRecord;
  readonly copy: BoardRecord;
  readonly map: ReadonlyMap<string, string>;
  readonly exportMode: boolean;
  readonly order: Record<string, unknown>;
  /** For a linked card: its title and page checklist. */
  readonly linked?: { title: string; items: { text: string; checked: boolean }[] };
  readonly index: number;
}

/** The new card's data from the source card. */
function copyCard(card: CardRecord, context: CardContext, ids: string[]): CardData {
  const { source, copy, map, exportMode } = context;
  const data = card.data;
  // Members in the order of a card file.
  const next: Record<string, unknown> = {
    status: data.status,
    priority: data.priority,
    boards: [copy.id],
    due: data.due ?? null,
    order: data.order,
    title: context.linked?.title ?? data.title,
  };
  if (data.description !== undefined) next.description = data.description;
  const checklists = (data.checklists ?? []).map((list) => {
    const id = newId();
    ids.push(id);
    return {
      id,
      name: list.name,
      items: list.items.map((item) => {
        const itemId = newId();
        ids.push(itemId);
        return { id: itemId, text: item.text, checked: item.checked };
      }),
    };
  });
  if (context.linked && context.linked.items.length > 0) {
    const id = newId();
    ids.push(id);
    checklists.push({
      id,
      name: 'Checklist',
      items: context.linked.items.map((item) => {
        const itemId = newId();
        ids.push(itemId);
        return { id: itemId, text: item.text, checked: item.checked };
      }),
    });
  }
  if (checklists.length > 0) next.checklists = checklists;
  for (const key of ['start', 'dueTime', 'reminder', 'repeat'] as const) {
    if (data[key] !== undefined && data[key] !== null) next[key] = data[key];
  }
  const list = data[`list:${source.id}`];
  if (typeof list === 'string' && map.has(list)) next[`list:${copy.id}`] = map.get(list);
  const labels = data[`labels:${source.id}`];
  if (Array.isArray(labels)) {
    const mapped = labels.flatMap((label) => (typeof label === 'string' && map.has(label) ? [map.get(label)!] : []));
    if (mapped.length > 0) next[`labels:${copy.id}`] = mapped;
  }
  if (exportMode) {
    next.order = (context.index + 1) * STEP;
    next[`order:${copy.id}`] = (context.index + 1) * STEP;
    if (data[`archived:${source.id}`] === true) next[`archived:${copy.id}`] = true;
  } else Object.assign(next, context.order);
  // Field values follow their field to its new id, checked against the field's kind.
  const kinds = new Map(copy.data.fields.map((entry) => [entry.id, entry.kind]));
  for (const [key, value] of Object.entries(data)) {
    if (!key.startsWith('field:')) continue;
    const mapped = map.get(key.slice(6));
    if (!mapped) continue;
    if (!validValue(kinds.get(mapped)!, value)) fail('invalid_field');
    next[`field:${mapped}`] = value;
  }
  return next as CardData;
}

/**
 * Plans a copy of the board. `wanted` false after a wait ends the plan with `cancelled`;
 * `exportMode` takes every card, archived ones included, and renumbers them.
 */
export async function planBoardCopy(work: Work, boardId: string, options: CopyOptions, wanted: () => boolean, exportMode = false): Promise<{ plan: CopyPlan; review: CopyReview }> {
  const right = exportMode ? 'read' : 'copy';
  assertCopy(work, boardId, right);
  if (options.template && !boardTemplateIds(work).includes(boardId)) fail('stale_edit');
  const point = accessPoint(work, boardId);
  const source = work.data.boards[boardId]!;
  const shared = work.data.sharedBoards.includes(boardId);
  const views = work.nav.views[boardId];
  const onBoard = sortOnBoard(
    work.tasks.filter((task) => task.data.boards.includes(boardId)),
    boardId,
  );
  const isHidden = hiddenOn(source);
  const hiddenIds = new Set(onBoard.filter(isHidden).map((card) => card.id));
  const all = exportMode && options.archive === true;
  const chosen = !options.cards ? [] : all ? onBoard : onBoard.filter((card) => !hiddenIds.has(card.id));
  const archived = options.cards && !all ? hiddenIds.size : 0;
  const chosenIds = new Set(chosen.map((card) => card.id));

  const after = () => {
    if (!wanted()) throw new QuillfenError('cancelled');
    checkAccess(work, boardId, point);
    if (work.data.boards[boardId] !== source) fail('stale_edit');
  };

  // Linked cards, grouped by page; each page read once.
  const byPage = new Map<string, CardRecord[]>();
  for (const card of chosen) {
    if (work.cardShared(card) !== shared) fail('audience_changed');
    if (hasTitle(card)) continue;
    if (!isBlockCard(card) || !work.data.pages[card.page!]) fail('copy_source');
    const list = byPage.get(card.page!) ?? [];
    list.push(card);
    byPage.set(card.page!, list);
  }
  const pages = new Map<string, LinkedPage>();
  for (const id of byPage.keys()) {
    if (!pageUsable(work, id, shared)) fail('copy_source');
    const doc = work.docs.get(id) ?? (await work.load(id).catch(() => fail('copy_source')));
    after();
    if (!pageUsable(work, id, shared) || doc.conflicts.length > 0) fail('copy_source');
    pages.set(id, { id, doc, revision: doc.revision, cards: work.cardsFor(id), path: work.data.pages[id]!.path, text: doc.text, hash: work.disk.get(work.data.pages[id]!.path)?.hash ?? null });
  }

  const map = new Map<string, string>();
  const name = exportMode ? source.data.name : copyBoardName(source.data.name, work.boards.map((board) => board.data.name), options.locale);
  const copy = copyBoard(source, name, exportMode, map);
  const ids: string[] = [copy.id, ...map.values()];
  const orders = exportMode ? [] : boardCopyOrders(boardId, copy.id, chosen);
  const rows: CopyRow[] = [];
  let linkedCount = 0;
  let checklists = 0;
  let items = 0;
  let skippedItems = 0;
  for (const [index, card] of chosen.entries()) {
    if (index > 0 && index % SLICE === 0) {
      await yieldFrame();
      after();
    }
    let linked: CardContext['linked'];
    if (!hasTitle(card)) {
      const page = pages.get(card.page!)!;
      const row = page.doc.block(card.block!);
      if (!row) fail('copy_source');
      if (!PLAIN_KINDS.has(row.kind) || hidden(page.doc, row) || page.doc.meta(row.id).view !== undefined) fail('copy_structure');
      const title = plainText(row, TITLE_POINTS);
      const found = LIST_KINDS.has(row.kind) ? checklistOf(page.doc, row.id) : { items: [] as Row[] };
      if ('issue' in found || found.items.length > ITEMS) fail('copy_structure');
      const kept: { text: string; checked: boolean }[] = [];
      for (const item of found.items) {
        const bound = page.cards.find((other) => other.block === item.id);
        if (bound) {
          if (work.cardShared(bound) !== shared) fail('audience_changed');
          const left = exportMode ? !chosenIds.has(bound.id) : bound.data.boards.includes(boardId) && !chosenIds.has(bound.id);
          if (left) {
            skippedItems++;
            continue;
          }
        }
        kept.push({ text: plainText(item, ITEM_POINTS), checked: bound ? bound.data.status === 'done' : checkState(item) === true });
      }
      linked = { title, items: kept };
      linkedCount++;
    }
    const data = copyCard(card, { source, copy, map, exportMode, order: orders[index] ?? {}, linked, index }, ids);
    checklists += (data.checklists ?? []).length;
    items += (data.checklists ?? []).reduce((sum, list) => sum + list.items.length, 0);
    if (!exportMode && (Object.keys(data).length > PATCH_KEYS || encoder.encode(JSON.stringify(data)).length > PATCH_BYTES)) fail('too_large');
    const id = newId();
    ids.push(id);
    if (!keepsCardRules({ id, version: 1, page: null, block: null, data })) fail(linked && linked.items.length > 0 ? 'copy_structure' : 'invalid_field');
    rows.push({ id, data, source: card });
  }
  if (new Set(ids).size !== ids.length) fail('already_exists');

  const view = exportMode ? null : mapOptions(work, source, copy, map);
  const shownOptions = readOptions(work.nav.views, source);
  const sortedView = shownOptions.sort !== 'order' || (shownOptions.sorts?.length ?? 0) > 0;
  const previewRows = sortedView ? sortPreview(rows, shownOptions.sort) : rows;
  const plan: CopyPlan = {
    shared,
    archived,
    group: (view?.group as string | undefined) ?? defaultGroup(copy),
    view: (view?.view as string | undefined) ?? 'board',
    linked: linkedCount,
    checklists,
    items,
    skippedItems,
    cards: previewRows.map((row) => ({ title: row.data.title as string, status: row.data.status, priority: row.data.priority, list: (row.data[`list:${copy.id}`] as string | undefined) ?? null })),
    board: copy,
    name: copy.data.name,
  };

  const sidePaths = [metadataPath('boards', boardId), ...chosen.map((card) => metadataPath('tasks', card.id))];
  const pagePaths = [...pages.values()].map((page) => page.path);
  const pageHashes = new Map([...pages.values()].map((page) => [page.path, page.hash]));
  // Made once: the recheck runs before every step of an install or an export.
  const queued = new Set<string>([...chosenIds, ...pages.keys()]);
  const held = new Map(onBoard.map((card) => [card.id, card]));
  // The card revision at which the pass over the cards last held: the same revision means the
  // same card records, so a recheck before every step walks the cards only when some changed.
  let cardsHeld = -1;
  const recheck = () => {
    assertCopy(work, boardId, right);
    checkAccess(work, boardId, point);
    if (options.template && !boardTemplateIds(work).includes(boardId)) fail('stale_edit');
    if (work.data.queue.some((entry) => queued.has((entry.change as { id?: string }).id ?? '') || queued.has((entry.change as { page?: string }).page ?? ''))) fail('unsubmitted');
    if (work.data.boards[boardId] !== source || work.nav.views[boardId] !== views) fail('stale_edit');
    const revision = work.model.cardRevision;
    // One pass over the cards: those on the board, and those linked to the plan's pages.
    let linked: Map<string, CardRecord[]> | null = null;
    if (revision !== cardsHeld) {
      let count = 0;
      linked = new Map();
      for (const card of work.tasks) {
        if (card.data.boards.includes(boardId)) {
          count++;
          const was = held.get(card.id);
          if (!was) fail('stale_edit');
          if (chosenIds.has(card.id) ? was !== card : isHidden(card) !== hiddenIds.has(card.id)) fail('stale_edit');
        }
        if (card.page !== null && card.block !== null && pages.has(card.page)) {
          const list = linked.get(card.page);
          if (list) list.push(card);
          else linked.set(card.page, [card]);
        }
      }
      if (count !== onBoard.length) fail('stale_edit');
    }
    for (const page of pages.values()) {
      // A document let go for memory and read again must hold the text the plan read.
      const doc = work.docs.get(page.id);
      const same = !doc || doc === page.doc ? page.doc.revision === page.revision : doc.text === page.text;
      if (!same || (doc ?? page.doc).conflicts.length > 0 || page.id in work.data.conflicts) fail('stale_edit');
      if (!linked) continue;
      const cards = linked.get(page.id) ?? [];
      if (cards.length !== page.cards.length || cards.some((card, k) => card !== page.cards[k])) fail('stale_edit');
    }
    cardsHeld = revision;
  };
  return { plan, review: { source: boardId, board: copy, view, rows, shared, ids, map, sidePaths, pagePaths, pageHashes, recheck } };
}

function sortPreview(rows: readonly CopyRow[], sort: string): CopyRow[] {
  const rank: Record<string, number> = { high: 0, normal: 1, low: 2 };
  const key = (row: CopyRow): string | number => {
    if (sort === 'priority') return rank[row.data.priority] ?? 3;
    if (sort === 'due') return row.data.due ?? '\uffff';
    if (sort === 'title') return (row.data.title as string).toLowerCase();
    return 0;
  };
  return [...rows].sort((a, b) => {
    const x = key(a);
    const y = key(b);
    return x < y ? -1 : x > y ? 1 : 0;
  });
}

/** The board ids offered as templates on this device: lower-case UUIDs, each once. */
export function boardTemplateIds(work: Pick<Work, 'nav'>): string[] {
  const held = work.nav.boardTemplates;
  if (!Array.isArray(held)) return [];
  return [...new Set(held.filter(isLowerUuid))];
}
