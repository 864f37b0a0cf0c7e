// The language menu and the light/dark toggle the start screen shows side by side.
import { Check, Languages, Moon, Sun } from 'lucide-react';
import { IconButton, Row } from '../ui/controls';
import { MenuButton } from '../ui/popover';
import type { LanguagePreference } from '../i18n/translator';
import { useAppearance } from './provider';

export function LanguageMenu() {
  const { t, locale, preference, setLanguage } = useAppearance();
  const rows: { id: LanguagePreference; text: string; lang?: string }[] = [
    { id: 'auto', text: t('automatic') },
    { id: 'ru', text: 'Русский', lang: 'ru' },
    { id: 'en', text: 'English', lang: 'en' },
  ];
  return (
    <MenuButton
      className="appearance-language"
      label={`${t('language')} · ${locale.toUpperCase()}`}
      icon={Languages}
      align="right"
      text={<span className="appearance-locale">{locale.toUpperCase()}</span>}
    >
        {() =>
          rows.map((row) => (
            <Row
              key={row.id}
              role="menuitemradio"
              aria-checked={preference === row.id}
              lang={row.lang}
              label={row.text}
              trailing={preference === row.id ? <Check size={16} aria-hidden /> : null}
              onClick={() => setLanguage(row.id)}
            />
          ))
        }
    </MenuButton>
  );
}

export function ThemeToggle() {
  const { t, theme, setTheme } = useAppearance();
  const dark = theme === 'dark';
  return <IconButton className="theme-toggle" label={t(dark ? 'lightTheme' : 'darkTheme')} icon={dark ? Sun : Moon} onClick={() => setTheme(dark ? 'light' : 'dark')} />;
}

export function AppearanceControl() {
  return (
    <span className="appearance-control">
      <LanguageMenu />
      <ThemeToggle />
    </span>
  );
}
