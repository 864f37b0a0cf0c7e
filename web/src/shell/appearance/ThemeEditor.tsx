// The theme editor of the settings dialog, the install dialog and the palette preview.
import { Check, Trash2, Pencil, Link2 } from 'lucide-react';
import { useEffect, useState, type CSSProperties } from 'react';
import { pick } from '../i18n/pair';
import { Button, ErrorLine, IconButton } from '../ui/controls';
import { Confirm, Dialog } from '../ui/dialog';
import { siteOrigin } from '../updates/docs';
import { useAppearance } from './provider';
import { themeTexts as T } from './texts';
import { ACCENT_SWATCHES, DEFAULT_BASES, MAX_THEME_LINK, activePalette, parsePalette, parseThemeLink, themeLink, themeTokens, type InstalledPalette, type Palette, type Theme } from './theme';

function useText() {
  const { locale } = useAppearance();
  return (key: keyof typeof T, ...args: unknown[]) => pick(T[key], locale, ...args);
}

export function ThemePreview({ palette }: { palette: Palette }) {
  const x = useText();
  const tokens = themeTokens(palette.mode, { palettes: [{ ...palette, id: 'preview' }], selected: 'preview' });
  const style = { ...tokens, colorScheme: palette.mode, color: palette.mode === 'dark' ? '#f5f5f7' : '#1d1d1f', background: palette.canvas } as CSSProperties;
  return (
    <div className="theme-preview" role="img" aria-label={x('preview')} style={style}>
      <div className="theme-preview-sidebar" style={{ background: palette.sidebar }}>
        {x('previewSections')}
      </div>
      <div className="theme-preview-page">
        <strong>{x('previewPage')}</strong>
        <span style={{ color: tokens['--accent'] }}>{x('previewWords')}</span>
      </div>
    </div>
  );
}

interface Draft {
  id?: string;
  name: string;
  mode: Theme;
  accent: string;
  canvas: string;
  sidebar: string;
}

function ThemeForm({ draft: initial, onDone }: { draft: Draft; onDone(message: string | null): void }) {
  const { t, design, setDesign, installPalette } = useAppearance();
  const x = useText();
  const [draft, setDraft] = useState(initial);
  const [error, setError] = useState<string | null>(null);
  const palette = parsePalette({ version: 1, ...draft });
  const invalid = draft.name.trim() !== '' && !palette;
  const save = () => {
    if (!palette) return;
    if (draft.id) {
      if (!design.palettes.some((p) => p.id === draft.id)) return setError(x('gone'));
      const { accent: _a, ...rest } = design;
      setDesign({ ...rest, palettes: design.palettes.map((p) => (p.id === draft.id ? { ...palette, id: p.id } : p)), selected: draft.id }, palette.mode);
    } else if (!installPalette(palette)) return setError(x('limit'));
    onDone(x('saved'));
  };
  const base = (mode: Theme) => setDraft({ ...draft, mode, canvas: DEFAULT_BASES[mode].canvas, sidebar: DEFAULT_BASES[mode].sidebar });
  return (
    <form
      className="theme-form stack"
      onSubmit={(e) => {
        e.preventDefault();
        save();
      }}
    >
      <h3>{x(draft.id ? 'editTheme' : 'newTheme')}</h3>
      <label className="field">
        <span>{x('themeName')}</span>
        <input required maxLength={60} value={draft.name} onChange={(e) => setDraft({ ...draft, name: e.currentTarget.value })} />
      </label>
      <label className="field">
        <span>{x('baseTheme')}</span>
        <select value={draft.mode} onChange={(e) => base(e.currentTarget.value as Theme)}>
          <option value="light">{t('light')}</option>
          <option value="dark">{t('dark')}</option>
        </select>
      </label>
      {(['accent', 'canvas', 'sidebar'] as const).map((key) => (
        <label key={key} className="field theme-color">
          <span>{x(key === 'accent' ? 'accentField' : key === 'canvas' ? 'pageBackground' : 'sidebar')}</span>
          <input type="color" value={draft[key]} onChange={(e) => setDraft({ ...draft, [key]: e.currentTarget.value.toLowerCase() })} />
        </label>
      ))}
      {palette && <ThemePreview palette={palette} />}
      {invalid && <ErrorLine>{x('invalidTheme')}</ErrorLine>}
      {error && <ErrorLine>{error}</ErrorLine>}
      <div className="dialog-actions">
        <Button onClick={() => onDone(null)}>{t('cancel')}</Button>
        <button type="submit" className="btn btn-primary size-md" disabled={!palette}>
          {x('saveTheme')}
        </button>
      </div>
    </form>
  );
}

