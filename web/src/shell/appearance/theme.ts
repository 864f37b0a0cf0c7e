// Themes and personal colours: the design kept in local storage, the palettes it installs
// and the colour tokens computed from it. Stored data and links are never trusted: they pass
// through the parsers here before anything is applied.
import { newId } from '../host/command';

export type ThemePreference = 'light' | 'dark' | 'system';
export type Theme = 'light' | 'dark';

export interface Palette {
  version: 1;
  name: string;
  mode: Theme;
  accent: string;
  canvas: string;
  sidebar: string;
}

export interface InstalledPalette extends Palette {
  id: string;
}

export interface Design {
  palettes: InstalledPalette[];
  accent?: string;
  selected?: string;
}

export type Tokens = Partial<Record<TokenName, string>>;

export const THEME_KEY = 'qf:theme';
export const DESIGN_KEY = 'qf:design';
export const MAX_PALETTES = 100;
export const MAX_THEME_LINK = 4096;

export const TOKEN_NAMES = [
  '--accent', '--accent-hover', '--accent-soft', '--on-accent', '--action', '--action-hover', '--on-action',
  '--selection', '--ribbon-left', '--ribbon-middle', '--ribbon-right', '--canvas', '--sidebar', '--surface',
  '--popover', '--card', '--input', '--hover', '--active', '--selected',
] as const;

export type TokenName = (typeof TOKEN_NAMES)[number];

export const ACCENT_SWATCHES = ['#0068d6', '#7045c4', '#b03673', '#ba4935', '#a35a00', '#138052', '#067c89'] as const;

export const DEFAULT_BASES: Record<Theme, { accent: string; canvas: string; sidebar: string }> = {
  light: { accent: '#0068d6', canvas: '#ffffff', sidebar: '#f5f5f7' },
  dark: { accent: '#78b9ff', canvas: '#000000', sidebar: '#111114' },
};

/** The style sheet's `--selected` of each theme: the strongest background an accent sits on. */
const STRONG: Record<Theme, string> = { light: '#dddde3', dark: '#3c3c40' };

export const EMPTY_DESIGN: Design = Object.freeze({ palettes: [] }) as Design;

const COLOR = /^#[0-9a-fA-F]{6}$/;

/** The colour in lower case, or nothing for anything that is not "#" and six hex digits. */
export function parseColor(value: unknown): string | undefined {
  return typeof value === 'string' && COLOR.test(value) ? value.toLowerCase() : undefined;
}

/** Anything but the three known values reads as "light", so a first start is light. */
export function parseThemePreference(value: unknown): ThemePreference {
  return value === 'dark' || value === 'system' || value === 'light' ? value : 'light';
}

export function resolveTheme(preference: ThemePreference, prefersDark: boolean): Theme {
  if (preference === 'system') return prefersDark ? 'dark' : 'light';
  return preference;
}

// ---- colour arithmetic ----

function channels(color: string): [number, number, number] {
  return [1, 3, 5].map((at) => parseInt(color.slice(at, at + 2), 16)) as [number, number, number];
}

export function mix(a: string, b: string, f: number): string {
  const x = channels(a);
  const y = channels(b);
  return '#' + x.map((c, i) => Math.round(c + (y[i]! - c) * f).toString(16).padStart(2, '0')).join('');
}

export function luminance(color: string): number {
  const [r, g, b] = channels(color).map((c) => {
    const v = c / 255;
    return v <= 0.04045 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4;
  }) as [number, number, number];
  return 0.2126 * r + 0.7152 * g + 0.0722 * b;
}

export function contrast(a: string, b: string): number {
  const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x) as [number, number];
  return (hi + 0.05) / (lo + 0.05);
}

/** The accent moved toward black or white in steps of 0.05 until it reads on every background. */
export function readableAccent(accent: string, backgrounds: readonly string[], toward: string): string {
  for (let step = 0; step < 20; step++) {
    const candidate = mix(accent, toward, step * 0.05);
    if (backgrounds.every((bg) => contrast(candidate, bg) >= 4.5)) return candidate;
  }
  return toward;
}

// ---- palettes and designs ----

function suitsMode(mode: Theme, canvas: string, sidebar: string): boolean {
  return mode === 'light'
    ? luminance(canvas) >= 0.78 && luminance(sidebar) >= 0.78
    : luminance(canvas) <= 0.045 && luminance(sidebar) <= 0.045;
}

/** A valid palette made from an untrusted value, holding only the palette's own members. */
export function parsePalette(value: unknown): Palette | undefined {
  if (typeof value !== 'object' || value === null) return undefined;
  const v = value as Record<string, unknown>;
  if (v.version !== 1 || typeof v.name !== 'string') return undefined;
  const name = v.name.trim();
  // eslint-disable-next-line no-control-regex
  if (name.length === 0 || name.length > 60 || /[\u0000-\u001f]/.test(name)) return undefined;
  if (v.mode !== 'light' && v.mode !== 'dark') return undefined;
  const accent = parseColor(v.accent);
  const canvas = parseColor(v.canvas);
  const sidebar = parseColor(v.sidebar);
  if (!accent || !canvas || !sidebar || !suitsMode(v.mode, canvas, sidebar)) return undefined;
  return { version: 1, name, mode: v.mode, accent, canvas, sidebar };
}

