// @vitest-environment jsdom
import { act, createRef } from 'react';
import { TextSelection } from 'prosemirror-state';
import { afterEach, describe, expect, test, vi } from 'vitest';
import { PageDoc } from '../../workspace/document/pagedoc';
import { render, settle, type Rendered } from '../../shell/testing/render';
import { rowStart } from './positions';
import { VisualEditor, type VisualEditorHandle } from './VisualEditor';
import { BlockEditor } from './BlockEditor';
import { editorText } from './messages';

Range.prototype.getClientRects = () => [] as unknown as DOMRectList;
Range.prototype.getBoundingClientRect = () => new DOMRect();

let shown: Rendered | null = null;
afterEach(() => {
  shown?.unmount();
  shown = null;
  document.body.replaceChildren();
});

function open(text: string, extra: Partial<React.ComponentProps<typeof VisualEditor>> = {}) {
  const doc = PageDoc.open(text);
  const errors: string[] = [];
  const ref = createRef<VisualEditorHandle>();
  shown = render(<VisualEditor ref={ref} doc={doc} readOnly={false} onError={(c) => errors.push(c)} {...extra} />);
  const editor = ref.current!.editor!;
  const view = editor.view;
  const pos = (k: number, v: number) => rowStart(view.state.doc, k) + 1 + v;
  return {
    doc,
    errors,
    editor,
    select: (from: number, to = from) => act(() => view.dispatch(view.state.tr.setSelection(TextSelection.create(view.state.doc, from, to)))),
    pos,
    click: (el: Element | null) => act(() => (el as HTMLElement).click()),
    /** Types into a React-controlled field. */
    fill: (input: HTMLInputElement, value: string) =>
      act(() => {
        Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!.call(input, value);
        input.dispatchEvent(new Event('input', { bubbles: true }));
      }),
    submit: (form: Element | null) => act(() => void (form as HTMLFormElement).requestSubmit()),
  };
}

const q = (selector: string) => document.querySelector(selector);

describe('kind fields from the row controls', () => {
  test('the code language button opens its dialog, prefilled; saving rewrites the fence line only', () => {
    const t = open('```js\r\nlet a;\r\n```\r\nafter');
    t.click(q('.block-language'));
    const input = q('.field-dialog input[name="value"]') as HTMLInputElement;
    expect(input.value).toBe('js');
    t.fill(input, 'ts');
    t.submit(q('.field-dialog'));
    expect(t.doc.text).toBe('```ts\r\nlet a;\r\n```\r\nafter');
    expect(q('.field-dialog')).toBeNull();
    t.doc.undo();
    expect(t.doc.text).toBe('```js\r\nlet a;\r\n```\r\nafter');
  });

  test('a language outside the rule is refused and the page kept', () => {
    const t = open('```\nx\n```');
    t.click(q('.block-language'));
    t.fill(q('.field-dialog input') as HTMLInputElement, 'no spaces');
    t.submit(q('.field-dialog'));
    expect(t.errors).toEqual(['invalid_field']);
    expect(t.doc.text).toBe('```\nx\n```');
  });

  test('the section title dialog shows the decoded summary and writes it escaped', () => {
    const t = open('<details><summary>a &amp; b</summary>\n\nbody\n</details>');
    t.click(q('.block-summary'));
    const input = q('.field-dialog input') as HTMLInputElement;
    expect(input.value).toBe('a & b');
    t.fill(input, '<x> & y');
    t.submit(q('.field-dialog'));
    expect(t.doc.text).toBe('<details><summary>&lt;x&gt; &amp; y</summary>\n\nbody\n</details>');
  });

  test('the callout menu marks the current type and sets another', () => {
    const t = open('> [!tip] hint\n\nnext');
    t.click(q('.block-callout'));
    expect(q('.callout-menu [aria-checked="true"]')!.getAttribute('data-callout')).toBe('tip');
    t.click(q('.callout-menu [data-callout="warning"]'));
    expect(t.doc.text).toBe('> [!warning] hint\n\nnext');
  });
});

