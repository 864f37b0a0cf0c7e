// The appearance and language of the page: one provider that applies the theme and personal
// colours to the root element, resolves the interface language, and hands both to the views.
import { createContext, useCallback, useContext, useEffect, useLayoutEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import type { Messages } from '../i18n/messages/types';
import { loadTexts, textsOf } from '../i18n/texts';
import {
  readLanguagePreference,
  systemLocale,
  translate,
  translator,
  writeLanguagePreference,
  type LanguagePreference,
  type Locale,
  type Translate,
} from '../i18n/translator';
import {
  DESIGN_KEY,
  THEME_KEY,
  TOKEN_NAMES,
  parseDesign,
  parseThemePreference,
  resolveTheme,
  storedDesign,
  themeTokens,
  withPalette,
  type Design,
  type Palette,
  type Theme,
  type ThemePreference,
} from './theme';

export interface Appearance {
  t: Translate;
  locale: Locale;
  preference: LanguagePreference;
  setLanguage(preference: LanguagePreference): void;
  theme: Theme;
  themePreference: ThemePreference;
  design: Design;
  setTheme(preference: ThemePreference): void;
  setDesign(design: Design, preference?: ThemePreference): void;
  /** False when 100 palettes are installed already. */
  installPalette(palette: Palette): boolean;
}

const AppearanceContext = createContext<Appearance | null>(null);

export function useAppearance(): Appearance {
  const value = useContext(AppearanceContext);
  if (!value) throw new Error('Missing AppearanceProvider');
  return value;
}

/** The interface language, for views that may also be drawn outside the provider (in tests). */
export function useLocale(): Locale | undefined {
  return useContext(AppearanceContext)?.locale;
}

/** The text function alone, for views that need nothing else. */
export function useT(): Translate {
  return useAppearance().t;
}

function media(query: string): boolean {
  return typeof matchMedia === 'function' && matchMedia(query).matches;
}

function browserLanguages(): readonly string[] {
  if (typeof navigator === 'undefined') return [];
  return navigator.languages?.length ? navigator.languages : navigator.language ? [navigator.language] : [];
}

function readStoredTheme(): { preference: ThemePreference; design: Design } {
  try {
    return { preference: parseThemePreference(localStorage.getItem(THEME_KEY)), design: parseDesign(localStorage.getItem(DESIGN_KEY)) };
  } catch {
    const current = document.documentElement.getAttribute('data-theme') === 'dark' ? 'dark' : 'light';
    return { preference: current, design: { palettes: [] } };
  }
}

function apply(preference: ThemePreference, design: Design): Theme {
  const theme = resolveTheme(preference, media('(prefers-color-scheme: dark)'));
  const tokens = media('(forced-colors: active)') ? {} : themeTokens(theme, design);
  const root = document.documentElement;
  root.setAttribute('data-theme', theme);
  root.toggleAttribute('data-personalized', tokens['--accent'] !== undefined);
  for (const name of TOKEN_NAMES) {
    const value = tokens[name];
    if (value === undefined) root.style.removeProperty(name);
    else root.style.setProperty(name, value);
  }
  const meta = document.querySelector('meta[name="theme-color"]');
  if (meta) meta.setAttribute('content', getComputedStyle(root).getPropertyValue('--canvas').trim());
  return theme;
}

export interface AppearanceProviderProps {
  children: ReactNode;
  /** A language the owner fixes, whatever is chosen. */
  forcedLocale?: string;
  /** The signed-in account's language, when it was chosen by hand. */
  profileLocale?: string;
  onLanguage?: (locale: Locale, preference: LanguagePreference) => void;
  /** The message table; the dictionary unless a test marks every text. */
  table?: Messages;
}

export function AppearanceProvider({ children, forcedLocale, profileLocale, onLanguage, table }: AppearanceProviderProps) {
  const [system, setSystem] = useState<Locale>(() => (forcedLocale === 'en' ? 'en' : systemLocale(browserLanguages())));
  const [preference, setPreference] = useState<LanguagePreference>(readLanguagePreference);
  const [look, setLook] = useState(() => ({ ...readStoredTheme(), theme: 'light' as Theme }));
  const remembered = useRef(look);
  remembered.current = look;
  const onLanguageRef = useRef(onLanguage);
  onLanguageRef.current = onLanguage;

  const reapply = useCallback((preference: ThemePreference, design: Design) => {
    setLook({ preference, design, theme: apply(preference, design) });
  }, []);

  // Before the first paint the root already carries the stored theme.
  useLayoutEffect(() => {
    reapply(remembered.current.preference, remembered.current.design);
    setSystem(systemLocale(browserLanguages()));
  }, [reapply]);

  useEffect(() => {
    const reread = () => {
      setSystem(systemLocale(browserLanguages()));
      setPreference(readLanguagePreference());
      const stored = readStoredTheme();
      reapply(stored.preference, stored.design);
    };
    const again = () => reapply(remembered.current.preference, remembered.current.design);
    const queries = ['(prefers-color-scheme: dark)', '(forced-colors: active)']
      .filter(() => typeof matchMedia === 'function')
      .map((q) => matchMedia(q));
    window.addEventListener('languagechange', reread);
    window.addEventListener('storage', reread);
    for (const q of queries) q.addEventListener('change', again);
    return () => {
      window.removeEventListener('languagechange', reread);
      window.removeEventListener('storage', reread);
      for (const q of queries) q.removeEventListener('change', again);
    };
  }, [reapply]);

  const wanted: Locale = useMemo(() => {
    if (forcedLocale !== undefined) return forcedLocale === 'ru' ? 'ru' : 'en';
    if (preference !== 'auto') return preference;
    if (profileLocale === 'ru' || profileLocale === 'en') return profileLocale;
    return system;
  }, [forcedLocale, preference, profileLocale, system]);

  // The Russian texts are a chunk of their own: until they arrive the language shown stays.
  const [, setArrived] = useState(0);
  const ready = !!table || textsOf(wanted) !== null;
  const shown = useRef<Locale>(wanted);
  if (ready) shown.current = wanted;
  else if (textsOf(shown.current) === null) shown.current = 'en';
  const locale = shown.current;
  useEffect(() => {
    if (ready) return;
    let live = true;
    loadTexts(wanted).then(
      () => live && setArrived((n) => n + 1),
      () => {
        // Shown in the language that is there; the next change of language tries again.
      },
    );
    return () => {
      live = false;
    };
  }, [wanted, ready]);

  useEffect(() => {
    document.documentElement.lang = locale;
  }, [locale]);

  // A forced locale outside ru and en shows English; `t` changes only with the locale.
  const t = useMemo(() => (table ? translator(table, locale) : translate(locale)), [table, locale]);

  const setLanguage = useCallback(
    (next: LanguagePreference) => {
      writeLanguagePreference(next);
      setPreference(next);
      onLanguageRef.current?.(next === 'auto' ? system : next, next);
    },
    [system],
  );

  const setDesign = useCallback(
    (design: Design, next: ThemePreference = remembered.current.preference) => {
      try {
        localStorage.setItem(DESIGN_KEY, storedDesign(design));
        localStorage.setItem(THEME_KEY, next);
      } catch {
        // the running page still changes
      }
      reapply(next, design);
    },
    [reapply],
  );

  const setTheme = useCallback(
    (next: ThemePreference) => {
      const { selected: _selected, ...design } = remembered.current.design;
      setDesign(design, next);
    },
    [setDesign],
  );

  const installPalette = useCallback(
    (palette: Palette) => {
      const installed = withPalette(remembered.current.design, palette);
      if (!installed) return false;
      setDesign(installed.design, installed.preference);
      return true;
    },
    [setDesign],
  );

  const value = useMemo<Appearance>(
    () => ({
      t,
      locale,
      preference,
      setLanguage,
      theme: look.theme,
      themePreference: look.preference,
      design: look.design,
      setTheme,
      setDesign,
      installPalette,
    }),
    [t, locale, preference, setLanguage, look, setTheme, setDesign, installPalette],
  );
  return <AppearanceContext.Provider value={value}>{children}</AppearanceContext.Provider>;
}
