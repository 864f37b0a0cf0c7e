// The tab strip of the head, and the same tabs as a list inside the `tabs` popup.

import { useLayoutEffect, useRef, useState } from 'react';
import { ArrowLeft, ArrowRight, Calendar, File, FileText, Inbox, LayoutDashboard, Library, Network, PanelLeft, Plus, SquareKanban, X, Layers } from 'lucide-react';
import { useRoom, type RoomContextValue } from '../room/context';
import { hasPopup, hasView } from '../room/registry';
import { tabPath, tabTitle, type Tab } from '../room/work';
import { itemMenu } from './itemMenu';
import { filterTabs, focusAfterClose, showsSearch, tabKeyTarget } from './tablist';
import { PagePath } from './PagePath';
import { Name, shownName } from '../../shell/ui/name';

export function tabIcon(tab: Tab, canvas = false): React.ReactNode {
  switch (tab.kind) {
    case 'page':
      return canvas ? <LayoutDashboard aria-hidden /> : <FileText aria-hidden />;
    case 'file':
      return /\.canvas$/i.test(tab.id) ? <LayoutDashboard aria-hidden /> : <File aria-hidden />;
    case 'board':
      return <SquareKanban aria-hidden />;
    case 'day':
      return <Calendar aria-hidden />;
    case 'inbox':
      return <Inbox aria-hidden />;
    case 'graph':
      return <Network aria-hidden />;
    case 'catalog':
      return <Library aria-hidden />;
    default:
      return <Layers aria-hidden />;
  }
}

