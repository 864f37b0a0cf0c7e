// The start screen: what the window shows while no project is open.
import { BookOpen, Info, Settings } from 'lucide-react';
import { lazy, Suspense, useEffect, useRef, useState, useSyncExternalStore } from 'react';
import { InvitationView } from '../../cloud/account/InvitationView';
import { useProfilePicture } from '../../cloud/account/ProfileForm';
import { SignInForm, type SignInMode } from '../../cloud/account/SignInForm';
import { useAccountTexts } from '../../cloud/account/texts';
import { AppearanceControl } from '../appearance/controls';
import { useAppearance } from '../appearance/provider';
import type { Session } from '../session';
import type { SettingsView } from '../settings/SettingsDialog';
import { Avatar, Brand, ErrorLine, IconButton } from '../ui/controls';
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

function AccountButton({ session, onClick }: { session: Session; onClick(): void }) {
  const a = useAccountTexts();
  const picture = useProfilePicture(session, 'avatar');
  const user = session.user!;
  const name = user.name || user.username || user.email || '';
  return (
    <button type="button" className="icon-button start-avatar" aria-label={`${a('myProfile')} · ${name}`} title={name} onClick={onClick}>
      <Avatar name={name} size={26} picture={picture} />
    </button>
  );
}

export function StartScreen({ session }: { session: Session }) {
  const { t, locale } = useAppearance();
  useSyncExternalStore(session.subscribe, session.snapshot);
  useInteractiveMark();
  const [settings, setSettings] = useState<SettingsView | null>(null);
  const [account, setAccount] = useState<SignInMode | null>(null);
  const main = useRef<HTMLElement>(null);
  useKeyboardInset(main);

  const invited = !!session.intent.invite && !!session.user;
  const signingIn = session.cloud && !invited && (session.needsAuthentication || account !== null);
  // Finished or cancelled, the form leaves what brought it: the intent and the chosen mode.
  const leaveSignIn = () => {
    setAccount(null);
    if (session.needsAuthentication) {
      session.intent = {};
      session.notify();
    }
  };

  const welcome = session.desktop && session.recent.length === 0;
  const heading = welcome ? t('welcome') : session.user && session.projects.length === 0 ? t('cloudIntro') : t('openProject');
  return (
    <div className="start-screen">
      <header className="start-header">
        <Brand />
        <span className="start-tools">
          <AppearanceControl />
          {siteOrigin() && <IconButton label={t('documentation')} icon={BookOpen} onClick={() => session.run(() => docsLink(false, locale))} />}
          {session.user && <AccountButton session={session} onClick={() => setSettings('account')} />}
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
        {invited ? (
          <InvitationView session={session} />
        ) : signingIn ? (
          <SignInForm key={account ?? 'intent'} session={session} initialMode={account ?? undefined} onFinish={() => setAccount(null)} onCancel={session.desktop ? leaveSignIn : undefined} />
        ) : (
          <>
            <h1 className="start-title">{heading}</h1>
            {welcome && <p className="start-intro">{t('desktopIntro')}</p>}
            <ProjectList session={session} onAccount={setAccount} />
          </>
        )}
      </main>
      {settings && (
        <Suspense fallback={null}>
          <SettingsDialog session={session} initial={settings} onClose={() => setSettings(null)} />
        </Suspense>
      )}
    </div>
  );
}
