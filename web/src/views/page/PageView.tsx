// The page tab: the page in the block editor or as its source, switched in place. Both editors
// write to the one `PageDoc` and keep the place in the same nav entry, so the history and the
// caret carry across a switch. Around the editor: find, the outline, the header, the fields,
// the contents list and the footer.

import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import type { PageDoc } from '../../workspace/document/pagedoc';
import { keepOnSwitch, type Work } from '../../workspace/work/work';
import type { Bookmark, PreviewBlock } from '../editor/BlockEditor';
import { hostProps } from '../editor/host';
import { VisualEditor, type VisualEditorHandle } from '../editor/VisualEditor';
import { dropEditors } from '../editor/kept';
import { errorCode } from '../../shell/host/errors';
import { useRoom } from '../room/context';
import { hasPopup, panelFor, type PopupRecord, type ViewProps } from '../room/registry';
import type { SourceEditorHandle } from '../source/SourceEditor';
import { SourceLoaded } from '../source/pending';
import { pageText, type PageText } from './messages';
import { PageFields } from './PageFields';
import { PageFind, type PageFindHandle } from './PageFind';
import { hasTitleBlock, PageHeader } from './PageHeader';
import { PageOutline } from './PageOutline';
import { writeSourceEdit } from './source';
import { wikiDraft, WikiCreateDialog, type WikiDraft } from './WikiCreate';
import { MoveBlocksDialog } from './MoveBlocksDialog';
import { planBlockMove, type MovePlan } from './move';
import { bookmarkAt } from '../source/bookmark';
import { BlockPreview } from './BlockPreview';
import { pageCursors } from '../tabs/presence';
import { openCommentCounts } from '../panels/discussion';
import { isImagePath } from '../../workspace/files/media';
import { autoFocus, deskDevice, focusMemory } from './focus';
import { foldsOf, keepBookmark, keepFolds, placeBookmark, type Place } from './place';
import './page.css';
import { shownName } from '../../shell/ui/name';
import { preloadable } from '../../shell/ui/preloadable';

// The code editor is a chunk of its own, loaded once a page in blocks has been shown a while (and
// run once, hidden), so that the first switch to the source neither waits for it nor for the
// fallback's delay, nor compiles it. A switch that comes first loads it itself and is not warmed:
// the page's own code editor is about to run.
const sourceModule = () => import('../source/SourceEditor');
const sourceChunk = preloadable(() => sourceModule().then((module) => module.SourceEditor));
const loadSource = () => sourceChunk.preload().then(sourceModule).then((module) => module.warmSource());
const SourceEditor = sourceChunk.Component;
/** After a page's first screen and its rows' building: what the code editor's loading may wait for. */
const SOURCE_PRELOAD_MS = 2500;

const PLAIN = /\.txt$/i;

/**
 * Blocks of a page that the block editor shows at most: a mebibyte of ordinary prose (some
 * 22,000). Only the rows near the screen are built, so a key costs about what it does on a
 * 10,000-line page; what is left grows with the page (the view's state, an undo, a save), so a
 * longer page opens as its source, which draws only what is on screen, and says why.
 */
export const BLOCK_ROWS = 25_000;

export type { Place } from './place';

/** What a peek gives the page view inside it: its own cursor record and mode switch. */
export interface PeekHost {
  place: Place;
  mode: (source: boolean, block?: string) => void;
}

/**
 * Redraws when the page's layout entry changes or its title heading comes or goes, not on every
 * keystroke: a change of the text alone does not redraw the window around the editor.
 */
function useLayout(doc: PageDoc | undefined): void {
  const [, setKey] = useState('');
  useEffect(() => doc?.onChange(() => setKey(`${doc.layoutRevision}:${hasTitleBlock(doc)}`)), [doc]);
}

/** How long changes of the document must pause before what lists its headings is drawn again. */
const CONTENTS_IDLE_MS = 300;

/** Redraws once changes of the document pause: listing its headings walks every row. */
function useAfterChanges(doc: PageDoc): void {
  const [, setTick] = useState(0);
  useEffect(() => {
    let timer: ReturnType<typeof setTimeout> | undefined;
    const stop = doc.onChange(() => {
      clearTimeout(timer);
      timer = setTimeout(() => setTick((n) => n + 1), CONTENTS_IDLE_MS);
    });
    return () => {
      stop();
      clearTimeout(timer);
    };
  }, [doc]);
}

