// The window's search box (popup `search`): finds pages, boards, files and commands and runs
// the chosen one. Names and excerpts are text nodes; marks are spans cut at known offsets.

import { memo, useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, useSyncExternalStore } from 'react';
import { flushSync } from 'react-dom';
import { Search, SlidersHorizontal, Star, X } from 'lucide-react';
import { errorCode } from '../../shell/host/errors';
import { translate } from '../../shell/i18n/translator';
import { docsLink, siteOrigin } from '../../shell/updates/docs';
import type { Work } from '../../workspace/work/work';
import { PluginStore } from '../plugins/store';
import { labelText } from '../records/section';
import { PageIndexer } from '../indexer';
import { useRoom, type RoomContextValue } from '../room/context';
import { hasPopup, hasView, panelFor, type PopupProps, type PopupRecord } from '../room/registry';
import { sameTab, type Tab } from '../room/work';
import type { Steps } from '../../workspace/search/index';
import { CommandSearch } from './CommandSearch';
import { openCloudAt } from './open';
import { cardResults, cardVisible, openStamp } from './cardsource';
import { isCardQuery } from './cardquery';
import { GROUPS, GROUP_TITLES, type Category, type PluginAction, type Result, type Shown, type Sources } from './results';
import { CARD_EXAMPLES, CARD_FILTERS, PAGE_FILTERS } from './tips';
import './search.css';
import { Name } from '../../shell/ui/name';
import { canPrint } from '../print/available';
import { exportablePage, printOpenPage, savePageHtml } from '../print/actions';

const TEXT_EXT = /\.(md|markdown|txt)$/i;
const folderOf = (path: string) => path.slice(0, Math.max(0, path.lastIndexOf('/')));
// Commands are named by the dictionary, in both languages.
const both = [translate('ru'), translate('en')];

function* unindexed(): Steps<null> {
  return null;
}

function isTab(value: unknown): value is Tab {
  return !!value && typeof value === 'object' && typeof (value as Tab).kind === 'string' && typeof (value as Tab).id === 'string';
}

/** What the box reads of the window. */
function pluginSections(store: PluginStore): { id: string; names: string[]; plugin: string }[] {
  return store.sections().map((source) => ({
    id: source.id,
    names: [labelText(source.section.name, 'ru'), labelText(source.section.name, 'en')],
    plugin: labelText(source.plugin.name, 'en'),
  }));
}

function pluginActions(store: PluginStore, locale: string): PluginAction[] {
  return store.commands().map(({ plugin, command }) => ({
    plugin: plugin.id,
    pluginName: labelText(plugin.name, locale),
    command: command.id,
    names: [labelText(command.name, 'ru'), labelText(command.name, 'en')],
    ...(command.kind === 'search' ? { query: command.query } : {}),
  }));
}

/** A cloud project this session can reach: the cloud scope and its texts. */
export function cloudConnected(c: Pick<RoomContextValue, 'w' | 's'>): boolean {
  const w = c.w;
  return !!c.s.api && !!w.connection && w.state !== 'local' && w.state !== 'revoked';
}

