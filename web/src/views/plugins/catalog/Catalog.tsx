// "Community catalog": searching published plugins page by page, opening a release for the
// plugin manager's preview, and for a signed-in user their own releases with "Withdraw". An
// answer that arrives after the dialog, the project or the session changed is dropped.

import { useEffect, useRef, useState } from 'react';
import { errorCode, fail } from '../../../shell/host/errors';
import type { ApiClient } from '../../../cloud/api/client';
import { Dialog, ErrorLine } from '../../popups/Dialog';
import { useRoom } from '../../room/context';
import { labelText } from '../../records/section';
import type { Manifest } from '../manifest';
import { canPageNext, catalogQuery, PAGE_SIZE, parseMine, parsePage, QUERY_MAX, readRelease, type CatalogItem, type CatalogQuery } from './model';

type T = (key: string, ...args: unknown[]) => string;

export interface CatalogProps {
  api: ApiClient;
  t: T;
  back: () => void;
  close: () => void;
  preview: (manifest: Manifest, item: CatalogItem) => void;
  publish?: () => void;
  initialMode?: 'search' | 'mine';
}

interface Loaded {
  items: CatalogItem[];
  more: boolean;
}

export function Catalog(p: CatalogProps) {
  const c = useRoom();
  const { t, api } = p;
  const session = c.s.user?.session ?? null;
  const [mode, setMode] = useState<'search' | 'mine'>(session ? (p.initialMode ?? 'search') : 'search');
  const [typed, setTyped] = useState('');
  const [query, setQuery] = useState<CatalogQuery>(catalogQuery(''));
  const [reload, setReload] = useState(0);
  const [loaded, setLoaded] = useState<Loaded | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [confirm, setConfirm] = useState<CatalogItem | null>(null);
  const open = useRef(true);
  useEffect(
    () => () => {
      open.current = false;
    },
    [],
  );
  const project = c.w.data.id;
  const current = (seen: { project: string; session: string | null }) => open.current && c.w.data.id === seen.project && (c.s.user?.session ?? null) === seen.session;

  useEffect(() => {
    const controller = new AbortController();
    const seen = { project, session };
    setLoaded(null);
    setError(null);
    const request = mode === 'mine' ? api.myPlugins().then((data) => ({ items: parseMine(data), more: false })) : api.searchPlugins({ query: query.query, offset: query.offset }, controller.signal).then(parsePage);
    request.then(
      (answer) => {
        if (!controller.signal.aborted && current(seen)) setLoaded(answer);
      },
      (e: unknown) => {
        if (!controller.signal.aborted && current(seen)) setError(errorCode(e));
      },
    );
    return () => controller.abort();
    // `current` reads refs and the live workspace; the request depends on these only.
  }, [api, mode, query, reload, project, session]); // eslint-disable-line react-hooks/exhaustive-deps

  const openItem = (item: CatalogItem) => {
    const seen = { project, session };
    setBusy(true);
    setError(null);
    api.pluginVersion(item.key, item.version).then(
      (data) => {
        if (!current(seen)) return;
        setBusy(false);
        try {
          p.preview(readRelease(data, item.key, item.version), item);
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

  const withdraw = (item: CatalogItem) => {
    const seen = { project, session };
    setBusy(true);
    setError(null);
    (async () => {
      if (!current(seen)) fail('view_changed');
      await api.withdrawPlugin(item.key);
      if (!current(seen)) fail('view_changed');
    })().then(
      () => {
        setBusy(false);
        setConfirm(null);
        setReload((n) => n + 1);
      },
      (e: unknown) => {
        if (!open.current) return;
        setBusy(false);
        setError(errorCode(e));
      },
    );
  };

  if (confirm) {
    return (
      <Dialog title={t('withdraw')} close={p.close} danger onSubmit={() => withdraw(confirm)}>
        <p>{t('withdrawHint')}</p>
        <ErrorLine error={error} />
        <div className="dialog-actions">
          <button type="button" className="btn btn-secondary" data-autofocus onClick={() => setConfirm(null)}>
            {t('cancel')}
          </button>
          <button type="submit" className="btn btn-danger" disabled={busy}>
            {t('withdraw')}
          </button>
        </div>
      </Dialog>
    );
  }

  const items = loaded?.items ?? [];
  const paging = mode === 'search' && (query.offset > 0 || !!loaded?.more);
  return (
    <Dialog title={t('community')} close={p.close} size="wide" className="plugin-catalog">
      {session && (
        <div className="segmented" role="group">
          <button type="button" aria-pressed={mode === 'search'} onClick={() => setMode('search')}>
            {t('community')}
          </button>
          <button type="button" aria-pressed={mode === 'mine'} onClick={() => setMode('mine')}>
            {t('mine')}
          </button>
        </div>
      )}
      {mode === 'search' && (
        // Not a form of its own: the dialog is one, and forms do not nest.
        <div className="catalog-search" role="search">
          <input
            type="search"
            aria-label={t('findPlugin')}
            placeholder={t('findPlugin')}
            maxLength={QUERY_MAX}
            value={typed}
            onChange={(e) => setTyped(e.target.value)}
            onKeyDown={(e) => {
              if (e.key !== 'Enter') return;
              e.preventDefault();
              setQuery(catalogQuery(typed));
            }}
          />
          <button type="button" className="btn btn-secondary" onClick={() => setQuery(catalogQuery(typed))}>
            {t('search')}
          </button>
        </div>
      )}
      {!loaded && !error && <p className="records-note" aria-busy="true">{t('loading')}</p>}
      {error && (
        <div role="alert">
          <ErrorLine error={error} />
          <button type="button" className="btn btn-secondary" onClick={() => setReload((n) => n + 1)}>
            {t('tryAgain')}
          </button>
        </div>
      )}
      {loaded && items.length === 0 && <p className="field-hint">{mode === 'mine' ? t('mineEmpty') : t('catalogEmpty')}</p>}
      {items.length > 0 && (
        <ul className="plugin-list catalog-items">
          {items.map((item) => (
            <li key={item.key} className="plugin-item" data-plugin={item.key}>
              <button type="button" className="catalog-open" disabled={busy || !item.listed} onClick={() => openItem(item)}>
                <strong>{labelText(item.name, c.locale)}</strong>
                <span className="field-hint">{labelText(item.description, c.locale)}</span>
                <span className="records-subtitle">{[item.key, item.version, t('author', item.author), ...(mode === 'mine' ? [item.blocked ? t('blocked') : item.listed ? t('published') : t('withdrawn')] : [])].join(' · ')}</span>
              </button>
              {mode === 'mine' && item.listed && (
                <div className="plugin-actions">
                  <button type="button" className="btn btn-quiet" onClick={() => setConfirm(item)}>
                    {t('withdraw')}
                  </button>
                </div>
              )}
            </li>
          ))}
        </ul>
      )}
      {paging && (
        <div className="dialog-actions catalog-paging">
          <button type="button" className="btn btn-secondary" disabled={query.offset === 0} onClick={() => setQuery((q) => catalogQuery(q.query, q.offset - PAGE_SIZE))}>
            {t('back')}
          </button>
          <button type="button" className="btn btn-secondary" disabled={!canPageNext(query, !!loaded?.more)} onClick={() => setQuery((q) => catalogQuery(q.query, q.offset + PAGE_SIZE))}>
            {t('next')}
          </button>
        </div>
      )}
      <div className="dialog-actions">
        <button type="button" className="btn btn-secondary" onClick={p.back}>
          {t('back')}
        </button>
        {session && p.publish ? (
          <button type="button" className="btn btn-primary" onClick={p.publish}>
            {t('publish')}
          </button>
        ) : (
          <span className="field-hint">{t('publishLogin')}</span>
        )}
      </div>
    </Dialog>
  );
}
