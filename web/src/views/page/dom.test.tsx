// @vitest-environment jsdom
import { act, createRef } from 'react';
import { afterEach, describe, expect, it } from 'vitest';
import { PageDoc } from '../../workspace/document/pagedoc';
import { render, type Rendered } from '../../shell/testing/render';
import { pageText } from './messages';
import { PageFind, searchable, textRange, type PageFindHandle } from './PageFind';
import { readOutline } from './PageOutline';

/** Rows as the block editor draws them: `[kind, text, extra attributes]`. */
function rows(list: [string, string, Record<string, string>?][], doc?: PageDoc): HTMLElement {
  const root = document.createElement('div');
  list.forEach(([kind, text, extra = {}], k) => {
    const row = document.createElement('div');
    row.className = `block ${extra.class ?? ''}`.trim();
    row.dataset.block = doc?.rowAt(k)?.id ?? `b${k}`;
    row.dataset.kind = kind;
    if (extra.column) row.dataset.column = extra.column;
    if (extra.preview) {
      const preview = document.createElement('div');
      preview.className = 'block-preview';
      preview.innerHTML = extra.preview;
      row.append(preview);
    }
    const content = document.createElement('div');
    content.className = 'block-content';
    content.innerHTML = text;
    row.append(content);
    root.append(row);
  });
  document.body.append(root);
  return root;
}

let view: Rendered | null = null;
afterEach(() => {
  view?.unmount();
  view = null;
  document.body.innerHTML = '';
});

describe('outline items from the rendered rows', () => {
  it('skips the title, column members and blank headings; a page with one heading besides its title has one item', () => {
    const doc = PageDoc.open('# Title\n## One\n## Side\n### \n## Two');
    const root = rows(
      [
        ['h1', 'Title', { class: 'page-heading' }],
        ['h2', 'One'],
        ['h2', 'Side', { column: 'left' }],
        ['h3', ''],
        ['h2', 'Two'],
      ],
      doc,
    );
    expect(readOutline(root, doc).map((i) => i.text)).toEqual(['One', 'Two']);
    const again = readOutline(root, doc, readOutline(root, doc));
    expect(readOutline(root, doc, again)[0]).toBe(again[0]);
  });
});

describe('find in the rendered blocks', () => {
  it('searches block text, table cells and captions of previews; not rules', () => {
    const root = rows([
      ['paragraph', 'a <b>bold</b> word'],
      ['rule', 'word'],
      ['table', '', { preview: '<table><tr><td>cell word</td></tr></table>' }],
      ['toggle', 'summary word', { class: 'collapsed' }],
    ]);
    expect(searchable(root).map((e) => e.textContent)).toEqual(['a bold word', 'cell word', 'summary word']);
    const range = textRange(searchable(root)[0]!, 2, 8)!;
    expect(range.toString()).toBe('bold w');
  });

  it('6,000 matches: counts all, marks the first 5,000', async () => {
    const marks = new Map<string, { size: number }>();
    Object.assign(globalThis, {
      CSS: { highlights: { set: (name: string, h: { size: number }) => marks.set(name, h), delete: (name: string) => marks.delete(name) } },
      Highlight: class {
        size: number;
        priority = 0;
        constructor(...ranges: Range[]) {
          this.size = ranges.length;
        }
      },
    });
    const root = rows(Array.from({ length: 60 }, () => ['paragraph', 'a '.repeat(100)] as [string, string]));
    const doc = PageDoc.open('x');
    const ref = createRef<PageFindHandle>();
    view = render(<PageFind ref={ref} root={() => root} sourceView={() => null} source={false} peek={false} doc={doc} area={() => null} closed={() => {}} t={pageText('en')} />);
    await act(async () => {
      ref.current!.open('a');
      await new Promise((r) => setTimeout(r, 30));
    });
    expect(view.host.querySelector('.page-find-count')?.textContent).toBe('1 / 6000');
    expect(marks.get('quillfen-find')?.size).toBe(5000);
    expect(marks.get('quillfen-find-current')?.size).toBe(1);
  });

  it('keys typed before the opened field takes focus are kept, not selected for the next key to replace', async () => {
    const root = rows([['paragraph', 'ссылки']]);
    const ref = createRef<PageFindHandle>();
    view = render(<PageFind ref={ref} root={() => root} sourceView={() => null} source={false} peek={false} doc={PageDoc.open('x')} area={() => null} closed={() => {}} t={pageText('en')} />);
    await act(async () => ref.current!.open());
    const input = view.host.querySelector<HTMLInputElement>('.page-find input')!;
    act(() => {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!.call(input, 'ссылк');
      input.setSelectionRange(5, 5);
      input.dispatchEvent(new Event('input', { bubbles: true }));
    });
    await act(async () => new Promise((r) => setTimeout(r, 50)));
    expect(input.value).toBe('ссылк');
    expect([input.selectionStart, input.selectionEnd]).toEqual([5, 5]);
  });
});
