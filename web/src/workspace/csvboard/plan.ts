// Planning and creating a board from a CSV table: the columns' roles, every cell checked as its
// role reads it, the board and its cards built and checked against the side-file schemas before
// anything is added; the install adds them all or none.

import { fail } from '../../shell/host/errors';
import { boardDataSchema, cardFileSchema, statuses, priorities, type Status, type Priority, type BoardData } from '../files/sidefiles';
import { utf8Length } from '../files/paths';
import { isStorableText } from '../files/text';
import { newCardData } from '../cards/cards';
import { isSafeName, nameKey } from '../imports/names';
import { scanLinks, stripInline } from '../document/inline';
import { PageDoc } from '../document/pagedoc';
import { linkGuard, type GuardWork } from '../links/integrity';
import { hasLocalPath } from '../imports/privacy';
import type { Work } from '../work/work';
import { csvFail } from './errors';
import { CSV_LIMITS, type CsvTable } from './table';
import { parseCheck, parseChecklist, parseDate, parseNumber, passesTextRule } from './values';
import { assertCloudWrite } from '../work/destination';

export const ROLES = ['title', 'description', 'checklist', 'status', 'due', 'priority', 'text', 'number', 'date', 'check', 'skip'] as const;
export type Role = (typeof ROLES)[number];
export type FieldKind = 'text' | 'number' | 'date' | 'check';
/** The roles a column may hold once at most. */
export const SINGLE_ROLES: readonly Role[] = ['title', 'description', 'due', 'status', 'priority'];

export interface ColumnChoice {
  name: string;
  role: Role;
  /** Status or priority: each distinct cell value (the empty one too) to a board value. */
  map?: ReadonlyMap<string, string>;
  keepText?: boolean;
}

export interface PlannedRow {
  title: string;
  due: string | null;
  status: Status;
  priority: Priority;
  values: (string | number | boolean | null)[];
  description?: string;
  checklists?: { name: string; items: { text: string; checked: boolean }[] }[];
}

export interface CsvBoardPlan {
  name: string;
  /** Page mode: the new root page, whose check items become the cards; null for standalone cards. */
  path: string | null;
  /** Page mode: the page's text, one check item per row after the heading and an empty line. */
  text: string | null;
  shared: boolean;
  fields: { name: string; kind: FieldKind }[];
  skipped: { column: number; header: string; filled: number }[];
  rows: PlannedRow[];
  /** Whether status or priority had no column, for the defaults line. */
  defaults: { status: boolean; priority: boolean };
  /** What the plan was made for: a change of any is `audience_changed`. */
  audience: { project: string; access: number; tree: number; connection: string };
}

export const EXPORT_HEADER = [
  'Title', 'List', 'Status', 'Priority', 'Description', 'Start', 'Due', 'Due time', 'Reminder (min)', 'Repeat', 'Labels', 'Checklists', 'Card archived', 'List archived',
] as const;
const EXPORT_ROLES: readonly Role[] = ['title', 'skip', 'status', 'priority', 'description', 'skip', 'due', 'skip', 'skip', 'skip', 'skip', 'skip', 'skip', 'skip'];
const FIELD_PREFIX = 'Field: ';

const identity = (values: readonly string[]) => new Map(values.map((value) => [value, value]));

/** Whether the headers are the board export's, and the choice for each column. */
export function guessColumns(headers: readonly string[], rows: readonly (readonly string[])[] = []): { exported: boolean; columns: ColumnChoice[] } {
  const exported =
    headers.length >= EXPORT_HEADER.length &&
    EXPORT_HEADER.every((header, i) => headers[i] === header) &&
    headers.slice(EXPORT_HEADER.length).every((header) => header.startsWith(FIELD_PREFIX) && header.length > FIELD_PREFIX.length);
  if (!exported) return { exported, columns: headers.map((header) => ({ name: header, role: 'text' })) };
  const columns = headers.map((header, i): ColumnChoice => {
    if (i >= EXPORT_HEADER.length) return { name: header.slice(FIELD_PREFIX.length), role: 'text' };
    const role = EXPORT_ROLES[i]!;
    if (role === 'status' || role === 'priority') {
      const known = role === 'status' ? statuses : priorities;
      const values = distinctValues(rows, i).filter((value) => (known as readonly string[]).includes(value));
      return { name: header, role, map: identity(values) };
    }
    return { name: header, role };
  });
  return { exported, columns };
}

