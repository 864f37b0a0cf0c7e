// A cell's marks while its visible text is edited in a plain input: every change of the input is
// placed in the cell's runs, and the cell's Markdown is written from those runs against the
// projection its edit began with, so delimiters, escapes and marks outside the change stay.

import { Fragment, type Mark, type Node } from 'prosemirror-model';
import { projectInline, type Projection } from '../projection';
import { blockSchema } from '../schema';
import { serializeRow } from '../serialize';

const isHigh = (c: number) => c >= 0xd800 && c <= 0xdbff;
const isLow = (c: number) => c >= 0xdc00 && c <= 0xdfff;

/** The one changed span between two texts; `caret` (in the new text) places an insertion among
 * repeated characters, since the change ends where the caret stands after it. */
export function changedSpan(a: string, b: string, caret: number): { at: number; removed: number; inserted: number } {
  const maxTail = Math.max(0, Math.min(a.length, b.length, b.length - caret));
  let s = 0;
  while (s < maxTail && a.charCodeAt(a.length - 1 - s) === b.charCodeAt(b.length - 1 - s)) s++;
  if (s > 0 && isLow(b.charCodeAt(b.length - s))) s--;
  const maxHead = Math.min(a.length, b.length) - s;
  let p = 0;
  while (p < maxHead && a.charCodeAt(p) === b.charCodeAt(p)) p++;
  if (p > 0 && isHigh(a.charCodeAt(p - 1))) p--;
  return { at: p, removed: a.length - s - p, inserted: b.length - s - p };
}

const common = (a: readonly Mark[], b: readonly Mark[]) => a.filter((m) => b.some((n) => n.eq(m)));

export class CellTracker {
  private readonly projection: Projection;
  private row: Node;

  constructor(readonly value: string) {
    this.projection = projectInline(value, 'paragraph');
    this.row = blockSchema.nodes.row!.create({ kind: 'paragraph' }, this.projection.nodes as Node[]);
  }

  /** The visible text the edit began with. */
  get initial(): string {
    return this.projection.text;
  }

  get text(): string {
    return this.row.textContent;
  }

  /** The cell's Markdown as it stands. */
  get source(): string {
    return serializeRow(this.row, this.projection).source;
  }

  private marksAt(k: number): readonly Mark[] {
    return this.row.childAfter(k).node?.marks ?? [];
  }

  /** The input now reads `next` with the caret at `caret`. */
  input(next: string, caret: number): void {
    const old = this.text;
    if (next === old) return;
    const { at, removed, inserted } = changedSpan(old, next, caret);
    let marks: readonly Mark[] = [];
    if (removed > 0) marks = common(this.marksAt(at), this.marksAt(at + removed - 1));
    else if (at > 0) {
      // Typing at the edge of a mark that is not inclusive (a link) does not extend it.
      const after = at < old.length ? this.marksAt(at) : [];
      marks = this.marksAt(at - 1).filter((m) => m.type.spec.inclusive !== false || after.some((n) => n.eq(m)));
    } else if (old.length > 0) marks = this.marksAt(0).filter((m) => m.type.spec.inclusive !== false);
    const text = next.slice(at, at + inserted);
    const middle = text ? Fragment.from(blockSchema.text(text, marks)) : Fragment.empty;
    this.row = this.row.copy(this.row.content.cut(0, at).append(middle).append(this.row.content.cut(at + removed)));
  }
}
