// @vitest-environment jsdom
import { act } from 'react';
import { afterEach, describe, expect, test } from 'vitest';
import { TextSelection } from 'prosemirror-state';
import { render, settle } from '../../shell/testing/render';
import { VisualEditor } from './VisualEditor';
import { PageDoc } from '../../workspace/document/pagedoc';
import { BlockEditor, type EditorProps, type Portal } from './BlockEditor';
import { rowStart } from './positions';
import { previewKey } from './rowview';

const BOARD = '5a0c1e9e-2f7b-4c1d-9a51-0d6c1f3b7e21';

describe('the preview a row carries', () => {
  test.each([
    ['image', {}, false, true, 'image:'],
    ['attachment', {}, false, true, 'attachment:'],
    ['image', {}, false, false, null],
    ['paragraph', { view: BOARD }, false, true, `paragraph:${BOARD}`],
    ['paragraph', { view: BOARD }, false, false, null],
    ['paragraph', {}, false, true, null],
    ['table', {}, false, false, 'table:'],
    ['raw', {}, true, true, 'outline'],
  ] as const)('%s with layout %o, outline %s, host previews %s: %s', (kind, layout, outline, previews, key) => {
    expect(previewKey(kind, layout, outline, previews)).toBe(key);
  });
});

const editors: BlockEditor[] = [];
afterEach(() => {
  for (const e of editors.splice(0)) e.destroy();
  document.body.replaceChildren();
});

const microtasks = () => new Promise<void>((resolve) => queueMicrotask(resolve));

function mount(text: string, extra: Partial<EditorProps> = { preview: () => null }) {
  const page = PageDoc.open(text);
  const reports: Portal[][] = [];
  const links: string[] = [];
  const props: EditorProps = { doc: page, readOnly: false, onError: () => {}, openLink: (t) => links.push(t), ...extra };
  const host = document.createElement('div');
  document.body.append(host);
  const editor = new BlockEditor(host, () => props, undefined, undefined, (portals) => reports.push(portals));
  editors.push(editor);
  const row = (k: number) => host.querySelectorAll<HTMLElement>('.block')[k]!;
  return { page, editor, view: editor.view, host, reports, links, row, last: () => reports[reports.length - 1] ?? [] };
}