/** The distinct values of a column in order of first appearance, the empty one included. */
export function distinctValues(rows: readonly (readonly string[])[], column: number): string[] {
  const seen = new Set<string>();
  for (const row of rows) seen.add(row[column] ?? '');
  return [...seen];
}

function audienceOf(work: Work): CsvBoardPlan['audience'] {
  const connection = work.connection as { project?: string; visibility?: number } | null | undefined;
  return { project: work.data.id, access: work.accessVersion, tree: work.treeVersion, connection: connection ? `${connection.project ?? ''}:${connection.visibility ?? ''}` : '' };
}

function checkDestination(work: Work, shared: boolean): void {
  if (work.closed || !work.canEdit(shared) || work.awaitingDisk) fail('read_only');
  if (shared) assertCloudWrite(work, { role: 3, account: 'denied', current: false });
}

/** The root page's path for a typed page name: ".md" added unless there; one safe name. */
export function rootPagePath(typed: string): string {
  const path = /\.md$/i.test(typed) ? typed : `${typed}.md`;
  if (typed !== typed.trim() || !isSafeName(path)) csvFail('name');
  return path;
}

const MARKDOWN = /\.(md|markdown)$/i;

/** Whether a new root page at `path` would meet anything the project has or knows of. */
function pageTaken(work: Work, path: string): boolean {
  const keys = new Set([nameKey(path), nameKey(path.replace(MARKDOWN, ''))]);
  const met = (entry: string) => {
    const first = entry.split('/')[0]!;
    return keys.has(nameKey(first)) || keys.has(nameKey(first.replace(MARKDOWN, '')));
  };
  const known = [...work.pages.map((page) => page.path), ...work.files.map((file) => file.path), ...work.folders, ...work.indexText.keys()];
  return known.some(met) || work.inUse(path);
}