function Contents({ doc, focus, t }: { doc: PageDoc; focus: (id: string) => void; t: PageText }) {
  useAfterChanges(doc);
  const headings = [];
  for (let k = 0; k < doc.rowCount; k++) {
    const row = doc.rowAt(k)!;
    const level = /^h([1-6])$/.exec(row.kind);
    if (level && row.text.trim()) headings.push({ id: row.id, level: Number(level[1]), text: row.text.trim() });
  }
  if (headings.length === 0) return null;
  return (
    <nav className="toc" aria-label={t('contents')}>
      {headings.map((h) => (
        <button key={h.id} type="button" className="toc-item" style={{ paddingInlineStart: `${0.875 * (h.level - 1)}rem` }} onClick={() => focus(h.id)}>
          {h.text}
        </button>
      ))}
    </nav>
  );
}

/** A linked collection needs its dialog, which comes with collections; the other kinds have theirs. */
const offers = (kind: string) => kind !== 'collectionEmbed' || hasPopup('collectionEmbed');

/** The menus' card and discussion actions lead to views of their own; until those are there, the entries stay hidden. */
const performs = (action: string, shared = false) => {
  switch (action) {
    case 'onBoard':
      return hasPopup('taskLink');
    case 'openTask':
      return !!panelFor('task');
    case 'comment':
      // A shared page's comment opens its discussion; a local page's asks to link the project first.
      return shared ? !!panelFor('discussion') : hasPopup('sync');
    default:
      return true;
  }
};

