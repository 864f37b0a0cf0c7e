// The board export: the copy model in export mode (fresh ids, linked cards made free, cards
// renumbered in board order) written as a CSV card table, board JSON or a ZIP that opens as a
// small project folder. Sizes are counted while writing; the file is checked against the
// project and the disk before it is handed to the saver.

import { fail, QuillfenError } from '../../../shell/host/errors';
import { newId } from '../../../shell/host/command';
import type { CardRecord } from '../../../workspace/cards/cards';
import { bytesBlob } from '../../../workspace/export/bytes';
import { CsvWriter, type CsvCell } from '../../../workspace/export/csv';
import { MAX_ZIP_ENTRIES, pack } from '../../../workspace/export/pack';
import { isValidName, utf8Length } from '../../../workspace/files/paths';
import { pauseForPage } from '../../../workspace/imports/pause';
import { boardFile, metadataPath, projectMarker, projectMarkerPath } from '../../../workspace/files/sidefiles';
import type { Work } from '../../../workspace/work/work';
import { guardedWrite } from '../copy/install';
import { planBoardCopy, type CopyReview, type CopyRow } from '../copy/model';
import type { Language } from '../copy/names';

export type ExportFormat = 'csv' | 'json' | 'zip';

/** The most bytes of content, and of the file, an export may have. */
export const MAX_EXPORT_BYTES = 67_108_864;
const BIDI = /[\u061c\u200e\u200f\u202a-\u202e\u2066-\u2069]/;
const TYPES: Record<ExportFormat, string> = { csv: 'text/csv;charset=utf-8', json: 'application/json', zip: 'application/zip' };
const HEADER = ['Title', 'List', 'Status', 'Priority', 'Description', 'Start', 'Due', 'Due time', 'Reminder (min)', 'Repeat', 'Labels', 'Checklists', 'Card archived', 'List archived'];
const encoder = new TextEncoder();

export interface ExportFile {
  readonly name: string;
  readonly blob: Blob;
  check(): void;
  /** Settles once the disk is known to still hold what the plan read; throws the code if not. */
  verify(): Promise<void>;
}

export interface ExportList {
  readonly name: string;
  readonly closed: boolean;
  readonly count: number;
}

export interface ExportPlan {
  readonly archive: boolean;
  readonly name: string;
  readonly linked: number;
  readonly archived: number;
  readonly skippedItems: number;
  readonly lists: readonly ExportList[];
  readonly count: number;
  readonly comments: number;
  /** Whether the plan still matches the project (with comments: their set too). */
  current(comments: boolean): boolean;
  /** Starts making the file's content in slices, so that `file` finds it made (the card table only). */
  prepare(format: ExportFormat): void;
  file(format: ExportFormat, comments: boolean): Promise<ExportFile>;
}

interface ExportComment {
  readonly task: string;
  readonly created: string;
  readonly body: string;
  readonly resolved: boolean;
}

/** `<board name>.<format>`, or `Quillfen.<format>` when that is no safe file name. */
export function exportName(board: string, format: ExportFormat): string {
  const name = `${board}.${format}`;
  return isValidName(name) && !BIDI.test(name) ? name : `Quillfen.${format}`;
}

/** Whether a ZIP of this many cards (plus the project and board files) can be written. */
export function zipFits(cards: number): boolean {
  return cards + 2 < MAX_ZIP_ENTRIES;
}

/** The comments of the exported free cards, mapped to the new card ids. */
function commentsOf(work: Work, rows: readonly CopyRow[]): ExportComment[] {
  const ids = new Map(rows.filter((row) => row.source.page === null).map((row) => [row.source.id, row.id]));
  const out: ExportComment[] = [];
  for (const held of Object.values(work.data.comments) as { task?: unknown; created?: unknown; body?: unknown; resolved?: unknown }[]) {
    const task = typeof held?.task === 'string' ? ids.get(held.task) : undefined;
    if (!task || typeof held.body !== 'string') continue;
    out.push({ task, created: typeof held.created === 'string' ? held.created : '', body: held.body, resolved: held.resolved === true });
  }
  return out;
}

/** Encodes the content as it is written, counting its bytes. */
class Budget {
  private bytes = 0;
  add(text: string): Uint8Array<ArrayBuffer> {
    const encoded = encoder.encode(text);
    this.count(encoded.length);
    return encoded;
  }
  /** Counts a text kept as text: `utf8Length` is its encoded size, lone surrogates included. */
  text(text: string): string {
    this.count(utf8Length(text));
    return text;
  }
  private count(bytes: number): void {
    this.bytes += bytes;
    if (this.bytes > MAX_EXPORT_BYTES) fail('too_large');
  }
}

function checklistCell(row: CopyRow): string {
  return (row.data.checklists ?? []).map((list) => [list.name, ...list.items.map((item) => `${item.checked ? '[x]' : '[ ]'} ${item.text}`)].join('\n')).join('\n\n');
}

/**
 * The CSV card table, cards without a list first, then by their list's place among all lists,
 * written a row at a time: `step` adds rows until it is told to stop, so that a long table can
 * be made in slices.
 */
