// Heading folds: sections under headings that the user can close, as plugin state over the rows.

import type { Node } from 'prosemirror-model';
import { Plugin, PluginKey, type EditorState, type Transaction } from 'prosemirror-state';
import { rowsOf } from './positions';

export interface Section {
  id: string;
  level: number;
  index: number;
  end: number;
}

export interface FoldState {
  sections: Section[];
  /** The headings that open a section, filled or not yet, and the title's row, which `sections` come from; null where there are none (conflicts, a repeated id). */
  outline: Outline | null;
  closed: ReadonlySet<string>;
  /** Indices of hidden rows. */
  hidden: ReadonlySet<number>;
  /** What the sections were found under: the column layout's revision and whether the page had conflicts. */
  basis: string;
}

export interface FoldOptions {
  /** The initially closed section ids. */
  closed: readonly string[];
  /** Column members (no sections start at them). */
  columnMember: (id: string) => boolean;
  /** Whether the page has unresolved block conflicts. */
  conflicts: () => boolean;
  /** Changes whenever the column layout may have (the page's layout revision). */
  layout: () => number;
  save: (closed: string[]) => void;
  changed: () => void;
}

export const foldKey = new PluginKey<FoldState>('headingFolds');
/** Meta of the editor's own redraws from the page: never refused. */
export const RENDER = 'quillfen-render';
const TOGGLE = 'quillfen-fold';

const headingLevel = (kind: string) => (/^h[1-6]$/.test(kind) ? Number(kind[1]) : 0);

/** A heading that opens a section, and whether a row in it fills it (a section is one only then). */
interface Head extends Section {
  content: boolean;
}

export interface Outline {
  /** In row order. */
  heads: Head[];
  /** The title's row: the first with text (-1 when none has). */
  title: number;
}

type SectionOptions = Pick<FoldOptions, 'columnMember' | 'conflicts'>;

const emptyParagraph = (row: Node) => row.attrs.kind === 'paragraph' && row.content.size === 0;

/** Whether a row fills the sections it stands in: anything but an empty paragraph or a heading that opens or ends one. */
function fills(row: Node, options: SectionOptions): boolean {
  if (headingLevel(row.attrs.kind as string) > 0 && !options.columnMember(row.attrs.id as string)) return false;
  return !emptyParagraph(row);
}

function outlineOf(doc: Node, options: SectionOptions): Outline | null {
  if (options.conflicts()) return null;
  const seen = new Set<string>();
  let title = -1;
  const open: Head[] = [];
  const heads: Head[] = [];
  let bad = false;
  const rows = rowsOf(doc);
  rows.forEach((row, k) => {
    const id = row.attrs.id as string;
    if (!id || seen.has(id)) bad = true;
    seen.add(id);
    const kind = row.attrs.kind as string;
    // An empty heading counts: it is the title still to be written (see title.ts).
    if (title < 0 && kind !== 'frontmatter' && (String(row.attrs.prefix ?? '') + row.textContent).trim() !== '') title = k;
    const level = headingLevel(kind);
    if (level > 0 && !options.columnMember(id)) {
      for (let j = open.length - 1; j >= 0; j--) {
        const s = open[j]!;
        if (s.level >= level) {
          open.splice(j, 1);
          s.end = k;
        }
      }
      if (!(k === title && level === 1) && row.textContent.trim() !== '') {
        const head = { id, level, index: k, end: -1, content: false };
        open.push(head);
        heads.push(head);
      }
      return;
    }
    if (!emptyParagraph(row)) for (const s of open) s.content = true;
  });
  for (const s of open) s.end = rows.childCount;
  return bad ? null : { heads, title };
}

function sectionsOf(outline: Outline | null): Section[] {
  return outline ? outline.heads.filter((h) => h.content).map(({ id, level, index, end }) => ({ id, level, index, end })) : [];
}

export function computeSections(doc: Node, options: SectionOptions): Section[] {
  return sectionsOf(outlineOf(doc, options));
}

