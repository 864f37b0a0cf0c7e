// "Duplicate": the copy's name, folder and whether its nested pages come too, then a preview of
// exactly what will be written, confirmed by a tick. The preview holds the documents it read
// until it is installed or the dialog closes.

import { useEffect, useMemo, useRef, useState } from 'react';
import { errorCode } from '../../shell/host/errors';
import { branchSize, copyCurrent, copyDestinations, copyName, releaseCopy, type PreparedCopy } from '../../workspace/trees/copy';
import type { Work } from '../../workspace/work/work';
import { Dialog, ErrorLine } from '../popups/Dialog';
import { useRoom } from '../room/context';
import type { PopupProps } from '../room/registry';
import { changesOf, sharedUnavailable } from './access';
import { treeText } from './messages';

const NAME_MAX = 255;

export function DuplicateTree({ popup, close }: PopupProps<'duplicateTree'>) {
  const c = useRoom();
  const w = c.w as unknown as Work;
  const t = useMemo(() => treeText(c.locale, c.t), [c.locale, c.t]);
  const page = w.data.pages[popup.page];
  const [name, setName] = useState(() => copyName(w, popup.page));
  const [folder, setFolder] = useState(() => (page ? parentOf(page.path) : ''));
  const [branch, setBranch] = useState(false);
  const [preview, setPreview] = useState<PreparedCopy | null>(null);
  const [ticked, setTicked] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const held = useRef<PreparedCopy | null>(null);
  const folders = useMemo(() => (page ? copyDestinations(w, page.id) : []), [w, page, w.treeVersion]);
  const nested = page ? branchSize(w, page.id) : 0;

  const hold = (next: PreparedCopy | null) => {
    if (held.current && held.current !== next) releaseCopy(held.current);
    held.current = next;
    setPreview(next);
    setTicked(false);
  };
  useEffect(() => () => hold(null), []);

  if (!page || !w.canWritePage(page.id) || sharedUnavailable(w, page)) {
    return (
      <Dialog title={t('duplicate')} close={close}>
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
  const prepare = () => run(async () => hold(await w.prepareCopy({ page: page.id, name: name.trim(), folder, branch, changes: changesOf(c.s) })));
  const install = () =>
    run(async () => {
      if (!preview) return;
      const current = preview;
      held.current = null;
      const id = await w.duplicateTree(current);
      close();
      await w.open({ kind: 'page', id });
      c.focus();
    });
  const current = preview ? copyCurrent(preview) : false;
  const folderLabel = (path: string) => (path === '' ? w.data.name || '/' : path);

  if (preview) {
    return (
      <Dialog title={t('duplicate')} close={close} size="wide" className="tree-copy" onSubmit={install}>
        <p className="tree-summary">
          <strong>{t('pages', preview.pages.length)}</strong> · {preview.shared ? `${t('cloud')} · ${w.data.name}` : t('onlyOnDevice')}
        </p>
        <p className="field-hint">{t('previewNote')}</p>
        <ul className="rows tree-rows">
          {preview.pages.map((entry) => (
            <li key={entry.path} className="tree-row">
              <details>
                <summary>
                  <code>{entry.from}</code> → <code>{entry.path}</code>
                  {entry.remote !== null && entry.remote !== entry.path && (
                    <>
                      {' '}
                      (<code>{entry.remote}</code>)
                    </>
                  )}
                  <span className="tree-counts">
                    {' '}
                    {t('redirected', entry.redirects)} · {t('omitted', entry.losses.links, entry.losses.blocks, entry.losses.tasks, entry.losses.metadata)}
                  </span>
                </summary>
                <pre className="tree-text" aria-label={t('text')}>
                  {entry.text}
                </pre>
              </details>
            </li>
          ))}
        </ul>
        <label className="choice">
          <input type="checkbox" checked={ticked} onChange={(event) => setTicked(event.target.checked)} />
          {preview.shared ? t('cloudChecked', w.data.name) : t('reviewed')}
        </label>
        <ErrorLine error={error ?? (current ? null : 'view_changed')} />
        <div className="dialog-actions">
          <button type="button" className="btn btn-secondary" onClick={() => hold(null)}>
            {t('back')}
          </button>
          <button type="submit" className="btn btn-primary" disabled={busy || !ticked || !current}>
            {t('duplicate')}
          </button>
        </div>
      </Dialog>
    );
  }

  return (
    <Dialog title={t('duplicate')} close={close} onSubmit={prepare} className="tree-copy">
      <p className="field">
        <span className="field-label">{t('sourcePage')}</span>
        <code>{page.path}</code>
      </p>
      <label className="field">
        <span className="field-label">{t('copyName')}</span>
        <input
          value={name}
          maxLength={NAME_MAX}
          required
          autoFocus
          onFocus={(event) => event.currentTarget.select()}
          onChange={(event) => setName(event.target.value)}
        />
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
      {nested > 0 && (
        <label className="choice">
          <input type="checkbox" checked={branch} onChange={(event) => setBranch(event.target.checked)} />
          {t('includeNestedCount', nested)}
        </label>
      )}
      <p className="field-hint">{t('copyNote')}</p>
      {page.shared && <p className="field-hint">{t('waitForSync')}</p>}
      <ErrorLine error={error ?? (folders.includes(folder) ? null : 'scope_boundary')} />
      <div className="dialog-actions">
        <button type="button" className="btn btn-secondary" onClick={close}>
          {t('cancel')}
        </button>
        <button type="submit" className="btn btn-primary" disabled={busy || name.trim() === '' || !folders.includes(folder)}>
          {t('preview')}
        </button>
      </div>
    </Dialog>
  );
}

function parentOf(path: string): string {
  const slash = path.lastIndexOf('/');
  return slash < 0 ? '' : path.slice(0, slash);
}