export function PageView({ tab, peek }: ViewProps & { peek?: PeekHost }) {
  const c = useRoom();
  const w = c.w as unknown as Work;
  const page = w.data.pages[tab.id];
  const doc = w.docs.get(tab.id);
  useLayout(doc);
  const sourceRef = useRef<SourceEditorHandle>(null);
  const visualRef = useRef<VisualEditorHandle>(null);
  const findRef = useRef<PageFindHandle>(null);
  const [area, setArea] = useState<HTMLDivElement | null>(null);
  const [main, setMain] = useState<HTMLElement | null>(null);
  const [creating, setCreating] = useState<WikiDraft | null>(null);
  const [moving, setMoving] = useState<{ plan?: MovePlan; error?: string } | null>(null);
  const t = useMemo(() => pageText(c.locale), [c.locale]);
  const onError = useCallback((code: string) => w.report?.(code), [w]);
  const host = useMemo(() => (doc ? hostProps({ work: w, pageId: tab.id, doc, onError }) : null), [w, tab.id, doc, onError]);
  const place = peek ? peek.place : w.nav.positions[tab.id];
  const plain = page ? PLAIN.test(page.path) : false;
  // Judged once per document, so that typing never moves the page to the other editor.
  const long = useMemo(() => !!doc && doc.rowCount > BLOCK_ROWS, [doc]);
  const source = plain || long || !!place?.source;
  useEffect(() => {
    if (source) return;
    const timer = setTimeout(() => void loadSource().catch(() => {}), SOURCE_PRELOAD_MS);
    return () => clearTimeout(timer);
  }, [source]);

  const focusBlock = useCallback(
    (id?: string) => {
      const current = w.docs.get(tab.id);
      const block = id ? current?.block(id) : undefined;
      const bookmark = block ? { block: block.id, offset: block.prefix.length, relative: '' } : undefined;
      if (source) sourceRef.current?.focus(bookmark);
      else visualRef.current?.editor?.focus(bookmark);
    },
    [w, tab.id, source],
  );

  // The window reaches the editor through one handle: focus, composition, menus. A peek keeps its own.
  useEffect(() => {
    if (peek) return;
    c.editor.current = {
      focus: focusBlock,
      composing: () => (source ? !!sourceRef.current?.composing() : false),
      // The phone's text bar works the editor through these.
      format: (name) => (source ? sourceRef.current?.format(name) : visualRef.current?.format(name)),
      watchFormats: (listener) => (source ? undefined : visualRef.current?.editor?.watchFormats(listener)) ?? (() => {}),
      menu: () => sourceRef.current?.menu(),
      insertMenu: () => {
        const editor = visualRef.current?.editor;
        const block = editor?.current();
        if (editor && block) editor.openMenu('add', block, editor.caretRect(), true);
      },
      blockMenu: () => {
        const editor = visualRef.current?.editor;
        const block = editor?.current();
        if (editor && block) editor.openMenu('block', block, editor.caretRect(), true);
      },
    };
    return () => {
      c.editor.current = null;
    };
  }, [c.editor, focusBlock, source, peek]);

  // Switching away (another tab, the other mode, closing) first writes the caret and the scroll:
  // the editor reports its caret only once typing pauses.
  useEffect(() => {
    if (peek || !doc) return;
    const save = () => {
      if (w.docs.get(tab.id) !== doc) return;
      const bookmark = source ? sourceRef.current?.position() : visualRef.current?.editor?.position();
      const entry: Place = { ...(w.nav.positions[tab.id] ?? {}) };
      if (bookmark) keepBookmark(entry, bookmark);
      if (area) entry.scroll = Math.round(area.scrollTop);
      // Stored with the navigation the switch leads to.
      w.model.nav('user', (nav) => (nav.positions[tab.id] = entry), 'later');
    };
    return keepOnSwitch(w, save);
  }, [w, tab.id, doc, source, peek, area]);

  // A page opened at a block (a link, a search hit) shows that block instead of its old scroll.
  const pending = peek ? null : w.activeUrl;
  useEffect(() => {
    if (!area || !pending) return;
    const target = placeBookmark(place);
    w.activeUrl = null;
    if (!target) return;
    let frame = 0;
    let tries = 0;
    // The editor may still be loading or not yet handed out: try over the next frames.
    const reach = () => {
      const editor = source ? sourceRef.current : visualRef.current?.editor;
      if (!editor) {
        if (tries++ < 120) frame = requestAnimationFrame(reach);
        return;
      }
      editor.focus(target);
      // What the first frames draw above the rows (the title's fields, previews) moves them down:
      // the block is brought into view once more after them.
      if (tries >= 0) {
        tries = -1;
        frame = requestAnimationFrame(() => (frame = requestAnimationFrame(reach)));
      }
    };
    frame = requestAnimationFrame(reach);
    return () => cancelAnimationFrame(frame);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [area, pending]);

  // The saved scroll comes back on mount and once more after the first frame's layout.
  useEffect(() => {
    if (!area || pending) return;
    const saved = place?.scroll;
    if (typeof saved === 'number') {
      area.scrollTop = saved;
      const frame = requestAnimationFrame(() => (area.scrollTop = saved));
      return () => cancelAnimationFrame(frame);
    }
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [area, source]);
  const onScroll = () => {
    if (!area) return;
    if (peek) {
      peek.place.scroll = Math.round(area.scrollTop);
      return;
    }
    w.model.nav('user', (nav) => (nav.positions[tab.id] = { ...(nav.positions[tab.id] ?? {}), scroll: Math.round(area.scrollTop) }), 'soon');
  };

  // Find opens on Ctrl+F inside this page view (or with the focus nowhere), and on the event
  // other views raise for this document.
  const findOpen = useCallback(() => {
    let initial: string | undefined;
    if (source) {
      const view = sourceRef.current?.view();
      const range = view?.state.selection.main;
      if (view && range && !range.empty && range.to - range.from <= 240) initial = view.state.sliceDoc(range.from, range.to);
    } else {
      const selection = document.getSelection();
      const text = selection?.toString() ?? '';
      const anchor = selection?.anchorNode?.parentElement?.closest('.block-content');
      if (text && anchor && anchor.contains(selection!.focusNode)) initial = text;
    }
    findRef.current?.open(initial);
  }, [source]);
  useEffect(() => {
    if (!area || !doc) return;
    const key = (event: KeyboardEvent) => {
      // Escape in the editor's own text, with no popover of its own open, closes the find bar.
      if (event.key === 'Escape' && findRef.current?.isOpen() && event.target instanceof HTMLElement && event.target.closest('.cm-content, .ProseMirror') && area.contains(event.target)) {
        if (!document.querySelector('.insert-menu, .source-text-menu, .source-link-prompt, .editor-menus > *')) {
          event.preventDefault();
          findRef.current.close();
        }
        return;
      }
      if (event.key?.toLowerCase() !== 'f' || !(event.ctrlKey || event.metaKey) || event.altKey || event.shiftKey || event.repeat) return;
      if (!area.isConnected || area.closest('[inert]') || w.docs.get(tab.id) !== doc) return;
      if (source && sourceRef.current?.composing()) return;
      const target = event.target instanceof HTMLElement ? event.target : null;
      const inside = target && area.contains(target);
      // A peek answers only for keys inside it; the page behind also for keys aimed nowhere.
      if (peek ? !inside : target && target !== document.body && !inside) return;
      const open = document.querySelector('dialog[open]');
      if (open && !open.contains(area)) return;
      const field = target?.closest('input, textarea, select, [role="dialog"], [popover]');
      if (field && !field.closest('.page-find')) return;
      event.preventDefault();
      event.stopPropagation();
      findOpen();
    };
    const raised = (event: Event) => {
      if ((event as CustomEvent).detail === doc) findOpen();
    };
    window.addEventListener('keydown', key, true);
    window.addEventListener('quillfen:page-find', raised);
    return () => {
      window.removeEventListener('keydown', key, true);
      window.removeEventListener('quillfen:page-find', raised);
    };
  }, [area, doc, w, tab.id, source, findOpen, peek]);

  const switchMode = useCallback(
    (next: boolean, block?: string) => {
      if (!peek) return c.source(next, block);
      const bookmark = source ? sourceRef.current?.position() : visualRef.current?.editor?.position();
      if (bookmark) keepBookmark(peek.place, bookmark);
      peek.mode(next, block);
    },
    [c, peek, source],
  );

  const command = useCallback(
    (name: string, id: string) => {
      const record = w.data.pages[tab.id];
      if (!record) return;
      switch (name) {
        case 'editSource':
          switchMode(true, id);
          return;
        case 'image':
        case 'attachment':
          c.show({ type: 'media', page: tab.id, block: id, image: name === 'image', id: `media:${tab.id}` });
          return;
        case 'openTask': {
          const task = w.linked(tab.id, id);
          if (task) c.inspect({ kind: 'task', id: task.id });
          return;
        }
        case 'linkToBlock': {
          // A local page's link is a wiki link; saving stores the block's identity with the page.
          const link = `[[${record.path}#^${id}]]`;
          void navigator.clipboard.writeText(link).then(
            () => {
              w.model.pageChanged('user', tab.id);
              c.toast({ label: t('linkCopied') });
            },
            () => onError('clipboard_write'),
          );
          return;
        }
        case 'linkPage':
        case 'embed':
        case 'collectionEmbed':
          c.show({ type: name, page: tab.id, block: id });
          return;
        case 'nested': {
          const block = w.docs.get(tab.id)?.block(id);
          if (!block) onError('missing_block');
          else c.show({ type: 'nested', page: tab.id, anchor: { block: id, raw: block.raw } });
          return;
        }
        case 'comment':
          if (w.data.pages[tab.id]?.shared) c.inspect({ kind: 'discussion', page: tab.id, block: id });
          else c.show({ type: 'sync', page: tab.id });
          return;
        case 'moveBlocks': {
          if (source) return;
          const ids = visualRef.current?.editor?.menuGroup(id) ?? [id];
          const current = () => w.docs.get(tab.id) === doc && !w.isClosed;
          try {
            setMoving({ plan: planBlockMove(w, tab.id, ids, current) });
          } catch (caught) {
            setMoving({ error: errorCode(caught) });
          }
          return;
        }
        case 'onBoard':
          c.show({ type: 'taskLink', page: tab.id, block: id });
          return;
        default:
          // Any other block command opens the popup of its name for this block, once one fills it.
          c.show({ type: name, page: tab.id, block: id } as PopupRecord);
      }
    },
    [c, w, tab.id, t, onError, switchMode, source, doc],
  );

  // Linked cards by block, read again whenever the workspace changes.
  const cards = useMemo(() => new Map(w.cardsFor(tab.id).map((task) => [task.block, task])), [w, tab.id, w.version]);
  // Other people's cursors in this page, by block; the marks are replaced whenever they move.
  const cursors = useMemo(() => pageCursors(w, tab.id), [w, tab.id, w.positions]);
  // Open comments by block on a shared page.
  const comments = useMemo(() => openCommentCounts(w, tab.id), [w, tab.id, w.version]);
  const describe = useCallback(
    (id: string) => {
      const task = cards.get(id);
      const mark = cursors.get(id);
      const count = comments.get(id);
      const cursor = mark ? { name: mark.name ?? t('guest'), offset: mark.offset } : undefined;
      const others = { ...(count ? { comments: count } : {}), ...(cursor ? { cursor } : {}) };
      if (!task) return count || cursor ? others : undefined;
      const status = String(task.data.status ?? 'todo');
      const due = typeof task.data.due === 'string' ? new Date(`${task.data.due}T00:00:00`).toLocaleDateString(c.locale === 'ru' ? 'ru-RU' : 'en-GB', { day: 'numeric', month: 'short' }) : '';
      return { task: task.id, hint: [t(`status.${status}`), due].filter(Boolean).join(' · '), checked: status === 'done', ...others };
    },
    [cards, cursors, comments, c.locale, t],
  );
  // The rows with badges, so that the editor draws again only those whose badges changed.
  const decoratedBlocks = useMemo(() => new Set([...cards.keys(), ...cursors.keys(), ...comments.keys()].filter((id): id is string => typeof id === 'string')), [cards, cursors, comments]);

  const wikiCreate = useCallback(
    (menu: Parameters<NonNullable<React.ComponentProps<typeof SourceEditor>['wikiCreate']>>[0]) => {
      const draft = wikiDraft(w, tab.id, menu);
      if (!draft) return undefined;
      return { title: t('createNamed', draft.name), open: () => setCreating(draft) };
    },
    [w, tab.id, t],
  );

  const onSearch = useCallback((text: string) => c.show({ type: 'search', query: text.replace(/\s+/g, ' ').trim().slice(0, 240) }), [c]);
  // A file pasted or dropped into a row goes through the media dialog, as an image when named like one.
  const onPasteFile = useCallback(
    (file: File, block: string) => c.show({ type: 'media', page: tab.id, block, image: isImagePath(file.name), file, id: `media:${tab.id}` }),
    [c, tab.id],
  );

  const headingFolds = useMemo(
    () => ({
      closed: foldsOf(w.nav, tab.id),
      save: (ids: string[]) => {
        if (w.docs.get(tab.id) !== doc || w.isClosed) return;
        w.model.nav('user', (nav) => keepFolds(nav, tab.id, ids), 'soon');
      },
    }),
    [w, tab.id, doc],
  );

  const preview = useCallback((block: PreviewBlock) => <BlockPreview page={tab.id} {...block} t={t} />, [tab.id, t]);

  // The editor stays alive while the page's tab does (not in a peek): coming back shows it at once.
  const keep = useCallback(() => {
    const open = (id: string) => w.nav.tabs.some((held) => held.kind === 'page' && held.id === id);
    const shown = new Set<PageDoc>();
    if (!w.isClosed) for (const [id, held] of w.docs) if (open(id)) shown.add(held);
    dropEditors((held) => !shown.has(held));
    return shown.has(doc!);
  }, [w, doc]);

  if (!page || !doc || !host || w.isClosed) return null;
  const readOnly = w.readOnly || !w.canWritePage(tab.id);
  const writable = !readOnly;
  const layout = doc.meta('page');
  const conflict = !!w.conflicts[tab.id];
  const fields = !source && !plain && (
    <PageFields page={tab.id} doc={doc} writable={writable} current={() => w.docs.get(tab.id)} report={onError} t={t} />
  );
  const contents = !source && layout.toc === true && <Contents doc={doc} focus={focusBlock} t={t} />;
  // With a title block the fields and contents stand right under it, in the editor's meta area.
  const titled = !source && hasTitleBlock(doc);
  // A link leads relative to this page, and only while this page's document is still the one shown.
  const openLink = (target: string) => {
    const current = () => w.docs.get(tab.id) === doc && !w.isClosed;
    c.link(target, tab.id, current).catch((caught: unknown) => onError(errorCode(caught)));
  };
  const Document = peek ? 'article' : 'main';
  const position = placeBookmark(peek ? peek.place : place);
  const onCursor = (bookmark: Bookmark) => {
    if (peek) return void keepBookmark(peek.place, bookmark);
    if (w.docs.get(tab.id) !== doc) return;
    w.model.nav('user', (nav) => (nav.positions[tab.id] = keepBookmark({ ...(nav.positions[tab.id] ?? {}) }, bookmark)), 'soon');
    // Other people in a shared page see where the user is (the sync engine limits how often).
    w.onCursor?.(tab.id, bookmark.block, bookmark.offset);
  };
  // Read as the editor is made: the old one's focus is still on record, the new one not yet drawn.
  // A dialog of the window that this very render closes does not count; one that stays open
  // (shown modal) leaves the page inert, where focusing does nothing.
  const focusOnMount = autoFocus({ peek: !!peek, writable, dialog: !!c.modal || !!creating || !!moving, hadFocus: focusMemory().editor, desk: deskDevice() });
  const label = page.headingName ? `${page.path.includes('/') ? page.path.slice(0, page.path.lastIndexOf('/') + 1) : ''}${page.headingName}` : page.path.replace(/\.(md|markdown|txt)$/i, '');
  return (
    <div ref={setArea} className="scroll-area document-scroll page-view" onScroll={onScroll}>
      <PageFind
        ref={findRef}
        root={() => main?.querySelector('.visual-editor-mount') ?? null}
        sourceView={() => sourceRef.current?.view() ?? null}
        source={source}
        peek={!!peek}
        doc={doc}
        area={() => area}
        closed={() => focusBlock()}
        t={t}
      />
      {long && !plain && (
        <p className="page-mode page-mode-note" role="status">
          {t('tooLongForBlocks')}
        </p>
      )}
      {!plain && !long && (
        <div className="page-mode" role="group" aria-label={t('mode')}>
          <button type="button" className="btn btn-quiet size-sm" aria-pressed={!source} onClick={() => switchMode(false)}>
            {t('blocks')}
          </button>
          <button type="button" className="btn btn-quiet size-sm" aria-pressed={source} onClick={() => switchMode(true)}>
            {t('source')}
          </button>
        </div>
      )}
      {!source && layout.toc !== false && <PageOutline area={area} page={main} doc={doc} choose={focusBlock} t={t} />}
      <Document
        ref={setMain}
        className={`reading document${source || layout.full ? ' full-width' : ''}${source ? ' source' : ''}`}
        aria-label={shownName(label)}
        data-font={layout.font}
        data-text-size={layout.textSize}
      >
        {!source && (
          <PageHeader
            page={page}
            doc={doc}
            icon={w.icon({ kind: 'page', id: tab.id })}
            writable={writable}
            cover={{ writable: () => !w.readOnly && w.canWritePage(tab.id), current: () => w.docs.get(tab.id), report: onError }}
            t={t}
          />
        )}
        {!titled && fields}
        {!titled && contents}
        {conflict && (
          <div className="callout warning" role="alert">
            <span>{t('twoVersions')}</span>
            {hasPopup('conflict') && (
              <button type="button" className="btn btn-quiet size-sm" onClick={() => c.show({ type: 'conflict', page: tab.id })}>
                {t('compare')}
              </button>
            )}
          </div>
        )}
        {moving && <MoveBlocksDialog request={moving} close={() => setMoving(null)} t={t} />}
        {creating && (
          <WikiCreateDialog
            draft={creating}
            t={t}
            close={() => setCreating(null)}
            done={(offset) => requestAnimationFrame(() => (source ? sourceRef.current?.focus(bookmarkAt(doc, offset)) : visualRef.current?.editor?.focus(bookmarkAt(doc, offset))))}
          />
        )}
        {source ? (
          <SourceLoaded chunk={sourceChunk} documents={w.documents} page={tab.id}>
            <SourceEditor
              key={`${tab.id}:${plain}`}
              ref={sourceRef}
              doc={doc}
              keep={peek ? undefined : keep}
              plain={plain}
              readOnly={readOnly}
              autoFocus={focusOnMount}
              locale={c.locale}
              position={position}
              onCursor={onCursor}
              onError={onError}
              readSource={() => w.text(tab.id)}
              suggest={(kind, query) => host.suggest?.(kind, query) ?? []}
              wikiCreate={wikiCreate}
              onSearch={onSearch}
              onCopy={() => c.toast({ label: t('copied') })}
              onSource={(after, base, ranges) => writeSourceEdit(w, page, doc, after, base, ranges)}
            />
          </SourceLoaded>
        ) : (
          <VisualEditor ref={visualRef} {...host} keep={peek ? undefined : keep} afterTitle={titled ? <>{fields}{contents}</> : undefined} openLink={openLink} describe={describe} decoratedBlocks={decoratedBlocks} position={position} onCursor={onCursor} headingFolds={headingFolds} readOnly={readOnly} autoFocus={focusOnMount} command={command} offers={offers} performs={(action: string) => performs(action, !!w.data.pages[tab.id]?.shared)} preview={preview} onSearch={onSearch} wikiCreate={wikiCreate} onPasteFile={onPasteFile} onCopy={() => c.toast({ label: t('copied') })} />
        )}
        {!source && (
          <footer className="page-end">
            {panelFor('links') && (
              <button type="button" className="btn btn-quiet size-sm" onClick={() => c.inspect({ kind: 'links', page: tab.id })}>
                {t('links')}
              </button>
            )}
            {writable && (
              <button type="button" className="btn btn-quiet size-sm" onClick={() => c.show({ type: 'appearance', page: tab.id, id: `appearance:${tab.id}` })}>
                {t('appearance')}
              </button>
            )}
          </footer>
        )}
      </Document>
    </div>
  );
}
