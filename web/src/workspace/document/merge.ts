// Three-way merge of a page's text: the text both sides started from, the program's text and
// the file's text. A change on one side only, or changes that lie apart, merge; anything the
// merge cannot place with certainty is refused, so the caller shows a conflict instead of
// guessing.

import { diff3Merge } from 'node-diff3';
import { textEdit } from './edits';

/** Above these sizes the line-wise merge is not attempted. */
export const MERGE_CHARS = 3_000_000;
export const MERGE_LINES = 6_000;

/**
 * Each side's change reduced to one span against the base; both spans applied when they lie
 * apart or only touch. Null when they start at the same place or overlap.
 */
export function quickMerge(base: string, local: string, disk: string): string | null {
  if (local === disk || disk === base) return local;
  if (local === base) return disk;
  const a = textEdit(base, local);
  const b = textEdit(base, disk);
  if (a.from === b.from) return null;
  if (a.from < b.to && b.from < a.to) return null;
  const [first, second] = a.from < b.from ? [a, b] : [b, a];
  // A pure insertion inside the other span overlaps it; one at its end only touches.
  if (second.from < first.to) return null;
  return base.slice(0, first.from) + first.insert + base.slice(first.to, second.from) + second.insert + base.slice(second.to);
}

/** Lines ending after each "\n"; a lone "\r" does not end a line here. */
function lines(text: string): string[] {
  const out: string[] = [];
  let from = 0;
  for (;;) {
    const at = text.indexOf('\n', from);
    if (at < 0) break;
    out.push(text.slice(from, at + 1));
    from = at + 1;
  }
  if (from < text.length) out.push(text.slice(from));
  return out;
}

function countLines(text: string): number {
  let n = 0;
  for (let at = text.indexOf('\n'); at >= 0; at = text.indexOf('\n', at + 1)) n++;
  return text.length === 0 || text.endsWith('\n') ? n : n + 1;
}

function mergeHunk(o: readonly string[], a: readonly string[], b: readonly string[]): string | null {
  if (o.length === a.length && a.length === b.length) {
    let out = '';
    for (let k = 0; k < o.length; k++) {
      const line = quickMerge(o[k]!, a[k]!, b[k]!);
      if (line === null) return null;
      out += line;
    }
    return out;
  }
  return quickMerge(o.join(''), a.join(''), b.join(''));
}

/** The merged text, or null when the two sides cannot be merged. */
export function threeWayMerge(base: string, local: string, disk: string): string | null {
  const quick = quickMerge(base, local, disk);
  if (quick !== null) return quick;
  if (base.length + local.length + disk.length > MERGE_CHARS || countLines(base) > MERGE_LINES) return null;
  const regions = diff3Merge(lines(local), lines(base), lines(disk), { excludeFalseConflicts: true });
  let out = '';
  for (const region of regions) {
    if (region.ok) {
      out += region.ok.join('');
      continue;
    }
    const { a, o, b } = region.conflict;
    const merged = mergeHunk(o, a, b);
    if (merged === null) return null;
    out += merged;
  }
  return out;
}