/** The page of page mode: every ASCII punctuation mark escaped, so each title is its item's text. */
export function pageText(name: string, rows: readonly Pick<PlannedRow, 'title' | 'status'>[]): string {
  const escape = (text: string) => text.replace(/[!-/:-@[-`{-~]/g, '\\$&');
  return [`# ${escape(name)}`, '', ...rows.map((row) => `- [${row.status === 'done' ? 'x' : ' '}] ${escape(row.title)}`)].join('\n');
}

/** The page's blocks when they are exactly the heading, the empty line and one item per row. */
export function pageBlocks(doc: PageDoc, rows: readonly Pick<PlannedRow, 'title'>[]): PageDoc['blocks'] {
  const blocks = doc.blocks;
  if (blocks.length !== rows.length + 2 || scanLinks(doc.text).length > 0) fail('ambiguous_block');
  rows.forEach((row, i) => {
    const block = blocks[i + 2]!;
    if (block.kind !== 'check' || stripInline(block.text) !== row.title) fail('ambiguous_block');
  });
  return blocks;
}

export function planCsvBoard(work: Work, table: CsvTable, options: { name: string; columns: readonly ColumnChoice[]; page?: string }): CsvBoardPlan {
  const shared = !work.folder;
  const path = options.page === undefined ? null : rootPagePath(options.page);
  const name = options.name;
  if (!passesTextRule(name, 160)) csvFail(path ? 'name' : 'board');
  checkDestination(work, shared);
  if (path) {
    // A page of cards in a cloud project goes through the sync engine, which this client lacks yet.
    if (shared) csvFail('scope');
    const key = nameKey(path);
    if (work.data.scopes.some((scope) => scope.folder === '' || nameKey(scope.folder.split('/')[0]!) === key)) csvFail('scope');
    if (pageTaken(work, path)) csvFail('taken');
  }
  const key = nameKey(name);
  if (work.boards.some((board) => nameKey(board.data.name) === key)) csvFail('taken');
  if (table.rows.length === 0) csvFail('empty');
  if (table.rows.length > CSV_LIMITS.rows || table.headers.length > CSV_LIMITS.columns) csvFail('limit');
  if (shared && hasLocalPath(name)) csvFail('private');
  const columns = options.columns;
  if (columns.length !== table.headers.length) csvFail('format');

  const used = new Map<Role, number>();
  const fields: { name: string; kind: FieldKind; column: number }[] = [];
  const fieldKeys = new Set<string>();
  const skipped: CsvBoardPlan['skipped'] = [];
  const addField = (fieldName: string, kind: FieldKind, column: number) => {
    if (!passesTextRule(fieldName, 100) || fieldKeys.has(nameKey(fieldName))) csvFail('field', undefined, column + 1);
    if (shared && hasLocalPath(fieldName)) csvFail('private', undefined, column + 1);
    fieldKeys.add(nameKey(fieldName));
    fields.push({ name: fieldName, kind, column });
  };
  columns.forEach((choice, i) => {
    const role = choice.role;
    if (!(ROLES as readonly string[]).includes(role)) csvFail('column', undefined, i + 1);
    if (role === 'skip') {
      skipped.push({ column: i + 1, header: table.headers[i]!, filled: table.rows.filter((row) => row[i] !== '').length });
      return;
    }
    if (path && (role === 'description' || role === 'checklist')) csvFail('column', undefined, i + 1);
    if (role === 'checklist') {
      if (!passesTextRule(choice.name, 120)) csvFail('list', undefined, i + 1);
      if (shared && hasLocalPath(choice.name)) csvFail('private', undefined, i + 1);
      return;
    }
    if (SINGLE_ROLES.includes(role)) {
      if (used.has(role)) csvFail('column', undefined, i + 1);
      used.set(role, i);
      if ((role === 'status' || role === 'priority') && choice.keepText) addField(choice.name, 'text', i);
      return;
    }
    addField(choice.name, role as FieldKind, i);
  });
  if (!used.has('title')) csvFail('column');
  if (fields.length > CSV_LIMITS.fields) csvFail('limit');

  const rows = table.rows.map((cells, index) => planRow(cells, index + 2, columns, fields, used, shared, path !== null));
  const text = path ? pageText(name, rows) : null;
  if (text !== null) {
    const doc = PageDoc.open(text);
    try {
      pageBlocks(doc, rows);
    } finally {
      doc.destroy();
    }
  }
  const plan: CsvBoardPlan = {
    name,
    path,
    text,
    shared,
    fields: fields.map(({ name: fieldName, kind }) => ({ name: fieldName, kind })),
    skipped,
    rows,
    defaults: { status: !used.has('status'), priority: !used.has('priority') },
    audience: audienceOf(work),
  };
  // Built once here, so that every schema failure shows before the review.
  buildBoard(plan);
  return plan;
}

function planRow(
  cells: readonly string[],
  record: number,
  columns: readonly ColumnChoice[],
  fields: readonly { kind: FieldKind; column: number }[],
  used: ReadonlyMap<Role, number>,
  shared: boolean,
  page: boolean,
): PlannedRow {
  if (cells.length !== columns.length) csvFail('format', record);
  cells.forEach((cell, i) => {
    const column = i + 1;
    if (!isStorableText(cell)) csvFail('file', record, column);
    const role = columns[i]!.role;
    if (role === 'skip') return;
    const bytes = utf8Length(cell);
    if (role === 'description') {
      if (bytes > CSV_LIMITS.description) csvFail('description', record, column);
    } else if (role === 'checklist') {
      if (bytes > CSV_LIMITS.checklist) csvFail('checklists', record, column);
    } else if (bytes > CSV_LIMITS.cell) csvFail('text', record, column);
    if (shared && hasLocalPath(cell)) csvFail('private', record, column);
  });
  const at = (role: Role) => used.get(role);
  const titleColumn = at('title')!;
  const title = cells[titleColumn]!;
  // A page's item is measured as the editor measures text; a card title by code points.
  if (!passesTextRule(title, CSV_LIMITS.title, page ? 'utf16' : 'points')) csvFail('title', record, titleColumn + 1);
  const mapped = <T extends string>(role: 'status' | 'priority', allowed: readonly T[], fallback: T): T => {
    const i = at(role);
    if (i === undefined) return fallback;
    const value = columns[i]!.map?.get(cells[i]!);
    if (value === undefined || !(allowed as readonly string[]).includes(value)) csvFail('mapping', record, i + 1);
    return value as T;
  };
  const row: PlannedRow = {
    title,
    due: null,
    status: mapped('status', statuses, 'todo'),
    priority: mapped('priority', priorities, 'normal'),
    values: [],
  };
  const dueColumn = at('due');
  if (dueColumn !== undefined && cells[dueColumn] !== '') {
    row.due = parseDate(cells[dueColumn]!) ?? csvFail('date', record, dueColumn + 1);
  }
  const descriptionColumn = at('description');
  if (descriptionColumn !== undefined && cells[descriptionColumn] !== '') row.description = cells[descriptionColumn];
  for (const field of fields) {
    const cell = cells[field.column]!;
    const column = field.column + 1;
    if (field.kind === 'text') row.values.push(cell);
    else if (cell === '') row.values.push(null);
    else if (field.kind === 'date') row.values.push(parseDate(cell) ?? csvFail('date', record, column));
    else if (field.kind === 'check') row.values.push(parseCheck(cell) ?? csvFail('check', record, column));
    else row.values.push(parseNumber(cell) ?? csvFail('number', record, column));
  }
  const lists: NonNullable<PlannedRow['checklists']> = [];
  let items = 0;
  columns.forEach((choice, i) => {
    if (choice.role !== 'checklist') return;
    const parsed = parseChecklist(cells[i]!);
    if (typeof parsed === 'string') csvFail(parsed, record, i + 1);
    if (parsed.length === 0) return;
    items += parsed.length;
    lists.push({ name: choice.name, items: parsed });
  });
  if (lists.length > 20 || items > 300) csvFail('checklists', record);
  if (lists.length > 0) row.checklists = lists;
  return row;
}

export interface BuiltBoard {
  board: { id: string; version: 0; data: BoardData };
  cards: { title: string; patch: Record<string, unknown> }[];
}

const MAX_PATCH = 65_536;

/** The board and its cards with new identifiers, each checked against its side-file schema. */
export function buildBoard(plan: CsvBoardPlan): BuiltBoard {
  const id = crypto.randomUUID();
  const fieldIds = plan.fields.map(() => crypto.randomUUID());
  const data: BoardData = { name: plan.name, fields: plan.fields.map((field, i) => ({ id: fieldIds[i]!, name: field.name, kind: field.kind })), columns: {} };
  if (!boardDataSchema.safeParse(data).success) csvFail('field');
  const cards = plan.rows.map((row, index) => {
    const record = index + 2;
    const patch: Record<string, unknown> = { order: (index + 1) * 1024, status: row.status, priority: row.priority, due: row.due };
    if (row.description !== undefined) patch.description = row.description;
    if (row.checklists) {
      const checklists = row.checklists.map((list) => ({
        id: crypto.randomUUID(),
        name: list.name,
        items: list.items.map((item) => ({ id: crypto.randomUUID(), text: item.text, checked: item.checked })),
      }));
      if (utf8Length(JSON.stringify(checklists)) > CSV_LIMITS.checklist) csvFail('checklists', record);
      patch.checklists = checklists;
    }
    row.values.forEach((value, i) => {
      if (value !== null) patch[`field:${fieldIds[i]}`] = value;
    });
    // A card of page mode is its item's: it takes its title from the block, which it names.
    const source = plan.path ? { page: crypto.randomUUID(), block: crypto.randomUUID() } : { page: null, block: null };
    const file = { id: crypto.randomUUID(), version: 1, ...source, data: { ...newCardData(), ...patch, ...(plan.path ? {} : { title: row.title }), boards: [id] } };
    delete (file.data as Record<string, unknown>).assignee;
    if (utf8Length(JSON.stringify(file.data)) > MAX_PATCH) csvFail('patch', record);
    if (!cardFileSchema.safeParse(file).success) csvFail('patch', record);
    return { title: row.title, patch };
  });
  return { board: { id, version: 0, data }, cards };
}

/**
 * Creates the board and its cards, standalone or as the items of a new root page (one save of
 * page, board and cards, or nothing); the board opens in its table view.
 */
export async function installCsvBoard(work: Work, plan: CsvBoardPlan, stillOpen: () => boolean, approved: readonly number[]): Promise<{ board: string; page: string | null }> {
  const test = () => {
    const now = audienceOf(work);
    if (!stillOpen() || now.project !== plan.audience.project || now.access !== plan.audience.access || now.connection !== plan.audience.connection) fail('audience_changed');
    checkDestination(work, plan.shared);
    if (plan.skipped.length > 0 && (approved.length !== plan.skipped.length || plan.skipped.some((skip, i) => approved[i] !== skip.column))) csvFail('skip');
    const key = nameKey(plan.name);
    if (work.boards.some((board) => nameKey(board.data.name) === key)) csvFail('taken');
  };
  test();
  await work.flush();
  test();
  if (plan.path !== null && plan.text !== null) return installPageBoard(work, plan, plan.path, plan.text, test);
  const built = buildBoard(plan);
  work.installCardBoard(built.board, plan.shared, built.cards, { view: 'table', boardId: built.board.id }, test);
  await work.flush();
  return { board: built.board.id, page: null };
}

async function installPageBoard(work: Work, plan: CsvBoardPlan, path: string, text: string, check: () => void): Promise<{ board: string; page: string }> {
  const test = () => {
    check();
    if (pageTaken(work, path)) csvFail('taken');
  };
  if (work.folder && !(await work.folder.canCreate(path))) csvFail('taken');
  test();
  const guard = linkGuard(work as unknown as GuardWork, [path], plan.shared, () => csvFail('link_conflict'));
  const links = await guard.complete();
  test();
  await links.verify();
  test();
  const built = buildBoard(plan);
  const doc = PageDoc.open(text);
  let adopted = false;
  try {
    const blocks = pageBlocks(doc, plan.rows);
    const id = crypto.randomUUID();
    const ids = [id, ...blocks.map((block) => block.id), ...built.board.data.fields.map((field) => field.id)];
    if (ids.some((taken) => work.data.pages[taken] || work.data.tasks[taken] || work.data.boards[taken] || work.docs.has(taken))) fail('already_exists');
    test();
    links.check();
    // One turn adds the board (it checks every id it is given), the page and its items' cards,
    // so one save writes them; a failure on the way puts back exactly what was there.
    const held = work.holdCards();
    try {
      work.installCardBoard(built.board, false, [], { view: 'table', boardId: built.board.id }, test, ids);
      work.addPage({ id, path, shared: false, version: 0, detached: true }, doc, 'import');
      adopted = true;
      work.model.pageChanged('import', id);
      // No wait since the board's own check: the rest of this turn adds to it.
      plan.rows.forEach((_, i) => work.bind(id, blocks[i + 2]!.id, [built.board.id], built.cards[i]!.patch));
    } catch (e) {
      work.restoreCards(held);
      if (adopted) work.dropPage(id);
      throw e;
    }
    work.saver.changed();
    await work.flush();
    return { board: built.board.id, page: id };
  } finally {
    if (!adopted) doc.destroy();
  }
}