export function windowSources(c: RoomContextValue): Sources {
  const w = c.w;
  const work = w as unknown as Work;
  const indexer = () => PageIndexer.of(work);
  const exportable = exportablePage(c) !== null;
  return {
    locale: c.locale,
    connected: cloudConnected(c),
    folderProject: !!w.folder,
    canEdit: () => w.canEdit(),
    signedIn: !!c.s.user,
    cloudProject: !!w.connection,
    agentRunning: !!c.mcp,
    popup: hasPopup,
    view: hasView,
    panel: (kind) => !!panelFor(kind),
    page: w.page?.path ?? null,
    pageId: w.page?.id ?? null,
    reopenable: !!w.lastClosed(),
    documentation: !!siteOrigin(!!c.s.web),
    sourceMode: !!w.page && !!w.nav.positions[w.page.id]?.source,
    pageWritable: !!w.page && !w.readOnly && w.canWritePage(w.page.id),
    exportable,
    printable: exportable && canPrint(),
    findable: !!w.page && !!w.docs.get(w.page.id) && hasView('page') && !(hasView('canvas') && !/\.txt$/i.test(w.page.path) && !!(w as { opensOnCanvas?: (id: string) => boolean }).opensOnCanvas?.(w.page.id)),
    names: (key) => both.map((t) => t(key)),
    recents: () => {
      const active = w.active;
      const out: Tab[] = [];
      const exists = (tab: Tab) => (tab.kind === 'page' ? !!w.data.pages[tab.id] && !w.data.pages[tab.id]!.missing : tab.kind === 'board' && !!w.data.boards[tab.id]);
      for (const tab of [...w.recentTabs(), ...w.nav.favorites.filter(isTab)]) {
        if (sameTab(tab, active) || out.some((held) => sameTab(held, tab)) || !exists(tab)) continue;
        out.push(tab);
      }
      return out;
    },
    pageLabel: (id) => {
      const page = w.data.pages[id];
      if (!page || page.missing) return null;
      const file = page.path.slice(page.path.lastIndexOf('/') + 1);
      return { name: page.headingName || file.replace(TEXT_EXT, ''), folder: folderOf(page.path) };
    },
    boards: () => w.boards.map((board) => ({ id: board.id, name: String(board.data.name ?? '') })),
    files: () => {
      const pages = new Set(w.pages.map((page) => page.path));
      return w.files.filter((entry) => !entry.dir && !pages.has(entry.path)).map((entry) => entry.path);
    },
    sections: hasView('plugin') && c.plugins instanceof PluginStore ? () => pluginSections(c.plugins as PluginStore) : undefined,
    actions: c.plugins instanceof PluginStore ? () => pluginActions(c.plugins as PluginStore, c.locale) : undefined,
    search: (query, limit) => indexer()?.searching(query, limit) ?? unindexed(),
    // A card result opens the card's panel: without it the result would be dead.
    cards: panelFor('task') ? (query, offset, limit) => cardResults(work, c.locale, query, offset, limit) : undefined,
    body: (id) => indexer()?.entries.get(id)?.body,
    indexing: () => {
      const running = indexer();
      return !running || running.indexing;
    },
  };
}

// The list is drawn again only when the results or the active one change, so that a keystroke
// costs the input and not forty rows.
const ResultList = memo(function ResultList({ groups, active, t, activate, run }: { groups: Shown['groups']; active: string | null; t: (key: string) => string; activate: (id: string) => void; run: (result: Result) => void }) {
  return (
    <>
      {groups.map((entry) => (
        <div key={entry.group} role="group" aria-label={t(entry.title)} className="search-group">
          <div className="section-title" aria-hidden>
            {t(entry.title)}
          </div>
          {entry.results.map((result) => (
            <div
              key={result.id}
              id={`search-result-${encodeURIComponent(result.id)}`}
              data-result={result.id}
              role="option"
              aria-selected={result.id === active}
              className={`search-result${result.id === active ? ' active' : ''}`}
              onPointerMove={() => activate(result.id)}
              onClick={() => run(result)}
            >
              <span className="search-name">
                <Name text={result.name} mark={result.mark} />
              </span>
              {(result.detail || result.excerpt) && (
                <span className="search-detail">
                  {result.detail && <Name text={result.detail} />}
                  {result.detail && result.excerpt ? ' · ' : ''}
                  {result.excerpt && (
                    <span className="search-excerpt">
                      {result.excerpt.before}
                      {result.excerpt.match && <mark>{result.excerpt.match}</mark>}
                      {result.excerpt.after}
                    </span>
                  )}
                </span>
              )}
            </div>
          ))}
        </div>
      ))}
    </>
  );
});

