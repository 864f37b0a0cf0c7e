// Find in page: a bar that searches the rendered blocks, or the whole source text, and marks the
// matches through the highlight registry without touching the document. The source editor draws
// only its visible lines, so there its document is searched and only the visible matches marked.

import { forwardRef, useCallback, useEffect, useImperativeHandle, useMemo, useRef, useState } from 'react';
import type { EditorView } from '@codemirror/view';
import type { PageDoc } from '../../workspace/document/pagedoc';
import { FIND_LIMIT, findIn, findPattern, keepCurrent, normaliseQuery, type TextMatch } from './find';
import type { PageText } from './messages';
import { layOut } from '../editor/chunks';
import { holdRows } from '../editor/building';

const BLOCK_LIMIT = 5000;

interface Match extends TextMatch {
  /** The searched element in blocks mode; none in source mode. */
  key?: HTMLElement;
}

export interface PageFindHandle {
  open(initial?: string): void;
  isOpen(): boolean;
  close(): void;
}

export interface PageFindProps {
  root: () => HTMLElement | null;
  /** The source editor's code view in source mode. */
  sourceView: () => EditorView | null;
  source: boolean;
  peek: boolean;
  doc: PageDoc;
  area: () => HTMLElement | null;
  /** Returns the focus to the editor when the bar closes. */
  closed: () => void;
  t: PageText;
}

interface Registry {
  set(name: string, value: unknown): void;
  delete(name: string): void;
}

function registry(): { registry: Registry; make: (ranges: Range[]) => unknown } | null {
  const css = (globalThis as { CSS?: { highlights?: Registry } }).CSS;
  const Highlight = (globalThis as { Highlight?: new (...ranges: Range[]) => { priority: number } }).Highlight;
  if (!css?.highlights || !Highlight) return null;
  return {
    registry: css.highlights,
    make: (ranges) => {
      const h = new Highlight(...ranges);
      h.priority = 1;
      return h;
    },
  };
}

/** The elements whose text is searched in blocks mode, in document order. */
export function searchable(root: HTMLElement): HTMLElement[] {
  const out: HTMLElement[] = [];
  for (const row of root.querySelectorAll<HTMLElement>('.block[data-block]')) {
    const kind = row.dataset.kind;
    if (kind === 'rule') continue;
    const preview = row.querySelector<HTMLElement>(':scope > .block-preview');
    if (preview) {
      out.push(...preview.querySelectorAll<HTMLElement>('td, th, figcaption, .attachment-link'));
      continue;
    }
    const content = row.querySelector<HTMLElement>(':scope > .block-content');
    // A toggle's content is its summary, searched even while the toggle is collapsed.
    if (content) out.push(content);
  }
  return out;
}

/** A DOM range over characters `from` to `to` of an element's text. */
export function textRange(element: Node, from: number, to: number): Range | null {
  const walker = document.createTreeWalker(element, NodeFilter.SHOW_TEXT);
  const range = document.createRange();
  let seen = 0;
  let started = false;
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const length = node.nodeValue?.length ?? 0;
    if (!started && from <= seen + length) {
      range.setStart(node, from - seen);
      started = true;
    }
    if (started && to <= seen + length) {
      range.setEnd(node, to - seen);
      return range;
    }
    seen += length;
  }
  return null;
}

