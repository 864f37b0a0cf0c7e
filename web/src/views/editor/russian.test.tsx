// @vitest-environment jsdom
// Every menu, dialog and row control of the editor drawn in Russian: a label made only of Latin
// letters is an English text left without its pair, unless it is a name or Markdown itself.
import { act, createRef } from 'react';
import { TextSelection } from 'prosemirror-state';
import { afterEach, describe, expect, test } from 'vitest';
import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { PageDoc } from '../../workspace/document/pagedoc';
import { render, settle, type Rendered } from '../../shell/testing/render';
import { kindGroups, kindTitles } from './menus';
import { editorText, editorTexts } from './messages';
import { colourNames, FormatMenu } from './FormatMenu';
import { rowStart } from './positions';
import { VisualEditor, type VisualEditorHandle } from './VisualEditor';

Range.prototype.getClientRects = () => [] as unknown as DOMRectList;
Range.prototype.getBoundingClientRect = () => new DOMRect();

const PAGE = [
  '# Заголовок',
  '',
  'Первый абзац с **жирным** словом.',
  '',
  '- [ ] задача',
  '',
  '> [!tip] совет',
  '',
  '<details><summary>раздел</summary>',
  '',
  'тело',
  '</details>',
  '',
  '```',
  'пусть а = 1',
  '```',
  '',
  '| имя | число | ещё |',
  '|---|---|---|',
  '| а | 1 | б |',
  '',
  '## Второй',
  '',
  'последний',
].join('\n');

/** Names and Markdown a Russian interface shows as they are. */
const NAMES = /^(Markdown|HTML|Ctrl|Shift|Alt|Enter|Esc|Tab|https?|note|tip|x|[A-Z])$/;

/** The texts of the drawn interface: visible text, accessible names, titles and placeholders. */
function labels(root: ParentNode): string[] {
  const out: string[] = [];
  for (const el of root.querySelectorAll<HTMLElement>('*')) {
    // Markdown hints and the page's own text are not interface texts; nor is the warm-up's
    // covered page, which may stand behind the window for a frame or two.
    if (el.closest('.menu-hint, kbd, code, .block-content, .table-value, .move-targets, .warm-up')) continue;
    for (const name of ['aria-label', 'title', 'placeholder']) {
      const value = el.getAttribute(name);
      if (value) out.push(value);
    }
    for (const node of el.childNodes) if (node.nodeType === 3 && node.textContent!.trim()) out.push(node.textContent!.trim());
  }
  return out;
}

function english(texts: string[]): string[] {
  return [...new Set(texts)].filter((text) => {
    if (/[а-яё]/i.test(text)) return false;
    const words = text.match(/[A-Za-z]+/g) ?? [];
    return words.some((w) => !NAMES.test(w));
  });
}

let shown: Rendered | null = null;
afterEach(() => {
  shown?.unmount();
  shown = null;
  document.body.replaceChildren();
});

async function open() {
  const doc = PageDoc.open(PAGE);
  const ref = createRef<VisualEditorHandle>();
  shown = render(<VisualEditor ref={ref} doc={doc} readOnly={false} onError={() => {}} command={() => {}} onSearch={() => {}} />, { forcedLocale: 'ru' });
  await settle();
  const editor = ref.current!.editor!;
  const at = { left: 0, top: 0, right: 0, bottom: 0 };
  const id = (kind: string) => doc.blocks.find((b) => b.kind === kind)!.id;
  return { doc, editor, at, id };
}

const click = (el: Element | null) => act(() => (el as HTMLElement).click());

