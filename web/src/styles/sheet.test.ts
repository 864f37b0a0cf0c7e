import { beforeAll, describe, expect, it } from 'vitest';
import { build, type Rollup } from 'vite';
import { fileURLToPath } from 'node:url';
import { tags } from '@lezer/highlight';
import { sourceHighlight } from '../views/source/highlight';

// The sheets as the program ships them: built and minified by the same bundler, then read
// back as a tree of blocks.

interface Block {
  prelude: string;
  body: string;
  children: Block[];
}

function parse(css: string): Block[] {
  const root: Block = { prelude: '', body: '', children: [] };
  const stack: { block: Block; start: number }[] = [{ block: root, start: 0 }];
  let preludeStart = 0;
  let quote: string | null = null;
  for (let i = 0; i < css.length; i++) {
    const c = css[i];
    if (quote) {
      if (c === '\\') i++;
      else if (c === quote) quote = null;
      continue;
    }
    if (c === '"' || c === "'") quote = c;
    else if (c === '{') {
      const block: Block = { prelude: css.slice(preludeStart, i).trim(), body: '', children: [] };
      stack[stack.length - 1]!.block.children.push(block);
      stack.push({ block, start: i + 1 });
      preludeStart = i + 1;
    } else if (c === '}') {
      const open = stack.pop()!;
      open.block.body = css.slice(open.start, i);
      preludeStart = i + 1;
    } else if (c === ';' && stack.length === 1) {
      root.children.push({ prelude: css.slice(preludeStart, i).trim(), body: '', children: [] });
      preludeStart = i + 1;
    }
  }
  return root.children;
}

function walk(blocks: Block[], visit: (block: Block, parents: Block[]) => void, parents: Block[] = []): void {
  for (const block of blocks) {
    visit(block, parents);
    walk(block.children, visit, [...parents, block]);
  }
}

function declarations(block: Block): Map<string, string> {
  const result = new Map<string, string>();
  const own = block.children.length ? '' : block.body;
  for (const part of own.split(';')) {
    const colon = part.indexOf(':');
    if (colon > 0) result.set(part.slice(0, colon).trim(), part.slice(colon + 1).trim());
  }
  return result;
}

async function sheet(entry: string): Promise<string> {
  const root = fileURLToPath(new URL('../..', import.meta.url));
  const result = (await build({
    configFile: false,
    root,
    logLevel: 'silent',
    build: { write: false, assetsInlineLimit: 0, rollupOptions: { input: `src/styles/${entry}` } },
  })) as Rollup.RollupOutput;
  const css = result.output.find((file) => file.fileName.endsWith('.css'));
  if (!css || css.type !== 'asset') throw new Error(`no CSS built for ${entry}`);
  return String(css.source);
}

let main: Block[];
let room: Block[];

beforeAll(async () => {
  main = parse(await sheet('main.css'));
  room = parse(await sheet('room.css'));
});

const ranges = {
  latin:
    'U+0000-00FF,U+0131,U+0152-0153,U+02BB-02BC,U+02C6,U+02DA,U+02DC,U+0304,U+0308,U+0329,U+2000-206F,U+20AC,U+2122,U+2191,U+2193,U+2212,U+2215,U+FEFF,U+FFFD',
  latinExt: (last: string) =>
    `U+0100-02BA,U+02BD-02C5,U+02C7-02CC,U+02CE-02D7,U+02DD-02FF,U+0304,U+0308,U+0329,U+1D00-1DBF,U+1E00-1E9F,U+1EF2-1EFF,U+2020,U+20A0-20AB,U+20AD-${last},U+2113,U+2C60-2C7F,U+A720-A7FF`,
  cyrillic: 'U+0301,U+0400-045F,U+0490-0491,U+04B0-04B1,U+2116',
  cyrillicExt: 'U+0460-052F,U+1C80-1C8A,U+20B4,U+2DE0-2DFF,U+A640-A69F,U+FE2E-FE2F',
  greek: 'U+0370-0377,U+037A-037F,U+0384-038A,U+038C,U+038E-03A1,U+03A3-03FF',
  greekExt: 'U+1F00-1FFF',
  vietnamese:
    'U+0102-0103,U+0110-0111,U+0128-0129,U+0168-0169,U+01A0-01A1,U+01AF-01B0,U+0300-0301,U+0303-0304,U+0308-0309,U+0323,U+0329,U+1EA0-1EF9,U+20AB',
};

const faces: [family: string, weight: string, file: string, range: string][] = [
  ['Inter Variable', '100 900', 'inter-latin-wght', ranges.latin],
  ['Inter Variable', '100 900', 'inter-latin-ext-wght', ranges.latinExt('20C4')],
  ['Inter Variable', '100 900', 'inter-cyrillic-wght', ranges.cyrillic],
  ['Inter Variable', '100 900', 'inter-cyrillic-ext-wght', ranges.cyrillicExt],
  ['Inter Variable', '100 900', 'inter-greek-wght', ranges.greek],
  ['Inter Variable', '100 900', 'inter-greek-ext-wght', ranges.greekExt],
  ['Inter Variable', '100 900', 'inter-vietnamese-wght', ranges.vietnamese],
  ['JetBrains Mono Variable', '100 800', 'jetbrains-mono-latin-wght', ranges.latin],
  ['JetBrains Mono Variable', '100 800', 'jetbrains-mono-latin-ext-wght', ranges.latinExt('20C0')],
  ['JetBrains Mono Variable', '100 800', 'jetbrains-mono-cyrillic-wght', ranges.cyrillic],
  ['JetBrains Mono Variable', '100 800', 'jetbrains-mono-cyrillic-ext-wght', ranges.cyrillicExt],
  ['JetBrains Mono Variable', '100 800', 'jetbrains-mono-greek-wght', ranges.greek],
  ['JetBrains Mono Variable', '100 800', 'jetbrains-mono-vietnamese-wght', ranges.vietnamese],
];

