// Moving paragraphs to the end of another local page. Both pages are edited as outside edits
// (out of either page's history, so Ctrl+Z in one page cannot undo half a move) and saved by one
// flush: one journaled commit of both files and side files. A failed commit stays in the recovery
// journal as a whole, so a retry or replay completes both pages, never one.

import { fail, type ErrorCode } from '../../shell/host/errors';
import { parseBlocks, type BlockKind } from '../../workspace/document/blocks';
import type { PageDoc } from '../../workspace/document/pagedoc';
import { newUuid } from '../../workspace/files/text';
import type { Work } from '../../workspace/work/work';

export const MOVE_LIMIT = 50;
export const MOVE_PAGES = 256;
const ROW_LIMIT = 100_000;

type MoveWork = Work;

interface Row {
  id: string;
  kind: BlockKind;
  raw: string;
}

export interface PagePlan {
  page: string;
  path: string;
  doc: PageDoc;
  revision: number;
  before: { text: string; rows: Row[] };
  after: { text: string; rows: Row[] };
  span: { from: number; to: number; insert: string };
}

const rowsOf = (doc: PageDoc): Row[] => doc.blocks.map((b) => ({ id: b.id, kind: b.kind, raw: b.raw }));

/** The inverse plan: before and after swapped, the span mapped back. */
export function invertPlan(plan: PagePlan): PagePlan {
  const { from, to, insert } = plan.span;
  return { ...plan, before: plan.after, after: plan.before, span: { from, to: from + insert.length, insert: plan.before.text.slice(from, to) } };
}