describe('the editor in Russian', () => {
  test('the rows, their controls and the table are Russian', async () => {
    await open();
    expect(english(labels(document.body))).toEqual([]);
    expect(document.querySelector('.block-add')?.getAttribute('aria-label')).toBe('Вставить блок');
    expect(document.querySelector('.md-table .table-actions')?.textContent).toContain('Добавить строку');
  });

  test.each([
    ['block', 'paragraph'],
    ['context', 'paragraph'],
    ['add', 'paragraph'],
    ['change', 'paragraph'],
    ['case', 'paragraph'],
    ['move', 'paragraph'],
    ['callout', 'note'],
    ['language', 'code'],
    ['summary', 'toggle'],
  ] as const)('the %s menu', async (type, kind) => {
    const t = await open();
    if (type === 'context' || type === 'case') {
      const view = t.editor.view;
      const start = rowStart(view.state.doc, 1) + 1;
      act(() => view.dispatch(view.state.tr.setSelection(TextSelection.create(view.state.doc, start, start + 6))));
    }
    act(() => t.editor.openMenu(type, t.id(kind), t.at));
    const menu = document.querySelector('.editor-menus');
    expect(menu?.children.length).toBeGreaterThan(0);
    // The sub-menus of the block and context menus too.
    // The disclosures of the format bar too.
    for (const more of menu!.querySelectorAll('[aria-expanded="false"]')) {
      click(more);
      expect(english(labels(menu!))).toEqual([]);
    }
    expect(english(labels(menu!))).toEqual([]);
  });

  test.each(['Цвет блока', 'Превратить в'])('the block menu\'s %s', async (entry) => {
    const t = await open();
    act(() => t.editor.openMenu('block', t.id('paragraph'), t.at));
    click([...document.querySelectorAll('.editor-menus .menu-item')].find((b) => b.textContent === entry)!);
    const menu = document.querySelector('.editor-menus')!;
    expect(menu.querySelectorAll('.menu-item').length).toBeGreaterThan(4);
    expect(english(labels(menu))).toEqual([]);
  });

  test('the "/" palette lists its groups and kinds in Russian', async () => {
    const t = await open();
    const view = t.editor.view;
    const row = t.doc.blocks.findIndex((b) => b.text === 'последний');
    const end = rowStart(view.state.doc, row) + 1 + 'последний'.length;
    act(() => view.dispatch(view.state.tr.setSelection(TextSelection.create(view.state.doc, end)).insertText(' /')));
    act(() => view.focus());
    act(() => t.editor.requestMenu());
    const menu = document.querySelector('.kind-menu');
    expect(menu).not.toBeNull();
    expect(english(labels(menu!))).toEqual([]);
    expect([...menu!.querySelectorAll('.menu-heading, [role="presentation"]')].map((h) => h.textContent)).toContain('Основные блоки');
  });

  test('the table\'s row, column and cell menus', async () => {
    await open();
    for (const button of document.querySelectorAll('.md-table [aria-haspopup]')) {
      click(button);
      expect(english(labels(document.body))).toEqual([]);
    }
    const cell = document.querySelector('.md-table [data-table-input="2:1"]')!;
    act(() => void cell.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: 5, clientY: 5 })));
    expect(document.querySelector('.table-menu')).not.toBeNull();
    expect(english(labels(document.body))).toEqual([]);
  });
});

describe('the editor\'s texts', () => {
  test('each has a Russian twin and its English text unchanged', () => {
    const ru = editorText('ru');
    const en = editorText('en');
    for (const text of editorTexts) {
      expect(en(text, '{0}', '{1}'), text).toBe(text);
      expect(ru(text, '{0}', '{1}'), text).not.toBe(text);
      expect(ru(text, '{0}', '{1}').match(/\{\d\}/g), text).toEqual(text.match(/\{\d\}/g));
    }
  });

  test('every text named in the editor\'s code has its pair', () => {
    const known = new Set(editorTexts);
    const named = new Set<string>([...Object.values(kindTitles), ...kindGroups.map((g) => g.heading), ...Object.values(colourNames)]);
    // Texts are named where they are shown: t('…'), s.t('…'), this.t()('…'), and the label tables.
    const dir = join(process.cwd(), 'src/views/editor');
    const files = [...readdirSync(dir), ...readdirSync(join(dir, 'table')).map((f) => `table/${f}`)].filter((f) => /\.tsx?$/.test(f) && !f.includes('.test.'));
    for (const file of files) {
      const source = readFileSync(join(dir, file), 'utf8');
      for (const m of source.matchAll(/\bt(?:\(\))?\(\s*'([^']+)'/g)) named.add(m[1]!);
      for (const m of source.matchAll(/\bt\(\s*\w+\s*\?\s*'([^']+)'\s*:\s*'([^']+)'\s*\)/g)) named.add(m[1]!).add(m[2]!);
      for (const m of source.matchAll(/^\s+\w+: \['([A-Z][^']+)', /gm)) named.add(m[1]!);
      for (const m of source.matchAll(/^\s+\w+: '([A-Z][a-z][^']*)',$/gm)) named.add(m[1]!);
    }
    expect([...named].filter((text) => !known.has(text)).sort()).toEqual([]);
  });
});

describe('the format bar outside the block editor', () => {
  test('speaks the interface language, as in the source editor\'s menu', async () => {
    shown = render(<FormatMenu context active={[]} format={() => {}} link={() => {}} />, { forcedLocale: 'ru' });
    await settle();
    for (const more of document.querySelectorAll('[aria-expanded="false"]')) click(more);
    expect(english(labels(document.body))).toEqual([]);
    expect(document.querySelector('[aria-label="Жирный"]')).not.toBeNull();
  });
});
