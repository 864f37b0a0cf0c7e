// Between the code editor's text and the page's. The editor holds LF line ends and no byte order
// mark; the page keeps its own (CR LF, CR, LF, mixed per line) and its mark. Only CR LF breaks
// make the two disagree in length, so the page text carries the sorted editor offsets of those
// breaks: a page with LF or CR ends maps by identity plus the mark, and a mapping costs a binary
// search, never a walk from the start. Typing in one place shifts the breaks after it: the shift is
// kept as one pending offset for the breaks from an index on, so a keystroke does not rewrite the
// index; it is written out only when an edit lands elsewhere.

import type { ChangeSet } from '@codemirror/state';
import { fail } from '../../shell/host/errors';
import { isWellFormed } from '../../workspace/files/text';
import type { TextChange } from '../../workspace/document/blocks';

const MARK = '\uFEFF';

export class SourceText {
  private constructor(
    /** The page text with its real line ends and mark. */
    readonly text: string,
    /** 1 when the page starts with a byte order mark. */
    readonly mark: 0 | 1,
    /** Editor offsets of the LF characters that stand for a CR LF in the page, ascending (before the pending shift). */
    private readonly crlf: Int32Array,
    /** The breaks from this index on lie `delta` further. */
    private readonly pivot = 0,
    private readonly delta = 0,
  ) {}

  /** Reads a page text once, in one pass. */
  static from(text: string): SourceText {
    const mark = text.startsWith(MARK) ? 1 : 0;
    const found: number[] = [];
    let pairs = 0;
    for (let at = text.indexOf('\r\n', mark); at >= 0; at = text.indexOf('\r\n', at + 2)) {
      found.push(at - mark - pairs);
      pairs += 1;
    }
    return new SourceText(text, mark, Int32Array.from(found));
  }

  /** The editor offset of break `k`. */
  private at(k: number): number {
    return this.crlf[k]! + (k >= this.pivot ? this.delta : 0);
  }

  /** The text the code editor holds: the mark removed and every line end an LF. */
  get editorText(): string {
    const body = this.mark ? this.text.slice(1) : this.text;
    return body.includes('\r') ? body.replace(/\r\n?/g, '\n') : body;
  }

  /** The editor text's length. */
  get editorLength(): number {
    return this.text.length - this.mark - this.crlf.length;
  }

  /** The number of CR LF breaks before an editor offset. */
  private pairsBefore(offset: number): number {
    let lo = 0;
    let hi = this.crlf.length;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (this.at(mid) < offset) lo = mid + 1;
      else hi = mid;
    }
    return lo;
  }

  /** Editor offset to page offset; past the text is `stale_edit`. */
  toPage(offset: number): number {
    if (!Number.isInteger(offset) || offset < 0 || offset > this.editorLength) fail('stale_edit');
    return this.mark + offset + this.pairsBefore(offset);
  }

  /** Page offset to editor offset; an offset inside the mark or a CR LF pair goes to its start. */
  toEditor(offset: number): number {
    const at = Math.max(0, Math.min(this.text.length, offset) - this.mark);
    // Each pair that starts before `at` shortens it by one.
    let lo = 0;
    let hi = this.crlf.length;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      // The pair's CR sits at page offset at(mid) + mid (without the mark).
      if (this.at(mid) + mid < at) lo = mid + 1;
      else hi = mid;
    }
    // Between a pair's CR and LF, this lands on the LF's editor offset: the start of the break.
    return at - lo;
  }

  /** The same page with changes applied, the break index updated. */
  apply(after: string, eol: string, editorChanges: ChangeSet): SourceText {
    // One change that removes no break and adds none only moves the breaks after it.
    let single: { fromA: number; toA: number; breaks: boolean } | null = null;
    let count = 0;
    editorChanges.iterChanges((fromA, toA, _fromB, _toB, inserted) => {
      count++;
      single = { fromA, toA, breaks: eol === '\r\n' && inserted.lines > 1 };
    });
    const shift = editorChanges.newLength - editorChanges.length;
    if (count === 1) {
      const { fromA, toA, breaks } = single!;
      const first = this.pairsBefore(fromA);
      if (!breaks && (first === this.crlf.length || this.at(first) >= toA)) {
        if (first === this.pivot || this.delta === 0) return new SourceText(after, this.mark, this.crlf, first, (first === this.pivot ? this.delta : 0) + shift);
        return new SourceText(after, this.mark, this.written(), first, shift);
      }
    }
    const next: number[] = [];
    let k = 0;
    const old = this.written();
    editorChanges.iterChanges((fromA, toA, fromB, _toB, inserted) => {
      const moved = fromB - fromA;
      while (k < old.length && old[k]! < fromA) next.push(old[k++]! + moved);
      while (k < old.length && old[k]! < toA) k++;
      if (eol === '\r\n' && inserted.lines > 1) {
        let at = fromB;
        for (let line = 1; line < inserted.lines; line++) {
          at += inserted.line(line).length;
          next.push(at);
          at += 1;
        }
      }
    });
    while (k < old.length) next.push(old[k++]! + shift);
    return new SourceText(after, this.mark, Int32Array.from(next));
  }

  /** The break offsets with the pending shift written out. */
  private written(): Int32Array {
    if (this.delta === 0) return this.crlf;
    const out = this.crlf.slice();
    for (let k = this.pivot; k < out.length; k++) out[k]! += this.delta;
    return out;
  }
}

export interface MappedEdit {
  /** The new page text. */
  after: SourceText;
  /** Page-offset ranges of the last known text, ascending, inserts with the page's line end. */
  ranges: TextChange[];
  /** The deferred set mapped through the change, or none. */
  deferred: ChangeSet | undefined;
}

function checkInsert(text: string): void {
  if (text.includes('\0') || !isWellFormed(text)) fail('unsupported');
}

/**
 * Maps the editor's change to page ranges. `deferred` holds page changes not yet shown in the
 * editor (an input method was composing): the editor's change is mapped through it first, so
 * it lands on the page text as it now is.
 */
export function sourceChangeMapper(source: SourceText, eol: string, changes: ChangeSet, deferred?: ChangeSet): MappedEdit {
  let own = changes;
  let rest: ChangeSet | undefined;
  if (deferred && !deferred.empty) {
    own = changes.map(deferred, true);
    rest = deferred.map(changes);
  }
  if (own.length !== source.editorLength) fail('stale_edit');
  const ranges: TextChange[] = [];
  const parts: string[] = [];
  let kept = 0;
  let joined = false;
  const text = source.text;
  own.iterChanges((fromA, toA, _fromB, _toB, inserted) => {
    const from = source.toPage(fromA);
    const to = source.toPage(toA);
    let insert = inserted.sliceString(0, inserted.length, eol);
    checkInsert(insert);
    // A lone CR meeting an LF would read back as one CR LF break where the editor shows two:
    // the CR's break becomes CR LF instead, so the page keeps every line.
    const left = insert ? insert[0] : text[to];
    if (text[from - 1] === '\r' && left === '\n') {
      insert = '\n' + insert;
      joined = true;
    } else if (insert.endsWith('\r') && text[to] === '\n') {
      insert += '\n';
      joined = true;
    }
    ranges.push({ from, to, insert });
    parts.push(text.slice(kept, from), insert);
    kept = to;
  });
  parts.push(text.slice(kept));
  const next = parts.join('');
  return { after: joined ? SourceText.from(next) : source.apply(next, eol, own), ranges, deferred: rest };
}
