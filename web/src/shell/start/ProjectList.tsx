// The list of projects on the start screen (and, with `onChoose`, the project switcher's
// chooser): open and create buttons, the search field, and the groups of recent folders,
// each in the user's own order.
import { FolderOpen, FolderPlus, GripVertical, MoreHorizontal, Search } from 'lucide-react';
import { useCallback, useEffect, useMemo, useRef, useState, useSyncExternalStore, type KeyboardEvent } from 'react';
import { cacheEdit, getJson } from '../../store/cache';
import { projectOrderKey } from '../../store/cachekeys';
import type { RecentFolder } from '../../workspace/files/folder';
import { isValidName } from '../../workspace/files/paths';
import { useAppearance, useT } from '../appearance/provider';
import { pick } from '../i18n/pair';
import { fail } from '../host/errors';
import { applyOrder, dragReorder, moveByStep, orderKeyDown, type OrderHandlers } from '../order';
import type { CloudProject, Session } from '../session';
import { useAction } from '../ui/action';
import { Button, ErrorLine, Row } from '../ui/controls';
import { Prompt } from '../ui/dialog';
import { MenuButton } from '../ui/popover';
import { searchFold } from '../../workspace/search/fold';
import { formatDate } from '../i18n/format';

type Group = 'folders' | 'synced' | 'cloud' | 'synced-cloud';
type StoredOrder = Partial<Record<Group, string[]>>;

/** More entries than this show the search field. */
const SEARCH_FROM = 5;

interface EntryProps {
  group: Group;
  id: string;
  name: string;
  label: string;
  detail?: string;
  open(): void;
  forget?(): void;
  handlers: OrderHandlers;
  keys: readonly string[] | undefined;
  current?: boolean;
  /** A second button beside the main one. */
  shortcut?: { label: string; run(): void };
  /** The entry's own actions in its menu. */
  actions?: readonly { label: string; run(): void; danger?: boolean }[];
}

const DRAG: readonly [string, string] = ['Перетащить', 'Drag'];

function ProjectEntry({ group, id, name, label, detail, open, forget, handlers, keys, current, shortcut, actions }: EntryProps) {
  const { t, locale } = useAppearance();
  const grip = `${pick(DRAG, locale)} · ${label}`;
  const [menuAt, setMenuAt] = useState<{ x: number; y: number; seq: number } | null>(null);
  const reorderable = keys !== undefined && keys.length > 1;
  const at = keys?.indexOf(id) ?? -1;
  return (
    <li
      className={['project-entry', group === 'cloud' || group === 'synced-cloud' ? 'project-cloud' : '', current ? 'active' : ''].filter(Boolean).join(' ')}
      data-order-group={group}
      data-order-key={id}
      onContextMenu={(event) => {
        if ((event.target as HTMLElement).closest('input, textarea, select, [contenteditable], .popover, dialog')) return;
        event.preventDefault();
        setMenuAt((old) => ({ x: event.clientX, y: event.clientY, seq: (old?.seq ?? 0) + 1 }));
      }}
    >
      <button type="button" className="project-main" data-order-handle aria-current={current || undefined} onClick={open}>
        <span className="project-name">{label}</span>
        {detail && <span className="project-detail">{detail}</span>}
      </button>
      {shortcut && (
        <button type="button" className="btn btn-quiet size-sm project-shortcut" onClick={shortcut.run}>
          {shortcut.label}
        </button>
      )}
      {reorderable && (
        <button type="button" className="icon-button order-grip size-sm" data-order-handle tabIndex={-1} aria-label={grip} title={grip}>
          <GripVertical size={16} aria-hidden />
        </button>
      )}
      <MenuButton label={`${t('more')} · ${name}`} icon={MoreHorizontal} size="sm" className="project-more" openAt={menuAt}>
        {() => (
          <>
            <p className="section-title">{name}</p>
            <Row role="menuitem" label={t('open')} onClick={open} />
            {reorderable && (
              <>
                <Row role="menuitem" label={t('moveUp')} disabled={at <= 0} onClick={() => moveByStep(handlers, group, id, -1)} />
                <Row role="menuitem" label={t('moveDown')} disabled={at < 0 || at >= keys.length - 1} onClick={() => moveByStep(handlers, group, id, 1)} />
              </>
            )}
            {actions?.map((item) => <Row key={item.label} role="menuitem" className={item.danger ? 'danger' : undefined} label={item.label} onClick={item.run} />)}
            {forget && <Row role="menuitem" className="danger" label={t('forget')} onClick={forget} />}
          </>
        )}
      </MenuButton>
    </li>
  );
}