export function ThemeEditor({ web = false }: { web?: boolean }) {
  const { t, theme, themePreference, design, setTheme, setDesign } = useAppearance();
  const x = useText();
  const [form, setForm] = useState<Draft | null>(null);
  const [status, setStatus] = useState<string | null>(null);
  const [removing, setRemoving] = useState<InstalledPalette | null>(null);
  const [publishing, setPublishing] = useState<InstalledPalette | null>(null);
  const [copyError, setCopyError] = useState(false);
  const [linkText, setLinkText] = useState('');
  const [linkError, setLinkError] = useState(false);
  const [installing, setInstalling] = useState<Palette | null>(null);
  const active = activePalette(theme, design);
  const current = design.accent ?? active?.accent ?? DEFAULT_BASES[theme].accent;
  const site = siteOrigin(web);
  const setAccent = (accent: string | undefined) => {
    const { accent: _old, ...rest } = design;
    setDesign(accent ? { ...rest, accent } : rest);
  };
  const preview = () => {
    setLinkError(false);
    try {
      const url = new URL(linkText.trim());
      const palette = (url.protocol === 'http:' || url.protocol === 'https:') && url.pathname.replace(/\/+$/, '') === '/app' ? parseThemeLink(url.hash) : undefined;
      if (palette) return setInstalling(palette);
    } catch {
      // not a URL
    }
    setLinkError(true);
  };
  return (
    <div className="appearance-editor stack">
      <label className="field">
        <span>{x('interfaceTheme')}</span>
        <select value={active ? 'custom' : themePreference} onChange={(e) => setTheme(e.currentTarget.value as 'light' | 'dark' | 'system')}>
          <option value="light">{t('light')}</option>
          <option value="dark">{t('dark')}</option>
          <option value="system">{x('system')}</option>
          {active && (
            <option value="custom" disabled>
              {active.name}
            </option>
          )}
        </select>
      </label>
      <fieldset className="accent-picker">
        <legend>{x('accentColor')}</legend>
        <div className="accent-swatches">
          {ACCENT_SWATCHES.map((color) => (
            <button key={color} type="button" className="accent-swatch" style={{ background: color }} aria-pressed={current === color} aria-label={x('accent', color.toUpperCase())} title={x('accent', color.toUpperCase())} onClick={() => setAccent(color)}>
              {current === color && <Check size={14} aria-hidden />}
            </button>
          ))}
          <input type="color" aria-label={x('customAccent')} title={x('customAccent')} value={current} onChange={(e) => setAccent(e.currentTarget.value.toLowerCase())} />
        </div>
        <Button size="sm" onClick={() => setAccent(undefined)}>
          {x('resetAccent')}
        </Button>
      </fieldset>
      <section className="installed-themes">
        <header className="theme-header">
          <h3>{x('myThemes')}</h3>
          <Button size="sm" onClick={() => setForm({ name: '', mode: theme, accent: current, canvas: DEFAULT_BASES[theme].canvas, sidebar: DEFAULT_BASES[theme].sidebar })}>
            {x('createTheme')}
          </Button>
        </header>
        {design.palettes.map((palette) => {
          const on = design.selected === palette.id;
          return (
            <div key={palette.id} className="installed-theme">
              <span className="theme-chip" style={{ background: palette.accent }} aria-hidden />
              <span className="theme-name">{palette.name}</span>
              <span className="theme-mode">{t(palette.mode)}</span>
              <Button size="sm" aria-pressed={on} onClick={() => setDesign({ ...design, accent: undefined, selected: palette.id }, palette.mode)}>
                {x(on ? 'active' : 'apply')}
              </Button>
              <IconButton size="sm" label={x('editTheme')} icon={Pencil} onClick={() => setForm({ ...palette })} />
              {site && <IconButton size="sm" label={x('publish')} icon={Link2} onClick={() => setPublishing(palette)} />}
              <IconButton size="sm" label={x('deleteTheme')} icon={Trash2} onClick={() => setRemoving(palette)} />
            </div>
          );
        })}
      </section>
      {form && (
        <ThemeForm
          draft={form}
          onDone={(message) => {
            setForm(null);
            setStatus(message);
          }}
        />
      )}
      {status && <p role="status">{status}</p>}
      <section className="theme-install stack">
        <label className="field">
          <span>{x('installFromLink')}</span>
          <input type="url" maxLength={MAX_THEME_LINK} value={linkText} onChange={(e) => setLinkText(e.currentTarget.value)} />
        </label>
        <Button size="sm" onClick={preview}>
          {x('previewTheme')}
        </Button>
        {linkError && <ErrorLine>{x('badLink')}</ErrorLine>}
      </section>
      <p className="appearance-note">{x(web ? 'webNote' : 'desktopNote')}</p>
      {removing && (
        <Confirm
          title={x('removeTheme')}
          message={x('removeThemeHint', removing.name)}
          confirmText={t('delete')}
          onClose={() => setRemoving(null)}
          onSubmit={() => {
            const palettes = design.palettes.filter((p) => p.id !== removing.id);
            const { selected, ...rest } = design;
            setDesign(selected === removing.id ? { ...rest, palettes } : { ...rest, palettes, selected });
          }}
        />
      )}
      {publishing && (
        <Dialog title={x('publish')} onClose={() => setPublishing(null)} size="compact">
          <label className="field">
            <span>{x('publicLink')}</span>
            <input readOnly value={themeLink(site, publishing)} onFocus={(e) => e.currentTarget.select()} />
          </label>
          <p>{x('publicNote')}</p>
          <Button onClick={() => navigator.clipboard.writeText(themeLink(site, publishing)).then(() => setCopyError(false), () => setCopyError(true))}>{t('copy')}</Button>
          {copyError && <ErrorLine>{x('copyFailed')}</ErrorLine>}
        </Dialog>
      )}
      {installing && (
        <InstallThemeDialog
          palette={installing}
          onClose={(done) => {
            setInstalling(null);
            if (done) setStatus(x('installed'));
          }}
        />
      )}
    </div>
  );
}

