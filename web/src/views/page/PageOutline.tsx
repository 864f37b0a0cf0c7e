// The floating outline: ticks for the page's headings with the reader's place marked, opening
// into a list that jumps to a heading. Items are read from the editor's rendered rows, so folded
// sections and what the reader sees agree; a chunk of a long page standing unbuilt lists the
// headings it holds, and stands for their place.

import { useCallback, useEffect, useRef, useState } from 'react';
import type { PageDoc } from '../../workspace/document/pagedoc';
import { activeItem, tickStart, TICKS } from './outline';
import { layOut } from '../editor/chunks';
import type { PageText } from './messages';

export interface OutlineItem {
  id: string;
  level: number;
  text: string;
  raw: string;
  row: HTMLElement;
}

const HEADING = /^h([1-6])$/;

/** How long page changes must pause before the outline reads the rows again. */
export const OUTLINE_IDLE_MS = 300;

/** The heading rows of the rendered page: not column members, not the title, with a title. */
export function readOutline(root: ParentNode, doc: PageDoc, previous: readonly OutlineItem[] = []): OutlineItem[] {
  const out: OutlineItem[] = [];
  const held = new Map(previous.map((item) => [item.id, item]));
  const add = (id: string, row: HTMLElement) => {
    const block = doc.block(id);
    const level = block && HEADING.exec(block.kind);
    if (!level) return;
    const text = block.text.trim();
    if (!text) return;
    // An item stays the same object while its row and text do, so React keeps its button.
    const same = held.get(id);
    out.push(same && same.row === row && same.raw === block.raw ? same : { id, level: Number(level[1]), text, raw: block.raw, row });
  };
  for (const row of root.querySelectorAll<HTMLElement>('.block[data-block][data-kind], .chunk-pending[data-outline]')) {
    if (row.classList.contains('chunk-pending')) {
      for (const id of row.dataset.outline!.split(' ')) add(id, row);
      continue;
    }
    if (!HEADING.test(row.dataset.kind ?? '') || row.dataset.column || row.classList.contains('page-heading')) continue;
    add(row.dataset.block!, row);
  }
  return out;
}

const visible = (items: readonly OutlineItem[]) => items.filter((item) => !item.row.classList.contains('fold-hidden'));

function activeOf(items: readonly OutlineItem[], area: HTMLElement): OutlineItem | undefined {
  const shown = visible(items);
  const box = area.getBoundingClientRect();
  // Only the rows the search looks at are measured: on a long page most stand in chunks off screen.
  const at = activeItem(
    { length: shown.length, top: (k) => shown[k]!.row.getBoundingClientRect().top },
    { top: box.top, height: area.clientHeight, scrollTop: area.scrollTop, scrollHeight: area.scrollHeight },
  );
  return shown[at];
}

