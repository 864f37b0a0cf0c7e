// The start screen: what the window shows while no project is open.
import { BookOpen, Info, Settings } from 'lucide-react';
import { lazy, Suspense, useEffect, useRef, useState, useSyncExternalStore } from 'react';
import { AppearanceControl } from '../appearance/controls';
import { useAppearance } from '../appearance/provider';
import type { Session } from '../session';
import type { SettingsView } from '../settings/SettingsDialog';
import { Brand, ErrorLine, IconButton } from '../ui/controls';
import { docsLink, siteOrigin } from '../updates/docs';
import { UpdateOffer } from '../updates/provider';
import { ProjectList } from './ProjectList';
import './start.css';

// Loaded when first opened: the start of every run carries the start screen, and settings are rare.
const SettingsDialog = lazy(() => import('../settings/SettingsDialog').then((module) => ({ default: module.SettingsDialog })));

/** Keeps `--keyboard` at the height an on-screen keyboard hides, and the focused input in view. */
function useKeyboardInset(main: React.RefObject<HTMLElement | null>) {
  useEffect(() => {
    const viewport = window.visualViewport;
    if (!viewport) return;
    const update = () => {
      const hidden = viewport.scale > 1.01 ? 0 : Math.max(0, Math.round(window.innerHeight - viewport.height));
      document.documentElement.style.setProperty('--keyboard', `${hidden}px`);
      const focused = document.activeElement;
      if (hidden === 0 || !(focused instanceof HTMLInputElement) || !main.current?.contains(focused)) return;
      const box = focused.getBoundingClientRect();
      const bottom = viewport.offsetTop + viewport.height - 16;
      const top = viewport.offsetTop + 16;
      if (box.bottom > bottom) window.scrollBy(0, box.bottom - bottom);
      else if (box.top < top) window.scrollBy(0, box.top - top);
    };
    viewport.addEventListener('resize', update);
    return () => viewport.removeEventListener('resize', update);
  }, [main]);
}

/** Marks the first frame in which the start screen shows its list: the program is usable. */
function useInteractiveMark() {
  useEffect(() => {
    if (performance.getEntriesByName('qf:interactive').length > 0) return;
    const frame = requestAnimationFrame(() => {
      if (performance.getEntriesByName('qf:interactive').length === 0) performance.mark('qf:interactive');
    });
    return () => cancelAnimationFrame(frame);
  }, []);
}

export function StartScreen({ session }: { session: Session }) {
  const { t, locale } = useAppearance();
  useSyncExternalStore(session.subscribe, session.snapshot);
  useInteractiveMark();
  const [settings, setSettings] = useState<SettingsView | null>(null);
  const main = useRef<HTMLElement>(null);
  useKeyboardInset(main);

  const welcome = session.desktop && session.recent.length === 0;
  const heading = welcome ? t('welcome') : session.user && session.projects.length === 0 ? t('cloudIntro') : t('openProject');
  return (
    <div className="start-screen">
      <header className="start-header">
        <Brand />
        <span className="start-tools">
          <AppearanceControl />
          {siteOrigin() && <IconButton label={t('documentation')} icon={BookOpen} onClick={() => session.run(() => docsLink(false, locale))} />}
          {session.user || session.desktop ? (
            <IconButton className="start-settings" label={t('settings')} icon={Settings} onClick={() => setSettings('settings')} />
          ) : (
            <IconButton label={t('versionInfo')} icon={Info} onClick={() => setSettings('versionInfo')} />
          )}
        </span>
      </header>
      <main ref={main} className="start-main start-column">
        <ErrorLine error={session.notice} />
        <UpdateOffer />
        <h1 className="start-title">{heading}</h1>
        {welcome && <p className="start-intro">{t('desktopIntro')}</p>}
        <ProjectList session={session} />
      </main>
      {settings && (
        <Suspense fallback={null}>
          <SettingsDialog session={session} initial={settings} onClose={() => setSettings(null)} />
        </Suspense>
      )}
    </div>
  );
}
