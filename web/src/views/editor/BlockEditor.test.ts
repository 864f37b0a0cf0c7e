// @vitest-environment jsdom
import { afterEach, describe, expect, test } from 'vitest';
import { TextSelection } from 'prosemirror-state';
import { PageDoc } from '../../workspace/document/pagedoc';
import type { Node as PMNode } from 'prosemirror-model';
import { BlockEditor, type EditorProps } from './BlockEditor';
import { chunksOf, docFor } from './projection';
import { blockSchema } from './schema';
import { docPosition, pageOffset, rowsOf, rowStart } from './positions';
import { computeSections, foldKey } from './folds';

const editors: BlockEditor[] = [];
afterEach(() => {
  for (const e of editors.splice(0)) e.destroy();
  document.body.replaceChildren();
});

function mount(text: string, extra: Partial<EditorProps> = {}) {
  const page = PageDoc.open(text);
  const errors: string[] = [];
  const props: EditorProps = { doc: page, readOnly: false, onError: (c) => errors.push(c), ...extra };
  const host = document.createElement('div');
  document.body.append(host);
  const editor = new BlockEditor(host, () => props);
  editors.push(editor);
  const view = editor.view;
  return {
    page,
    editor,
    view,
    errors,
    props,
    pos: (k: number, v: number) => rowStart(view.state.doc, k) + 1 + v,
    caret(pos: number) {
      view.dispatch(view.state.tr.setSelection(TextSelection.create(view.state.doc, pos)));
    },
    type(chars: string) {
      view.dispatch(view.state.tr.insertText(chars));
    },
    texts: () => [...host.querySelectorAll('.block-content')].map((el) => el.textContent),
  };
}

describe('the view and the page stay in step', () => {
  test('typing in bold reuses the row node and writes one letter', () => {
    const t = mount('# T\n**ab** c');
    const row = rowsOf(t.view.state.doc).child(1);
    const dom = t.view.nodeDOM(rowStart(t.view.state.doc, 1));
    t.caret(t.pos(1, 1));
    t.type('x');
    expect(t.page.text).toBe('# T\n**axb** c');
    // The fast path: the view's own row stands, its DOM was not rebuilt.
    expect(t.view.nodeDOM(rowStart(t.view.state.doc, 1))).toBe(dom);
    expect(rowsOf(t.view.state.doc).child(1)).not.toBe(row);
  });

  test('an outside edit elsewhere is shown in place and the caret keeps its place', () => {
    const t = mount('one\ntwo\nthree');
    t.caret(t.pos(2, 2));
    t.page.edit('one changed\ntwo\nthree', { external: true });
    expect(t.texts()).toEqual(['one changed', 'two', 'three']);
    t.type('X');
    expect(t.page.text).toBe('one changed\ntwo\nthXree');
  });

  test('undo and redo are the page history, drawn again', () => {
    const t = mount('a');
    t.caret(t.pos(0, 1));
    t.type('b');
    t.editor.undo();
    expect(t.texts()).toEqual(['a']);
    t.editor.redo();
    expect(t.texts()).toEqual(['ab']);
  });

  test('a read-only view drops changes and redraws from the page', () => {
    const t = mount('a');
    t.props.readOnly = true;
    t.caret(t.pos(0, 1));
    t.type('b');
    expect(t.page.text).toBe('a');
    expect(t.texts()).toEqual(['a']);
  });

  test('an outside change during a composition waits for its end; the composed text is placed', () => {
    const t = mount('one\ntwo');
    t.caret(t.pos(1, 3));
    Object.defineProperty(t.view, 'composing', { value: true, configurable: true });
    t.page.edit('one!\ntwo', { external: true });
    // Not redrawn while composing.
    expect(t.texts()).toEqual(['one', 'two']);
    t.type('s');
    Object.defineProperty(t.view, 'composing', { value: false, configurable: true });
    expect(t.page.text).toBe('one!\ntwos');
    expect(t.texts()).toEqual(['one!', 'twos']);
  });

  test('a composition edit whose text changed outside is refused as stale', () => {
    const t = mount('one\ntwo');
    t.caret(t.pos(1, 3));
    Object.defineProperty(t.view, 'composing', { value: true, configurable: true });
    t.page.edit('one\ntw', { external: true });
    t.view.dispatch(t.view.state.tr.insertText('X', t.pos(1, 1), t.pos(1, 3)));
    Object.defineProperty(t.view, 'composing', { value: false, configurable: true });
    expect(t.errors).toEqual(['stale_edit']);
    expect(t.page.text).toBe('one\ntw');
  });
});