describe('menus of the text', () => {
  test('"Change case" from the context menu: sentence case keeps marks and the selection', () => {
    const t = open('**hello** World');
    t.select(t.pos(0, 0), t.pos(0, 11));
    act(() => t.editor.openMenu('context', t.doc.blocks[0]!.id, { left: 0, top: 0, right: 0, bottom: 0 }));
    t.click(q('[data-action-name="changeCase"]'));
    t.click(q('.case-menu [data-case="sentence"]'));
    expect(t.doc.text).toBe('**Hello** world');
    const { from, to } = t.editor.view.state.selection;
    expect([from, to]).toEqual([t.pos(0, 0), t.pos(0, 11)]);
    t.doc.undo();
    expect(t.doc.text).toBe('**hello** World');
  });

  test.each([
    ['lower', 'ab CD ef', 'ab cd ef'],
    ['upper', 'ab CD ef', 'AB CD EF'],
    ['sentence', '1. iN tHE', '1. In the'],
  ])('case %s of the selected text', (mode, text, result) => {
    const t = open(`x ${text}`);
    t.select(t.pos(0, 2), t.pos(0, 2 + text.length));
    act(() => t.editor.changeCase(mode as 'lower'));
    expect(t.doc.text).toBe(`x ${result}`);
  });

  test('"Move to block" moves the block below the one picked, found by its text', () => {
    const t = open('one\ntwo\nthree');
    const id = t.doc.blocks[0]!.id;
    act(() => t.editor.openMenu('block', id, { left: 0, top: 0, right: 0, bottom: 0 }));
    t.click(q('[data-action-name="moveTo"]'));
    t.fill(q('.move-dialog input[name="search"]') as HTMLInputElement, 'THR');
    const targets = [...document.querySelectorAll('.move-targets [data-target]')];
    expect(targets.map((b) => b.textContent)).toEqual(['three']);
    t.click(targets[0]!);
    expect(t.doc.text).toBe('two\nthree\none');
    expect(t.doc.blocks.find((b) => b.id === id)?.text).toBe('one');
  });
});

describe('the block menu', () => {
  const items = () => [...document.querySelectorAll('.block-menu .menu-item')].map((b) => b.textContent);
  const at = { left: 0, top: 0, right: 0, bottom: 0 };

  test('the host\'s actions show when a host takes them, and reach it with the block', () => {
    const calls: string[] = [];
    const t = open('a paragraph', { command: (name, id) => calls.push(`${name}:${id}`), describe: () => ({ task: 'c1' }) as never });
    const id = t.doc.blocks[0]!.id;
    act(() => t.editor.openMenu('block', id, at));
    expect(items()).toEqual(expect.arrayContaining(['Add to board', 'Open card', 'Comment', 'Copy block link', 'Move to page…', 'Edit source']));
    t.click([...document.querySelectorAll('.block-menu .menu-item')].find((b) => b.textContent === 'Copy block link')!);
    expect(calls).toEqual([`linkToBlock:${id}`]);
    expect(q('.block-menu')).toBeNull();
  });

  test('without a host only the editor\'s own actions; read-only keeps none of the edits', () => {
    const t = open('a paragraph');
    act(() => t.editor.openMenu('block', t.doc.blocks[0]!.id, at));
    expect(items()).not.toContain('Comment');
    expect(items()).toContain('Delete block');
    shown!.unmount();
    const r = open('a paragraph', { readOnly: true, command: () => {} });
    act(() => r.editor.openMenu('block', r.doc.blocks[0]!.id, at));
    expect(items()).toEqual(['Comment', 'Copy block link', 'Source']);
  });
});

describe('page links while typing', () => {
  test('the host\'s create-page item comes last; taking it hands over and keeps the palette shut there', () => {
    const opened: string[] = [];
    const t = open('see [[Ne', {
      suggest: () => [{ id: 'p1', title: 'Notes', insert: '[[Notes]]' }],
      wikiCreate: (m) => ({ title: `Create “${m.query}”`, open: () => opened.push(`${m.query}@${m.from}-${m.to}`) }),
    });
    t.select(t.pos(0, 8));
    act(() => t.editor.view.focus());
    act(() => t.editor.requestMenu());
    const items = [...document.querySelectorAll('.suggestions .menu-item')];
    expect(items.map((b) => b.textContent)).toEqual(['Notes', 'Create “Ne”']);
    t.click(items[1]!);
    expect(opened).toEqual(['Ne@4-8']);
    expect(q('.suggestions')).toBeNull();
    act(() => t.editor.requestMenu());
    expect(q('.suggestions')).toBeNull();
    expect(t.doc.text).toBe('see [[Ne');
  });
});