/** Paragraphs that may move: plain text, nothing that links, refers or formats. */
export function movableLine(raw: string): boolean {
  return raw.trim() !== '' && !/^\s/.test(raw) && !/[[\]<>^|@#%\\`]|:\/\//.test(raw);
}

/** Why the page may not take part in a move now, or null. */
export function pageGuard(work: MoveWork, id: string, path: string, scope: { folder: unknown; version: number }): ErrorCode | null {
  if (work.folder !== scope.folder || !work.folder || work.connection || work.data.scopes.length > 0 || work.data.queue.length > 0 || work.state !== 'local') return 'scope_boundary';
  if (work.accessVersion !== scope.version) return 'scope_boundary';
  const page = work.data.pages[id];
  if (work.isClosed || work.awaitingDisk || work.inspectingFolder || work.readOnly) return 'read_only';
  if (!page || page.shared || work.reviews.some((r) => r.id === id) || !work.canWritePage(id) || !/\.(md|markdown)$/i.test(page.path)) return 'read_only';
  if (page.path !== path) return 'stale_edit';
  if (work.skipped.size > 0 || work.pages.length > MOVE_PAGES) return 'move_index';
  return null;
}

/** The rows after removing the run, and the one span that does it. */
export function sourcePlan(text: string, rows: readonly (Row & { start: number; end: number })[], first: number, last: number): { text: string; span: PagePlan['span']; rows: Row[] } {
  const kept = rows.filter((_, k) => k < first || k > last).map(({ id, kind, raw }) => ({ id, kind, raw }));
  let from: number;
  let to: number;
  if (last === rows.length - 1 && first > 0) {
    from = rows[first - 1]!.end;
    to = text.length;
  } else {
    from = rows[first]!.start;
    to = last + 1 < rows.length ? rows[last + 1]!.start : text.length;
  }
  const after = text.slice(0, from) + text.slice(to);
  return { text: after, span: { from, to, insert: '' }, rows: kept.length ? kept : [{ id: newUuid(), kind: 'paragraph', raw: '' }] };
}

/** The moved paragraphs appended to the target: before a trailing empty block, else after a line end. */
export function targetPlan(text: string, rows: readonly (Row & { start: number })[], eol: string, moved: readonly Row[]): { text: string; span: PagePlan['span']; rows: Row[] } {
  const lastRow = rows[rows.length - 1];
  const plain = rows.map(({ id, kind, raw }) => ({ id, kind, raw }));
  const body = moved.map((r) => r.raw).join(eol);
  if (lastRow && lastRow.raw === '' && rows.length > 1) {
    const insert = body + eol;
    return { text: text.slice(0, lastRow.start) + insert + text.slice(lastRow.start), span: { from: lastRow.start, to: lastRow.start, insert }, rows: [...plain.slice(0, -1), ...moved, plain[plain.length - 1]!] };
  }
  const insert = eol + body;
  return { text: text + insert, span: { from: text.length, to: text.length, insert }, rows: [...plain, ...moved] };
}

/** The text must parse into exactly the planned rows. */
function rehearse(text: string, rows: readonly Row[]): void {
  const parsed = parseBlocks(text);
  if (rows.length > ROW_LIMIT || new Set(rows.map((r) => r.id)).size !== rows.length) fail('structure_changed');
  if (parsed.length !== rows.length || parsed.some((b, k) => b.raw !== rows[k]!.raw || b.kind !== rows[k]!.kind)) fail('structure_changed');
}

const moving = new WeakSet<object>();

export interface MovePreview {
  path: string;
  tail: string;
  commit: () => Promise<() => Promise<void>>;
}

export interface MovePlan {
  count: number;
  sample: string;
  choices: (search: string) => { id: string; path: string }[];
  preview: (target: string) => Promise<MovePreview>;
}

/** Plans moving the run of paragraphs `ids` out of the page; every step re-checks first. */
export function planBlockMove(work: MoveWork, pageId: string, ids: readonly string[], current: () => boolean): MovePlan {
  const record = work.data.pages[pageId];
  const doc = work.docs.get(pageId);
  if (!record || !doc) fail('stale_edit');
  const scope = { folder: work.folder, version: work.accessVersion };
  const path = record!.path;
  const guard = (id: string, p: string) => {
    const refusal = pageGuard(work, id, p, scope) ?? (current() ? null : 'stale_edit');
    if (refusal) fail(refusal);
  };
  guard(pageId, path);
  const rows = doc!.blocks;
  const indexes = ids.map((id) => rows.findIndex((r) => r.id === id)).sort((a, b) => a - b);
  if (ids.length === 0 || ids.length > MOVE_LIMIT || indexes.some((k, j) => k < 0 || (j > 0 && k !== indexes[j - 1]! + 1))) fail('invalid_line');
  const first = indexes[0]!;
  const last = indexes[indexes.length - 1]!;
  const moved: Row[] = rows.slice(first, last + 1).map((r) => ({ id: r.id, kind: r.kind, raw: r.raw }));
  if (moved.some((r) => r.kind !== 'paragraph' || !movableLine(r.raw))) fail('invalid_line');
  const beforeText = doc!.text;
  const cut = sourcePlan(beforeText, rows, first, last);
  rehearse(cut.text, cut.rows);
  const source: PagePlan = {
    page: pageId,
    path,
    doc: doc!,
    revision: doc!.revision,
    before: { text: beforeText, rows: rowsOf(doc!) },
    after: { text: cut.text, rows: cut.rows },
    span: cut.span,
  };
  const movedIds = moved.map((r) => r.id);

  const eligible = (id: string) => id !== pageId && pageGuard(work, id, work.data.pages[id]?.path ?? '', scope) === null;
  return {
    count: moved.length,
    sample: moved[0]!.raw.slice(0, 120),
    choices: (search) =>
      work.pages
        .filter((p) => eligible(p.id) && p.path.toLowerCase().includes(search.trim().toLowerCase()))
        .sort((a, b) => (a.path < b.path ? -1 : a.path > b.path ? 1 : 0))
        .map((p) => ({ id: p.id, path: p.path })),
    preview: async (targetId) => {
      guard(pageId, path);
      const target = work.data.pages[targetId];
      if (!target || targetId === pageId || target.path.toLowerCase() === path.toLowerCase() || !eligible(targetId)) fail('scope_boundary');
      const targetPath = target!.path;
      const targetDoc = await work.load(targetId);
      guard(pageId, path);
      guard(targetId, targetPath);
      const targetText = targetDoc.text;
      const add = targetPlan(targetText, targetDoc.blocks, targetDoc.eol, moved);
      rehearse(add.text, add.rows);
      const into: PagePlan = {
        page: targetId,
        path: targetPath,
        doc: targetDoc,
        revision: targetDoc.revision,
        before: { text: targetText, rows: rowsOf(targetDoc) },
        after: { text: add.text, rows: add.rows },
        span: add.span,
      };
      const lastRaw = targetDoc.rowAt(targetDoc.rowCount - 1)?.raw ?? '';
      return {
        path: targetPath,
        tail: lastRaw.slice(-120),
        commit: async () => {
          await runMove(work, [into, source], movedIds, guard);
          return () => runMove(work, [invertPlan(source), invertPlan(into)], movedIds, guard);
        },
      };
    },
  };
}

/** The moved ids appear nowhere but in the pages' own rows: no card, comment, board, nav entry, link or layout. */
function references(work: MoveWork, plans: readonly PagePlan[], original: readonly string[], holders: ReadonlySet<string>): void {
  const ids = new Set(original.map((id) => id.toLowerCase()));
  const mentions = (text: string) => {
    const folded = text.toLowerCase();
    let decoded = folded;
    try {
      decoded = decodeURIComponent(folded);
    } catch {
      // A text that is not percent-encoded is searched as it is.
    }
    for (const id of ids) if (folded.includes(id) || decoded.includes(id)) return true;
    return false;
  };
  const { positions: _positions, ...nav } = work.nav;
  if (mentions(JSON.stringify([work.data.tasks, work.data.comments, work.data.boards, nav, work.data.people]))) fail('linked_tasks');
  for (const page of work.pages) {
    const doc = work.docs.get(page.id);
    if (!doc || page.missing || page.shared || work.reviews.some((r) => r.id === page.id) || work.conflicts[page.id]) fail('stale_edit');
    if (doc!.text !== work.text(page.id) || (work.indexText.has(page.id) && work.indexText.get(page.id) !== doc!.text)) fail('stale_edit');
    if (mentions(doc!.text) || mentions(JSON.stringify(doc!.meta('page')))) fail('linked_tasks');
    // A layout entry of a moved block (a colour, a column) is formatting the move would drop.
    for (const id of original) if (Object.keys(doc!.meta(id)).length > 0) fail('linked_tasks');
    for (const row of doc!.blocks) if (ids.has(row.id.toLowerCase()) && !holders.has(page.id)) fail('linked_tasks');
  }
  for (const plan of plans) if (!work.docs.get(plan.page)) fail('stale_edit');
}

/**
 * Every page's document in memory for the references check. Preloading passes over small
 * projects and over pages it cannot take from the cache, so what it leaves is loaded one by
 * one; a page that does not load makes the project not fully available.
 */
async function loadEveryPage(work: MoveWork): Promise<void> {
  await work.preload(work.pages);
  for (const page of work.pages) {
    if (page.missing || work.docs.has(page.id)) continue;
    try {
      await work.load(page.id);
    } catch (e) {
      if (work.isClosed) throw e;
      fail('move_index');
    }
  }
}

async function runMove(work: MoveWork, plans: readonly PagePlan[], original: readonly string[], guard: (id: string, path: string) => void): Promise<void> {
  if (moving.has(work)) fail('stale_edit');
  moving.add(work);
  // The documents stay in memory until the move ends: the budget would release them again.
  const holds = work.pages.map((page) => work.documents.hold(page.id));
  try {
    const check = () => {
      for (const plan of plans) {
        guard(plan.page, plan.path);
        if (work.docs.get(plan.page) !== plan.doc || plan.doc.text !== plan.before.text) fail('stale_edit');
      }
    };
    check();
    await work.flush();
    await loadEveryPage(work);
    check();
    // Both files as the program last saw them, and two different files.
    const files = await Promise.all(plans.map((plan) => work.folder!.read(plan.path)));
    files.forEach((file, k) => {
      const seen = work.disk.get(plans[k]!.path);
      if (!file || file.text !== plans[k]!.before.text || file.hash !== seen?.hash || file.fileId !== seen?.fileId) fail('io');
    });
    if (files[0]!.fileId === files[1]!.fileId) fail('scope_boundary');
    const moved = new Set(original);
    const holders = new Set(plans.filter((p) => p.before.rows.some((r) => moved.has(r.id))).map((p) => p.page));
    references(work, plans, original, holders);
    check();
    // No wait from here to the flush: both edits go into the same save.
    for (const plan of plans) {
      plan.doc.edit(plan.after.text, { external: true, ids: plan.after.rows.map((r) => r.id), span: plan.span });
    }
    await work.flush();
    const again = await Promise.all(plans.map((plan) => work.folder!.read(plan.path)));
    if (again.some((file, k) => file?.text !== plans[k]!.after.text)) fail('move_incomplete');
  } finally {
    for (const release of holds) release();
    moving.delete(work);
  }
}