describe('preview portals', () => {
  test('media rows get a portal before their content, reported once for the whole page', async () => {
    const t = mount('# T\n![cat](<cat.png>)\ntext\n[report](<report.pdf>)\n![[dog.png|200]]');
    await microtasks();
    expect(t.reports).toHaveLength(1);
    expect(t.last().map((p) => [t.page.block(p.id)!.kind, p.key])).toEqual([
      ['h1', 'meta'],
      ['image', 'image:'],
      ['attachment', 'attachment:'],
      ['image', 'image:'],
    ]);
    const image = t.row(1);
    expect([...image.children].map((el) => el.className)).toEqual(['block-tools', 'block-lead', 'block-preview', 'block-content', 'block-aside']);
    expect(image.classList.contains('has-preview')).toBe(true);
    expect(image.classList.contains('has-outline')).toBe(false);
    expect(t.last()[1]!.element).toBe(image.querySelector('.block-preview'));
    expect(t.row(2).classList.contains('has-preview')).toBe(false);
  });

  test('without a host preview only tables and markers carry one: media rows show their Markdown', async () => {
    const t = mount('![cat](<cat.png>)\n\n| a | b |\n|---|---|\n\n<!-- quillfen:toc -->', {});
    await microtasks();
    expect(t.last().map((p) => p.key)).toEqual(['table:', 'outline']);
    expect(t.row(0).querySelector('.block-preview')).toBeNull();
    expect(t.host.querySelector('.has-outline')?.getAttribute('data-kind')).toBe('raw');
  });

  test('a row whose key changes swaps its portal; one that stops being media loses it; a removed row leaves the list', async () => {
    const t = mount('![cat](<cat.png>)\nplain\n[f](<f.pdf>)');
    await microtasks();
    const first = t.row(0).querySelector('.block-preview');
    // Editing the link keeps the key and the element: the host redraws inside it.
    t.page.edit('![cat](<dog.png>)\nplain\n[f](<f.pdf>)', { external: true });
    await microtasks();
    expect(t.row(0).querySelector('.block-preview')).toBe(first);
    // A board named in the layout of the plain row gives it a portal keyed by the view.
    const plain = t.page.blocks[1]!.id;
    t.page.configure(plain, { view: BOARD });
    t.editor.render();
    await microtasks();
    expect(t.last().find((p) => p.id === plain)?.key).toBe(`paragraph:${BOARD}`);
    // The image turned into a paragraph: no portal, no class.
    t.page.edit('cat\nplain\n[f](<f.pdf>)', { external: true });
    await microtasks();
    expect(t.row(0).querySelector('.block-preview')).toBeNull();
    expect(t.row(0).classList.contains('has-preview')).toBe(false);
    t.page.edit('cat\nplain', { external: true });
    await microtasks();
    expect(t.last().map((p) => p.key)).toEqual([`paragraph:${BOARD}`]);
  });

  test('the title heading carries the page meta area after its text, and only while it is the title', async () => {
    const t = mount('\n# Title\ntext');
    await microtasks();
    const title = t.row(1);
    expect([...title.children].map((el) => el.className)).toEqual(['block-tools', 'block-lead', 'block-content', 'page-meta', 'block-aside']);
    expect(t.last()).toEqual([{ id: t.page.blocks[1]!.id, element: title.querySelector('.page-meta'), key: 'meta' }]);
    // Text above it: the heading is no longer the title.
    t.page.edit('intro\n# Title\ntext', { external: true });
    await microtasks();
    expect(t.host.querySelector('.page-meta')).toBeNull();
    expect(t.last()).toEqual([]);
    // A second-level heading first is a title row without the area.
    t.page.edit('## Sub\ntext', { external: true });
    await microtasks();
    expect(t.host.querySelector('.page-meta')).toBeNull();
  });

  test('keys, clicks and DOM changes inside a portal are not the editor\'s', async () => {
    const t = mount('before\n![cat](<cat.png>)\nafter');
    await microtasks();
    const portal = t.last()[0]!.element;
    const input = document.createElement('input');
    const link = document.createElement('span');
    link.dataset.link = 'Other.md';
    link.textContent = 'Other';
    portal.append(input, link);
    // The caret in the row after, then Enter pressed in the portal's field: no split.
    t.view.dispatch(t.view.state.tr.setSelection(TextSelection.create(t.view.state.doc, rowStart(t.view.state.doc, 2) + 2)));
    input.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true }));
    link.click();
    portal.append(document.createTextNode('drawn by the host'));
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(t.page.text).toBe('before\n![cat](<cat.png>)\nafter');
    expect(t.links).toEqual([]);
    expect(t.row(1).querySelector('.block-content')!.textContent).toBe('![cat](<cat.png>)');
    // The same link in the row's own text is the editor's to open.
    const own = document.createElement('span');
    own.dataset.link = 'Other.md';
    t.row(2).querySelector('.block-content')!.append(own);
    own.click();
    expect(t.links).toEqual(['Other.md']);
  });
});

describe('the host fills its portals', () => {
  test('with what it makes of the row, drawn again when the row changes and only then', async () => {
    const doc = PageDoc.open('intro\n![cat](<cat.png>)');
    const asked: unknown[] = [];
    const shown = render(
      <VisualEditor
        doc={doc}
        readOnly={false}
        onError={() => {}}
        preview={(block) => {
          asked.push(block);
          return <span className="drawn">{block.raw}</span>;
        }}
      />,
    );
    await settle();
    const row = shown.host.querySelector('.block[data-kind="image"]')!;
    expect(row.querySelector('.block-preview > .drawn')?.textContent).toBe('![cat](<cat.png>)');
    expect(asked.at(-1)).toEqual({ id: doc.blocks[1]!.id, kind: 'image', raw: '![cat](<cat.png>)', view: undefined });
    // Letters typed into another row, the first since the portal was drawn among them: none is
    // drawn again (on a long page each would redraw them all).
    const drawn = asked.length;
    for (const text of ['intro!', 'intro!!']) act(() => void doc.replace(doc.blocks[0]!.id, text));
    await settle();
    expect(asked.length).toBe(drawn);
    act(() => doc.edit('intro!!\n![cat](<dog.png>)', { external: true }));
    await settle();
    expect(row.querySelector('.block-preview > .drawn')?.textContent).toBe('![cat](<dog.png>)');
    shown.unmount();
  });
});
