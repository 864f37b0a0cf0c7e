// The small dialogs of the popup host: new, new page and folder, nested page, rename or move,
// delete page and the destination chooser. Each re-checks what it showed before it writes.

import { useCallback, useMemo, useState } from 'react';
import { errorCode, fail } from '../../shell/host/errors';
import type { Session } from '../../shell/session';
import { ProjectList } from '../../shell/start/ProjectList';
import { isValidName } from '../../workspace/files/paths';
import { useRoom, type RoomContextValue } from '../room/context';
import { hasPopup, type PopupProps } from '../room/registry';
import type { RenamePlan } from '../room/work';
import { TabStrip } from '../tabs/TabStrip';
import { Dialog, ErrorLine, FormActions } from './Dialog';
import { Name, shownName } from '../../shell/ui/name';
import { Dialog as Modal } from '../../shell/ui/dialog';

const NAME_MAX = 1024;
const TEXT_EXT = /\.(md|markdown|txt)$/i;

function folderOf(path: string): string {
  const slash = path.lastIndexOf('/');
  return slash < 0 ? '' : path.slice(0, slash);
}

/** Runs a dialog's action, keeping its failure as the dialog's error line. */
function useSubmit(): [string | null, boolean, (fn: () => Promise<void>) => void] {
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const run = (fn: () => Promise<void>) => {
    if (busy) return;
    setBusy(true);
    setError(null);
    fn().then(
      () => setBusy(false),
      (e: unknown) => {
        setBusy(false);
        setError(errorCode(e));
      },
    );
  };
  return [error, busy, run];
}

function currentFolder(c: RoomContextValue): string {
  return c.w.page ? folderOf(c.w.page.path) : '';
}

export function NewMenu({ close }: PopupProps<'new'>) {
  const c = useRoom();
  const { w, t } = c;
  const rows: [string, () => void][] = w.canEdit()
    ? [
        [t('newPage'), () => c.createPage({ folder: currentFolder(c) })],
        [t('pageWithName'), () => c.show({ type: 'newPage', path: currentFolder(c), name: '' })],
        [t('newFolder'), () => c.show({ type: 'newFolder', path: currentFolder(c), name: '' })],
        ...(hasPopup('pageTemplates') ? [[t('pageTemplates'), () => c.show({ type: 'pageTemplates' })] as [string, () => void]] : []),
        ...(hasPopup('notion') ? [[t('importNotion'), () => c.show({ type: 'notion' })] as [string, () => void]] : []),
      ]
    : [];
  return (
    <Dialog title={t('new')} close={close} size="compact">
      <div className="rows">
        {!w.canEdit() && <p className="dialog-message">{t('readOnlyNew')}</p>}
        {rows.map(([label, run]) => (
          <button key={label} type="button" className="row" onClick={run}>
            <span className="row-label">{label}</span>
          </button>
        ))}
      </div>
    </Dialog>
  );
}

function FolderSelect({ value, onChange }: { value: string; onChange: (folder: string) => void }) {
  const { w, t } = useRoom();
  // The folder the form writes to is always a choice, also one that does not exist yet (a link
  // to a missing page in a new folder): a select without it would show the root instead.
  const folders = value === '' || w.folders.includes(value) ? w.folders : [...w.folders, value].sort((a, b) => a.localeCompare(b));
  if (folders.length === 0) {
    return (
      <div className="field">
        <span className="field-label">{t('folder')}</span>
        <input readOnly value={value || w.data.name} />
      </div>
    );
  }
  return (
    <label className="field">
      <span className="field-label">{t('folder')}</span>
      <select value={value} onChange={(event) => onChange(event.target.value)}>
        <option value="">{w.data.name}</option>
        {folders.map((folder) => (
          <option key={folder} value={folder}>
            {shownName(folder)}
          </option>
        ))}
      </select>
    </label>
  );
}

export function NewPage({ popup, close }: PopupProps<'newPage'>) {
  const c = useRoom();
  const { w, t } = c;
  const [name, setName] = useState(typeof popup.name === 'string' ? popup.name : '');
  const [folder, setFolder] = useState(typeof popup.path === 'string' ? popup.path : currentFolder(c));
  const [error, busy, run] = useSubmit();
  const submit = () =>
    run(async () => {
      const trimmed = name.trim();
      if (trimmed === '') {
        await w.createUntitled(t('emptyTitle'), { folder });
      } else {
        await w.createPage(folder ? `${folder}/${trimmed}` : trimmed);
      }
      close();
      c.focus();
    });
  return (
    <Dialog title={t('newPage')} close={close} size="compact" onSubmit={submit}>
      <label className="field">
        <span className="field-label">{t('pageName')}</span>
        <input value={name} maxLength={NAME_MAX} placeholder={t('emptyTitle')} onChange={(event) => setName(event.target.value)} />
      </label>
      <FolderSelect value={folder} onChange={setFolder} />
      <ErrorLine error={error} />
      <FormActions back={close} submit={t('create')} disabled={busy} />
    </Dialog>
  );
}