describe('a long page: rows in chunks', () => {
  const lines = (n: number) => Array.from({ length: n }, (_, k) => `p${k}`);
  const key = (t: ReturnType<typeof mount>, k: string) => t.editor.key(new KeyboardEvent('keydown', { key: k }));
  /** The view shows the page's rows, in chunks of at most 64 rows, none empty. */
  const inStep = (t: ReturnType<typeof mount>) => {
    expect(t.texts()).toEqual(t.page.blocks.map((b) => b.text));
    const sizes = [...document.querySelectorAll('.block-chunk')].map((c) => c.childElementCount);
    expect(sizes.reduce((a, b) => a + b, 0)).toBe(t.page.rowCount);
    for (const n of sizes) expect(n).toBeGreaterThan(0);
    for (const n of sizes) expect(n).toBeLessThanOrEqual(64);
  };

  test('typing redraws only its chunk; positions and offsets agree on every row', () => {
    const t = mount(lines(200).join('\n'));
    t.caret(t.pos(120, 4));
    const chunks = [...document.querySelectorAll('.block-chunk')];
    expect(chunks.length).toBe(4);
    t.type('x');
    expect(t.page.text).toBe(lines(200).map((l, k) => (k === 120 ? 'p120x' : l)).join('\n'));
    expect([...document.querySelectorAll('.block-chunk')]).toEqual(chunks);
    inStep(t);
    const doc = t.view.state.doc;
    for (let k = 0; k < 200; k += 7) {
      const b = t.page.rowAt(k)!;
      expect(rowsOf(doc).at(t.pos(k, 1))).toEqual({ row: k, offset: 1 });
      expect(pageOffset(t.page, doc, docPosition(t.page, doc, b.start + 1))).toBe(b.start + 1);
    }
  });

  test('Backspace and Delete join rows across a chunk edge; Enter splits there', () => {
    const t = mount(lines(200).join('\n'));
    const edge = rowsOf(t.view.state.doc).firstRow(2);
    t.caret(t.pos(edge, 0));
    key(t, 'Backspace');
    expect(t.page.blocks[edge - 1]!.text).toBe(`p${edge - 1}p${edge}`);
    inStep(t);
    t.type('y');
    expect(t.page.blocks[edge - 1]!.text).toBe(`p${edge - 1}yp${edge}`);
    const second = rowsOf(t.view.state.doc).firstRow(1);
    t.caret(t.pos(second - 1, 2 + String(second - 1).length - 1));
    key(t, 'Delete');
    expect(t.page.blocks[second - 1]!.text).toBe(`p${second - 1}p${second}`);
    inStep(t);
    key(t, 'Enter');
    expect(t.page.blocks[second - 1]!.text).toBe(`p${second - 1}`);
    expect(t.page.blocks[second]!.text).toBe(`p${second}`);
    expect(t.page.rowCount).toBe(199);
    inStep(t);
  });

  test('a column pair is never cut between chunks', () => {
    const made = lines(130).map((text, k) => blockSchema.nodes.row!.create({ id: `r${k}` }, blockSchema.text(text)));
    const cut = (together?: (a: PMNode, b: PMNode) => boolean) => chunksOf(made, together).map((c) => c.childCount);
    expect(cut()).toEqual([43, 44, 43]);
    expect(cut((a, b) => a.attrs.id === 'r42' && b.attrs.id === 'r43')).toEqual([44, 43, 43]);
  });

  test('a long page builds its first rows and those around the caret at once, the rest after; rows the caret is sent to are built first', async () => {
    const t = mount(lines(2000).join('\n'));
    const pending = () => document.querySelectorAll('.block-chunk.chunk-pending').length;
    const chunks = t.view.state.doc.childCount;
    expect(chunks).toBeGreaterThan(16);
    expect(pending()).toBeGreaterThan(chunks - 6);
    expect(t.texts().slice(0, 3)).toEqual(['p0', 'p1', 'p2']);
    let built = 0;
    document.addEventListener('quillfen:rows-built', () => built++);
    t.caret(t.pos(1500, 1));
    t.type('x');
    expect(t.page.blocks[1500]!.text).toBe('px1500');
    expect(t.texts()).toContain('px1500');
    for (let waited = 0; built === 0 && waited < 10000; waited += 20) await new Promise((r) => setTimeout(r, 20));
    expect(built).toBe(1);
    expect(pending()).toBe(0);
    inStep(t);
    t.caret(t.pos(1999, 5));
    t.type('y');
    expect(t.page.blocks[1999]!.text).toBe('p1999y');
    // Out of the window it keeps the rows around the caret only; shown again it builds the rest.
    t.editor.detach();
    await new Promise((r) => setTimeout(r, 0));
    const host = document.createElement('div');
    document.body.append(host);
    const kept = host.ownerDocument.createDocumentFragment();
    kept.append(t.view.dom);
    expect(kept.querySelectorAll('.block-chunk.chunk-pending').length).toBeGreaterThan(chunks - 10);
    expect([...kept.querySelectorAll('.block-content')].map((el) => el.textContent)).toContain('p1999y');
    t.editor.attach(host, () => t.props, () => (k: string) => k, () => {}, () => {});
    for (let waited = 0; built < 2 && waited < 10000; waited += 20) await new Promise((r) => setTimeout(r, 20));
    expect(built).toBe(2);
    expect([...host.querySelectorAll('.block-content')].map((el) => el.textContent)).toEqual(t.page.blocks.map((b) => b.text));
  });

  test('taken out of view it draws nothing; shown again it draws the changes meanwhile and takes the host\'s place', () => {
    const t = mount(lines(300).join('\n'));
    const shown = t.view.state.doc;
    t.editor.detach();
    t.page.edit(t.page.text.replace('p10\n', 'p10 changed\n'), { external: true });
    t.page.replace(t.page.blocks[250]!.id, 'p250 too');
    t.page.undo();
    t.page.edit(t.page.text + '\nlast', { external: true });
    expect(t.view.state.doc).toBe(shown);
    const host = document.createElement('div');
    document.body.append(host);
    const at = t.page.blocks[200]!;
    const props = { ...t.props, position: { block: at.id, offset: 2, relative: '' } };
    t.editor.attach(host, () => props, () => (k: string) => k, () => {}, () => {});
    expect([...host.querySelectorAll('.block-content')].map((el) => el.textContent)).toEqual(t.page.blocks.map((b) => b.text));
    expect(rowsOf(t.view.state.doc).at(t.view.state.selection.head)).toEqual({ row: 200, offset: 2 });
    t.type('q');
    expect(t.page.blocks[200]!.text).toBe('p2q00');
  });

  test('a change in two far places builds and draws again the chunks around each, not those between', () => {
    const t = mount(lines(2000).join('\n'));
    const pending = () => document.querySelectorAll('.block-chunk.chunk-pending').length;
    const chunks = t.view.state.doc.childCount;
    expect(pending()).toBeGreaterThan(chunks - 6);
    // The chunks between stay as they were: the same elements, still waiting to be built.
    const before = [...document.querySelectorAll('.block-chunk')].slice(4, -3);
    const between = () => before.map((el) => el.isConnected && el.classList.contains('chunk-pending'));
    const kept = between();
    expect(kept.filter(Boolean).length).toBeGreaterThan(before.length - 4);
    // A row added near the top shifts every row after it; a row changed near the end.
    const changed = lines(2000).map((l, k) => (k === 3 ? `${l}\nnew` : k === 1990 ? `${l}x` : l));
    t.page.edit(changed.join('\n'), { external: true });
    expect(t.page.text).toBe(changed.join('\n'));
    expect(between()).toEqual(kept);
    expect(pending()).toBeGreaterThan(chunks - 8);
    t.page.edit(lines(2000).join('\n'), { external: true });
    expect(t.page.text).toBe(lines(2000).join('\n'));
    expect(between()).toEqual(kept);
    expect(pending()).toBeGreaterThan(chunks - 8);
  });

  test('outside edits, undo and a selection over every chunk stay in step', () => {
    const t = mount(lines(300).join('\n'));
    t.caret(t.pos(250, 1));
    t.page.edit([...lines(10), ...lines(300).slice(150)].join('\n'), { external: true });
    inStep(t);
    t.type('z');
    expect(t.page.blocks[110]!.text).toBe('pz250');
    for (let k = 0; k < 80; k++) t.page.edit(t.page.text + `\nn${k}`, { external: true });
    inStep(t);
    t.page.undo();
    inStep(t);
    t.editor.edit('selectAll');
    const { from, to } = t.view.state.selection;
    expect(t.view.state.doc.textBetween(from, to, '\n')).toBe(t.page.blocks.map((b) => b.text).join('\n'));
    t.type('w');
    expect(t.page.text).toBe('w');
    inStep(t);
  });
});

