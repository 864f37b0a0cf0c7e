import { describe, expect, test } from 'vitest';
import {
  contrast,
  luminance,
  parseDesign,
  parsePalette,
  parseThemeLink,
  parseThemePreference,
  readableAccent,
  themeLink,
  themeTokens,
  withPalette,
  type Design,
  type Palette,
} from './theme';

const light: Palette = { version: 1, name: 'Paper', mode: 'light', accent: '#0068d6', canvas: '#ffffff', sidebar: '#f5f5f7' };
const dark: Palette = { version: 1, name: 'Night', mode: 'dark', accent: '#78b9ff', canvas: '#000000', sidebar: '#111114' };

describe('stored values', () => {
  test.each([
    ['dark', 'dark'],
    ['system', 'system'],
    ['Dark', 'light'],
    [null, 'light'],
    ['auto', 'light'],
  ])('theme preference %j reads as %s', (stored, want) => expect(parseThemePreference(stored)).toBe(want));
});

describe('palettes', () => {
  test.each<[string, unknown, boolean]>([
    ['a light palette', light, true],
    ['a dark palette', dark, true],
    ['canvas #eeeeee on light', { ...light, canvas: '#eeeeee' }, true],
    ['canvas #cccccc on light', { ...light, canvas: '#cccccc' }, false],
    ['a light canvas on dark', { ...dark, canvas: '#ffffff' }, false],
    ['a line break in the name', { ...light, name: 'a\nb' }, false],
    ['61 characters', { ...light, name: 'x'.repeat(61) }, false],
    ['60 characters', { ...light, name: 'x'.repeat(60) }, true],
    ['only spaces', { ...light, name: '   ' }, false],
    ['version 2', { ...light, version: 2 }, false],
    ['a short colour', { ...light, accent: '#fff' }, false],
    ['a colour with a script', { ...light, accent: 'red;background:url(x)' }, false],
    ['not an object', 'Paper', false],
  ])('%s', (_, value, valid) => expect(parsePalette(value) !== undefined).toBe(valid));

  test('keeps only its members, trimmed and in lower case', () => {
    expect(parsePalette({ ...light, name: ' Paper ', accent: '#0068D6', id: 'x', extra: 1 })).toEqual(light);
  });

  test('luminance of the boundary greys', () => {
    expect(luminance('#eeeeee')).toBeCloseTo(0.855, 3);
    expect(luminance('#cccccc')).toBeCloseTo(0.604, 3);
  });
});

describe('designs', () => {
  test('damaged text reads as the empty design', () => {
    for (const text of [null, '', '{', '[]', '7', 'null']) expect(parseDesign(text)).toEqual({ palettes: [] });
  });

  test('keeps valid palettes among the first 100, the first of two ids, and a known selection', () => {
    const many = Array.from({ length: 150 }, (_, i) => ({ ...light, name: `P${i}`, id: `id${i}` }));
    many[3] = { ...many[3]!, canvas: '#cccccc' };
    many[5] = { ...many[5]!, id: 'id4' };
    const design = parseDesign(JSON.stringify({ palettes: many, accent: '#ABCDEF', selected: 'id120' }));
    expect(design.palettes).toHaveLength(98);
    expect(design.palettes.find((p) => p.id === 'id4')?.name).toBe('P4');
    expect(design.accent).toBe('#abcdef');
    expect(design.selected).toBeUndefined();
  });
});

describe('tokens', () => {
  test('no accent: the style sheet stands', () => {
    expect(themeTokens('light', { palettes: [] })).toEqual({});
  });

  test('a yellow accent is darkened until it reads on the light backgrounds', () => {
    const s = readableAccent('#ffff00', ['#ffffff', '#f5f5f7', '#dddde3'], '#000000');
    for (const bg of ['#ffffff', '#f5f5f7', '#dddde3']) expect(contrast(s, bg)).toBeGreaterThanOrEqual(4.5);
    expect(themeTokens('light', { palettes: [], accent: '#ffff00' })['--accent']).toBe(s);
    // On the strongest light background (#dddde3) the default accent reads only 3.9:1, so it
    // too is darkened a step.
    expect(themeTokens('light', { palettes: [], accent: '#0068d6' })['--accent']).toBe('#005ec1');
    expect(themeTokens('dark', { palettes: [], accent: '#78b9ff' })['--accent']).toBe('#78b9ff');
  });

  test('a palette for the other theme gives only the chosen accent', () => {
    const design: Design = { palettes: [{ ...dark, id: 'n' }], selected: 'n' };
    expect(themeTokens('light', design)).toEqual({});
    expect(Object.keys(themeTokens('light', { ...design, accent: '#7045c4' }))).not.toContain('--canvas');
    expect(themeTokens('dark', design)['--canvas']).toBe('#000000');
    expect(Object.keys(themeTokens('dark', design))).toHaveLength(20);
  });
});

describe('installing', () => {
  test('the same palette twice selects the first copy', () => {
    const first = withPalette({ palettes: [], accent: '#123456' }, light)!;
    expect(first.design.accent).toBeUndefined();
    expect(first.preference).toBe('light');
    const again = withPalette({ ...first.design, selected: undefined }, light)!;
    expect(again.design.palettes).toHaveLength(1);
    expect(again.design.selected).toBe(first.design.selected);
  });

  test('the 101st distinct palette is refused', () => {
    const palettes = Array.from({ length: 100 }, (_, i) => ({ ...light, name: `P${i}`, id: `id${i}` }));
    expect(withPalette({ palettes }, { ...light, name: 'new' })).toBeUndefined();
  });
});

describe('theme links', () => {
  test('round trip carries only the name and colours', () => {
    const link = new URL(themeLink('https://quillfen.example', { ...light, id: 'secret' } as Palette));
    expect(link.pathname).toBe('/app');
    expect(link.hash).not.toContain('secret');
    expect(parseThemeLink(link.hash)).toEqual(light);
  });

  test.each([
    ['too long', '#theme=' + 'x'.repeat(4100)],
    ['bad JSON', '#theme=%7B'],
    ['an invalid palette', '#theme=' + encodeURIComponent(JSON.stringify({ ...light, canvas: '#000000' }))],
    ['no theme', '#other=1'],
  ])('%s gives nothing', (_, hash) => expect(parseThemeLink(hash)).toBeUndefined());
});