describe('kinds a host dialog inserts', () => {
  const HOSTED = ['nested', 'linkPage', 'image', 'attachment', 'embed', 'collectionEmbed'];
  const shownKinds = (extra: Parameters<typeof open>[1]) => {
    const t = open('text\n/', extra);
    const id = t.doc.blocks[1]!.id;
    const from = t.doc.text.indexOf('/');
    act(() => t.editor.show({ type: 'palette', kind: 'slash', query: '', from, to: from + 1, revision: t.doc.revision, id, point: { left: 0, top: 0, right: 0, bottom: 0 } }));
    const kinds = [...document.querySelectorAll('.kind-menu .menu-item')].map((item) => item.getAttribute('data-kind')!);
    shown?.unmount();
    shown = null;
    return HOSTED.filter((kind) => kinds.includes(kind));
  };
  test.each([
    ['without a host command none is offered', {}, []],
    ['a host command takes them all', { command: () => {} }, HOSTED],
    ['a host offers only those it can open', { command: () => {}, offers: (kind: string) => kind !== 'collectionEmbed' }, HOSTED.filter((kind) => kind !== 'collectionEmbed')],
  ])('%s', (_name, extra, expected) => {
    expect(shownKinds(extra)).toEqual(expected);
  });
});

describe('the inline outline', () => {
  test('chosen from the slash palette: the marker row shows the outline; an entry takes the caret to its heading', async () => {
    const t = open('# Title\n/toc\n## First\ntext\n### Second');
    const id = t.doc.blocks[1]!.id;
    t.select(t.pos(1, 4));
    const from = t.doc.text.indexOf('/toc');
    act(() => t.editor.show({ type: 'palette', kind: 'slash', query: 'toc', from, to: from + 4, revision: t.doc.revision, id, point: { left: 0, top: 0, right: 0, bottom: 0 } }));
    act(() => t.editor.choose('inlineOutline', id, 'palette'));
    expect(t.doc.text).toBe('# Title\n<!-- quillfen:toc -->\n\n## First\ntext\n### Second');
    expect(t.errors).toEqual([]);
    await settle();
    const nav = q('.block.has-outline nav.inline-outline')!;
    const entries = [...nav.querySelectorAll<HTMLButtonElement>('.inline-outline-entry')];
    expect(entries.map((b) => [b.textContent, b.style.paddingLeft])).toEqual([
      ['First', '0.5rem'],
      ['Second', '1.375rem'],
    ]);
    t.click(entries[1]!);
    expect(t.editor.current()).toBe(t.doc.blocks[5]!.id);
    // A heading edited elsewhere shows in the outline.
    act(() => t.doc.edit('# Title\n<!-- quillfen:toc -->\n\n## First one\ntext\n### Second', { external: true }));
    await settle();
    expect([...document.querySelectorAll('.inline-outline-entry')].map((b) => b.textContent)).toEqual(['First one', 'Second']);
  });

  test('a page without headings says so; a marker opened inside a comment shows nothing', async () => {
    open('text\n<!-- quillfen:toc -->\n<!--\n<!-- quillfen:toc -->\n-->');
    await settle();
    expect(document.querySelectorAll('nav.inline-outline').length).toBe(1);
    expect(q('.inline-outline-empty')!.textContent).toBe('Add headings to see links to sections here.');
  });
});

describe('the context menu', () => {
  const at = { left: 0, top: 0, right: 0, bottom: 0 };
  const items = () => [...document.querySelectorAll('.text-menu > .menu-item')].map((b) => b.textContent);

  test('the edit entries show their keys; a host adds find, comment, add to board and the card', () => {
    const calls: string[] = [];
    const t = open('hello world', { command: (name, id) => calls.push(`${name}:${id}`), describe: () => ({ task: 'c1' }) as never, onSearch: (text) => calls.push(`search:${text}`) });
    const id = t.doc.blocks[0]!.id;
    t.select(t.pos(0, 0), t.pos(0, 5));
    act(() => t.editor.openMenu('context', id, at));
    expect(items()).toEqual([
      'Turn into Text',
      'CopyCtrl+C',
      'CutCtrl+X',
      'PasteCtrl+V',
      'Paste as plain text',
      'Copy as Markdown',
      'Select block',
      'Select allCtrl+A',
      'Find in project',
      'Change case',
      'Comment',
      'Add to board',
      'Open card',
      'Block actions',
    ]);
    t.click(q('.text-menu [data-action-name="search"]'));
    act(() => t.editor.openMenu('context', id, at));
    t.click(q('.text-menu [data-action-name="openTask"]'));
    expect(calls).toEqual(['search:hello', `openTask:${id}`]);
    expect(q('.text-menu')).toBeNull();
  });

  test('opened from the keyboard it takes the focus; arrows walk it; Escape gives the focus back', () => {
    const t = open('hello');
    act(() => t.editor.view.focus());
    act(() => void t.editor.view.dom.dispatchEvent(new KeyboardEvent('keydown', { key: 'F10', shiftKey: true, bubbles: true, cancelable: true })));
    const menu = q('.text-menu')!;
    const buttons = [...menu.querySelectorAll('button')];
    expect(document.activeElement).toBe(buttons[0]);
    const press = (key: string) => act(() => void document.activeElement!.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true })));
    press('ArrowUp');
    expect(document.activeElement).toBe(buttons.at(-1));
    press('Escape');
    expect(q('.text-menu')).toBeNull();
    expect(t.editor.view.hasFocus()).toBe(true);
  });

  test('scrolling the page closes it, another pane\'s scrolling does not; a dialog stays', () => {
    const t = open('hello');
    const id = t.doc.blocks[0]!.id;
    act(() => t.editor.openMenu('context', id, at));
    const pane = document.body.appendChild(document.createElement('div'));
    act(() => void pane.dispatchEvent(new Event('scroll')));
    expect(q('.text-menu')).not.toBeNull();
    act(() => void document.dispatchEvent(new Event('scroll')));
    expect(q('.text-menu')).toBeNull();
    act(() => t.editor.openMenu('move', id, at));
    act(() => void document.dispatchEvent(new Event('scroll')));
    expect(q('.move-dialog')).not.toBeNull();
  });
});