export default function SearchPopup({ popup, close }: PopupProps<'search'>) {
  const c = useRoom();
  const { t, w } = c;
  const ref = useRef<HTMLDialogElement>(null);
  const input = useRef<HTMLInputElement>(null);
  const context = useRef(c);
  context.current = c;
  const [error, setError] = useState<string | null>(null);
  const afterClose = useRef<(() => void) | null>(null);
  const [savedOpen, setSavedOpen] = useState(false);
  const mac = typeof navigator !== 'undefined' && /Mac/.test(navigator.platform);

  const search = useMemo(
    () =>
      new CommandSearch(
        {
          sources: () => windowSources(context.current),
          nav: () => context.current.w.nav,
          saveNav: () => void context.current.w.persistNav(),
          run: (result) => run(result),
          close,
          mac,
          cloudSearch: (body, signal) => {
            const c = context.current;
            if (!c.s.api || !c.w.connection) return Promise.reject(new Error('network'));
            return c.s.api.search(c.w.connection.id, { ...body }, signal);
          },
          syncNow: () => (context.current.w as unknown as Work).syncNow?.(),
        },
        typeof popup.query === 'string' ? popup.query : '',
      ),
    // The box lives as long as the popup.
    [],
  );
  useSyncExternalStore(search.subscribe, search.snapshot);
  useEffect(() => () => search.dispose(), [search]);

  // The index and the workspace change under the box: an outside edit shows without a keystroke.
  useEffect(() => {
    const indexer = PageIndexer.of(w as unknown as Work);
    const offIndex = indexer?.subscribe(() => search.indexChanged());
    const offWork = w.subscribe?.(() => search.schedule());
    return () => {
      offIndex?.();
      if (typeof offWork === 'function') offWork();
    };
  }, [w, search]);

  // Open before the first paint: the loading dialog of a first use closes in this same commit,
  // and a frame with neither would hand the focus and the window back for a moment.
  useLayoutEffect(() => {
    const dialog = ref.current;
    if (dialog && !dialog.open) dialog.showModal();
    input.current?.focus();
    return () => {
      // Closing gives focus back to where it was; what runs after the box comes after that.
      dialog?.close();
      const after = afterClose.current;
      if (after) setTimeout(after, 0);
    };
  }, []);

  // The active result stays in view as the arrows move it.
  useEffect(() => {
    const active = search.box.active;
    if (!active) return;
    ref.current?.querySelector(`[data-result="${CSS.escape(active)}"]`)?.scrollIntoView({ block: 'nearest' });
  }, [search.box.active, search]);

  const running = useRef<(result: Result) => void>(() => {});
  running.current = (result) => run(result);
  const runResult = useCallback((result: Result) => running.current(result), []);
  const activate = useCallback((id: string) => search.activate(id), [search]);

  function run(result: Result) {
    const c = context.current;
    setError(null);
    const fail = (e: unknown) => setError(errorCode(e));
    const action = result.action;
    try {
      switch (action.kind) {
        case 'page':
          void openCloudAt(c, action).catch(fail);
          return;
        case 'board':
          void c.open({ kind: 'board', id: action.board }).catch(fail);
          return;
        case 'file':
          void c.open({ kind: 'file', id: action.path }).catch(fail);
          return;
        case 'section':
          void c.open({ kind: 'plugin', id: action.section }).catch(fail);
          return;
        case 'card': {
          // Opened only when nothing changed since the search and the card is still shown.
          const work = c.w as unknown as Work;
          const card = work.data.tasks[action.card];
          if (openStamp(work) !== action.stamp || !card || !cardVisible(work, card)) {
            setError('view_changed');
            return;
          }
          close();
          c.inspect({ kind: 'task', id: card.id, board: card.data.boards[0] ?? null });
          return;
        }
        case 'command':
          runCommand(c, action.run);
          return;
      }
    } catch (e) {
      fail(e);
    }
  }

  function runCommand(c: RoomContextValue, command: Extract<Result['action'], { kind: 'command' }>['run']) {
    const folder = c.w.page ? folderOf(c.w.page.path) : '';
    switch (command.kind) {
      case 'untitled':
        c.createPage({ folder });
        return;
      case 'popup':
        c.show({ type: command.type, ...(command.folder ? { path: folder } : {}), ...command.fields } as PopupRecord);
        return;
      case 'tab':
        void c.open(command.tab).catch((e: unknown) => setError(errorCode(e)));
        return;
      case 'panel':
        close();
        c.inspect({ kind: command.panel, page: c.w.page?.id });
        return;
      case 'source':
        close();
        c.source(command.mode);
        return;
      case 'find': {
        // The page view's find bar takes focus, so it opens once the box has closed; drawn at
        // once, so that its field is there when it asks for focus in the next frame.
        const doc = c.w.docs.get(command.page);
        afterClose.current = () => flushSync(() => window.dispatchEvent(new CustomEvent('quillfen:page-find', { detail: doc })));
        close();
        return;
      }
      case 'html':
        close();
        c.w.action(() => savePageHtml(c, command.page));
        return;
      case 'print':
        close();
        c.w.action(() => printOpenPage(c, command.page));
        return;
      case 'query':
        search.setText(command.query);
        return;
      case 'documentation':
        close();
        void docsLink(!!c.s.web, c.locale).catch((e: unknown) => c.w.report(e));
        return;
      case 'reopen': {
        const last = c.w.lastClosed();
        if (last) void c.open(last).catch((e: unknown) => setError(errorCode(e)));
        return;
      }
    }
  }

  const box = search.box;
  const shown = search.shown;
  const mode = shown.mode;
  const plain = mode === 'plain';
  const placeholder = mode === 'command' ? t('searchCommandMode') : mode === 'card' ? t('searchCardMode') : mode === 'cloud' ? t('searchCloudMode') : t('searchBox');
  const connected = cloudConnected(c);
  const saved = search.saved();
  const starred = search.isSaved();
  // Plugin sections only with their tab, cards only with their panel, boards and files only
  // with their tabs. Commands have one button, the scope's: a second "Commands" would do the same.
  // "Sections" only while some plugin section is there to find: an empty filter would be dead.
  const sections = hasView('plugin') && c.plugins instanceof PluginStore && c.plugins.sections().length > 0;
  const view = (group: string) => (group === 'section' ? sections : hasView(group));
  const categories: Category[] = ['all', ...GROUPS.filter((group) => group !== 'command' && (group === 'page' || (group === 'card' ? !!panelFor('task') : view(group))))];
  // The cards of a card query come from a search of their own: "Opening…" until it answers.
  const opening = isCardQuery(box.text.trim()) && search.searched !== box.text && shown.results.length === 0 && !!panelFor('task');
  const cardTips = box.tips && search.cardTips();
  const appendFilter = (text: string) => {
    search.append(text);
    input.current?.focus();
  };
  const activeId = box.active ? `search-result-${encodeURIComponent(box.active)}` : undefined;
  const message = error ?? shown.error;

  return (
    <dialog
      ref={ref}
      className="dialog wide search-dialog"
      aria-label={t('search')}
      onCancel={(event) => {
        // Escape is the input's: it closes the tips first.
        event.preventDefault();
        if (box.tips) search.setTips(false);
        else close();
      }}
    >
      <div className="search-bar">
        <Search aria-hidden className="search-icon" />
        <input
          ref={input}
          className="search-input"
          role="combobox"
          aria-expanded="true"
          aria-controls="search-results"
          aria-activedescendant={activeId}
          aria-autocomplete="list"
          aria-label={t('search')}
          placeholder={placeholder}
          value={box.text}
          spellCheck={false}
          onChange={(event) => {
            setError(null);
            search.setText(event.target.value);
          }}
          onKeyDown={(event) => {
            if (search.key(event.nativeEvent)) {
              event.preventDefault();
              event.stopPropagation();
            }
          }}
        />
        {box.text !== '' && (
          <button type="button" className="icon-button size-sm" aria-label={t('clearSearch')} title={t('clearSearch')} onClick={() => {
            search.setText('');
            input.current?.focus();
          }}>
            <X aria-hidden />
          </button>
        )}
        <button type="button" className="icon-button size-sm" aria-label={t('closeSearch')} title={t('closeSearch')} onClick={close}>
          <X aria-hidden />
        </button>
      </div>
      <div className="search-tools">
        {plain && (
          <div className="search-categories" role="group" aria-label={t('searchCategories')}>
            {categories.map((category) => (
              <button key={category} type="button" className="search-chip" aria-pressed={box.category === category} onClick={() => search.setCategory(category)}>
                {t(category === 'all' ? 'all' : GROUP_TITLES[category])}
              </button>
            ))}
          </div>
        )}
        <div className="search-scopes" role="group" aria-label={t('searchWhere')}>
          <button type="button" className="search-chip" aria-pressed={mode !== 'command' && mode !== 'cloud'} title={`${t('searchFilesTitle')} · ${t('tasks')}`} onClick={() => search.setScope('device')}>
            {connected ? t('searchOnDevice') : t('files')}
          </button>
          {connected && (
            <button type="button" className="search-chip" aria-pressed={mode === 'cloud'} title={t('searchCloudTitle')} onClick={() => search.setScope('cloud')}>
              {t('searchCloud')}
            </button>
          )}
          <button type="button" className="search-chip" aria-pressed={mode === 'command'} onClick={() => search.setScope('commands')}>
            {t('searchCommands')}
          </button>
          <span className="search-spacer" />
          <button
            type="button"
            className="icon-button size-sm search-star"
            aria-pressed={starred}
            aria-label={starred ? t('searchUnstar') : t('searchStar')}
            title={starred ? t('searchUnstar') : t('searchStar')}
            disabled={box.text.trim() === ''}
            onClick={() => search.star()}
          >
            <Star aria-hidden fill={starred ? 'currentColor' : 'none'} />
          </button>
          <button type="button" className="icon-button size-sm" aria-pressed={box.tips} aria-label={t('searchTips')} title={t('searchTips')} onClick={() => search.setTips(!box.tips)}>
            <SlidersHorizontal aria-hidden />
          </button>
          <button type="button" className="search-chip" aria-expanded={savedOpen} onClick={() => setSavedOpen(!savedOpen)}>
            {t('searchSaved')}
          </button>
        </div>
      </div>
      {savedOpen && (
        <div className="search-saved" role="list" aria-label={t('searchSaved')}>
          {saved.length === 0 ? (
            <p className="search-note">{t('searchSavedEmpty')}</p>
          ) : (
            saved.map((text) => (
              <button key={text} type="button" role="listitem" className="row" onClick={() => {
                setSavedOpen(false);
                search.pick(text);
                input.current?.focus();
              }}>
                <span className="row-label">{text}</span>
              </button>
            ))
          )}
        </div>
      )}
      {box.tips && (
        <div className="search-tips">
          <p className="search-note">{t('searchExamples')}</p>
          <div className="search-filters">
            {PAGE_FILTERS.map(([label, text]) => (
              <button key={text} type="button" className="search-chip" onClick={() => appendFilter(text)}>
                {t(label)} <code>{text}</code>
              </button>
            ))}
          </div>
          {cardTips && (
            <div className="search-card-tips">
              <p className="search-note">
                {CARD_EXAMPLES.map((example, k) => (
                  <span key={example}>
                    {k > 0 && ' · '}
                    <code>{example}</code>
                  </span>
                ))}
              </p>
              <p className="search-note">
                {/* Filter names are the query language's own: the same in every language. */}
                <code>{'comment:'}</code> {t('searchCommentTip')} <code>{'has:comments'}</code> {t('searchHasCommentsTip')}
              </p>
              <div className="search-filters">
                {CARD_FILTERS.map(([text, label]) => (
                  <button key={text} type="button" className="search-chip" onClick={() => appendFilter(text)}>
                    <code>{text}</code>
                    {label && ` ${t(label)}`}
                  </button>
                ))}
              </div>
            </div>
          )}
        </div>
      )}
      {box.notice && (
        <p className="search-notice" role="alert">
          {t(box.notice)}
        </p>
      )}
      <div id="search-results" className="search-results" role="listbox" aria-label={t('search')} data-query={search.searched ?? undefined}>
        <ResultList groups={shown.groups} active={box.active} t={t} activate={activate} run={runResult} />
        {shown.create !== null && (
          <button type="button" className="row search-create" onClick={() => c.show({ type: 'newPage', path: w.page ? folderOf(w.page.path) : '', name: shown.create ?? '' })}>
            <span className="row-label">{t('searchCreatePage', shown.create)}</span>
          </button>
        )}
      </div>
      <div className="search-footer">
        <span className={message ? 'search-status form-error' : 'search-status'} role={message ? 'alert' : 'status'}>
          {message ? t(message) : opening ? t('loading') : shown.status ? t(shown.status) : ''}
        </span>
        {shown.pager ? (
          <span className="search-pager">
            <button type="button" className="btn btn-ghost size-sm" disabled={!shown.pager.previous} onClick={() => search.page(-1)}>
              {t('searchPrevious')}
            </button>
            <span className="search-range">{`${shown.pager.first}–${shown.pager.last}`}</span>
            <button type="button" className="btn btn-ghost size-sm" disabled={!shown.pager.next} onClick={() => search.page(1)}>
              {t('searchNext')}
            </button>
          </span>
        ) : (
          <span className="search-hints">
            <kbd>↑ ↓</kbd> {t('select')} <kbd>Enter</kbd> {t('open')} <kbd>Esc</kbd> {t('close')}
          </span>
        )}
      </div>
    </dialog>
  );
}
