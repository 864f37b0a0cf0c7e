// Looking for a newer release, offering it, and installing it only after every open project
// is saved. With no update channel (the default build) checking stays inactive.
import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, useSyncExternalStore, type ReactNode } from 'react';
import { useAppearance } from '../appearance/provider';
import { invokeCommand } from '../host/command';
import { errorCode, fail } from '../host/errors';
import type { Session } from '../session';
import type { ActionRunner } from '../ui/action';
import { useAction } from '../ui/action';
import { Button, ErrorLine, Row, Spinner } from '../ui/controls';
import { Dialog } from '../ui/dialog';
import { pick } from '../i18n/pair';
import { openExternal } from '../host/command';
import { platformName, releaseNotes } from './releaseNotes';
import { sitePage, siteOrigin } from './docs';

export interface Release {
  version: string;
  body?: string;
  build?: string;
}

export interface Updates {
  /** undefined: not yet known; null: no newer release. */
  next: Release | null | undefined;
  offered: Release | null;
  applying: boolean;
  active: boolean;
  check(): Promise<Release | null> | undefined;
  apply(release: Release): Promise<void>;
  later(): void;
}

export const CHECK_INTERVAL_MS = 900_000;
const WEB_TIMEOUT_MS = 12_000;
const VERSION = /^(0|[1-9]\d{0,7})\.(0|[1-9]\d{0,7})\.(0|[1-9]\d{0,7})$/;
const BUILD = /^[A-Za-z0-9._-]{1,128}$/;

const UpdateContext = createContext<Updates | null>(null);

export function useUpdates(): Updates {
  const value = useContext(UpdateContext);
  if (!value) throw new Error('Missing UpdateProvider');
  return value;
}

const keyOf = (release: Release) => release.build ?? release.version;

/** The web build's release descriptor, checked; every failure is `update_check_failed`. */
async function fetchDescriptor(): Promise<Release> {
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), WEB_TIMEOUT_MS);
  try {
    const response = await fetch('/version.json', { cache: 'no-store', credentials: 'omit', redirect: 'error', signal: controller.signal });
    if (!response.ok) fail('update_check_failed');
    const body = (await response.json()) as unknown;
    const { version, build } = (body ?? {}) as Record<string, unknown>;
    if (typeof version !== 'string' || !VERSION.test(version) || typeof build !== 'string' || !BUILD.test(build)) fail('update_check_failed');
    return { version, build };
  } catch {
    fail('update_check_failed');
  } finally {
    clearTimeout(timer);
  }
}

export function UpdateProvider({ session, enabled, children }: { session: Session; enabled: boolean; children: ReactNode }) {
  const { locale } = useAppearance();
  useSyncExternalStore(session.subscribe, session.snapshot);
  const [next, setNext] = useState<Release | null | undefined>(undefined);
  const [applying, setApplying] = useState(false);
  const [postponed, setPostponed] = useState<string | null>(null);
  const inFlight = useRef<Promise<Release | null> | null>(null);
  const lastStart = useRef(0);
  const applyingRef = useRef(false);
  const active = enabled && session.ready && session.env?.updates === true;
  const state = useRef({ active, locale });
  state.current = { active, locale };

  const check = useCallback((): Promise<Release | null> | undefined => {
    if (!state.current.active || applyingRef.current) return undefined;
    if (inFlight.current) return inFlight.current;
    lastStart.current = Date.now();
    const running = (async () => {
      let found: Release | null;
      if (session.web) {
        const descriptor = await fetchDescriptor();
        found = descriptor.build === session.env?.build ? null : descriptor;
      } else {
        found = await invokeCommand<Release | null>('update', { install: false, locale: state.current.locale });
      }
      setNext(found);
      return found;
    })();
    inFlight.current = running;
    void running.then(
      () => (inFlight.current = null),
      () => (inFlight.current = null),
    );
    return running;
  }, [session]);

  useEffect(() => {
    if (!active) return;
    const visible = () => typeof document === 'undefined' || !document.hidden;
    const due = () => {
      if (visible() && Date.now() - lastStart.current >= CHECK_INTERVAL_MS) void check()?.catch(() => {});
    };
    const online = () => {
      if (visible()) void check()?.catch(() => {});
    };
    due();
    const timer = setInterval(due, CHECK_INTERVAL_MS);
    window.addEventListener('focus', due);
    window.addEventListener('online', online);
    document.addEventListener('visibilitychange', due);
    return () => {
      clearInterval(timer);
      window.removeEventListener('focus', due);
      window.removeEventListener('online', online);
      document.removeEventListener('visibilitychange', due);
    };
  }, [active, check]);

  const apply = useCallback(
    async (release: Release) => {
      if (!state.current.active || applyingRef.current) return;
      applyingRef.current = true;
      setApplying(true);
      try {
        await inFlight.current?.catch(() => {});
        if (release.build !== undefined) {
          const now = await fetchDescriptor();
          if (now.build !== release.build) fail('update_changed');
        }
        await session.prepareForUpdate();
        if (release.build !== undefined) location.reload();
        else await invokeCommand('update', { install: true, expected: release.version, locale: state.current.locale });
      } catch (e) {
        if (errorCode(e) === 'update_changed') {
          setNext(undefined);
          lastStart.current = 0;
        }
        throw e;
      } finally {
        applyingRef.current = false;
        setApplying(false);
      }
    },
    [session],
  );

  const offered = active && next && keyOf(next) !== postponed ? next : null;
  const later = useCallback(() => {
    if (offered) setPostponed(keyOf(offered));
  }, [offered]);

  const value = useMemo<Updates>(() => ({ next, offered, applying, active, check, apply, later }), [next, offered, applying, active, check, apply, later]);
  return (
    <UpdateContext.Provider value={value}>
      {children}
      {applying && <ApplyingDialog />}
    </UpdateContext.Provider>
  );
}