/** The design stored under `qf:design`; anything damaged reads as the empty design. */
export function parseDesign(text: string | null | undefined): Design {
  if (!text) return { palettes: [] };
  let raw: unknown;
  try {
    raw = JSON.parse(text);
  } catch {
    return { palettes: [] };
  }
  if (typeof raw !== 'object' || raw === null || Array.isArray(raw)) return { palettes: [] };
  const v = raw as Record<string, unknown>;
  const palettes: InstalledPalette[] = [];
  const ids = new Set<string>();
  for (const entry of Array.isArray(v.palettes) ? v.palettes.slice(0, MAX_PALETTES) : []) {
    const palette = parsePalette(entry);
    const id = (entry as { id?: unknown } | null)?.id;
    if (!palette || typeof id !== 'string' || id.length > 64 || ids.has(id)) continue;
    ids.add(id);
    palettes.push({ ...palette, id });
  }
  const design: Design = { palettes };
  const accent = parseColor(v.accent);
  if (accent) design.accent = accent;
  if (typeof v.selected === 'string' && ids.has(v.selected)) design.selected = v.selected;
  return design;
}

/** The palette a location hash carries under `theme`, or nothing. */
export function parseThemeLink(hash: string): Palette | undefined {
  if (hash.length > MAX_THEME_LINK) return undefined;
  try {
    const theme = new URLSearchParams(hash.replace(/^#/, '')).get('theme');
    return theme === null ? undefined : parsePalette(JSON.parse(theme));
  } catch {
    return undefined;
  }
}

/** The link that shares a palette: only its name and colours travel. */
export function themeLink(origin: string, palette: Palette): string {
  const params = new URLSearchParams({ theme: JSON.stringify(parsePalette(palette)) });
  return `${origin}/app#${params.toString()}`;
}

export function activePalette(theme: Theme, design: Design): InstalledPalette | undefined {
  const palette = design.palettes.find((p) => p.id === design.selected);
  return palette?.mode === theme ? palette : undefined;
}

/** The token map of a design for one theme; empty when the style sheet's values stand. */
export function themeTokens(theme: Theme, design: Design): Tokens {
  const palette = activePalette(theme, design);
  const accent = design.accent ?? palette?.accent;
  if (!accent) return {};
  const base = palette ?? DEFAULT_BASES[theme];
  const toward = theme === 'dark' ? '#ffffff' : '#000000';
  const s = readableAccent(accent, [base.canvas, base.sidebar, STRONG[theme]], toward);
  const on = contrast(s, '#ffffff') >= 4.5 ? '#ffffff' : '#000000';
  const tokens: Tokens = {
    '--accent': s,
    '--accent-hover': mix(s, toward, 0.15),
    '--accent-soft': mix(base.canvas, s, 0.16),
    '--on-accent': on,
    '--action': s,
    '--action-hover': mix(s, toward, 0.15),
    '--on-action': on,
    '--selection': mix(base.canvas, s, 0.3),
    '--ribbon-left': mix(s, toward, 0.18),
    '--ribbon-middle': s,
    '--ribbon-right': mix(s, base.canvas, 0.22),
  };
  if (palette) {
    const { canvas, sidebar } = palette;
    const dark = theme === 'dark';
    Object.assign(tokens, {
      '--canvas': canvas,
      '--sidebar': sidebar,
      '--surface': mix(sidebar, toward, 0.04),
      '--popover': dark ? mix(sidebar, toward, 0.055) : canvas,
      '--card': dark ? mix(sidebar, toward, 0.05) : canvas,
      '--input': mix(sidebar, toward, 0.06),
      '--hover': mix(sidebar, toward, 0.075),
      '--active': mix(sidebar, toward, 0.09),
      '--selected': mix(sidebar, toward, 0.12),
    });
  }
  return tokens;
}

function samePalette(a: Palette, b: Palette): boolean {
  return a.name === b.name && a.mode === b.mode && a.accent === b.accent && a.canvas === b.canvas && a.sidebar === b.sidebar;
}

/**
 * The design and preference after installing a palette: an identical installed one is
 * selected again; a new one is added unless the limit is reached (then nothing).
 */
export function withPalette(design: Design, palette: Palette): { design: Design; preference: ThemePreference } | undefined {
  const { accent: _accent, ...rest } = design;
  const existing = design.palettes.find((p) => samePalette(p, palette));
  if (existing) return { design: { ...rest, selected: existing.id }, preference: existing.mode };
  if (design.palettes.length >= MAX_PALETTES) return undefined;
  const added: InstalledPalette = { ...palette, id: newId() };
  return { design: { ...rest, palettes: [...design.palettes, added], selected: added.id }, preference: palette.mode };
}

/** What `qf:design` stores: the design plus the token maps the pre-paint script applies. */
export function storedDesign(design: Design): string {
  return JSON.stringify({ ...design, tokens: { light: themeTokens('light', design), dark: themeTokens('dark', design) } });
}