export function NewFolder({ popup, close }: PopupProps<'newFolder'>) {
  const c = useRoom();
  const { w, t } = c;
  const [name, setName] = useState(typeof popup.name === 'string' ? popup.name : '');
  const [folder, setFolder] = useState(typeof popup.path === 'string' ? popup.path : currentFolder(c));
  const [error, busy, run] = useSubmit();
  const submit = () =>
    run(async () => {
      const trimmed = name.trim();
      // A name the folder rules refuse (slashes, dots in front, reserved characters) is refused
      // here, before anything is written.
      if (trimmed === '' || !isValidName(trimmed)) fail('invalid_name');
      await w.mkdir(folder ? `${folder}/${trimmed}` : trimmed);
      await w.flush();
      close();
    });
  return (
    <Dialog title={t('newFolder')} close={close} size="compact" onSubmit={submit}>
      <label className="field">
        <span className="field-label">{t('name')}</span>
        <input required value={name} maxLength={NAME_MAX} onChange={(event) => setName(event.target.value)} />
      </label>
      <FolderSelect value={folder} onChange={setFolder} />
      <ErrorLine error={error} />
      <FormActions back={close} submit={t('create')} disabled={busy || name.trim() === ''} />
    </Dialog>
  );
}

export function NestedPage({ popup, close }: PopupProps<'nested'>) {
  const c = useRoom();
  const { w, t } = c;
  const page = w.data.pages[popup.page as string]!;
  const [name, setName] = useState('');
  const [error, busy, run] = useSubmit();
  const submit = () =>
    run(async () => {
      const anchor = popup.anchor as { block: string; raw: string } | undefined;
      await w.createChild(page.id, name.trim(), anchor && typeof anchor.block === 'string' ? anchor : undefined);
      close();
      c.focus();
    });
  return (
    <Dialog title={t('nestedPage')} close={close} size="compact" onSubmit={submit}>
      <label className="field">
        <span className="field-label">{t('pageName')}</span>
        <input value={name} maxLength={NAME_MAX} onChange={(event) => setName(event.target.value)} />
        <span className="field-hint">{t('nestedHint', shownName(page.path.replace(TEXT_EXT, '')))}</span>
      </label>
      <ErrorLine error={error} />
      <div className="dialog-actions">
        <button type="submit" className="btn btn-primary" disabled={busy || name.trim() === ''}>
          {t('create')}
        </button>
      </div>
    </Dialog>
  );
}

/** The path the user typed, keeping the page's extension when it names none. */
export function renameTarget(current: string, typed: string): string {
  const path = typed.trim().replace(/^\/+/, '');
  if (TEXT_EXT.test(path)) return path;
  const ext = current.match(TEXT_EXT)?.[0] ?? '.md';
  return path + ext;
}

/** Where a path's file name begins and where its extension starts. */
export function nameRange(path: string): [number, number] {
  const from = path.lastIndexOf('/') + 1;
  const ext = path.slice(from).match(TEXT_EXT);
  return [from, ext ? path.length - ext[0].length : path.length];
}

export function RenamePage({ popup, close }: PopupProps<'rename'>) {
  const c = useRoom();
  const { w, t } = c;
  const page = w.data.pages[popup.page as string]!;
  const [path, setPath] = useState(page.path);
  const [plan, setPlan] = useState<RenamePlan | null>(null);
  const [links, setLinks] = useState(true);
  const [error, busy, run] = useSubmit();
  // The field opens on the page's name alone: typing renames it where it is, and only a user
  // who edits the folder part moves it.
  const selectName = useCallback((input: HTMLInputElement | null) => {
    if (!input) return;
    const [from, to] = nameRange(input.value);
    requestAnimationFrame(() => {
      if (document.activeElement !== input) input.focus();
      input.setSelectionRange(from, to);
    });
  }, []);
  const next = () =>
    run(async () => {
      setPlan(await w.renamePlan(page.id, renameTarget(page.path, path)));
    });
  const save = () =>
    run(async () => {
      if (!plan) return;
      const rename = w.rename;
      const planFor = w.renamePlan;
      await rename.call(w, plan, links);
      close();
      c.toast({
        label: t('moved'),
        undo: async () => {
          // Undo only what this rename left: the page at its new path and every page it
          // rewrote still holding the text it wrote.
          const moved = w.data.pages[plan.id];
          if (!moved || moved.path !== plan.next) fail('stale_edit');
          for (const change of plan.changes) {
            if (w.docs.get(change.id) && w.docs.get(change.id)!.text !== change.after) fail('stale_edit');
          }
          const back = await planFor.call(w, plan.id, plan.previous);
          await rename.call(w, back, links);
        },
      });
    });
  return (
    <Dialog title={t('renameOrMove')} close={close} onSubmit={plan ? save : next}>
      <label className="field">
        <span className="field-label">{t('path')}</span>
        <input
          ref={selectName}
          value={path}
          onChange={(event) => {
            setPath(event.target.value);
            setPlan(null);
          }}
        />
        <span className="field-hint">{t('pathHint')}</span>
      </label>
      {plan && (
        <div className="stack rename-plan">
          <p>
            <code>{plan.previous}</code> → <code>{plan.next}</code>
          </p>
          {plan.changes.length > 0 && (
            <>
              <label className="choice">
                <input type="checkbox" checked={links} onChange={(event) => setLinks(event.target.checked)} />
                {t('updateLinks')}
              </label>
              <p>{t('affectedPages', plan.changes.length)}</p>
              <ul className="rows">
                {plan.changes.map((change) => (
                  <li key={change.id}>{w.data.pages[change.id]?.path ?? change.id}</li>
                ))}
              </ul>
            </>
          )}
        </div>
      )}
      <ErrorLine error={error} />
      <FormActions back={close} submit={plan ? t('save') : t('next')} disabled={busy || path.trim() === ''} />
    </Dialog>
  );
}