export const PageFind = forwardRef<PageFindHandle, PageFindProps>(function PageFind(props, ref) {
  const { source, peek, doc, t } = props;
  const [open, setOpen] = useState(false);
  const [query, setQuery] = useState('');
  const [matchCase, setMatchCase] = useState(false);
  const [matches, setMatches] = useState<Match[]>([]);
  const [current, setCurrent] = useState(-1);
  const field = useRef<HTMLInputElement>(null);
  const bar = useRef<HTMLDivElement>(null);
  const state = useRef({ matches, current, query: '', matchCase: false });
  state.current.matches = matches;
  state.current.current = current;
  const latest = useRef(props);
  latest.current = props;
  const closeRef = useRef(() => {});
  const typed = useRef(false);
  const names = useMemo(() => (peek ? 'quillfen-peek-find' : 'quillfen-find'), [peek]);

  useImperativeHandle(ref, () => ({
    open(initial) {
      const selected = initial !== undefined && initial.length <= FIND_LIMIT ? normaliseQuery(initial) : '';
      if (selected) setQuery(selected);
      setOpen(true);
      typed.current = false;
      requestAnimationFrame(() => {
        field.current?.focus();
        // Keys typed before this frame stay: selecting them would let the next key replace them.
        if (!typed.current) field.current?.select();
      });
    },
    isOpen: () => open,
    close: () => closeRef.current(),
  }));

  const clearMarks = useCallback(() => {
    const r = registry();
    r?.registry.delete(names);
    r?.registry.delete(`${names}-current`);
  }, [names]);

  // The marks: in source mode only the matches inside the editor's drawn ranges.
  const mark = useCallback(
    (list: readonly Match[], at: number) => {
      const r = registry();
      if (!r) return;
      const ranges: Range[] = [];
      let currentRange: Range | null = null;
      const view = latest.current.sourceView();
      if (latest.current.source && view) {
        for (const visibleRange of view.visibleRanges) {
          for (let k = 0; k < list.length; k++) {
            const m = list[k]!;
            if (m.to < visibleRange.from || m.from > visibleRange.to) continue;
            try {
              const start = view.domAtPos(m.from);
              const end = view.domAtPos(m.to);
              const range = document.createRange();
              range.setStart(start.node, start.offset);
              range.setEnd(end.node, end.offset);
              ranges.push(range);
              if (k === at) currentRange = range;
            } catch {
              // A line not drawn yet: marked on the next redraw.
            }
          }
        }
      } else {
        // Every match counts; the first 5,000 are marked, and the current one always.
        list.slice(0, BLOCK_LIMIT).forEach((m, k) => {
          const range = m.key ? textRange(m.key, m.from, m.to) : null;
          if (!range) return;
          ranges.push(range);
          if (k === at) currentRange = range;
        });
        const current = list[at];
        if (at >= BLOCK_LIMIT && current?.key) currentRange = textRange(current.key, current.from, current.to);
      }
      r.registry.set(names, r.make(ranges));
      if (currentRange) r.registry.set(`${names}-current`, r.make([currentRange]));
      else r.registry.delete(`${names}-current`);
    },
    [names],
  );

  const search = useCallback((): Match[] => {
    const pattern = findPattern(state.current.query, state.current.matchCase);
    if (!pattern) return [];
    const view = latest.current.sourceView();
    if (latest.current.source) return view ? findIn(view.state.doc.toString(), pattern) : [];
    const root = latest.current.root();
    if (!root) return [];
    const out: Match[] = [];
    for (const element of searchable(root)) {
      for (const m of findIn(element.textContent ?? '', pattern)) out.push({ ...m, key: element });
    }
    return out;
  }, []);

  const rerun = useCallback(
    (queryChanged: boolean) => {
      const next = search();
      const { matches: before, current: index } = state.current;
      const at = keepCurrent(before[index], index, next, queryChanged);
      setMatches(next);
      setCurrent(at);
      mark(next, at);
      // A new query goes to its first match at once, as Enter goes to the next.
      if (queryChanged && next[at]) reveal(next[at]);
    },
    [search, mark],
  );

  useEffect(() => {
    state.current.query = query;
    state.current.matchCase = matchCase;
    if (open) rerun(true);
  }, [open, query, matchCase, source, rerun]);

  // Reruns on the next frame after the searched text changes; in source mode a scroll only
  // redraws the marks of what is visible.
  useEffect(() => {
    if (!open) return;
    let frame = 0;
    let again = false;
    const schedule = (search: boolean) => {
      again ||= search;
      if (frame) return;
      frame = requestAnimationFrame(() => {
        frame = 0;
        if (again) rerun(false);
        else mark(state.current.matches, state.current.current);
        again = false;
      });
    };
    const stop = doc.onChange(() => schedule(true));
    const root = latest.current.source ? latest.current.sourceView()?.contentDOM : latest.current.root();
    const observer = new MutationObserver(() => schedule(!latest.current.source));
    if (root) {
      observer.observe(root, {
        subtree: true,
        childList: true,
        characterData: true,
        ...(latest.current.source ? {} : { attributes: true, attributeFilter: ['class', 'data-kind'] }),
      });
    }
    const scroll = () => latest.current.source && schedule(false);
    document.addEventListener('scroll', scroll, true);
    return () => {
      cancelAnimationFrame(frame);
      stop();
      observer.disconnect();
      document.removeEventListener('scroll', scroll, true);
    };
  }, [open, source, doc, rerun, mark]);

  // The rows of a long page are built near the screen only: while the bar is open all are, so
  // that every match is found and marked.
  useEffect(() => {
    const root = open && !source ? latest.current.root() : null;
    return root ? holdRows(root) : undefined;
  }, [open, source]);

  useEffect(() => (open ? undefined : clearMarks()), [open, clearMarks]);
  useEffect(() => clearMarks, [clearMarks]);

  const reveal = (m: Match) => {
    const view = latest.current.sourceView();
    if (latest.current.source && view) {
      void import('@codemirror/view').then(({ EditorView: View }) => view.dispatch({ effects: View.scrollIntoView(m.from, { y: 'center' }) }));
      return;
    }
    const row = m.key?.closest<HTMLElement>('.block[data-block]');
    if (row?.classList.contains('fold-hidden')) row.dispatchEvent(new CustomEvent('quillfen:reveal-block', { bubbles: true, detail: row.dataset.block }));
    const area = latest.current.area();
    const range = m.key ? textRange(m.key, m.from, m.to) : null;
    if (!area || !range || !bar.current) return;
    // Measured among rows as drawn, not among the estimates of chunks never laid out.
    layOut(m.key);
    const box = range.getBoundingClientRect();
    const barBottom = bar.current.getBoundingClientRect().bottom;
    const areaBottom = area.getBoundingClientRect().bottom;
    if (box.top < barBottom + 8 || box.bottom > areaBottom - 8) {
      area.scrollBy({ top: box.top - (barBottom + areaBottom) / 2 + Math.min(box.height / 2, (areaBottom - barBottom) / 3) });
    }
    const table = m.key?.closest<HTMLElement>('.table-scroll, .table-editor');
    if (table && table.scrollWidth > table.clientWidth) {
      const edge = table.getBoundingClientRect();
      if (box.left - edge.left < 40 || box.right > edge.right) table.scrollBy({ left: box.left - edge.left - 48 });
    }
  };

  const step = (by: number) => {
    if (matches.length === 0) return;
    const at = (current + by + matches.length) % matches.length;
    setCurrent(at);
    mark(matches, at);
    reveal(matches[at]!);
  };

  const close = () => {
    setOpen(false);
    clearMarks();
    latest.current.closed();
  };
  closeRef.current = close;

  if (!open) return null;
  const none = matches.length === 0;
  return (
    <div ref={bar} className="page-find" role="search" aria-label={t('findInPage')}>
      <input
        ref={field}
        type="search"
        className="input size-sm"
        placeholder={t('findInPage')}
        aria-label={t('findInPage')}
        aria-keyshortcuts="Control+f Meta+f"
        maxLength={FIND_LIMIT}
        autoComplete="off"
        spellCheck={false}
        value={query}
        onChange={(event) => {
          typed.current = true;
          setQuery(event.target.value);
        }}
        onKeyDown={(event) => {
          if (event.key === 'Enter') {
            event.preventDefault();
            step(event.shiftKey ? -1 : 1);
          } else if (event.key === 'Escape') {
            event.preventDefault();
            event.stopPropagation();
            close();
          }
        }}
      />
      <span className="page-find-count" role="status" title={none ? t('noMatches') : undefined}>
        {none ? '0 / 0' : `${current + 1} / ${matches.length}`}
      </span>
      <button type="button" className="btn btn-quiet size-sm" aria-pressed={matchCase} onClick={() => setMatchCase(!matchCase)}>
        {t('matchCase')}
      </button>
      <button type="button" className="btn btn-quiet size-sm" aria-label={t('previousMatch')} title={t('previousMatch')} disabled={none} onClick={() => step(-1)}>
        ↑
      </button>
      <button type="button" className="btn btn-quiet size-sm" aria-label={t('nextMatch')} title={t('nextMatch')} disabled={none} onClick={() => step(1)}>
        ↓
      </button>
      <button type="button" className="btn btn-quiet size-sm" aria-label={t('closeSearch')} title={t('closeSearch')} onClick={close}>
        ✕
      </button>
    </div>
  );
});
