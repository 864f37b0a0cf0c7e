// "Move to…": the page's new name and folder, then a preview of every page that moves and every
// link that changes. The preview holds all the documents it read until it is installed or the
// dialog closes, so that no save lets one go meanwhile.

import { useEffect, useMemo, useRef, useState } from 'react';
import { errorCode } from '../../shell/host/errors';
import { baseName, parentFolder, stripTextExtension } from '../../workspace/files/paths';
import { moveCurrent, moveDestinations, releaseMove, type PreparedMove } from '../../workspace/trees/move';
import type { Work } from '../../workspace/work/work';
import { Dialog, ErrorLine } from '../popups/Dialog';
import { useRoom } from '../room/context';
import type { PopupProps } from '../room/registry';
import { changesOf, sharedUnavailable } from './access';
import { treeText } from './messages';

const NAME_MAX = 255;

export function MoveTree({ popup, close }: PopupProps<'moveTree'>) {
  const c = useRoom();
  const w = c.w as unknown as Work;
  const t = useMemo(() => treeText(c.locale, c.t), [c.locale, c.t]);
  const page = w.data.pages[popup.page];
  const initialName = page ? stripTextExtension(baseName(page.path)) : '';
  const initialFolder = page ? parentFolder(page.path) : '';
  const [name, setName] = useState(initialName);
  const [folder, setFolder] = useState(typeof popup.folder === 'string' ? popup.folder : initialFolder);
  const [preview, setPreview] = useState<PreparedMove | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const held = useRef<PreparedMove | null>(null);
  const folders = useMemo(() => (page ? moveDestinations(w, page.id) : []), [w, page, w.treeVersion]);

  const hold = (next: PreparedMove | null) => {
    if (held.current && held.current !== next) releaseMove(held.current);
    held.current = next;
    setPreview(next);
  };
  useEffect(() => () => hold(null), []);

  if (!page || page.missing || !w.canWritePage(page.id) || sharedUnavailable(w, page)) {
    return (
      <Dialog title={t('moveTo')} close={close}>
        <ErrorLine error="read_only" />
      </Dialog>
    );
  }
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
  const prepare = () => run(async () => hold(await w.prepareMove({ page: page.id, name: name.trim(), folder, changes: changesOf(c.s) })));
  const install = () =>
    run(async () => {
      if (!preview) return;
      const current = preview;
      held.current = null;
      const id = await w.moveTree(current);
      close();
      await w.open({ kind: 'page', id });
      c.focus();
    });
  const folderLabel = (path: string) => (path === '' ? w.data.name || '/' : path);

  if (preview) {
    const current = moveCurrent(preview);
    const moving = preview.pages.filter((entry) => entry.path !== entry.from).length;
    return (
      <Dialog title={t('preview')} close={close} size="wide" className="tree-move" onSubmit={install}>
        <p className="tree-summary">
          <strong>{t('moving', moving)}</strong> · {t('otherPages', preview.pages.length - moving)}
        </p>
        <ul className="rows tree-rows">
          {preview.pages.map((entry) => (
            <li key={entry.id} className="tree-row">
              <details>
                <summary>
                  <code>{entry.from}</code>
                  {entry.path !== entry.from && (
                    <>
                      {' '}
                      → <code>{entry.path}</code>
                    </>
                  )}
                  <span className="tree-counts"> {t('linksToUpdate', entry.links)}</span>
                </summary>
                {entry.links > 0 && (
                  <div className="tree-diff">
                    <span className="field-label">{t('before')}</span>
                    <pre className="tree-text">{entry.before}</pre>
                    <span className="field-label">{t('after')}</span>
                    <pre className="tree-text">{entry.after}</pre>
                  </div>
                )}
              </details>
            </li>
          ))}
        </ul>
        <ErrorLine error={error ?? (current ? null : 'view_changed')} />
        <div className="dialog-actions">
          <button type="button" className="btn btn-secondary" onClick={() => hold(null)}>
            {t('back')}
          </button>
          <button type="submit" className="btn btn-primary" disabled={busy || !current}>
            {t('move')}
          </button>
        </div>
      </Dialog>
    );
  }

  const unchanged = name.trim() === initialName && folder === initialFolder;
  return (
    <Dialog title={t('moveTo')} close={close} onSubmit={prepare} className="tree-move">
      <p className="field">
        <code>{page.path}</code> · {page.shared ? t('cloud') : t('onlyOnDevice')}
      </p>
      <label className="field">
        <span className="field-label">{t('nameWithoutExtension')}</span>
        <input value={name} maxLength={NAME_MAX} required autoFocus onFocus={(event) => event.currentTarget.select()} onChange={(event) => setName(event.target.value)} />
      </label>
      <label className="field">
        <span className="field-label">{t('folder')}</span>
        <select value={folder} onChange={(event) => setFolder(event.target.value)}>
          {(folders.includes(folder) ? folders : [folder, ...folders]).map((path) => (
            <option key={path} value={path}>
              {folderLabel(path)}
            </option>
          ))}
        </select>
      </label>
      <p className="field-hint">{t('moveNote')}</p>
      <ErrorLine error={error ?? (folders.includes(folder) ? null : 'scope_boundary')} />
      <div className="dialog-actions">
        <button type="button" className="btn btn-secondary" onClick={close}>
          {t('cancel')}
        </button>
        <button type="submit" className="btn btn-primary" disabled={busy || name.trim() === '' || unchanged || !folders.includes(folder)}>
          {t('preview')}
        </button>
      </div>
    </Dialog>
  );
}
