// Deleting a card. A linked card takes its check item and the items nested under it out of the
// page, in the card file's commit. Nothing is deleted while anything still points at the card,
// its block or a nested item: a nested item bound to another card (or carrying a comment,
// a cursor, layout) would take that card's text with it.

import { fail } from '../../../shell/host/errors';
import type { CardRecord } from '../../../workspace/cards/cards';
import type { PageDoc, Row } from '../../../workspace/document/pagedoc';
import { isItemBound } from '../../../workspace/work/checklists';
import type { Work } from '../../../workspace/work/work';


export interface DeletionOptions {
  /** The user confirmed that the card's attachments go with it. */
  readonly attachments?: boolean;
}

function indentOf(raw: string): number {
  let columns = 0;
  for (const char of raw) {
    if (char === ' ') columns++;
    else if (char === '\t') columns += 4 - (columns % 4);
    else break;
  }
  return columns;
}

/** The block's row and every row nested under it (blank rows inside included). */
export function nestedRows(doc: PageDoc, block: string): Row[] {
  const rows = doc.blocks;
  const at = rows.findIndex((row) => row.id === block);
  if (at < 0) return [];
  const own = indentOf(rows[at]!.raw);
  let end = at + 1;
  for (let k = at + 1; k < rows.length; k++) {
    const row = rows[k]!;
    if (row.raw.trim() === '') continue;
    if (indentOf(row.raw) <= own) break;
    end = k + 1;
  }
  return rows.slice(at, end);
}

function mentions(text: string, ids: readonly string[]): boolean {
  return ids.some((id) => text.includes(id));
}

/** Ids of the card that a page could name: the card's own and its checklists' and their items'. */
function cardIds(card: CardRecord): string[] {
  const ids = [card.id];
  for (const list of (card.data.checklists ?? []) as { id?: string; items?: { id?: string }[] }[]) {
    if (typeof list.id === 'string') ids.push(list.id);
    for (const item of list.items ?? []) if (typeof item.id === 'string') ids.push(item.id);
  }
  return ids;
}

function pageTexts(work: Work): string[] {
  return [...work.indexText.values(), ...[...work.docs.values()].map((doc) => doc.text)];
}

interface PageSnapshot {
  doc: PageDoc;
  revision: number;
  texts: string[];
  ids: string[];
}

function pageSnapshot(work: Work, card: CardRecord): PageSnapshot | undefined {
  const doc = card.page === null ? undefined : work.docs.get(card.page);
  if (!doc || card.block === null) return undefined;
  const rows = nestedRows(doc, card.block);
  return { doc, revision: doc.revision, texts: rows.map((row) => row.raw), ids: rows.map((row) => row.id) };
}

/**
 * Plans the deletion of a card. The closure checks everything again; with `dryRun` it only
 * checks. Deleting several cards dry-runs every closure first, then runs them.
 */
export function planCardDeletion(work: Work, card: CardRecord, options: DeletionOptions = {}): (dryRun?: boolean) => void {
  const offered = JSON.stringify(card);
  const queued = new Set(work.data.queue.map((entry) => entry.id));
  const page = pageSnapshot(work, card);
  const linked = card.page !== null && card.block !== null;
  const refuse = () => fail('linked_tasks');

  const pointedAt = (held: CardRecord): void => {
    for (const entry of work.data.queue) {
      const change = entry.change as { kind: string; id?: string; task?: string; block?: string | null; object?: string; rebind?: boolean };
      if (change.kind === 'comment' && (change.task === held.id || (linked && change.block === held.block))) refuse();
      if (change.kind === 'remove' && change.id === held.id) refuse();
      if (change.kind === 'task' && change.rebind && (change.id === held.id || (linked && change.block === held.block))) refuse();
      if (change.kind === 'task' && change.id === held.id && !queued.has(entry.id)) refuse();
    }
    if (mentions(JSON.stringify(work.nav.cardTemplates ?? null), [held.id])) refuse();
    if (Object.values(work.data.comments).some((comment) => (comment as { task?: string }).task === held.id)) refuse();
    const ids = cardIds(held);
    if (pageTexts(work).some((text) => mentions(text, ids))) refuse();
  };

  const checkFree = (held: CardRecord): void => {
    if (JSON.stringify(held) !== offered) fail('stale_edit');
    if (held.page !== null || held.block !== null) refuse();
    if (!options.attachments && Array.isArray(held.data.attachments) && held.data.attachments.length > 0) refuse();
    if (work.closed || !work.canWriteCard(held) || held.data.boards.some((id) => work.data.boards[id]?.data.closed)) fail('audience_changed');
  };

  /** The page without the card's lines, when it may be changed. */
  const checkLinked = (held: CardRecord): { text: string; ids: string[] } => {
    const record = work.data.pages[held.page!];
    if (!record || !page || !work.canWritePage(held.page!) || !work.canWriteCard(held)) fail('read_only');
    const doc = work.docs.get(held.page!);
    const rows = doc ? nestedRows(doc, held.block!) : [];
    if (
      JSON.stringify(held) !== offered ||
      doc !== page.doc ||
      doc.revision !== page.revision ||
      record.detached ||
      work.conflicts[held.page!] ||
      JSON.stringify(rows.map((row) => row.raw)) !== JSON.stringify(page.texts) ||
      JSON.stringify(rows.map((row) => row.id)) !== JSON.stringify(page.ids)
    ) {
      fail('stale_edit');
    }
    const [own, ...items] = rows;
    if (Object.values(work.positions).some((position) => (position as { block?: unknown } | null)?.block === own!.id)) refuse();
    if (Object.keys(doc.meta(own!.id)).length > 0) refuse();
    const ids = new Set(rows.map((row) => row.id));
    for (const relation of doc.relations) {
      const edge = relation.edge?.edge;
      if (edge && (ids.has(edge.fromNode) || ids.has(edge.toNode))) refuse();
    }
    if (items.some((item) => item.raw.trim() !== '' && isItemBound(work, held.page!, item))) refuse();
    const first = rows[0]!;
    const last = rows[rows.length - 1]!;
    const all = doc.blocks;
    const at = all.indexOf(first);
    // The last line of a page has no line end: the line end before the cut goes instead.
    const text = last.eol === '' && at > 0 ? doc.text.slice(0, all[at - 1]!.end) + doc.text.slice(last.end) : doc.text.slice(0, first.start) + doc.text.slice(last.end + last.eol.length);
    return { text, ids: all.filter((row) => !ids.has(row.id)).map((row) => row.id) };
  };

  return (dryRun = false) => {
    const held = work.data.tasks[card.id];
    if (!held) fail('stale_edit');
    pointedAt(held);
    if (!linked) {
      checkFree(held);
      if (!dryRun) work.removeCard(held.id);
      return;
    }
    const next = checkLinked(held);
    if (dryRun) return;
    const doc = page!.doc;
    work.beginCardStage();
    try {
      // The card goes first: a linked card whose block vanished would read as a page conflict.
      work.removeCard(held.id);
      try {
        doc.boundary();
        doc.edit(next.text, { ids: next.ids });
        doc.boundary();
      } catch (e) {
        work.model.card('user', held);
        throw e;
      }
      work.model.pageChanged('user', held.page!, 'later');
    } finally {
      work.finishCardStage();
    }
  };
}