class CardTable {
  private readonly rows: { row: CopyRow; list: NonNullable<CopyReview['board']['data']['lists']>[number] | undefined }[];
  private readonly writer = new CsvWriter(MAX_EXPORT_BYTES);
  private readonly labels: Map<string, string>;
  // The keys are made once: ten thousand rows would make each of them again per cell.
  private readonly labelsKey: string;
  private readonly archivedKey: string;
  private readonly fieldKeys: string[];
  private next = 0;

  constructor(review: CopyReview) {
    const board = review.board;
    const lists = board.data.lists ?? [];
    const place = new Map(lists.map((list, i) => [list.id, i]));
    // A card shows under the first list of its id, as a search from the start finds it.
    const listById = new Map<string, (typeof lists)[number]>();
    for (const list of lists) if (!listById.has(list.id)) listById.set(list.id, list);
    this.labels = new Map((board.data.labels ?? []).map((label) => [label.id, label.name]));
    const fields = board.data.fields;
    const listKey = `list:${board.id}`;
    this.labelsKey = `labels:${board.id}`;
    this.archivedKey = `archived:${board.id}`;
    this.fieldKeys = fields.map((entry) => `field:${entry.id}`);
    const ranked = review.rows.map((row, i) => {
      const listId = row.data[listKey] as string | undefined;
      return { row, i, list: listId === undefined ? undefined : listById.get(listId), rank: listId === undefined ? -1 : (place.get(listId) ?? -1) };
    });
    ranked.sort((a, b) => a.rank - b.rank || a.i - b.i);
    this.rows = ranked;
    this.writer.add([...HEADER, ...fields.map((entry) => `Field: ${entry.name}`)]);
  }

  /** Adds rows until all are in (true) or `enough` says to stop (false). */
  step(enough: () => boolean): boolean {
    const { labels, labelsKey, archivedKey, fieldKeys } = this;
    while (this.next < this.rows.length) {
      const { row, list } = this.rows[this.next++]!;
      const data = row.data;
      const due = typeof data.due === 'string' && data.due !== '';
      const cells: CsvCell[] = [
        data.title as string,
        list?.name ?? '',
        data.status,
        data.priority,
        data.description ?? '',
        data.start ?? '',
        data.due ?? '',
        due ? (data.dueTime ?? '') : '',
        due ? (data.reminder ?? null) : null,
        due ? (data.repeat ?? '') : '',
        (((data[labelsKey] as string[] | undefined) ?? []).map((id) => labels.get(id) ?? '')).join('; '),
        checklistCell(row),
        data[archivedKey] === true,
        list?.closed === true,
        ...fieldKeys.map((key) => (data[key] ?? null) as CsvCell),
      ];
      this.writer.add(cells);
      if (enough()) return this.next === this.rows.length;
    }
    return true;
  }

  blob(): Blob {
    return this.writer.blob();
  }
}

/** The CSV card table in one go. */
export function csvBlob(review: CopyReview): Blob {
  const table = new CardTable(review);
  table.step(() => false);
  return table.blob();
}

/** Script time of one slice of a table made ahead. */
const TABLE_SLICE_MS = 12;

/** A card table being made ahead of "Download", a slice at a time, then its file. */
export interface TableAhead {
  /** Settles once the slices stop: the file is made, failed or no longer wanted. */
  readonly sliced: Promise<void>;
  /** The file, what the slices have not made of it made at once. */
  finish(): Blob;
}

/** Starts making the card table in slices of `sliceMs` script time, the page drawn between them, while `wanted`. */
export function tableAhead(review: CopyReview, wanted: () => boolean, sliceMs = TABLE_SLICE_MS): TableAhead {
  const table = new CardTable(review);
  let failure: { error: unknown } | null = null;
  const step = (enough: () => boolean) => {
    if (failure) throw failure.error;
    try {
      return table.step(enough);
    } catch (e) {
      // A row that did not fit leaves the table unfinished for good.
      failure = { error: e };
      throw e;
    }
  };
  let made: Blob | null = null;
  const sliced = (async () => {
    for (;;) {
      const started = performance.now();
      if (step(() => performance.now() - started >= sliceMs)) break;
      await pauseForPage();
      if (!wanted()) return;
    }
    // Joining and encoding a large table takes a slice of its own: "Download" finds it done.
    await pauseForPage();
    if (wanted()) made ??= table.blob();
  })();
  sliced.catch(() => undefined);
  return {
    sliced: sliced.catch(() => undefined),
    finish() {
      if (made) return made;
      step(() => false);
      return (made = table.blob());
    },
  };
}

/** A card side-file record without people; the plan checked each row against the card rules. */
function cardRecord(row: CopyRow): { version: 1; id: string; page: null; block: null; data: Record<string, unknown> } {
  const { assignee: _assignee, members: _members, ...data } = row.data as CardRecord['data'];
  return { version: 1, id: row.id, page: null, block: null, data };
}

