// "Check catalog versions": the catalog's releases of each installed plugin, a "Version" choice
// per plugin, and the chosen release opened into the plugin manager's preview. Answers that
// arrive after the dialog, the project or the session changed are dropped.

import { useEffect, useRef, useState } from 'react';
import { errorCode } from '../../../shell/host/errors';
import type { ApiClient } from '../../../cloud/api/client';
import { Dialog, ErrorLine } from '../../popups/Dialog';
import { useRoom } from '../../room/context';
import { labelText } from '../../records/section';
import type { Manifest } from '../manifest';
import { parsePackage, readRelease, type CatalogItem, type CatalogPackage } from './model';

type T = (key: string, ...args: unknown[]) => string;

type Row = { state: 'loading' } | { state: 'ready'; found: CatalogPackage } | { state: 'failed'; error: string };

export function CatalogVersions(p: { api: ApiClient; plugins: readonly Manifest[]; t: T; back: () => void; close: () => void; preview: (manifest: Manifest, item: CatalogItem) => void }) {
  const c = useRoom();
  const { t, api } = p;
  const [rows, setRows] = useState<Record<string, Row>>({});
  const [chosen, setChosen] = useState<Record<string, string>>({});
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [reload, setReload] = useState(0);
  const open = useRef(true);
  useEffect(
    () => () => {
      open.current = false;
    },
    [],
  );
  const project = c.w.data.id;
  const session = c.s.user?.session ?? null;
  const current = (seen: { project: string; session: string | null }) => open.current && c.w.data.id === seen.project && (c.s.user?.session ?? null) === seen.session;
  const keys = p.plugins.map((m) => m.id).join('\n');

  useEffect(() => {
    let live = true;
    const seen = { project, session };
    setRows(Object.fromEntries(p.plugins.map((m) => [m.id, { state: 'loading' } as Row])));
    for (const manifest of p.plugins) {
      const key = manifest.id;
      api.pluginPackage(key).then(
        (data) => {
          if (!live || !current(seen)) return;
          let row: Row;
          try {
            const found = parsePackage(data, key);
            // A package without a listed release has nothing to offer: as if it were not there.
            row = found.versions.length > 0 ? { state: 'ready', found } : { state: 'failed', error: 'not_found' };
          } catch (e) {
            row = { state: 'failed', error: errorCode(e) };
          }
          setRows((held) => ({ ...held, [key]: row }));
        },
        (e: unknown) => {
          if (live && current(seen)) setRows((held) => ({ ...held, [key]: { state: 'failed', error: errorCode(e) } }));
        },
      );
    }
    return () => {
      live = false;
    };
    // `current` reads refs and the live workspace; the requests depend on these only.
  }, [api, keys, reload, project, session]); // eslint-disable-line react-hooks/exhaustive-deps

  const openRelease = (found: CatalogPackage, version: string) => {
    const seen = { project, session };
    setBusy(true);
    setError(null);
    api.pluginVersion(found.item.key, version).then(
      (data) => {
        if (!current(seen)) return;
        setBusy(false);
        try {
          p.preview(readRelease(data, found.item.key, version), { ...found.item, version });
        } catch (e) {
          setError(errorCode(e));
        }
      },
      (e: unknown) => {
        if (!current(seen)) return;
        setBusy(false);
        setError(errorCode(e));
      },
    );
  };

  return (
    <Dialog title={t('checkVersions')} close={p.close} size="wide" className="catalog-versions">
      <p className="field-hint">{t('chooseRelease')}</p>
      <ul className="plugin-list">
        {p.plugins.map((manifest) => {
          const row = rows[manifest.id] ?? { state: 'loading' };
          const versions = row.state === 'ready' ? row.found.versions : [];
          const version = chosen[manifest.id] ?? versions[0] ?? '';
          return (
            <li key={manifest.id} className="plugin-item" data-plugin={manifest.id}>
              <div>
                <strong>{labelText(manifest.name, c.locale)}</strong>
                <p className="records-subtitle">{`${manifest.id} · ${manifest.version}`}</p>
                {row.state === 'loading' && <p className="field-hint" aria-busy="true">{t('loading')}</p>}
                {row.state === 'failed' && <ErrorLine error={row.error} />}
              </div>
              {row.state === 'ready' && (
                <div className="plugin-actions">
                  <label className="field">
                    <span className="field-label">{t('version')}</span>
                    <select value={version} onChange={(e) => setChosen((held) => ({ ...held, [manifest.id]: e.target.value }))}>
                      {versions.map((v) => (
                        <option key={v} value={v}>
                          {v}
                        </option>
                      ))}
                    </select>
                  </label>
                  <button type="button" className="btn btn-secondary" disabled={busy || version === ''} onClick={() => openRelease(row.found, version)}>
                    {t('preview')}
                  </button>
                </div>
              )}
            </li>
          );
        })}
      </ul>
      <ErrorLine error={error} />
      <div className="dialog-actions">
        {Object.values(rows).some((row) => row.state === 'failed') && (
          <button type="button" className="btn btn-secondary" onClick={() => setReload((n) => n + 1)} disabled={busy}>
            {t('tryAgain')}
          </button>
        )}
        <button type="button" className="btn btn-secondary" onClick={p.back}>
          {t('back')}
        </button>
      </div>
    </Dialog>
  );
}