describe('the row holding the caret', () => {
  const current = () => [...document.querySelectorAll('.block.current .block-content')].map((el) => el.textContent);
  const key = (t: ReturnType<typeof mount>, key: string, init: KeyboardEventInit = {}) =>
    t.editor.key(new KeyboardEvent('keydown', { key, cancelable: true, ...init }));

  test.each([
    ['Enter at the end makes the new row current', (t: ReturnType<typeof mount>) => key(t, 'Enter'), ['']],
    ['a split by the view itself marks only the new row', (t: ReturnType<typeof mount>) => t.view.dispatch(t.view.state.tr.split(t.view.state.selection.from)), ['']],
    ['a kind change draws the row anew and keeps it current', (t: ReturnType<typeof mount>) => key(t, '2', { code: 'Digit2', ctrlKey: true, altKey: true }), ['one']],
  ])('%s', (_name, run, expected) => {
    const t = mount('one\ntwo');
    t.caret(t.pos(0, 3));
    expect(current()).toEqual(['one']);
    run(t);
    expect(current()).toEqual(expected);
  });
});

describe('heading folds', () => {
  const text = '# Title\n## A\nhidden one\nhidden two\n## B\nb';
  const folded = () => {
    let saved: string[] = [];
    const page = PageDoc.open(text);
    const a = page.blocks[1]!.id;
    const t = mount(text, { doc: page, headingFolds: { closed: [a], save: (c) => (saved = c) } });
    return { ...t, page, a, saved: () => saved };
  };

  test('a closed section hides its rows and shows its button as closed', () => {
    const t = folded();
    const rows = [...document.querySelectorAll('.block')];
    expect(rows.map((r) => r.classList.contains('fold-hidden'))).toEqual([false, false, true, true, false, false]);
    expect(rows[1]!.querySelector('.heading-fold')!.getAttribute('data-fold')).toBe('closed');
    // The title h1 opens no section.
    expect(rows[0]!.querySelector('.heading-fold')).toBeNull();
  });

  test('the user cannot delete folded rows; an outside edit removing them is drawn', () => {
    const t = folded();
    const doc = t.view.state.doc;
    t.view.dispatch(t.view.state.tr.delete(rowStart(doc, 1) + 2, rowStart(doc, 4) + 2));
    expect(t.page.text).toBe(text);
    t.page.edit('# Title\n## A\n## B\nb', { external: true });
    expect(t.texts()).toEqual(['Title', 'A', 'B', 'b']);
    expect(rowsOf(t.view.state.doc).childCount).toBe(t.page.rowCount);
    // Later edits hit the right block.
    t.caret(t.pos(3, 1));
    t.type('!');
    expect(t.page.text).toBe('# Title\n## A\n## B\nb!');
  });

  test('undo bringing rows back and taking them away stays in step', () => {
    const t = folded();
    t.caret(t.pos(5, 1));
    t.type('x');
    t.page.edit('# Title\n## A\n## B\nbx');
    t.page.undo();
    expect(rowsOf(t.view.state.doc).childCount).toBe(t.page.rowCount);
    expect(t.texts()).toEqual(t.page.blocks.map((b) => b.text));
  });

  test('a letter typed in a heading keeps the sections as they were; emptying the heading ends its section', () => {
    const t = folded();
    const before = foldKey.getState(t.view.state)!.sections;
    t.caret(t.pos(4, 1));
    t.type('x');
    expect(t.page.text).toBe('# Title\n## A\nhidden one\nhidden two\n## Bx\nb');
    expect(foldKey.getState(t.view.state)!.sections).toBe(before);
    const doc = t.view.state.doc;
    t.view.dispatch(t.view.state.tr.delete(rowStart(doc, 4) + 1, rowStart(doc, 4) + 3));
    expect(t.page.text).toBe('# Title\n## A\nhidden one\nhidden two\n## \nb');
    expect(foldKey.getState(t.view.state)!.sections.map((s) => s.id)).toEqual([t.a]);
  });

  const many = ['# Title', ...Array.from({ length: 300 }, (_, k) => (k % 50 === 0 ? `## S${k}` : `line ${k}`))].join('\n');
  const redraws: [string, (page: PageDoc) => void, boolean][] = [
    ['a letter in a row far from the headings: the sections as they were', (page) => page.edit(page.text.replace('line 201', 'line 201x'), { external: true }), true],
    ['that letter undone: the sections as they were', (page) => {
      page.edit(page.text.replace('line 201', 'line 201x'));
      page.undo();
    }, true],
    ['a row turned into a heading', (page) => page.edit(page.text.replace('line 201', '## line 201'), { external: true }), false],
    ['a heading turned into a row', (page) => page.edit(page.text.replace('## S150', 'S150'), { external: true }), false],
    ['a heading emptied', (page) => page.edit(page.text.replace('## S150', '## '), { external: true }), false],
    ['a heading\u2019s text changed', (page) => page.edit(page.text.replace('## S150', '## S150 renamed'), { external: true }), true],
    ['a row added', (page) => page.edit(page.text.replace('line 201', 'line 201\nline 201b'), { external: true }), false],
    ['a row emptied while others fill its section', (page) => page.edit(page.text.replace('line 201', ''), { external: true }), true],
    ['an empty row typed into, then undone', (page) => {
      page.edit(page.text.replace('line 201', ''), { external: true });
      page.edit(page.text.replace('S200\n\n', 'S200\ntyped\n'));
      page.undo();
    }, true],
    ['every row of a section emptied, one at a time', (page) => {
      for (let k = 251; k < 300; k++) page.edit(page.text.replace(new RegExp(`^line ${k}$`, 'm'), ''));
    }, false],
    ['a section emptied, then one of its rows given text again', (page) => {
      for (let k = 251; k < 300; k++) page.edit(page.text.replace(new RegExp(`^line ${k}$`, 'm'), ''));
      page.edit(page.text.replace('S250\n\n', 'S250\nback\n'));
    }, false],
  ];
  test.each(redraws)('a redraw from the page, %s: the sections are those of the rows drawn', (_, change, kept) => {
    const page = PageDoc.open(many);
    const t = mount(many, { doc: page, headingFolds: { closed: [], save: () => {} } });
    const before = foldKey.getState(t.view.state)!.sections;
    change(page);
    expect(rowsOf(t.view.state.doc).all().map((row) => row.textContent)).toEqual(page.blocks.map((b) => b.text));
    const now = foldKey.getState(t.view.state)!.sections;
    expect(now).toEqual(computeSections(t.view.state.doc, { columnMember: () => false, conflicts: () => false }));
    expect(now === before).toBe(kept);
  });

  const short = '# Title\n## A\na1\n## B\nb1\nb2\n## C\n\n## D\nd1\nd2';
  const added: [string, readonly string[], (page: PageDoc) => void, boolean][] = [
    ['a row added in a section', [], (page) => page.edit(page.text.replace('b1\n', 'b1\nnew\n'), { external: true }), false],
    ['an empty row added at a section\u2019s end, before the next heading', [], (page) => page.edit(page.text.replace('a1\n', 'a1\n\n'), { external: true }), false],
    ['a row removed above a closed section', ['D'], (page) => page.edit(page.text.replace('b2\n', ''), { external: true }), false],
    ['a row added to a heading that had none', [], (page) => page.edit(page.text.replace('## C\n\n', '## C\nnow filled\n'), { external: true }), true],
    ['every row of a section removed', [], (page) => page.edit(page.text.replace('b1\nb2\n', ''), { external: true }), true],
    ['a heading added', [], (page) => page.edit(page.text.replace('b2\n', 'b2\n## E\ne1\n'), { external: true }), true],
  ];
  test.each(added)('rows added or removed, %s: the sections are those of the rows drawn; the outline is told only when the folds show otherwise', async (_, closed, change, told) => {
    const page = PageDoc.open(short);
    const ids = closed.map((name) => page.blocks.find((b) => b.text === name)!.id);
    const t = mount(short, { doc: page, headingFolds: { closed: ids, save: () => {} } });
    let events = 0;
    t.view.dom.addEventListener('quillfen:fold-visibility', () => events++);
    change(page);
    await Promise.resolve();
    expect(rowsOf(t.view.state.doc).all().map((row) => row.textContent)).toEqual(page.blocks.map((b) => b.text));
    expect(foldKey.getState(t.view.state)!.sections).toEqual(computeSections(t.view.state.doc, { columnMember: () => false, conflicts: () => false }));
    const hidden = [...document.querySelectorAll('.block.fold-hidden .block-content')].map((row) => row.textContent);
    expect(hidden).toEqual(closed.length ? ['d1', 'd2'] : []);
    expect(events > 0).toBe(told);
  });

  test('Enter at the end of a row keeps the sections and does not tell the outline', async () => {
    const page = PageDoc.open(short);
    const t = mount(short, { doc: page, headingFolds: { closed: [], save: () => {} } });
    let events = 0;
    t.view.dom.addEventListener('quillfen:fold-visibility', () => events++);
    t.caret(t.pos(4, 2));
    t.editor.key(new KeyboardEvent('keydown', { key: 'Enter' }));
    await Promise.resolve();
    expect(page.text).toBe('# Title\n## A\na1\n## B\nb1\n\nb2\n## C\n\n## D\nd1\nd2');
    expect(foldKey.getState(t.view.state)!.sections).toEqual(computeSections(t.view.state.doc, { columnMember: () => false, conflicts: () => false }));
    expect(events).toBe(0);
  });

  test('a row above the title given text takes the title from it: the heading after it opens a section', () => {
    const text = '\n# A\na\n## B\nb';
    const page = PageDoc.open(text);
    const t = mount(text, { doc: page, headingFolds: { closed: [], save: () => {} } });
    expect(foldKey.getState(t.view.state)!.sections.map((s) => s.id)).toEqual([page.blocks[3]!.id]);
    page.edit('intro\n# A\na\n## B\nb', { external: true });
    const now = foldKey.getState(t.view.state)!.sections;
    expect(now).toEqual(computeSections(t.view.state.doc, { columnMember: () => false, conflicts: () => false }));
    expect(now.map((s) => s.id)).toEqual([page.blocks[1]!.id, page.blocks[3]!.id]);
  });

  test('clicking the fold button opens the section and saves the closed list', async () => {
    const t = folded();
    (document.querySelectorAll('.heading-fold')[0] as HTMLButtonElement).click();
    await Promise.resolve();
    expect(t.saved()).toEqual([]);
    expect(document.querySelectorAll('.fold-hidden').length).toBe(0);
  });

  test('a reveal asked on a hidden row opens the section hiding it', async () => {
    const t = folded();
    document.querySelectorAll('.block')[3]!.dispatchEvent(new Event('quillfen:reveal-block', { bubbles: true }));
    await Promise.resolve();
    expect(document.querySelectorAll('.fold-hidden').length).toBe(0);
    expect(t.saved()).toEqual([]);
  });
});