export function TabStrip({ mode }: { mode: 'strip' | 'list' }) {
  const c = useRoom();
  const { w, t } = c;
  const list = mode === 'list';
  const [query, setQuery] = useState('');
  const ref = useRef<HTMLElement>(null);
  const tabs = w.nav.tabs.map((tab, index) => ({ tab, index, title: tabTitle(w, tab, t), path: tabPath(w, tab) }));
  const shown = list ? filterTabs(tabs, query) : tabs;
  const search = list && showsSearch(query, tabs.length);
  const back = w.adjacent('back') ?? null;
  const forward = w.adjacent('forward') ?? null;
  const lastClosed = w.lastClosed() ?? null;

  const focusTarget = (target: ReturnType<typeof focusAfterClose>) => {
    const root = ref.current;
    if (!root) return;
    const el =
      typeof target === 'object'
        ? root.querySelectorAll<HTMLElement>('.tab-target')[target.tab]
        : target === 'search'
          ? root.querySelector<HTMLElement>('.tab-search input')
          : target === 'newTab'
            ? root.querySelector<HTMLElement>('.tab-new')
            : document.querySelector<HTMLElement>('.tab-all');
    el?.focus();
  };

  const close = (index: number, at: number) => {
    const had = shown.length;
    const focused = !!ref.current?.contains(document.activeElement);
    w.action(async () => {
      await w.closeTab(index);
      if (!focused) return;
      // Focus lands where the closed tab was, once the strip shows the remaining tabs.
      const target = focusAfterClose(at, Math.max(0, had - 1), { search, newTab: hasPopup('search') });
      requestAnimationFrame(() => focusTarget(target));
    });
  };

  // The active tab scrolls into view when it changes or the strip's width does; only the tabs
  // scroll, so back, forward, "New tab" and "Tabs" stay where they are.
  const activeIndex = w.nav.active;
  const scroller = useRef<HTMLDivElement>(null);
  const tabCount = tabs.length;
  useLayoutEffect(() => {
    const strip = scroller.current;
    if (list || !strip) return;
    const reveal = () => {
      const el = strip.querySelector<HTMLElement>('.tab.selected');
      if (!el) return;
      const box = el.getBoundingClientRect();
      const outer = strip.getBoundingClientRect();
      if (box.left < outer.left) strip.scrollLeft -= outer.left - box.left;
      else if (box.right > outer.right) strip.scrollLeft += Math.min(box.right - outer.right, box.left - outer.left);
    };
    reveal();
    if (typeof ResizeObserver !== 'function') return;
    let width = strip.clientWidth;
    const observer = new ResizeObserver(() => {
      if (strip.clientWidth === width) return;
      width = strip.clientWidth;
      reveal();
    });
    observer.observe(strip);
    return () => observer.disconnect();
  }, [activeIndex, tabCount, list]);

  const onKey = (event: React.KeyboardEvent, index: number, at: number) => {
    if (event.key === 'Delete') {
      event.preventDefault();
      close(index, at);
      return;
    }
    const next = tabKeyTarget(event.key, at, shown.length, list);
    if (next === null) return;
    event.preventDefault();
    ref.current?.querySelectorAll<HTMLElement>('.tab-target')[next]?.focus();
  };

  const menu = (event: React.MouseEvent, entry: (typeof tabs)[number]) => {
    event.preventDefault();
    event.stopPropagation();
    c.menu({
      label: entry.title,
      at: { x: event.clientX, y: event.clientY },
      items: [
        { label: t('closeTabNamed', shownName(entry.title)), onSelect: () => close(entry.index, shown.indexOf(entry)) },
        lastClosed && { label: t('reopenClosed'), onSelect: () => w.action(() => c.open(lastClosed)) },
        'separator',
        ...itemMenu(c, entry.tab),
      ],
    });
  };

  const tabRows = shown.map((entry, at) => {
    const selected = entry.index === activeIndex;
    const folder = entry.path?.includes('/') ? entry.path.slice(0, entry.path.lastIndexOf('/')) : null;
    return (
      <div key={`${entry.tab.kind}:${entry.tab.id}`} className={`tab${selected ? ' selected' : ''}`} onContextMenu={(event) => menu(event, entry)}>
        <button
          type="button"
          className="tab-target"
          aria-current={selected ? 'page' : undefined}
          title={shownName(entry.path?.replace(/\.(md|markdown|txt)$/i, '') ?? entry.title)}
          onClick={() => {
            w.action(() => c.open(entry.tab));
            if (list) c.show();
          }}
          // The middle button closes on press: it also keeps the engine from starting its
          // autoscroll, and not every engine reports the release or an auxclick.
          onMouseDown={(event) => {
            if (event.button === 1) {
              event.preventDefault();
              close(entry.index, at);
            }
          }}
          onKeyDown={(event) => onKey(event, entry.index, at)}
        >
          {tabIcon(entry.tab, entry.tab.kind === 'page' && hasView('canvas') && !/\.txt$/i.test(entry.path ?? '') && !!w.opensOnCanvas?.(entry.tab.id))}
          <span className="tab-title">
            <Name text={entry.title} />
            {list && folder && <Name className="tab-folder" text={folder} />}
          </span>
        </button>
        {(
          <button type="button" className="icon-button size-sm tab-close" aria-label={t('closeTabNamed', shownName(entry.title))} onClick={() => close(entry.index, at)}>
            <X aria-hidden />
          </button>
        )}
      </div>
    );
  });

  return (
    <nav ref={ref} className={list ? 'tab-list' : 'tab-strip'} aria-label={t('tabs')}>
      {!list && w.nav.collapsed && !c.mobile && (
        <button type="button" className="icon-button size-sm" aria-label={t('toggleSidebar')} onClick={() => c.side(true)}>
          <PanelLeft aria-hidden />
        </button>
      )}
      {!list && (back || forward) && (
        <span className="tab-history">
          <button type="button" className="icon-button size-sm" disabled={!back} title={back ? `${t('back')} · ${shownName(tabTitle(w, back, t))}` : t('back')} aria-label={t('back')} onClick={() => c.travel('back')}>
            <ArrowLeft aria-hidden />
          </button>
          <button type="button" className="icon-button size-sm" disabled={!forward} title={forward ? `${t('forward')} · ${shownName(tabTitle(w, forward, t))}` : t('forward')} aria-label={t('forward')} onClick={() => c.travel('forward')}>
            <ArrowRight aria-hidden />
          </button>
        </span>
      )}
      {list && c.mobile && <PagePath />}
      {search && (
        <div className="tab-search">
          <input
            type="search"
            value={query}
            aria-label={t('findTab')}
            placeholder={c.mobile ? t('search') : t('findTab')}
            onChange={(event) => setQuery(event.target.value)}
            onKeyDown={(event) => {
              const targets = ref.current?.querySelectorAll<HTMLElement>('.tab-target');
              if (event.key === 'Enter' && shown[0]) {
                event.preventDefault();
                w.action(() => c.open(shown[0]!.tab));
                c.show();
              } else if (event.key === 'ArrowDown' && targets?.length) {
                event.preventDefault();
                targets[0]!.focus();
              } else if (event.key === 'ArrowUp' && targets?.length) {
                event.preventDefault();
                targets[targets.length - 1]!.focus();
              }
            }}
          />
        </div>
      )}
      {list && shown.length === 0 && <p className="nav-empty">{tabs.length ? t('noMatches') : t('startChoose')}</p>}
      {list ? (
        tabRows
      ) : (
        <div
          ref={scroller}
          className="tab-scroll"
          // A wheel turned over the tabs moves them sideways: the strip has no vertical way to go.
          onWheel={(event) => {
            if (event.deltaX === 0 && event.deltaY !== 0) event.currentTarget.scrollLeft += event.deltaY;
          }}
        >
          {tabRows}
        </div>
      )}
      {hasPopup('search') && (
        <button type="button" className="icon-button size-sm tab-new" aria-label={t('newTab')} onClick={() => c.show({ type: 'search' })}>
          <Plus aria-hidden />
        </button>
      )}
      {!list && (tabs.length > 1 || lastClosed) && (
        <button type="button" className="btn btn-quiet size-sm tab-all" onClick={() => c.show({ type: 'tabs' })}>
          {t('tabs')}
        </button>
      )}
      {list && lastClosed && (
        <button type="button" className="row" onClick={() => w.action(() => c.open(lastClosed))}>
          <span className="row-label">
            {t('reopenClosed')} · <Name text={tabTitle(w, lastClosed, t)} />
          </span>
        </button>
      )}
    </nav>
  );
}

export function activeTitle(c: RoomContextValue): string | null {
  const tab = c.w.active;
  return tab ? tabTitle(c.w, tab, c.t) : null;
}