/**
 * The outline after rows that changed only whether they fill their sections (an empty row typed
 * into, or a typed row undone to empty): each section around such a row looks again, from its
 * start, for a row that fills it, instead of the whole page being walked again (an undo on a page
 * of a mebibyte spent some 15 ms there). The same outline when no section changed.
 */
function refilled(outline: Outline, doc: Node, changed: readonly number[], options: SectionOptions): Outline {
  const rows = rowsOf(doc);
  let moved = false;
  const heads = outline.heads.map((head) => {
    if (!changed.some((k) => head.index < k && k < head.end)) return head;
    let content = false;
    for (let k = head.index + 1; k < head.end && !content; k++) content = fills(rows.child(k), options);
    if (content === head.content) return head;
    moved = true;
    return { ...head, content };
  });
  return moved ? { heads, title: outline.title } : outline;
}

function hiddenRows(sections: readonly Section[], closed: ReadonlySet<string>): Set<number> {
  const hidden = new Set<number>();
  for (const s of sections) {
    if (!closed.has(s.id) || hidden.has(s.index)) continue;
    for (let k = s.index + 1; k < s.end; k++) hidden.add(k);
  }
  return hidden;
}

function rowIndexOf(doc: Node, pos: number): number {
  return rowsOf(doc).at(pos).row;
}

/** Closed sections that hold the selection open. */
function openAround(state: { sections: Section[] }, closed: Set<string>, doc: Node, from: number, to: number): void {
  const a = rowIndexOf(doc, from);
  const b = rowIndexOf(doc, to);
  for (const s of state.sections) if (closed.has(s.id) && a <= s.end - 1 && b >= s.index && !(a === s.index && b === s.index)) closed.delete(s.id);
}

/** Whether a transaction is one step inside one row, keeping every row. */
function insideOneRow(tr: Transaction, before: Node): boolean {
  if (tr.steps.length !== 1 || rowsOf(tr.doc).childCount !== rowsOf(before).childCount) return false;
  let from = -1;
  let to = -1;
  tr.steps[0]!.getMap().forEach((a, b) => {
    from = a;
    to = b;
  });
  return from >= 0 && rowIndexOf(before, from) === rowIndexOf(before, to) && before.resolve(from).depth === 2 && before.resolve(to).depth === 2;
}

const basisOf = (options: Pick<FoldOptions, 'conflicts' | 'layout'>): string => `${options.layout()}:${options.conflicts()}`;

/**
 * Whether a change leaves the headings' sections where they are: as many rows, and each row it
 * changed keeps its kind and is not folded away; a heading, and every row up to the title (the
 * first row with text), keeps its text empty or not (a heading's letters do not change its
 * section, but emptying it ends the section). A row that is no heading may come to fill its
 * sections or no longer: those rows are put in `refills`. Chunks the change left as they were are
 * passed over whole: a redraw from the page (an undo, an outside edit) replaces a chunk or two of
 * a page of thousands.
 */
function keepsSections(after: Node, before: Node, hidden: ReadonlySet<number>, outline: Outline | null, options: SectionOptions, refills: number[]): boolean {
  const was = rowsOf(before);
  const now = rowsOf(after);
  const n = was.childCount;
  if (now.childCount !== n) return false;
  for (let k = 0; k < n; ) {
    const c = was.chunkOf(k);
    const d = now.chunkOf(k);
    if (was.firstRow(c) === k && now.firstRow(d) === k && before.child(c) === after.child(d)) {
      k = Math.min(was.firstRow(c + 1), now.firstRow(d + 1));
      continue;
    }
    const a = was.child(k);
    const b = now.child(k);
    if (a !== b) {
      if (hidden.has(k) || !a.sameMarkup(b)) return false;
      const heading = headingLevel(b.attrs.kind as string) > 0 && !options.columnMember(b.attrs.id as string);
      const upToTitle = !outline || outline.title < 0 || k <= outline.title;
      if ((heading || upToTitle) && (a.textContent.trim() === '') !== (b.textContent.trim() === '')) return false;
      if (!heading && fills(a, options) !== fills(b, options)) {
        if (!outline) return false;
        refills.push(k);
      }
    }
    k++;
  }
  return true;
}