describe('column divider keys', () => {
  test.each([
    ['ArrowRight', 55],
    ['ArrowDown', 45],
    ['Home', 20],
    ['End', 80],
  ])('%s', (key, width) => {
    const page = PageDoc.open('left\nright');
    page.configure(page.blocks[0]!.id, { pair: page.blocks[1]!.id, width: 50 });
    mount('', { doc: page });
    const divider = document.querySelector<HTMLElement>('.column-divider')!;
    divider.focus();
    divider.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true }));
    expect(page.meta(page.blocks[0]!.id).width).toBe(width);
    const now = document.querySelector<HTMLElement>('.column-divider')!;
    expect(now.getAttribute('aria-valuenow')).toBe(String(width));
    expect(document.activeElement).toBe(now);
    // Each row of the pair takes its share as a plain width.
    expect([...document.querySelectorAll<HTMLElement>('.block[data-column]')].map((row) => [row.dataset.column, row.style.width])).toEqual([
      ['left', `calc(${width}% - 0.5rem)`],
      ['right', `calc(${100 - width}% - 0.5rem)`],
    ]);
  });
});

describe('rows', () => {
  test('page text reaches the DOM as text: markup in a toggle summary stays text', () => {
    const t = mount('<details><summary>&lt;img src=x onerror=alert(1)&gt;</summary>\n\nbody\n</details>');
    const label = document.querySelector('.block-lead .block-label')!;
    expect(label.textContent).toBe('<img src=x onerror=alert(1)>');
    expect(document.querySelector('img')).toBeNull();
    void t;
  });

  test.each([
    ['> [!WARNING] w', 'warning'],
    ['> [!Tip] i', 'tip'],
    ['> [!note] n', 'note'],
  ])('callout %s', (text, type) => {
    mount(text);
    expect(document.querySelector('.block')!.getAttribute('data-callout')).toBe(type);
  });

  test.each([
    ['\t\t- a', '2'],
    [' '.repeat(40) + '- a', '14'],
    ['- a', undefined],
    ['    a paragraph', undefined],
  ])('indent of %j', (text, indent) => {
    mount(text);
    const row = document.querySelector<HTMLElement>('.block')!;
    expect(row.dataset.indent).toBe(indent);
    // No inline custom property: the engine keeps memory for each row given one.
    expect(row.getAttribute('style') ?? '').not.toContain('--');
  });

  test('a check control flips the box as one undo step', () => {
    const t = mount('- [ ] task');
    (document.querySelector('.prefix-control') as HTMLButtonElement).click();
    expect(t.page.text).toBe('- [x] task');
    expect(document.querySelector('.block')!.classList.contains('is-checked')).toBe(true);
    t.page.undo();
    expect(t.page.text).toBe('- [ ] task');
  });
});

