// "Download for offline use": pages and boards are in the replica already; the cloud attachments
// the user picks are fetched into this device's cache one after another, so they open without
// the network later.

import { useEffect, useMemo, useRef, useState } from 'react';
import { downloadForOffline, offlineFiles, type OfflineFile } from '../../cloud/sync/offline';
import { errorCode } from '../../shell/host/errors';
import { formatBytes } from '../../shell/i18n/format';
import { Name } from '../../shell/ui/name';
import type { Work } from '../../workspace/work/work';
import { Dialog, ErrorLine, FormActions } from '../popups/Dialog';
import { useRoom } from '../room/context';
import type { PopupProps } from '../room/registry';
import { statusText } from './messages';
import './status.css';

export function OfflineDialog({ close }: PopupProps<'offline'>) {
  const c = useRoom();
  const w = c.w as unknown as Work;
  const api = c.s.api;
  const t = useMemo(() => statusText(c.t, c.locale), [c.t, c.locale]);
  const [files, setFiles] = useState<OfflineFile[] | null>(null);
  const [chosen, setChosen] = useState<ReadonlySet<string>>(new Set());
  const [done, setDone] = useState<number | null>(null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [listed, setListed] = useState(0);
  const stop = useRef<AbortController | null>(null);

  useEffect(() => {
    let live = true;
    offlineFiles(w).then(
      (found) => {
        if (!live) return;
        setFiles(found);
        // What the replica no longer lists cannot stay chosen.
        setChosen((held) => new Set(found.filter((file) => held.has(file.id)).map((file) => file.id)));
      },
      (caught: unknown) => live && setError(errorCode(caught)),
    );
    return () => {
      live = false;
    };
  }, [w, w.version, listed]);
  useEffect(() => () => stop.current?.abort(), []);

  const picked = (files ?? []).filter((file) => chosen.has(file.id));
  const total = picked.reduce((sum, file) => sum + file.size, 0);
  const all = !!files && files.length > 0 && picked.length === files.length;
  const pages = w.pages.filter((page) => page.shared && !page.missing).length;

  const toggle = (id: string, on: boolean) =>
    setChosen((held) => {
      const next = new Set(held);
      if (on) next.add(id);
      else next.delete(id);
      return next;
    });

  const submit = () => {
    if (busy || !api || picked.length === 0) return;
    const controller = new AbortController();
    stop.current = controller;
    setBusy(true);
    setError(null);
    setDone(0);
    downloadForOffline(w, api, picked, setDone, controller.signal)
      .then(
        () => setChosen(new Set()),
        (caught: unknown) => !controller.signal.aborted && setError(errorCode(caught)),
      )
      .finally(() => {
        if (controller.signal.aborted) return;
        setBusy(false);
        setListed((n) => n + 1);
      });
  };

  return (
    <Dialog title={t('offlineTitle')} close={close} onSubmit={submit} className="offline-dialog">
      <p className="dialog-message">{t('offlineHint')}</p>
      <p className="status-issue-detail">{t('offlineCounts', pages, files?.length ?? 0)}</p>
      {files && files.length > 0 && (
        <div className="offline-files">
          <label className="choice">
            <input type="checkbox" checked={all} disabled={busy} onChange={(event) => setChosen(event.currentTarget.checked ? new Set(files.map((file) => file.id)) : new Set())} />
            {t('selectAll')}
          </label>
          <div className="rows offline-list">
            {files.map((file) => (
              <label key={file.id} className="choice offline-file">
                <input type="checkbox" checked={chosen.has(file.id)} disabled={busy} onChange={(event) => toggle(file.id, event.currentTarget.checked)} />
                <span className="offline-path">
                  <Name text={file.path} />
                </span>
                <span className="status-issue-detail">
                  {formatBytes(c.locale, file.size)}
                  {file.held ? ` · ${t('offlineHeld')}` : ''}
                </span>
              </label>
            ))}
          </div>
        </div>
      )}
      {done !== null && (
        <p className="offline-done" role="status">
          {t('downloaded', done)}
        </p>
      )}
      <ErrorLine error={error} />
      <FormActions back={close} backText={c.t('close')} submit={t('downloadSelected', formatBytes(c.locale, total))} disabled={busy || !api || picked.length === 0} />
    </Dialog>
  );
}