/** The board JSON: format, board, cards and, when asked, the comments; a final newline. */
export function jsonBlob(review: CopyReview, comments: readonly ExportComment[] | null): Blob {
  const budget = new Budget();
  const parts: string[] = [];
  parts.push(budget.text(`{"format":"quillfen-board-1","board":${JSON.stringify(boardFile(review.board))},"cards":[`));
  review.rows.forEach((row, i) => parts.push(budget.text(`${i > 0 ? ',' : ''}${JSON.stringify(cardRecord(row))}`)));
  parts.push(budget.text(']'));
  if (comments) parts.push(budget.text(`,"comments":${JSON.stringify(comments)}`));
  parts.push(budget.text('}\n'));
  // One part: a blob of thousands of small parts is slow to make and to read back.
  return bytesBlob(encoder.encode(parts.join('')), TYPES.json);
}

const pretty = (value: unknown) => `${JSON.stringify(value, null, 2)}\n`;

/** The ZIP: a project marker with a new id, the board file and one file per card. */
export function zipBlob(review: CopyReview): Blob {
  if (!zipFits(review.rows.length)) fail('too_large');
  const budget = new Budget();
  const entries: [string, Uint8Array][] = [
    [projectMarkerPath, budget.add(pretty({ version: 1, id: projectMarker(newId()).id }))],
    [metadataPath('boards', review.board.id), budget.add(pretty(boardFile(review.board)))],
  ];
  for (const row of review.rows) entries.push([metadataPath('tasks', row.id), budget.add(pretty(cardRecord(row)))]);
  return pack(entries, { limit: MAX_EXPORT_BYTES });
}

/**
 * Prepares the export of the board: the plan the dialog shows and from which it asks for the
 * file. `wanted` false after a wait ends it with `cancelled`.
 */
export async function prepareBoardExport(work: Work, boardId: string, language: Language, archive: boolean, wanted: () => boolean): Promise<ExportPlan> {
  const { plan, review } = await planBoardCopy(work, boardId, { cards: true, locale: language, archive }, wanted, true);
  const source = work.data.boards[boardId]!;
  const cloud = work.data.sharedBoards.includes(boardId) && !!work.connection;
  const comments = cloud ? commentsOf(work, review.rows) : [];
  const commentStamp = JSON.stringify(comments);
  const board = review.board;
  const listOf = (row: CopyRow) => row.data[`list:${board.id}`] as string | undefined;
  const lists: ExportList[] = [];
  const unlisted = review.rows.filter((row) => listOf(row) === undefined).length;
  if (unlisted > 0) lists.push({ name: 'No list', closed: false, count: unlisted });
  for (const list of board.data.lists ?? []) lists.push({ name: list.name, closed: list.closed === true, count: review.rows.filter((row) => listOf(row) === list.id).length });

  const check = (withComments: boolean) => {
    review.recheck();
    if (withComments && JSON.stringify(cloud ? commentsOf(work, review.rows) : []) !== commentStamp) fail('stale_edit');
  };
  let ahead: TableAhead | null = null;
  return {
    archive,
    name: source.data.name,
    linked: plan.linked,
    archived: plan.archived,
    skippedItems: plan.skippedItems,
    lists,
    count: review.rows.length,
    comments: comments.length,
    current(withComments) {
      try {
        check(withComments);
        return true;
      } catch {
        return false;
      }
    },
    prepare(format) {
      if (format === 'csv') ahead ??= tableAhead(review, wanted);
    },
    async file(format, withComments) {
      if (withComments && format !== 'json') fail('invalid_field');
      check(withComments);
      let blob: Blob | null = null;
      let built = () => {};
      const made = new Promise<void>((done) => (built = done));
      const build = () => {
        performance.mark('quillfen-export-build');
        // The table is made from the plan's rows, which stand while the plan is current.
        blob = format === 'csv' ? (ahead ? ahead.finish() : csvBlob(review)) : format === 'json' ? jsonBlob(review, withComments ? comments : null) : zipBlob(review);
        if (blob.size > MAX_EXPORT_BYTES) fail('too_large');
        performance.mark('quillfen-export-verify');
        built();
      };
      // The ZIP takes long to make, so it is made before the write queue is taken; the table (or
      // what is left of it) and the JSON are made while the host hashes the files.
      if (format === 'zip') build();
      const paths = { sidePaths: [projectMarkerPath, ...review.sidePaths], pagePaths: review.pagePaths, pageHashes: review.pageHashes, recheck: () => check(withComments) };
      // The disk must still hold what the plan was made from. The file is handed over once made,
      // while the host still hashes: the saver writes it aside and keeps it only once this holds.
      const held = guardedWrite(work, paths, wanted, () => undefined, format === 'zip' ? undefined : build);
      held.catch(() => undefined);
      await Promise.race([made, held]);
      if (!wanted()) throw new QuillfenError('cancelled');
      if (!blob) fail('io');
      const again = () => check(withComments);
      const verify = async () => {
        await held;
        performance.mark('quillfen-export-save');
        if (!wanted()) throw new QuillfenError('cancelled');
        again();
      };
      return { name: exportName(source.data.name, format), blob, check: again, verify };
    },
  };
}