describe('keys', () => {
  const key = (t: ReturnType<typeof mount>, key: string, init: KeyboardEventInit = {}) =>
    t.editor.key(new KeyboardEvent('keydown', { key, cancelable: true, ...init }));
  const selected = () => [...document.querySelectorAll('.block.block-selected .block-content')].map((el) => el.textContent);

  test('Escape selects the block; arrows move it, Shift extends it, Enter goes back to the text', () => {
    const t = mount('one\ntwo\nthree');
    t.caret(t.pos(0, 1));
    key(t, 'Escape');
    expect(selected()).toEqual(['one']);
    key(t, 'ArrowDown');
    expect(selected()).toEqual(['two']);
    key(t, 'ArrowDown', { shiftKey: true });
    expect(selected()).toEqual(['two', 'three']);
    expect(t.editor.blockSelection).toEqual({ anchor: t.page.blocks[1]!.id, head: t.page.blocks[2]!.id });
    key(t, 'Enter');
    expect(selected()).toEqual([]);
    expect(t.view.state.selection.empty && t.view.state.selection.head).toBe(t.pos(2, 5));
    expect(t.page.text).toBe('one\ntwo\nthree');
  });

  test('Delete removes the selected blocks as one step', () => {
    const t = mount('one\ntwo\nthree');
    t.caret(t.pos(0, 0));
    key(t, 'Escape');
    key(t, 'ArrowDown', { shiftKey: true });
    key(t, 'Delete');
    expect(t.page.text).toBe('three');
    t.page.undo();
    expect(t.page.text).toBe('one\ntwo\nthree');
  });

  test('a printable key ends the selection at the end of its head block, where it types', () => {
    const t = mount('one\ntwo');
    t.caret(t.pos(0, 0));
    key(t, 'Escape');
    key(t, 'ArrowDown', { shiftKey: true });
    expect(key(t, 'x')).toBe(false);
    expect(selected()).toEqual([]);
    t.type('x');
    expect(t.page.text).toBe('one\ntwox');
  });

  test('a caret moved by the pointer or an outside edit ends the selection', () => {
    const t = mount('one\ntwo');
    t.caret(t.pos(0, 0));
    key(t, 'Escape');
    t.caret(t.pos(1, 1));
    expect(selected()).toEqual([]);
    expect(t.editor.blockSelection).toBeNull();
  });

  test.each([
    ['Ctrl+Home from the last row', 2, { ctrlKey: true }, false],
    ['Ctrl+Shift+Home keeps the anchor', 2, { ctrlKey: true, shiftKey: true }, true],
  ])('%s goes to the document start', (_name, rowIndex, init, extends_) => {
    const t = mount('one\ntwo\nthree');
    t.caret(t.pos(rowIndex, 2));
    expect(key(t, 'Home', init)).toBe(true);
    const s = t.view.state.selection;
    expect(s.head).toBe(t.pos(0, 0));
    expect(s.anchor).toBe(extends_ ? t.pos(2, 2) : t.pos(0, 0));
  });

  test.each([
    ['Ctrl+End from the first row', { ctrlKey: true }, false],
    ['Ctrl+Shift+End keeps the anchor', { ctrlKey: true, shiftKey: true }, true],
  ])('%s goes to the document end', (_name, init, extends_) => {
    const t = mount('one\ntwo\nthree');
    t.caret(t.pos(0, 1));
    expect(key(t, 'End', init)).toBe(true);
    const s = t.view.state.selection;
    expect(s.head).toBe(t.pos(2, 5));
    expect(s.anchor).toBe(extends_ ? t.pos(0, 1) : t.pos(2, 5));
  });

  // Shortcuts go by the key's position: a Russian layout types other letters at the same keys.
  test.each([
    ['Ctrl+B', { key: 'b', code: 'KeyB', ctrlKey: true }, '**one**\ntwo'],
    ['Ctrl+И (B on a Russian layout)', { key: 'и', code: 'KeyB', ctrlKey: true }, '**one**\ntwo'],
    ['Ctrl+Shift+Ы (S on a Russian layout)', { key: 'Ы', code: 'KeyS', ctrlKey: true, shiftKey: true }, '~~one~~\ntwo'],
    ['Ctrl+Shift+. (superscript)', { key: '>', code: 'Period', ctrlKey: true, shiftKey: true }, '<sup>one</sup>\ntwo'],
    ['Ctrl+Alt+2 (heading)', { key: '2', code: 'Digit2', ctrlKey: true, altKey: true }, '## one\ntwo'],
    ['Ctrl+В (D on a Russian layout) duplicates', { key: 'в', code: 'KeyD', ctrlKey: true }, 'one\none\ntwo'],
  ])('%s', (_name, init, text) => {
    const t = mount('one\ntwo');
    t.view.dispatch(t.view.state.tr.setSelection(TextSelection.create(t.view.state.doc, t.pos(0, 0), t.pos(0, 3))));
    expect(t.editor.key(new KeyboardEvent('keydown', { cancelable: true, ...init }))).toBe(true);
    expect(t.page.text).toBe(text);
  });

  test.each([
    ['Ctrl+Shift+B is no shortcut', { key: 'B', code: 'KeyB', ctrlKey: true, shiftKey: true }, false],
    ['Ctrl+Я (Z on a Russian layout) undoes', { key: 'я', code: 'KeyZ', ctrlKey: true }, true],
    ['a read-only view leaves Ctrl+Z alone', { key: 'z', code: 'KeyZ', ctrlKey: true }, false, true],
  ])('%s', (_name, init, taken, readOnly = false) => {
    const t = mount('one');
    t.caret(t.pos(0, 3));
    t.type('x');
    if (readOnly) t.props.readOnly = true;
    expect(t.editor.key(new KeyboardEvent('keydown', { cancelable: true, ...init }))).toBe(taken);
    expect(t.page.text).toBe(taken ? 'one' : 'onex');
  });

  test('plain Home below the first row is the view\'s own', () => {
    const t = mount('one\ntwo');
    t.caret(t.pos(1, 2));
    expect(key(t, 'Home')).toBe(false);
  });

  test.each(['Enter', ' '])('%j on a focused link opens it and types nothing', (name) => {
    const opened: string[] = [];
    const t = mount('see [the docs](https://example.com) here', { openLink: (target) => opened.push(target) });
    const link = document.querySelector<HTMLElement>('[data-link]')!;
    link.dispatchEvent(new KeyboardEvent('keydown', { key: name, bubbles: true, cancelable: true }));
    expect(opened).toEqual(['https://example.com']);
    expect(t.page.text).toBe('see [the docs](https://example.com) here');
  });
});

