// "Plugins": installed plugins with their sections and commands, the built-in ones, importing a
// manifest file with a preview before it is installed, newer releases from the catalog, removing,
// resetting and saving a manifest, and the form of a page command (also opened from the search
// box). Manifest texts reach the page only as text.

import { useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { errorCode, fail } from '../../shell/host/errors';
import { saveFile } from '../../workspace/export/save';
import { cloudPath } from '../../workspace/files/paths';
import type { Work } from '../../workspace/work/work';
import { Dialog, ErrorLine } from '../popups/Dialog';
import { useRoom } from '../room/context';
import type { PopupProps } from '../room/registry';
import { labelText } from '../records/section';
import { builtinManifest, builtinManifests } from './builtins';
import { manifestText, parseManifestBytes, sectionId, sectionsOf, type Manifest, type PageCommand } from './manifest';
import { pluginText } from './messages';
import { assertNotReserved } from './store';
import { usePlugins } from './usePlugins';
import { Catalog } from './catalog/Catalog';
import { CatalogVersions } from './catalog/Versions';
import type { CatalogItem } from './catalog/model';
import type { ApiClient } from '../../cloud/api/client';
import { RESERVED_PREFIX } from './manifest';
import './records.css';

type Screen =
  | { kind: 'list' }
  | { kind: 'preview'; manifest: Manifest; item?: CatalogItem; from?: 'catalog' | 'versions' }
  | { kind: 'versions' }
  | { kind: 'catalog'; mode?: 'search' | 'mine' }
  | { kind: 'publish' } | { kind: 'confirm'; action: 'uninstall' | 'reset'; id?: string } | { kind: 'command'; plugin: Manifest; command: PageCommand };

export function PluginManager({ close }: PopupProps<'plugins'>) {
  const c = useRoom();
  const w = c.w as unknown as Work;
  const t = useMemo(() => pluginText(c.locale, c.t), [c.locale, c.t]);
  const store = usePlugins();
  const [screen, setScreen] = useState<Screen>({ kind: 'list' });
  // The catalog needs the program's cloud client; without one its entries stay hidden.
  const api = c.s.cloud ? c.s.api : null;
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const live = useRef(true);
  useEffect(
    () => () => {
      live.current = false;
    },
    [],
  );
  const text = (value: Parameters<typeof labelText>[0] | undefined) => (value === undefined ? '' : labelText(value, c.locale));

  const run = (fn: () => Promise<void>) => {
    setBusy(true);
    setError(null);
    fn().then(
      () => live.current && setBusy(false),
      (e: unknown) => {
        if (!live.current) return;
        setBusy(false);
        setError(errorCode(e));
      },
    );
  };
  const back = () => {
    setError(null);
    setScreen({ kind: 'list' });
  };

  const choose = (file: File | undefined) => {
    if (!file) return;
    run(async () => {
      // The size is known before reading: a large file is refused without loading it.
      if (file.size > 131_072) fail('too_large');
      const manifest = parseManifestBytes(new Uint8Array(await file.arrayBuffer()));
      assertNotReserved(manifest);
      setScreen({ kind: 'preview', manifest });
    });
  };

  const saveManifest = (manifest: Manifest) =>
    run(async () => {
      await saveFile(c.s, `${manifest.id}-${manifest.version}.json`, new Blob([manifestText(manifest)], { type: 'application/json' }));
    });

  if (screen.kind === 'preview') {
    const manifest = screen.manifest;
    const builtin = builtinManifest(manifest.id);
    const trusted = !!builtin && manifestText(builtin) === manifestText(manifest);
    const installed = store.installed.find((e) => e.manifest.id === manifest.id);
    const replacing = installed && manifestText(installed.manifest) !== manifestText(manifest);
    const install = () =>
      run(async () => {
        // Changed content under an installed id starts disabled, the same version too.
        await store.install(manifest, false);
        back();
      });
    const author = screen.item?.author ?? manifest.author ?? '—';
    return (
      <Dialog title={text(manifest.name)} close={close} size="wide" className="plugin-manager" onSubmit={install}>
        <p>{text(manifest.description)}</p>
        {!trusted && (
          <p className="field-hint plugin-untrusted" role="note">
            {t('thirdParty')} {t('author', author)}
          </p>
        )}
        <Parts manifest={manifest} t={t} text={text} />
        <h3>{t('manifest')}</h3>
        <pre className="plugin-manifest">{manifestText(manifest)}</pre>
        <p className="field-hint">{replacing ? t('replaceHint', text(manifest.name), installed.manifest.version, manifest.version) : t('installHint')}</p>
        <ErrorLine error={error} />
        <div className="dialog-actions">
          <button type="button" className="btn btn-secondary" onClick={screen.from ? () => setScreen({ kind: screen.from! }) : back}>
            {t('back')}
          </button>
          <button type="submit" className="btn btn-primary" disabled={busy || !store.ready || (!!installed && !replacing)}>
            {t('install')}
          </button>
        </div>
      </Dialog>
    );
  }

  if (screen.kind === 'confirm') {
    const entry = store.installed.find((e) => e.manifest.id === screen.id);
    const confirm = () =>
      run(async () => {
        if (screen.action === 'reset') await store.reset();
        else await store.update(screen.id!, null);
        back();
      });
    return (
      <Dialog title={screen.action === 'reset' ? t('reset') : t('uninstall')} close={close} danger onSubmit={confirm}>
        <p>{screen.action === 'reset' ? t('resetHint') : t('uninstallHint', entry ? text(entry.manifest.name) : screen.id)}</p>
        <ErrorLine error={error} />
        <div className="dialog-actions">
          <button type="button" className="btn btn-secondary" data-autofocus onClick={back}>
            {t('cancel')}
          </button>
          <button type="submit" className="btn btn-danger" disabled={busy}>
            {screen.action === 'reset' ? t('reset') : t('uninstall')}
          </button>
        </div>
      </Dialog>
    );
  }

  if (screen.kind === 'catalog' && api) {
    return (
      <Catalog
        api={api}
        t={t}
        back={back}
        close={close}
        initialMode={screen.mode}
        preview={(manifest, item) => setScreen({ kind: 'preview', manifest, item, from: 'catalog' })}
        publish={() => setScreen({ kind: 'publish' })}
      />
    );
  }

  // Built-in plugins come with the program, not from the catalog.
  const fromCatalog = store.installed.map((e) => e.manifest).filter((m) => !m.id.startsWith(RESERVED_PREFIX));
  if (screen.kind === 'versions' && api) {
    return <CatalogVersions api={api} plugins={fromCatalog} t={t} back={back} close={close} preview={(manifest, item) => setScreen({ kind: 'preview', manifest, item, from: 'versions' })} />;
  }

  if (screen.kind === 'publish' && api) return <PublishForm api={api} t={t} text={text} back={() => setScreen({ kind: 'catalog' })} done={() => setScreen({ kind: 'catalog', mode: 'mine' })} close={close} />;

  if (screen.kind === 'command') return <CommandForm plugin={screen.plugin} command={screen.command} back={back} close={close} t={t} text={text} />;

  const builtins = builtinManifests().filter((m) => !store.installed.some((e) => e.manifest.id === m.id));
  return (
    <Dialog title={t('plugins')} close={close} size="wide" className="plugin-manager">
      <p className="field-hint">{t('pluginsHint')}</p>
      {store.state === 'failed' && (
        <div className="plugin-failed" role="alert">
          <p>{c.t(store.error ?? 'storage')}</p>
          <button type="button" className="btn btn-secondary" onClick={() => setScreen({ kind: 'confirm', action: 'reset' })}>
            {t('reset')}
          </button>
          <button type="button" className="btn btn-secondary" onClick={() => void store.load()}>
            {t('tryAgain')}
          </button>
        </div>
      )}
      {store.ready && (
        <>
          <h3>{t('installed')}</h3>
          {store.installed.length === 0 ? (
            <p className="field-hint">{t('noPlugins')}</p>
          ) : (
            <ul className="plugin-list">
              {store.installed.map(({ manifest, enabled }) => (
                <li key={manifest.id} className="plugin-item" data-plugin={manifest.id}>
                  <div>
                    <strong>{text(manifest.name)}</strong> <span className="records-subtitle">{enabled ? t('enabled') : t('disabled')}</span>
                    <p className="field-hint">{text(manifest.description)}</p>
                    <Parts manifest={manifest} t={t} text={text} run={enabled ? (command) => (command.kind === 'page' ? setScreen({ kind: 'command', plugin: manifest, command }) : c.show({ type: 'search', query: command.query })) : undefined} />
                  </div>
                  <div className="plugin-actions">
                    <button type="button" className="btn btn-secondary" disabled={busy} onClick={() => run(() => store.update(manifest.id, { enabled: !enabled }))}>
                      {enabled ? t('disable') : t('enable')}
                    </button>
                    {enabled &&
                      sectionsOf(manifest).map((section) => (
                        <button key={section.id} type="button" className="btn btn-quiet" onClick={() => void c.open({ kind: 'plugin', id: sectionId(manifest.id, section.id) }).then(close)}>
                          {text(section.name)}
                        </button>
                      ))}
                    <button type="button" className="btn btn-quiet" disabled={busy} onClick={() => saveManifest(manifest)}>
                      {t('saveManifest')}
                    </button>
                    <button type="button" className="btn btn-quiet" onClick={() => setScreen({ kind: 'confirm', action: 'uninstall', id: manifest.id })}>
                      {t('uninstall')}
                    </button>
                  </div>
                </li>
              ))}
            </ul>
          )}
          {builtins.length > 0 && (
            <>
              <h3>{t('fromQuillfen')}</h3>
              <ul className="plugin-list">
                {builtins.map((manifest) => (
                  <li key={manifest.id} className="plugin-item" data-plugin={manifest.id}>
                    <div>
                      <strong>{text(manifest.name)}</strong>
                      <p className="field-hint">{text(manifest.description)}</p>
                    </div>
                    <div className="plugin-actions">
                      <button type="button" className="btn btn-secondary" onClick={() => setScreen({ kind: 'preview', manifest })}>
                        {t('preview')}
                      </button>
                    </div>
                  </li>
                ))}
              </ul>
            </>
          )}
        </>
      )}
      <ErrorLine error={error} />
      <div className="dialog-actions">
        {store.ready && (
          <label className="btn btn-secondary plugin-choose">
            {t('chooseJson')}
            <input
              type="file"
              accept=".json,application/json"
              data-testid="plugin-json"
              onChange={(event) => {
                choose(event.target.files?.[0]);
                event.target.value = '';
              }}
            />
          </label>
        )}
        {api && (
          <button type="button" className="btn btn-secondary" onClick={() => setScreen({ kind: 'catalog' })}>
            {t('community')}
          </button>
        )}
        {api && store.ready && fromCatalog.length > 0 && (
          <button type="button" className="btn btn-secondary" onClick={() => setScreen({ kind: 'versions' })}>
            {t('checkVersions')}
          </button>
        )}
        {store.ready && store.installed.length > 0 && (
          <button type="button" className="btn btn-quiet" onClick={() => setScreen({ kind: 'confirm', action: 'reset' })}>
            {t('reset')}
          </button>
        )}
        <button type="button" className="btn btn-secondary" onClick={close}>
          {t('close')}
        </button>
      </div>
    </Dialog>
  );
}

type T = (key: string, ...args: unknown[]) => string;

function Parts(p: { manifest: Manifest; t: T; text: (label: Parameters<typeof labelText>[0] | undefined) => string; run?: (command: NonNullable<Manifest['commands']>[number]) => void }) {
  const sections = sectionsOf(p.manifest);
  const commands = p.manifest.commands ?? [];
  const list = (items: ReactNode[]) => <ul className="plugin-parts">{items}</ul>;
  return (
    <>
      {sections.length > 0 && (
        <>
          <h4>{p.t('sections')}</h4>
          {list(
            sections.map((s) => (
              <li key={s.id}>
                {p.text(s.name)} · {s.fields.map((f) => p.text(f.label)).join(', ')}
              </li>
            )),
          )}
        </>
      )}
      {commands.length > 0 && (
        <>
          <h4>{p.t('commands')}</h4>
          {list(
            commands.map((command) => (
              <li key={command.id}>
                {p.run ? (
                  <button type="button" className="btn btn-link" onClick={() => p.run!(command)}>
                    {p.text(command.name)}
                  </button>
                ) : (
                  p.text(command.name)
                )}
                {command.kind === 'page' ? <code> {command.path}</code> : <code> {command.query}</code>}
              </li>
            )),
          )}
        </>
      )}
    </>
  );
}

function CommandForm(p: { plugin: Manifest; command: PageCommand; back: () => void; close: () => void; t: T; text: (label: Parameters<typeof labelText>[0] | undefined) => string }) {
  const c = useRoom();
  const w = c.w as unknown as Work;
  const store = usePlugins();
  const { t, command } = p;
  const [values, setValues] = useState<Record<string, string>>(() => Object.fromEntries(command.fields.map((f) => [f.id, ''])));
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  let preview: { path: string; body: string } | null = null;
  let previewError: string | null = null;
  try {
    preview = store.preview(command, values);
  } catch (e) {
    previewError = errorCode(e);
  }
  const local = !!w.folder && w.data.scopes.length > 0 && !!preview && cloudPath(preview.path, w.data.scopes) !== null;
  const create = () => {
    setBusy(true);
    setError(null);
    // What was shown must still be what is made: the same path and text.
    const shown = preview;
    store
      .create(p.plugin, command, values)
      .then((id) => {
        const made = w.data.pages[id];
        if (shown && made && made.path !== shown.path) fail('view_changed');
        p.close();
      })
      .catch((e: unknown) => {
        setBusy(false);
        setError(errorCode(e));
      });
  };
  return (
    <Dialog title={p.text(command.name)} close={p.close} size="wide" onSubmit={create} className="plugin-command">
      {command.description && <p className="field-hint">{p.text(command.description)}</p>}
      {command.fields.map((field) => (
        <label key={field.id} className="field">
          <span className="field-label">
            {p.text(field.label)}
            {!field.required && ` (${t('optional')})`}
          </span>
          {field.type === 'text' ? (
            <textarea value={values[field.id]} maxLength={8192} onChange={(e) => setValues((v) => ({ ...v, [field.id]: e.target.value }))} />
          ) : (
            <input value={values[field.id]} maxLength={200} required={field.required} onChange={(e) => setValues((v) => ({ ...v, [field.id]: e.target.value }))} />
          )}
        </label>
      ))}
      <p className="field">
        <span className="field-label">{t('path')}</span> <code className="plugin-path">{preview?.path ?? ''}</code>
        {local && <span className="records-subtitle"> · {t('onlyDevice')}</span>}
      </p>
      <h4>{t('previewTitle')}</h4>
      <p className="field-hint">{t('createsPage')}</p>
      <pre className="plugin-preview">{preview?.body ?? ''}</pre>
      <ErrorLine error={error ?? (Object.values(values).some((v) => v !== '') ? previewError : null)} />
      <div className="dialog-actions">
        <button type="button" className="btn btn-secondary" onClick={p.back}>
          {t('back')}
        </button>
        <button type="submit" className="btn btn-primary" disabled={busy || !preview || !w.folder || !w.canEdit()}>
          {t('create')}
        </button>
      </div>
    </Dialog>
  );
}

/** "Publish plugin": one of the installed manifests, shown as the JSON the catalog will show. */
function PublishForm(p: { api: ApiClient; t: T; text: (label: Parameters<typeof labelText>[0] | undefined) => string; back: () => void; done: () => void; close: () => void }) {
  const c = useRoom();
  const store = usePlugins();
  const { t } = p;
  const candidates = store.installed.filter((e) => !e.manifest.id.startsWith(RESERVED_PREFIX)).map((e) => e.manifest);
  const [id, setId] = useState(candidates[0]?.id ?? '');
  const [reviewed, setReviewed] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const manifest = candidates.find((m) => m.id === id);
  const shown = manifest ? manifestText(manifest) : '';
  const session = c.s.user?.session ?? null;
  const submit = () => {
    if (!manifest || !reviewed) return;
    setBusy(true);
    setError(null);
    (async () => {
      if (manifest.id.startsWith(RESERVED_PREFIX)) fail('plugin_reserved');
      if ((c.s.user?.session ?? null) !== session || !session || c.w.isClosed) fail('view_changed');
      // What goes out is the text that was shown, parsed again.
      await p.api.publishPlugin({ manifest: JSON.parse(shown) as unknown });
    })().then(p.done, (e: unknown) => {
      setBusy(false);
      setError(errorCode(e));
    });
  };
  return (
    <Dialog title={t('publish')} close={p.close} size="wide" onSubmit={submit} className="plugin-publish">
      <p className="field-hint">{t('publishHint')}</p>
      <label className="field">
        <span className="field-label">{t('publishWhich')}</span>
        <select value={id} onChange={(e) => setId(e.target.value)}>
          {candidates.map((m) => (
            <option key={m.id} value={m.id}>
              {p.text(m.name)} · {m.id} · {m.version}
            </option>
          ))}
        </select>
      </label>
      <pre className="plugin-manifest">{shown}</pre>
      <label className="check">
        <input type="checkbox" checked={reviewed} onChange={(e) => setReviewed(e.target.checked)} /> {t('publishConfirm')}
      </label>
      <ErrorLine error={error} />
      <div className="dialog-actions">
        <button type="button" className="btn btn-secondary" onClick={p.back}>
          {t('back')}
        </button>
        <button type="submit" className="btn btn-primary" disabled={busy || !manifest || !reviewed}>
          {t('publish')}
        </button>
      </div>
    </Dialog>
  );
}

/** A page command chosen in the search box: its form alone, while its plugin still offers it. */
export function TemplateForm({ popup, close }: PopupProps<'template'>) {
  const c = useRoom();
  const t = useMemo(() => pluginText(c.locale, c.t), [c.locale, c.t]);
  const store = usePlugins();
  const text = (value: Parameters<typeof labelText>[0] | undefined) => (value === undefined ? '' : labelText(value, c.locale));
  if (store.state === 'loading') {
    return (
      <Dialog title={t('plugins')} close={close} size="compact">
        <p aria-busy="true">{t('loading')}</p>
      </Dialog>
    );
  }
  const found = store.commands().find((entry) => entry.plugin.id === popup.plugin && entry.command.id === popup.command);
  if (!found || found.command.kind !== 'page') {
    return (
      <Dialog title={t('plugins')} close={close} size="compact">
        <p className="dialog-message">{t('sectionUnavailable')}</p>
      </Dialog>
    );
  }
  return <CommandForm plugin={found.plugin} command={found.command} back={close} close={close} t={t} text={text} />;
}