/**
 * The rows a change replaced: old rows [from, wasEnd) are new rows [from, nowEnd), found from
 * both ends with the chunks the change left as they were passed over whole.
 */
function changedRun(after: Node, before: Node): { from: number; wasEnd: number; nowEnd: number } {
  const was = rowsOf(before);
  const now = rowsOf(after);
  const m = was.childCount;
  const n = now.childCount;
  let from = 0;
  for (let c = 0; c < before.childCount && c < after.childCount && before.child(c) === after.child(c); c++) from = was.firstRow(c + 1);
  while (from < m && from < n && was.child(from) === now.child(from)) from++;
  let tail = 0;
  for (let c = before.childCount - 1, d = after.childCount - 1; c >= 0 && d >= 0 && before.child(c) === after.child(d); c--, d--) {
    if (m - was.firstRow(c) > m - from || n - now.firstRow(d) > n - from) break;
    tail = m - was.firstRow(c);
  }
  while (tail < m - from && tail < n - from && was.child(m - 1 - tail) === now.child(n - 1 - tail)) tail++;
  return { from, wasEnd: m - tail, nowEnd: n - tail };
}

/**
 * The outline after a change that added or removed rows, none of them a heading (Enter in a
 * paragraph, a row joined to the one before it, an undo of either): the headings after the change
 * move by the rows it added, and each section around it looks again for a row that fills it,
 * instead of every section being found again over every row (a few milliseconds an Enter on a
 * page of 10,000 lines). Null where only that walk can tell: a heading or a folded-away row among
 * the rows changed, or a change up to the title.
 */
function shifted(after: Node, before: Node, hidden: ReadonlySet<number>, outline: Outline | null, options: SectionOptions): Outline | null {
  if (!outline || outline.title < 0) return null;
  const { from, wasEnd, nowEnd } = changedRun(after, before);
  if (from <= outline.title) return null;
  const was = rowsOf(before);
  const now = rowsOf(after);
  const heading = (row: Node) => headingLevel(row.attrs.kind as string) > 0 && !options.columnMember(row.attrs.id as string);
  for (let k = from; k < wasEnd; k++) if (hidden.has(k) || heading(was.child(k))) return null;
  // A split's copy shares its row's id until the page is drawn: the walk finds no sections then.
  const ids = new Set<string>();
  for (let k = from; k < nowEnd; k++) {
    const row = now.child(k);
    if (heading(row) || ids.has(row.attrs.id as string)) return null;
    ids.add(row.attrs.id as string);
  }
  const delta = nowEnd - wasEnd;
  const move = (k: number) => (k >= wasEnd ? k + delta : k);
  const heads = outline.heads.map((head): Head => {
    const index = move(head.index);
    const end = move(head.end);
    if (index === head.index && end === head.end && end <= from) return head;
    let content = head.content;
    if (index < from && end >= from) {
      content = false;
      for (let k = index + 1; k < end && !content; k++) content = fills(now.child(k), options);
    }
    return { ...head, index, end, content };
  });
  return { heads, title: outline.title };
}

/** Whether two states of the folds show the same: the same sections, closed ones and hidden rows. */
function showsSame(a: { sections: readonly Section[]; hidden: ReadonlySet<number> }, aDoc: Node, b: { sections: readonly Section[]; hidden: ReadonlySet<number> }, bDoc: Node): boolean {
  if (a.sections.length !== b.sections.length || a.hidden.size !== b.hidden.size) return false;
  if (a.sections.some((s, k) => s.id !== b.sections[k]!.id)) return false;
  const ids = (hidden: ReadonlySet<number>, doc: Node) => {
    const rows = rowsOf(doc);
    return new Set([...hidden].map((k) => rows.child(k).attrs.id as string));
  };
  return a.hidden.size === 0 || sameSet(ids(a.hidden, aDoc), ids(b.hidden, bDoc));
}