describe('drops and pasted files from outside', () => {
  const event = (type: string, data: { files?: File[]; text?: string }, prop: 'dataTransfer' | 'clipboardData') => {
    const e = new Event(type, { bubbles: true, cancelable: true }) as Event & Record<string, unknown>;
    e[prop] = { files: data.files ?? [], getData: (kind: string) => (kind === 'text/plain' ? (data.text ?? '') : '') };
    return e;
  };
  const file = new File(['x'], 'pic.png', { type: 'image/png' });

  test('dropped text goes in at the caret as plain text', () => {
    const t = mount('one **two**');
    t.caret(t.pos(0, 3));
    document.querySelector('.block-content')!.dispatchEvent(event('drop', { text: ' and' }, 'dataTransfer'));
    expect(t.page.text).toBe('one and **two**');
  });

  test.each([
    ['a dropped file goes to the host with the block under the pointer', 'drop', 'dataTransfer', 1],
    ['a pasted file goes to the host with the current block', 'paste', 'clipboardData', 0],
  ] as const)('%s', (_name, type, prop, under) => {
    const got: string[] = [];
    const t = mount('one\ntwo', { onPasteFile: (f, id) => got.push(`${f.name}@${id}`) });
    t.caret(t.pos(0, 1));
    document.querySelectorAll('.block-content')[under]!.dispatchEvent(event(type, { files: [file] }, prop));
    expect(got).toEqual([`pic.png@${t.page.blocks[under]!.id}`]);
    expect(t.page.text).toBe('one\ntwo');
  });

  test('a read-only view takes no drop', () => {
    const got: string[] = [];
    const t = mount('one', { readOnly: true, onPasteFile: (f) => got.push(f.name) });
    document.querySelector('.block-content')!.dispatchEvent(event('drop', { files: [file], text: 'x' }, 'dataTransfer'));
    expect(got).toEqual([]);
    expect(t.page.text).toBe('one');
  });
});

