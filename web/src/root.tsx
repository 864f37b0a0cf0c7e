// The top of the web client: makes the one Session, wraps everything in the providers and
// chooses what fills the window from the session's state alone.
import { lazy, Suspense, useLayoutEffect, useRef, useState, useSyncExternalStore } from 'react';
import { AppearanceProvider } from './shell/appearance/provider';
import { ThemeLink } from './shell/appearance/ThemeLink';
import { ContextSurface } from './shell/context';
import { FailureBoundary } from './shell/failure';
import { setPageSession } from './shell/current';
import { Session } from './shell/session';
import { StartScreen } from './shell/start/StartScreen';
import { Loading } from './shell/ui/controls';
import { UpdateProvider } from './shell/updates/provider';

const ProjectWindow = lazy(() => import('./views/window/ProjectWindow'));
const GuestScreen = lazy(() => import('./cloud/guest/GuestScreen'));

/** The token of a public view's address: its fragment's `token`, checked by the guest view. */
function publicToken(): string {
  return new URLSearchParams(location.hash.replace(/^#/, '')).get('token') ?? '';
}

export interface AppProps {
  publicView?: boolean;
  webBuild?: string;
  installable?: boolean;
  /** For tests: the session to show. */
  session?: Session;
}

function AppLoading() {
  return <Loading className="app-loading" />;
}

export function App({ publicView = false, webBuild, session: given }: AppProps) {
  const [session] = useState(() => given ?? new Session(publicView, webBuild));
  useSyncExternalStore(session.subscribe, session.snapshot);
  const mounted = useRef(0);

  // A layout effect: the first reads of the host need not wait for the first paint.
  useLayoutEffect(() => {
    const generation = ++mounted.current;
    setPageSession(session);
    session.run(() => session.start());
    return () => {
      // A remount of the same root (a development double render) keeps the session.
      queueMicrotask(() => {
        if (mounted.current === generation) session.dispose();
      });
    };
  }, [session]);

  const user = session.user;
  const work = session.work && !session.work.isClosed ? session.work : null;
  const guest = publicView ? { token: publicToken() } : session.intent.grant && user ? { grant: session.intent.grant } : null;
  let content;
  if (!session.ready || (session.opening && !work)) content = <AppLoading />;
  else
    content = (
      <FailureBoundary session={session}>
        <Suspense fallback={<AppLoading />}>
          {guest ? (
            // A new grant or session mounts a fresh view.
            <GuestScreen key={`${JSON.stringify(guest)}:${user?.session ?? ''}`} session={session} request={guest} />
          ) : work ? (
            <ProjectWindow key={work.prefix} session={session} work={work} />
          ) : (
            <StartScreen session={session} />
          )}
        </Suspense>
      </FailureBoundary>
    );

  return (
    <AppearanceProvider profileLocale={user?.preferences?.automaticLanguage ? undefined : user?.locale} onLanguage={session.chooseLanguage}>
      <ContextSurface report={work ? (e) => work.report(e) : session.report}>
        <UpdateProvider session={session} enabled={!publicView}>
          {content}
          {!publicView && <ThemeLink />}
        </UpdateProvider>
      </ContextSurface>
    </AppearanceProvider>
  );
}