export interface ProjectListProps {
  session: Session;
  /** A chooser inside another view: marks the open project and runs after a choice. */
  onChoose?: () => void;
  /** Shows the sign-in form in a mode (the start screen's own list only). */
  onAccount?: (mode: 'login' | 'linkFromMail') => void;
}

const KINDS = { page: ['Страница', 'Page'], board: ['Доска', 'Board'] } as const;

export function ProjectList({ session, onChoose, onAccount }: ProjectListProps) {
  const t = useT();
  const { locale } = useAppearance();
  useSyncExternalStore(session.subscribe, session.snapshot);
  const action = useAction();
  const [filterText, setFilterText] = useState('');
  const [creating, setCreating] = useState<false | 'folder' | 'cloud'>(false);
  const [ending, setEnding] = useState<CloudProject | null>(null);
  const [order, setOrder] = useState<StoredOrder | null>(null);
  const root = useRef<HTMLDivElement>(null);
  const orderKey = projectOrderKey(session.user?.id);

  useEffect(() => {
    let live = true;
    setOrder(null);
    getJson<StoredOrder>(session.db, orderKey, {}).then(
      (stored) => live && setOrder(typeof stored === 'object' && stored !== null ? stored : {}),
      () => live && setOrder({}),
    );
    return () => {
      live = false;
    };
  }, [session, orderKey]);

  const filter = searchFold(filterText.trim());
  const linked = (id: string) => session.folderLink(id) !== undefined;
  const matches = ([, path]: RecentFolder) => !filter || searchFold(path).includes(filter);
  /** What the list calls a cloud project. */
  const cloudName = (project: CloudProject) => (project.personal ? t('privateSpace') : project.name);
  const groups = useMemo(() => {
    const visible = session.recent.filter(matches);
    const linkedProjects = new Set([...session.folderLinks.values()].map((link) => link.project));
    const clouds = session.projects.filter((p) => !linkedProjects.has(p.id) && (!filter || searchFold(cloudName(p)).includes(filter)));
    return {
      folders: applyOrder(visible.filter(([id]) => !linked(id)), order?.folders, ([id]) => id),
      synced: applyOrder(visible.filter(([id]) => linked(id)), order?.synced, ([id]) => id),
      // The personal project always comes first and keeps its place.
      personal: clouds.filter((p) => p.personal),
      cloud: applyOrder(clouds.filter((p) => !p.personal), order?.cloud, (p) => p.id),
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [session.recent, session.projects, session.version, filter, order]);

  const canReorder = order !== null && !filter && !session.opening;
  const handlers = useMemo<OrderHandlers>(
    () => ({
      keys: (group) => {
        if (!canReorder) return undefined;
        if (group === 'cloud') return groups.cloud.map((p) => p.id);
        if (group !== 'folders' && group !== 'synced') return undefined;
        return groups[group].map(([id]) => id);
      },
      commit: (group, keys) => {
        if (session.opening || order === null) return;
        const next = { ...order, [group]: keys };
        setOrder(next);
        void session.db.save([cacheEdit(orderKey, next)]).catch(session.report);
      },
    }),
    [canReorder, groups, order, orderKey, session],
  );
  const handlersRef = useRef(handlers);
  handlersRef.current = handlers;
  const drag = useMemo(() => dragReorder(() => root.current, () => handlersRef.current), []);
  useEffect(() => drag.reset, [drag, canReorder]);

  // With no project open the window shows the loading view while a project opens, and this
  // list (with any dialog of it) is built anew after it: a failure kept here would vanish
  // unseen, so the start screen's notice keeps it. Resolves whether the opening went through.
  const attempt = useCallback(
    async (run: () => Promise<void>) => {
      try {
        await run();
        return true;
      } catch (e) {
        if (session.work && !session.work.isClosed) throw e;
        session.report(e);
        return false;
      }
    },
    [session],
  );

  const choose = useCallback(
    async (run: () => Promise<void>) => {
      let opened = false;
      const ok = await action.run(async () => {
        opened = await attempt(run);
      });
      if (ok && opened) onChoose?.();
    },
    [action, attempt, onChoose],
  );

  const openFolder = (id?: string) => void choose(() => session.openFolder(id === undefined ? {} : { id }));
  const forget = (id: string) => void action.run(() => session.forgetFolder(id));

  const total = session.recent.length + session.projects.length;
  const showSearch = total > SEARCH_FROM || filterText !== '';
  const shown = [...groups.folders, ...groups.synced];
  const shownClouds = [...groups.personal, ...groups.cloud];
  const openCloud = (project: CloudProject) => void choose(() => session.openCloud(project));

  const onSearchKey = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key !== 'Enter' || event.nativeEvent.isComposing) return;
    event.preventDefault();
    if (session.opening) return;
    // A cloud project before a folder.
    if (shownClouds.length + shown.length !== 1) return;
    if (shownClouds.length === 1) openCloud(shownClouds[0]!);
    else openFolder(shown[0]![0]);
  };

  const current = onChoose ? session.work?.folder?.selection.id : undefined;
  const STATUS = { failed: 'syncFailed', queued: 'syncQueued', synced: 'synced' } as const;
  const entry = (group: Group) => ([id, path]: RecentFolder) => (
    <ProjectEntry
      key={id}
      group={group}
      id={id}
      name={path}
      label={path}
      detail={group === 'synced' && session.folderLink(id) ? t(STATUS[session.folderLink(id)!.status]) : undefined}
      shortcut={group === 'folders' && session.cloud ? { label: t('syncWithCloud'), run: () => void choose(() => session.openFolder({ id, resume: true })) } : undefined}
      open={() => openFolder(id)}
      forget={() => forget(id)}
      handlers={handlers}
      keys={handlers.keys(group)}
      current={current === id}
    />
  );

  // With a project open, failures show in the list; otherwise as the notice (see `choose`).
  const error = action.error;

  return (
    <div
      ref={root}
      className="project-list"
      onPointerDown={drag.onPointerDown}
      onClickCapture={drag.onClickCapture}
      onKeyDown={(event) => orderKeyDown(handlers, event.nativeEvent)}
    >
      {session.desktop && (
        <div className="start-actions">
          <Button tone="primary" icon={FolderOpen} disabled={session.opening} busy={action.busy && session.opening} onClick={() => openFolder()}>
            {t('openFolder')}
          </Button>
          <Button tone="secondary" icon={FolderPlus} disabled={session.opening} onClick={() => setCreating('folder')}>
            {t('newProject')}
          </Button>
        </div>
      )}
      {showSearch && (
        <label className="start-search">
          <Search size={16} aria-hidden />
          <input
            type="search"
            value={filterText}
            placeholder={t('findProject')}
            aria-label={t('findProject')}
            onChange={(e) => setFilterText(e.currentTarget.value)}
            onKeyDown={onSearchKey}
          />
        </label>
      )}
      {filter && shown.length === 0 && shownClouds.length === 0 && <p className="start-empty">{t('noMatches')}</p>}
      {session.desktop && (groups.folders.length > 0 || (!filter && session.recent.length > 0)) && (
        <section className="project-group" aria-label={t('localProjects')}>
          <h2 className="section-title">{t('localProjects')}</h2>
          <ul className="project-rows">{groups.folders.map(entry('folders'))}</ul>
        </section>
      )}
      {session.desktop && groups.synced.length > 0 && (
        <section className="project-group" aria-label={t('syncedProjects')}>
          <h2 className="section-title">{t('syncedProjects')}</h2>
          <ul className="project-rows">{groups.synced.map(entry('synced'))}</ul>
        </section>
      )}
      {session.desktop && session.env?.api && !session.user && !filter && <h2 className="section-title">{t('cloudProjects')}</h2>}
      {session.user && session.cloud && (
        <section className="project-group" aria-label={t('cloudProjects')}>
          <h2 className="section-title">
            {t('cloudProjects')}
            {session.offline && (
              <>
                {' · '}
                {t('offline')}{' '}
                <Button size="sm" onClick={() => void action.run(() => session.refresh())}>
                  {t('retry')}
                </Button>
              </>
            )}
          </h2>
          <ul className="project-rows">
            {shownClouds.map((p) => (
              <ProjectEntry
                key={p.id}
                group="cloud"
                id={p.id}
                name={cloudName(p)}
                label={cloudName(p)}
                detail={p.personal ? t('privateSpaceHint') : t(p.role === 4 ? 'owner' : p.role === 3 ? 'edit' : p.role === 2 ? 'commenter' : 'read')}
                open={() => openCloud(p)}
                actions={[
                  ...(session.desktop ? [{ label: t('linkFolder'), run: () => void choose(() => session.openFolder({ download: p })) }] : []),
                  ...(p.personal ? [] : [{ label: t(p.role === 4 ? 'deleteProject' : 'leaveProject'), danger: true, run: () => setEnding(p) }]),
                ]}
                handlers={handlers}
                keys={p.personal ? undefined : handlers.keys('cloud')}
                current={onChoose ? session.work?.connection?.id === p.id : undefined}
              />
            ))}
          </ul>
          <Button tone="secondary" disabled={session.opening} onClick={() => setCreating('cloud')}>
            {t('newCloud')}
          </Button>
        </section>
      )}
      {session.user && session.inbox.length > 0 && (
        <section className="project-group" aria-label={t('sharedWithMe')}>
          <h2 className="section-title">{t('sharedWithMe')}</h2>
          <ul className="project-rows">
            {session.inbox.map((entry) => (
              <li key={entry.id} className="project-entry project-shared">
                <button
                  type="button"
                  className="project-main"
                  data-grant={entry.id}
                  onClick={() =>
                    void choose(async () => {
                      // The guest view takes the window; the project stays the last one opened.
                      await session.close(false);
                      session.intent = { grant: entry.id };
                      session.notify();
                    })
                  }
                >
                  <span className="project-name">
                    {pick(KINDS[entry.kind] ?? KINDS.page, locale)}
                    {entry.expires ? ` · ${formatDate(locale, entry.expires)}` : ''}
                  </span>
                </button>
              </li>
            ))}
          </ul>
        </section>
      )}
      {session.desktop && session.cloud && onAccount && !session.user && (
        <Button className="start-account" onClick={() => onAccount('login')}>
          {t('signInSync')}
        </Button>
      )}
      {session.desktop && session.cloud && onAccount && session.user && (
        <Button className="start-account" onClick={() => onAccount('linkFromMail')}>
          {t('linkFromMail')}
        </Button>
      )}
      <ErrorLine error={error} />
      {creating === 'folder' && (
        <Prompt
          title={t('newProject')}
          label={t('projectName')}
          hint={t('createLocalHint')}
          confirmText={t('create')}
          icon={FolderPlus}
          maxLength={255}
          onClose={() => setCreating(false)}
          onSubmit={async (name) => {
            if (!isValidName(name)) fail('bad_path');
            if (await attempt(() => session.openFolder({ name }))) onChoose?.();
          }}
        />
      )}
      {ending && (
        <Prompt
          title={t(ending.role === 4 ? 'deleteProject' : 'leaveProject')}
          label={t('projectName')}
          hint={t(ending.role === 4 ? 'deleteProjectHint' : 'leaveHint', ending.name)}
          confirmText={t(ending.role === 4 ? 'deleteProject' : 'leaveProject')}
          maxLength={160}
          onClose={() => setEnding(null)}
          onSubmit={async (typed) => {
            await session.endCloudProject(ending, typed);
            setEnding(null);
          }}
        />
      )}
      {creating === 'cloud' && (
        <Prompt
          title={t('newCloud')}
          label={t('projectName')}
          hint={t('privateHint')}
          confirmText={t('create')}
          maxLength={160}
          onClose={() => setCreating(false)}
          onSubmit={async (name) => {
            if (name.trim() === '') fail('invalid_name');
            await session.createCloud(name.trim());
            onChoose?.();
          }}
        />
      )}
    </div>
  );
}