export function foldPlugin(options: FoldOptions): Plugin<FoldState> {
  return new Plugin<FoldState>({
    key: foldKey,
    state: {
      init(_config, state) {
        const outline = outlineOf(state.doc, options);
        const sections = sectionsOf(outline);
        const closed = new Set(options.closed.filter((id) => typeof id === 'string'));
        openAround({ sections }, closed, state.doc, state.selection.from, state.selection.to);
        return { sections, outline, closed, hidden: hiddenRows(sections, closed), basis: basisOf(options) };
      },
      apply(tr, value, old, state) {
        const toggled = tr.getMeta(TOGGLE) as string | undefined;
        let { sections, outline } = value;
        // A key typed inside a row keeps the sections, and the hidden rows keep their indices.
        const basis = tr.docChanged ? basisOf(options) : value.basis;
        const refills: number[] = [];
        const keeps = !tr.docChanged || (basis === value.basis && keepsSections(state.doc, old.doc, value.hidden, outline, options, refills));
        if (!keeps) {
          outline = (basis === value.basis ? shifted(state.doc, old.doc, value.hidden, outline, options) : null) ?? outlineOf(state.doc, options);
          sections = sectionsOf(outline);
        } else if (refills.length > 0 && outline) {
          const next = refilled(outline, state.doc, refills, options);
          if (next !== outline) {
            outline = next;
            sections = sectionsOf(next);
          }
        }
        const closed = new Set(value.closed);
        if (toggled) {
          if (closed.has(toggled)) closed.delete(toggled);
          else closed.add(toggled);
        }
        if (closed.size > 0 && sections.length > 0) {
          const known = idsOf(sections);
          for (const id of closed) if (!known.has(id)) closed.delete(id);
        }
        if (!toggled) openAround({ sections }, closed, state.doc, state.selection.from, state.selection.to);
        if (sections === value.sections && sameSet(closed, value.closed) && keeps) return outline === value.outline ? value : { ...value, outline };
        const same = sections === value.sections && sameSet(closed, value.closed);
        // Rows move with the document; the hidden set is kept by index, so it is taken again.
        const hidden = same && !tr.docChanged ? value.hidden : hiddenRows(sections, closed);
        if (!sameSet(closed, value.closed)) queueMicrotask(() => options.save([...closed]));
        // The row views draw the folds: they are told when sections, folds or hidden rows change,
        // not when rows added or removed only moved them.
        if (!sameSet(closed, value.closed) || !showsSame({ sections, hidden }, state.doc, value, old.doc)) queueMicrotask(options.changed);
        return { sections, outline, closed, hidden, basis };
      },
    },
    // The user's own edits may not remove folded rows; the editor's redraws from the page
    // (outside edits, undo) always pass, or the view would fall out of step with the page.
    filterTransaction(tr, state) {
      if (!tr.docChanged || tr.getMeta(RENDER)) return true;
      const value = foldKey.getState(state);
      if (!value || value.hidden.size === 0) return true;
      if (insideOneRow(tr, state.doc)) return true;
      const ids = new Set<string>();
      rowsOf(tr.doc).forEach((row) => ids.add(row.attrs.id as string));
      const rows = rowsOf(state.doc);
      for (const k of value.hidden) if (!ids.has(rows.child(k).attrs.id as string)) return false;
      return true;
    },
  });
}

const sectionIds = new WeakMap<readonly Section[], Set<string>>();

function idsOf(sections: readonly Section[]): Set<string> {
  let ids = sectionIds.get(sections);
  if (!ids) {
    ids = new Set(sections.map((s) => s.id));
    sectionIds.set(sections, ids);
  }
  return ids;
}

function sameSet<T>(a: ReadonlySet<T>, b: ReadonlySet<T>): boolean {
  if (a.size !== b.size) return false;
  for (const x of a) if (!b.has(x)) return false;
  return true;
}

export function toggleFold(state: EditorState, id: string): Transaction {
  return state.tr.setMeta(TOGGLE, id);
}
