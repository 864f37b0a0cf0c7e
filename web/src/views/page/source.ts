// Source edits from the page's source editor, written through the page document. The editor's
// text shows each card-linked check box as its card has it; where the document's own box lags
// behind, the document keeps it, and only a box the edit itself rewrote moves its card.

import { fail } from '../../shell/host/errors';
import { checkState, parseBlocks, type TextChange } from '../../workspace/document/blocks';
import type { PageDoc } from '../../workspace/document/pagedoc';
import type { Work } from '../../workspace/work/work';

export type SourceWork = Pick<Work, 'canWritePage' | 'text' | 'cardsFor' | 'changeCard' | 'readOnly'>;

export function writeSourceEdit(work: SourceWork, page: { id: string }, doc: PageDoc, after: string, base: string, ranges: readonly TextChange[]): void {
  if (after === base) return;
  if (work.readOnly || !work.canWritePage(page.id)) fail('read_only');
  if (base !== work.text(page.id)) fail('stale_edit');
  if (doc.text === base) {
    doc.editSource(base, after, ranges);
    return;
  }
  // The cards whose box the edit rewrote, found before the edit moves the rows.
  const touched = work.cardsFor(page.id).filter((task) => {
    const row = task.block ? doc.block(task.block) : undefined;
    if (!row || checkState(row) === undefined) return false;
    const box = { from: row.start, to: row.start + row.prefix.length };
    return ranges.some((r) => r.from < box.to && r.to > box.from);
  });
  doc.editSource(base, after, ranges);
  if (touched.length === 0) return;
  const rows = parseBlocks(after);
  for (const task of touched) {
    const at = doc.rowIndex(task.block!);
    const state = at >= 0 ? checkState(rows[at] ?? { raw: '' }) : undefined;
    if (state === undefined || state === (task.data.status === 'done')) continue;
    work.changeCard(task, { status: state ? 'done' : 'todo' });
  }
}