describe('menu keys', () => {
  test('Ctrl+End and Ctrl+Home highlight the last and the first kind', () => {
    const t = open('/');
    const id = t.doc.blocks[0]!.id;
    act(() => t.editor.show({ type: 'palette', kind: 'slash', query: '', from: 0, to: 1, revision: t.doc.revision, id, point: { left: 0, top: 0, right: 0, bottom: 0 } }));
    const highlighted = () => q('.kind-menu .menu-item.highlighted')!.getAttribute('data-kind');
    const all = [...document.querySelectorAll('.kind-menu .menu-item')].map((b) => b.getAttribute('data-kind'));
    const press = (init: KeyboardEventInit) => act(() => void t.editor.key(new KeyboardEvent('keydown', { cancelable: true, ...init })));
    press({ key: 'End', ctrlKey: true });
    expect(highlighted()).toBe(all.at(-1));
    press({ key: 'Home', ctrlKey: true });
    expect(highlighted()).toBe(all[0]);
  });

  test('the pointer highlights an item only when it moves, not when the list scrolls under it', () => {
    const t = open('/');
    const id = t.doc.blocks[0]!.id;
    act(() => t.editor.show({ type: 'palette', kind: 'slash', query: '', from: 0, to: 1, revision: t.doc.revision, id, point: { left: 0, top: 0, right: 0, bottom: 0 } }));
    const items = () => [...document.querySelectorAll('.kind-menu .menu-item')];
    const highlighted = () => items().findIndex((b) => b.classList.contains('highlighted'));
    const move = (k: number, x: number) => act(() => void items()[k]!.dispatchEvent(new MouseEvent('mousemove', { bubbles: true, screenX: x, screenY: 10 })));
    move(2, 5);
    expect(highlighted()).toBe(2);
    act(() => void t.editor.key(new KeyboardEvent('keydown', { key: 'ArrowDown', cancelable: true })));
    move(4, 5);
    expect(highlighted()).toBe(3);
    move(4, 6);
    expect(highlighted()).toBe(4);
  });

  test('"Turn into" on a selection of two blocks changes both in one step and keeps them selected', () => {
    const t = open('one\ntwo\nthree');
    t.select(t.pos(0, 1), t.pos(1, 1));
    const [one, two] = t.doc.blocks;
    act(() => t.editor.openMenu('block', one!.id, { left: 0, top: 0, right: 0, bottom: 0 }));
    t.click([...document.querySelectorAll('.block-menu .menu-item')].find((b) => b.textContent === 'Turn into')!);
    t.click(q('.kind-menu .menu-item[data-kind="h2"]'));
    expect(t.doc.text).toBe('## one\n## two\nthree');
    expect(t.editor.blockSelection).toEqual({ anchor: one!.id, head: two!.id });
    act(() => t.doc.undo());
    expect(t.doc.text).toBe('one\ntwo\nthree');
  });

  test('two blocks moved down from the block menu stay selected', () => {
    const t = open('one\ntwo\nthree');
    t.select(t.pos(0, 1), t.pos(1, 1));
    const [one, two] = t.doc.blocks;
    act(() => t.editor.openMenu('block', one!.id, { left: 0, top: 0, right: 0, bottom: 0 }));
    t.click(q('[data-action-name="moveDown"]'));
    expect(t.doc.text).toBe('three\none\ntwo');
    expect(t.editor.blockSelection).toEqual({ anchor: one!.id, head: two!.id });
  });
});

