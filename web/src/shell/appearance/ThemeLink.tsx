// A palette carried by the page's address: the dialogs that install it load only when one is
// there, since the first script of every start carries this watcher.
import { lazy, Suspense, useEffect, useState } from 'react';
import { parseThemeLink, type Palette } from './theme';

const ThemeLinkDialog = lazy(() => import('./ThemeEditor'));

/** Installs a palette carried by the page's address, then takes it out of the address. */
export function ThemeLink() {
  const [found, setFound] = useState<Palette | 'invalid' | null>(null);
  useEffect(() => {
    const read = () => {
      const params = new URLSearchParams(location.hash.replace(/^#/, ''));
      setFound(params.has('theme') ? (parseThemeLink(location.hash) ?? 'invalid') : null);
    };
    read();
    window.addEventListener('hashchange', read);
    return () => window.removeEventListener('hashchange', read);
  }, []);
  const clear = () => {
    const params = new URLSearchParams(location.hash.replace(/^#/, ''));
    params.delete('theme');
    const rest = params.toString();
    history.replaceState(history.state, '', location.pathname + location.search + (rest ? `#${rest}` : ''));
    setFound(null);
  };
  if (found === null) return null;
  return (
    <Suspense fallback={null}>
      <ThemeLinkDialog found={found} onClose={clear} />
    </Suspense>
  );
}