const personal = [
  '--accent', '--accent-hover', '--accent-soft', '--on-accent', '--action', '--action-hover', '--on-action',
  '--selection', '--ribbon-left', '--ribbon-middle', '--ribbon-right', '--canvas', '--sidebar', '--surface',
  '--popover', '--card', '--input', '--hover', '--active', '--selected',
];

describe('the main sheet', () => {
  it('declares the four layers in order before any rule', () => {
    expect(main[0]).toEqual({ prelude: '@layer theme,base,components,layout', body: '', children: [] });
    const named = main.filter((b) => b.prelude.startsWith('@layer ')).map((b) => b.prelude);
    for (const layer of named.slice(1)) expect(['@layer theme', '@layer base', '@layer components', '@layer layout']).toContain(layer);
  });

  it('carries the thirteen font faces unlayered, with their script ranges', () => {
    const built = main.filter((b) => b.prelude === '@font-face').map(declarations);
    expect(built).toHaveLength(13);
    const seen = built.map((d) => [d.get('font-family')!.replace(/["']/g, ''), d.get('font-weight'), d.get('src')!, d.get('unicode-range')]);
    for (const [family, weight, file, range] of faces) {
      const face = seen.find(([, , src]) => src?.includes(`/assets/${file}-normal-`));
      expect(face, file).toEqual([family, weight, expect.stringContaining('format("woff2-variations")'), range]);
    }
    for (const d of built) expect(d.get('font-display')).toBe('swap');
  });

  it('defines every token in the dark set and the personal ones in the light set too', () => {
    const theme = main.find((b) => b.prelude === '@layer theme')!;
    const dark = declarations(theme.children.find((b) => b.prelude === '.qf')!);
    const light = declarations(theme.children.find((b) => /^\.qf\[data-theme=(light|"light"|'light')\]$/.test(b.prelude))!);
    for (const token of personal) expect(dark.has(token), token).toBe(true);
    for (const token of personal.filter((t) => !['--action', '--on-action'].includes(t))) expect(light.has(token), token).toBe(true);
    expect(dark.get('--board')).toBe('var(--canvas)');
    expect(light.get('--board')).toBe('var(--sidebar)');
    expect(dark.get('--focus')).toBe('var(--accent)');
    expect(dark.get('color-scheme')).toBe('dark');
    expect(light.get('color-scheme')).toBe('light');
  });

  it('has forced-colours, contrast and reduced-motion rules', () => {
    const media: string[] = [];
    walk(main, (b) => {
      if (b.prelude.startsWith('@media')) media.push(b.prelude.replace(/\s+/g, ''));
    });
    expect(media.some((m) => m.includes('forced-colors:active'))).toBe(true);
    expect(media.some((m) => m.includes('prefers-contrast:more'))).toBe(true);
    expect(media.some((m) => m.includes('prefers-reduced-motion:reduce'))).toBe(true);
  });

  it('makes the sidebar a drawer only in the phone frame, never for a coarse pointer alone', () => {
    walk(main, (b, parents) => {
      if (!parents.some((p) => p.prelude.includes('pointer:coarse') || p.prelude.includes('pointer: coarse'))) return;
      expect(b.prelude).not.toMatch(/\.sidebar\b/);
    });
    const drawers: string[] = [];
    walk(main, (b) => {
      if (/\.sidebar\b/.test(b.prelude) && declarations(b).get('position') === 'fixed') drawers.push(b.prelude);
    });
    expect(drawers).toEqual(['.workspace.phone .sidebar']);
  });
});

describe('the source view', () => {
  it('colours every class its highlighter gives, and draws no focus frame', () => {
    const rules = new Map<string, Map<string, string>>();
    walk(main, (b) => {
      if (b.prelude.startsWith('.source-editor')) rules.set(b.prelude, declarations(b));
    });
    const marked = [tags.heading1, tags.link, tags.url, tags.monospace, tags.meta, tags.quote, tags.emphasis, tags.strong, tags.list];
    for (const tag of marked) {
      const name = sourceHighlight.style([tag]);
      expect(name, String(tag)).toBeTruthy();
      const rule = [...rules].find(([prelude]) => prelude.split(',').some((p) => p.trim() === `.source-editor .${name}`));
      expect(rule, `a rule for .${name}`).toBeDefined();
      expect(rule![1].size, `.${name}`).toBeGreaterThan(0);
    }
    expect(rules.get('.source-editor .cm-editor.cm-focused')?.get('outline')).toBe('none');
  });
});

describe("the project window's sheet", () => {
  it('adds to the layout layer only, with the find highlights outside every layer', () => {
    const layers = room.filter((b) => b.prelude.startsWith('@layer'));
    expect(layers.map((b) => b.prelude)).toEqual(['@layer layout']);
    const highlights = room.filter((b) => b.prelude.includes('::highlight('));
    expect(highlights.map((b) => b.prelude).join(',')).toMatch(/quillfen-find.*quillfen-peek-find.*quillfen-find-current.*quillfen-peek-find-current/);
  });
});