describe('the selection bar', () => {
  test.each([
    ['above a selection well below the title', 300, '254px'],
    ['below a selection whose bar would cover the title', 150, '176px'],
  ])('%s', (_name, top, expected) => {
    const t = open('# Title\nbody text');
    const title = q('.block.page-heading') as HTMLElement;
    title.getBoundingClientRect = () => ({ top: 100, bottom: 140, left: 0, right: 600, width: 600, height: 40, x: 0, y: 100, toJSON: () => null });
    act(() => t.editor.show({ type: 'selection', id: t.doc.blocks[1]!.id, point: { left: 300, right: 400, top, bottom: top + 20 } }));
    const bar = q('.format-menu') as HTMLElement;
    expect([bar.style.top, bar.style.left, bar.style.transform]).toEqual([expected, '350px', 'translateX(-50%)']);
  });
});

describe('menus from the keyboard', () => {
  test('Ctrl+/ opens the block menu with the focus in it; arrows walk it; Escape returns to the text', () => {
    const t = open('one');
    act(() => t.editor.view.focus());
    act(() => void t.editor.key(new KeyboardEvent('keydown', { key: '/', code: 'Slash', ctrlKey: true, cancelable: true })));
    const items = [...document.querySelectorAll<HTMLButtonElement>('.block-menu button')];
    expect(document.activeElement).toBe(items[0]);
    act(() => void document.activeElement!.dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowDown', bubbles: true, cancelable: true })));
    expect(document.activeElement).toBe(items[1]);
    act(() => void document.activeElement!.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true })));
    expect(q('.block-menu')).toBeNull();
    expect(t.editor.view.hasFocus()).toBe(true);
  });

  test('a row control clicked by the keyboard opens its menu with the focus; a pointer click leaves the focus', () => {
    open('> [!note] n');
    const button = q('.block-callout') as HTMLButtonElement;
    act(() => void button.dispatchEvent(new MouseEvent('click', { bubbles: true, detail: 0 })));
    expect(document.activeElement?.closest('.callout-menu')).not.toBeNull();
    act(() => void document.activeElement!.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true })));
    act(() => void button.dispatchEvent(new MouseEvent('click', { bubbles: true, detail: 1 })));
    expect(q('.callout-menu')).not.toBeNull();
    expect(document.activeElement?.closest('.callout-menu')).toBeNull();
  });
});

describe('closing a menu that holds the focus', () => {
  test.each([
    ['the insert menu', 'add', '.kind-search'],
    ['"Move to block"', 'move', '.move-dialog input[name="search"]'],
  ] as const)('Escape in %s gives the focus back to the text', (_name, type, field) => {
    const t = open('one');
    act(() => t.editor.openMenu(type, t.doc.blocks[0]!.id, { left: 0, top: 0, right: 0, bottom: 0 }));
    const input = q(field) as HTMLInputElement;
    expect(document.activeElement).toBe(input);
    act(() => void input.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true })));
    expect(q(field)).toBeNull();
    expect(t.editor.view.hasFocus()).toBe(true);
  });
});

describe('drawing the rows', () => {
  test('a new editor draws its page once; read-only and the language draw every row again', () => {
    const renders = vi.spyOn(BlockEditor.prototype, 'render');
    try {
      const doc = PageDoc.open('# Title\n\nsome text\n');
      const props = { doc, onError: () => {} };
      shown = render(<VisualEditor {...props} readOnly={false} />);
      // The rows are drawn as the editor is made: a redraw over every row would hold a long page's first frame.
      expect(renders).not.toHaveBeenCalled();
      const content = () => q('.block-editor')!.getAttribute('contenteditable');
      expect(content()).toBe('true');
      shown.rerender(<VisualEditor {...props} readOnly={true} />);
      expect(renders).toHaveBeenCalledTimes(1);
      expect(content()).toBe('false');
      shown.rerender(<VisualEditor {...props} readOnly={true} t={editorText('ru')} />);
      expect(renders).toHaveBeenCalledTimes(2);
      shown.rerender(<VisualEditor {...props} readOnly={true} t={editorText('ru')} />);
      expect(renders).toHaveBeenCalledTimes(2);
    } finally {
      renders.mockRestore();
    }
  });
});