function ApplyingDialog() {
  const { t } = useAppearance();
  return (
    <Dialog title={t('versionInfo')} onClose={() => {}} busy size="compact">
      <p className="version-applying" role="status">
        <Spinner />
        <span>{t('applyingUpdate')}</span>
      </p>
    </Dialog>
  );
}

/** The banner shown while a release is offered or its last install failed. */
export function UpdateOffer() {
  const { t } = useAppearance();
  const updates = useUpdates();
  const action = useAction();
  const release = updates.offered;
  const [failed, setFailed] = useState<Release | null>(null);
  const shown = release ?? (action.error ? failed : null);
  if (!shown) return null;
  const desktop = shown.build === undefined;
  return (
    <section className="update-offer" aria-label={t('newRelease')}>
      <span className="update-offer-title">
        {t('newRelease')}
        {desktop ? ` · ${shown.version}` : ''}
      </span>
      <ErrorLine error={action.error} />
      <Button
        size="sm"
        disabled={updates.applying}
        onClick={() => {
          action.clear();
          setFailed(null);
          updates.later();
        }}
      >
        {t('updateLater')}
      </Button>
      <Button
        size="sm"
        tone="primary"
        busy={updates.applying}
        onClick={() => {
          setFailed(shown);
          void action.run(() => updates.apply(shown));
        }}
      >
        {t(desktop ? 'installAndRestart' : 'refreshForUpdate')}
      </Button>
    </section>
  );
}

/** The "Version and updates" view of the settings dialog. */
export function VersionPanel({ session, action }: { session: Session; action: ActionRunner }) {
  const { t, locale } = useAppearance();
  const updates = useUpdates();
  const checkButton = useRef<HTMLButtonElement>(null);
  const [checking, setChecking] = useState(false);
  const env = session.env;
  const web = session.web;
  const mobile = env?.platform === 'android' || env?.platform === 'ios';
  const channel = env?.updates === true;
  const release = updates.next;
  const notes = release && !web ? releaseNotes.find((note) => note.version === release.version && note.platforms.includes(env?.platform ?? '')) : undefined;
  const site = siteOrigin(web);

  const runCheck = async () => {
    setChecking(true);
    let changed = false;
    await action.run(async () => {
      try {
        await updates.check();
      } catch (e) {
        changed = errorCode(e) === 'update_changed';
        throw e;
      }
    });
    setChecking(false);
    if (changed) checkButton.current?.focus();
  };

  return (
    <div className="version-panel stack">
      <dl className="version-summary">
        <dt>{t('currentVersion')}</dt>
        <dd>{env?.version ?? '—'}</dd>
        <dt>{t('appPlatform')}</dt>
        <dd>{web ? t('webPlatform') : env ? platformName(env.platform) : '—'}</dd>
        {web && env?.build && (
          <>
            <dt>{t('buildVersion')}</dt>
            <dd>{env.build}</dd>
          </>
        )}
      </dl>
      <p className="version-hint">{channel ? t(web ? 'webUpdateHint' : 'desktopUpdateHint') : t(mobile ? 'mobileUpdateHint' : 'noUpdateChannel')}</p>
      {channel && (
        <>
          <Button ref={checkButton} onClick={() => void runCheck()} disabled={action.busy}>
            {pick(['Проверить обновления', 'Check for updates'], locale)}
          </Button>
          {checking && !updates.applying && <p role="status">{t('checkingUpdates')}</p>}
          {release === null && !action.error && !checking && <p role="status">{t(web ? 'webUpToDate' : 'upToDate')}</p>}
          {release && (
            <section className="version-release">
              <h3>
                {t('newRelease')} · {release.version}
              </h3>
              {web && release.build && (
                <p>
                  {t('buildVersion')} {release.build}
                </p>
              )}
              {!web && (notes ? <ul>{notes.changes.flatMap((group) => group.items).map((item, i) => <li key={i}>{pick(item, locale)}</li>)}</ul> : release.body && <p className="version-body">{release.body}</p>)}
              <p>{t('updateApplyHint')}</p>
              <Button tone="primary" busy={updates.applying} onClick={() => void action.run(() => updates.apply(release))}>
                {t(web ? 'refreshForUpdate' : 'installAndRestart')}
              </Button>
            </section>
          )}
        </>
      )}
      {site && (
        <div className="rows">
          <Row label={t('changelog')} disabled={action.busy} onClick={() => void action.run(() => openExternal(sitePage(web, `/${locale}/changelog`)))} />
          {!web && <Row label={t('downloadsPage')} disabled={action.busy} onClick={() => void action.run(() => openExternal(sitePage(web, `/downloads?lang=${locale}`)))} />}
        </div>
      )}
    </div>
  );
}