export function DeletePage({ popup, close }: PopupProps<'deletePage'>) {
  const c = useRoom();
  const { w, t } = c;
  const id = popup.page as string;
  // What the dialog shows, taken once: deleting checks the page still is this.
  const snapshot = useMemo(() => {
    const page = w.data.pages[id];
    return page ? { path: page.path, shared: page.shared, version: page.version, revision: w.docs.get(id)?.revision ?? null } : null;
  }, [w, id]);
  const [pending, setPending] = useState(false);
  const [error, busy, run] = useSubmit();
  if (!snapshot) {
    return (
      <Dialog title={t('deletePageTitle')} close={close} size="compact">
        <p className="dialog-message">{t('deletedElsewhere')}</p>
      </Dialog>
    );
  }
  const name = snapshot.path.slice(snapshot.path.lastIndexOf('/') + 1).replace(TEXT_EXT, '');
  const submit = () =>
    run(async () => {
      if (w.isClosed || w.readOnly) fail('read_only');
      const page = w.data.pages[id];
      if (!page || page.path !== snapshot.path || page.shared !== snapshot.shared || page.version !== snapshot.version) fail('stale_edit');
      if ((w.docs.get(id)?.revision ?? null) !== snapshot.revision) fail('stale_edit');
      const item = await w.removePage(id, () => setPending(true));
      close();
      c.toast({
        label: t('pageDeleted'),
        undo: async () => {
          await w.undoRemoval(item);
          await c.open({ kind: 'page', id });
        },
      });
    });
  const shown = shownName(name);
  const text = pending ? t('deletePending', shown) : snapshot.shared ? t('deleteShared', shown) : t('deletePrivate', shown);
  return (
    <Dialog title={t('deletePageTitle')} close={close} size="compact" danger onSubmit={submit}>
      <p className="dialog-message">{text}</p>
      <ErrorLine error={error} />
      <FormActions back={close} submit={pending ? t('tryAgain') : t('delete')} disabled={busy} danger />
    </Dialog>
  );
}

export function SelectTarget({ popup, close }: PopupProps<'selectTarget'>) {
  const c = useRoom();
  const { w, t } = c;
  const pages = (Array.isArray(popup.pages) ? popup.pages : []).filter((id): id is string => typeof id === 'string' && !!w.data.pages[id]);
  return (
    <Dialog title={t('chooseDestination')} close={close} size="compact">
      <div className="rows">
        {pages.map((id) => (
          <button
            key={id}
            type="button"
            className="row"
            onClick={() => {
              close();
              w.action(() => c.open({ kind: 'page', id }, typeof popup.block === 'string' ? popup.block : undefined));
            }}
          >
            <Name className="row-label" text={w.data.pages[id]!.path} />
          </button>
        ))}
      </div>
    </Dialog>
  );
}

export function ProjectsPopup({ close }: PopupProps<'projects'>) {
  const c = useRoom();
  const { s, t } = c;
  // Not a form: the list's own prompts (new project, delete, leave) are forms inside it, and a
  // form within a form never submits.
  return (
    <Modal title={t('projects')} onClose={close} size="compact">
      <ProjectList session={s as Session} onChoose={close} />
      <div className="dialog-actions">
        <button type="button" className="btn btn-secondary" disabled={s.opening} onClick={() => s.run(() => s.close(true))}>
          {t('closeProject')}
        </button>
      </div>
    </Modal>
  );
}

export function TabsPopup({ close }: PopupProps<'tabs'>) {
  const { t } = useRoom();
  return (
    <Dialog title={t('tabs')} close={close}>
      <TabStrip mode="list" />
    </Dialog>
  );
}