export function PageOutline({ area, page, doc, choose, t }: { area: HTMLElement | null; page: HTMLElement | null; doc: PageDoc; choose: (id: string) => void; t: PageText }) {
  const [items, setItems] = useState<OutlineItem[]>([]);
  const [active, setActive] = useState<OutlineItem | undefined>();
  const [open, setOpen] = useState(false);
  const box = useRef<HTMLDivElement>(null);
  const trigger = useRef<HTMLButtonElement>(null);
  const list = useRef<HTMLDivElement>(null);
  const itemsRef = useRef(items);
  itemsRef.current = items;

  useEffect(() => {
    if (!area || !page) return;
    let frame = 0;
    let reread = false;
    const run = () => {
      frame = 0;
      let next = itemsRef.current;
      // Rows drawn anew (a chunk split by a new row) are read again: a row out of the page has no place.
      if (next.some((item) => !item.row.isConnected)) reread = true;
      if (reread) {
        next = readOutline(page, doc, next);
        reread = false;
        setItems(next);
      }
      setActive(activeOf(next, area));
    };
    const schedule = (again: boolean) => {
      reread ||= again;
      if (!frame) frame = requestAnimationFrame(run);
    };
    schedule(true);
    // Reading the rows walks the whole page: while typing goes on it waits for the pause.
    let typing: ReturnType<typeof setTimeout> | undefined;
    const stopChanges = doc.onChange(() => {
      clearTimeout(typing);
      typing = setTimeout(() => schedule(true), OUTLINE_IDLE_MS);
    });
    const stop = () => {
      clearTimeout(typing);
      stopChanges();
    };
    const folds = () => schedule(true);
    const scroll = () => schedule(false);
    page.addEventListener('quillfen:fold-visibility', folds);
    // A long page's rows are built after its first screen: read again once all are there.
    page.addEventListener('quillfen:rows-built', folds);
    area.addEventListener('scroll', scroll, { passive: true });
    const resize = typeof ResizeObserver === 'function' ? new ResizeObserver(() => schedule(false)) : null;
    resize?.observe(area);
    resize?.observe(page);
    return () => {
      cancelAnimationFrame(frame);
      stop();
      page.removeEventListener('quillfen:fold-visibility', folds);
      page.removeEventListener('quillfen:rows-built', folds);
      area.removeEventListener('scroll', scroll);
      resize?.disconnect();
    };
  }, [area, page, doc]);

  // The list opens centred on the reader's place, unless the focus is already in it.
  useEffect(() => {
    if (!open || !list.current || list.current.contains(document.activeElement)) return;
    const current = list.current.querySelector<HTMLElement>('[aria-current]');
    if (current) list.current.scrollTop = current.offsetTop - list.current.clientHeight / 2 + current.offsetHeight / 2;
  }, [open]);

  useEffect(() => {
    if (!open) return;
    const press = (event: PointerEvent) => {
      if (!box.current?.contains(event.target as Node)) setOpen(false);
    };
    document.addEventListener('pointerdown', press, true);
    return () => document.removeEventListener('pointerdown', press, true);
  }, [open]);

  const go = useCallback(
    (item: OutlineItem) => {
      setOpen(false);
      choose(item.id);
      if (!area) return;
      // A heading of a chunk standing unbuilt: the caret sent there built its row.
      const row = item.row.isConnected && !item.row.classList.contains('chunk-pending') ? item.row : page?.querySelector<HTMLElement>(`.block[data-block="${CSS.escape(item.id)}"]`);
      if (!row) return;
      layOut(row);
      const reduced = window.matchMedia?.('(prefers-reduced-motion: reduce)').matches;
      const top = row.getBoundingClientRect().top - area.getBoundingClientRect().top - area.clientHeight * 0.18;
      area.scrollBy({ top, behavior: reduced ? 'auto' : 'smooth' });
    },
    [area, page, choose],
  );

  if (items.length < 2) return null;
  const shownActive = active ?? visible(items)[0] ?? items[0]!;
  const activeIndex = Math.max(0, items.indexOf(shownActive));
  const first = tickStart(activeIndex, items.length);
  const ticks = items.slice(first, first + TICKS);
  const buttons = () => [...(list.current?.querySelectorAll<HTMLButtonElement>('button') ?? [])];
  const move = (event: React.KeyboardEvent) => {
    const all = buttons();
    const at = all.indexOf(document.activeElement as HTMLButtonElement);
    const next = { Home: 0, End: all.length - 1, ArrowUp: Math.max(0, at - 1), ArrowDown: Math.min(all.length - 1, at + 1) }[event.key];
    if (event.key === 'Escape') {
      event.preventDefault();
      setOpen(false);
      trigger.current?.focus();
      return;
    }
    if (next === undefined) return;
    event.preventDefault();
    setOpen(true);
    (at < 0 && event.key === 'ArrowDown' ? all[activeIndex] : all[next])?.focus();
  };
  return (
    <div
      ref={box}
      className="page-outline"
      onPointerEnter={(event) => event.buttons === 0 && setOpen(true)}
      onPointerLeave={() => !box.current?.contains(document.activeElement) && setOpen(false)}
      onBlur={(event) => !box.current?.contains(event.relatedTarget as Node) && setOpen(false)}
      onKeyDown={move}
    >
      <button
        ref={trigger}
        type="button"
        className="outline-trigger"
        aria-label={t('contents')}
        aria-expanded={open}
        onFocus={() => setOpen(true)}
        onClick={() => {
          setOpen(true);
          requestAnimationFrame(() => list.current?.querySelector<HTMLElement>('[aria-current]')?.focus());
        }}
      >
        {ticks.map((item) => (
          <span
            key={item.id}
            className={`outline-tick${item === shownActive ? ' active' : ''}`}
            style={{ width: `calc(1.25rem - ${0.15 * (item.level - 1)}rem)` }}
          />
        ))}
      </button>
      {open && (
        <div ref={list} className="outline-list" role="list">
          {items.map((item) => (
            <button
              key={item.id}
              type="button"
              className="outline-item"
              title={item.text}
              tabIndex={item === shownActive ? 0 : -1}
              aria-current={item === shownActive ? 'location' : undefined}
              style={{ paddingInlineStart: `${0.75 + 0.75 * (item.level - 1)}rem` }}
              onClick={() => go(item)}
            >
              {item.text}
            </button>
          ))}
        </div>
      )}
    </div>
  );
}