export function InstallThemeDialog({ palette, onClose }: { palette: Palette; onClose(installed: boolean): void }) {
  const { t, installPalette } = useAppearance();
  const x = useText();
  const [full, setFull] = useState(false);
  return (
    <Dialog title={x('installTheme')} onClose={() => onClose(false)} size="compact">
      <p className="theme-name">{palette.name}</p>
      <ThemePreview palette={palette} />
      {full && <ErrorLine>{x('installLimit')}</ErrorLine>}
      <div className="dialog-actions">
        <Button onClick={() => onClose(false)}>{t('cancel')}</Button>
        <Button tone="primary" onClick={() => (installPalette(palette) ? onClose(true) : setFull(true))}>
          {x('install')}
        </Button>
      </div>
    </Dialog>
  );
}

/** The dialog of a theme link in the page's address (see `ThemeLink`): install, or say it is broken. */
export default function ThemeLinkDialog({ found, onClose }: { found: Palette | 'invalid'; onClose(): void }) {
  const x = useText();
  const { t } = useAppearance();
  if (found === 'invalid') {
    return (
      <Dialog title={x('invalidLink')} onClose={onClose} size="compact">
        <p>{x('invalidLinkHint')}</p>
        <div className="dialog-actions">
          <Button tone="primary" onClick={onClose}>
            {t('close')}
          </Button>
        </div>
      </Dialog>
    );
  }
  return <InstallThemeDialog palette={found} onClose={onClose} />;
}