describe('a bookmark places the selection', () => {
  test('a new editor starts with the bookmark\u2019s selection, anchor included; focus with it selects the same', () => {
    const t = mount('# Title\n\nA needle here.');
    const id = t.page.rowAt(2)!.id;
    const bookmark = { block: id, offset: 8, relative: '', anchor: { block: id, offset: 2, relative: '' } };
    const host = document.createElement('div');
    document.body.append(host);
    const editor = new BlockEditor(host, () => ({ ...t.props, position: bookmark }));
    editors.push(editor);
    const selected = (view: typeof t.view) => view.state.doc.textBetween(view.state.selection.from, view.state.selection.to);
    expect(selected(editor.view)).toBe('needle');
    expect(editor.view.state.selection.head).toBeGreaterThan(editor.view.state.selection.anchor);
    t.editor.focus(bookmark);
    expect(selected(t.view)).toBe('needle');
  });
});

describe('a page opened again', () => {
  const text = Array.from({ length: 200 }, (_, k) => `p${k} with **bold**`).join('\n');
  /** What happens to the page between its editor's end and its next opening, and the rows of the first editor the second shows. */
  const cases: [string, (page: PageDoc) => void, number][] = [
    ['nothing: every row it showed', () => {}, 200],
    ['an outside edit of one row: that row anew, the others as shown', (page) => page.edit(page.text.replace('p150 with', 'p150 changed with'), { external: true }), 199],
    ['one row turned into a heading: that row anew', (page) => page.edit(page.text.replace('p20 with', '## p20 with'), { external: true }), 199],
    ['an edit undone: every row it showed', (page) => {
      page.edit(page.text.replace('p150 with', 'p150 changed with'));
      page.undo();
    }, 200],
  ];
  test.each(cases)('%s; the rows show the page, the caret stands at its bookmark', async (_, meanwhile, kept) => {
    const t = mount(text);
    // Every row built, with its marks, as the first editor ends.
    await new Promise((resolve) => t.view.dom.addEventListener('quillfen:rows-built', resolve, { once: true }));
    const shown = new Set(rowsOf(t.view.state.doc).all());
    t.editor.destroy();
    editors.splice(editors.indexOf(t.editor), 1);
    meanwhile(t.page);
    const block = t.page.rowAt(150)!;
    const host = document.createElement('div');
    document.body.append(host);
    const editor = new BlockEditor(host, () => ({ ...t.props, position: { block: block.id, offset: 2, relative: '' } }));
    editors.push(editor);
    const doc = editor.view.state.doc;
    const rows = rowsOf(doc).all();
    const fresh = rowsOf(docFor(t.page.blocks)).all();
    expect(rows.length).toBe(fresh.length);
    expect(rows.filter((row, k) => !row.eq(fresh[k]!))).toEqual([]);
    expect(rows.filter((row) => shown.has(row)).length).toBe(kept);
    expect(pageOffset(t.page, doc, editor.view.state.selection.head)).toBe(block.start + 2);
    expect(host.querySelector(`[data-block="${block.id}"] .block-content`)?.textContent).toBe(rows[150]!.textContent);
  });
});
