// @vitest-environment jsdom
import { afterEach, describe, expect, test, vi } from 'vitest';
import { TextSelection } from 'prosemirror-state';
import { PageDoc } from '../../workspace/document/pagedoc';
import { BlockEditor, type EditorProps } from './BlockEditor';
import { ALL_BUILT, BUILT_SCREENS, KEPT_SCREENS, holdRows, windowPlan, type ChunkPlace } from './building';
import { rowStart, rowsOf } from './positions';
import { CHUNK, docFor } from './projection';
import { say } from './text';

describe('which chunks the windowing builds and drops', () => {
  const screen = { top: 0, bottom: 100 };
  /** A chunk of 100 px at `top`: built (b), standing unbuilt (u), or built and kept (k). */
  const at = (top: number, state: 'b' | 'u' | 'k'): ChunkPlace => ({ top, bottom: top + 100, built: state !== 'u', kept: state === 'k' });
  const near = BUILT_SCREENS * 100;
  const far = KEPT_SCREENS * 100;
  const cases: [string, ChunkPlace[], boolean, { build: number[]; drop: number[] }][] = [
    ['on screen and within the built screens: built, nearest first', [at(near + 100, 'u'), at(0, 'u'), at(-near - 100, 'u')], false, { build: [1, 0, 2], drop: [] }],
    ['just beyond the built screens: left unbuilt', [at(near + 101, 'u'), at(-near - 201, 'u')], false, { build: [], drop: [] }],
    ['built between the built and the kept screens: stays', [at(far + 100, 'b'), at(-far - 100, 'b')], false, { build: [], drop: [] }],
    ['built beyond the kept screens: dropped, farthest first', [at(far + 101, 'b'), at(-far - 5000, 'b'), at(0, 'b')], false, { build: [], drop: [1, 0] }],
    ['kept far away (the caret, the focus): stays', [at(-far * 10, 'k')], false, { build: [], drop: [] }],
    ['all held: everything built, nothing dropped', [at(far * 10, 'u'), at(-far * 10, 'b'), at(0, 'u')], true, { build: [2, 0], drop: [] }],
  ];
  test.each(cases)('%s', (_, chunks, all, plan) => {
    expect(windowPlan(chunks, screen, all)).toEqual(plan);
  });
});

describe('a long page keeps only the rows near the screen built', () => {
  const editors: BlockEditor[] = [];
  afterEach(() => {
    for (const e of editors.splice(0)) e.destroy();
    vi.restoreAllMocks();
    document.body.replaceChildren();
  });

  /** Each chunk stands 1,000 px tall below the last, the window scrolled by `scrolled`. */
  let scrolled = 0;
  const CHUNK_PX = 1000;

  function mount(rows: number, line = (k: number) => `p${k}`) {
    const text = Array.from({ length: rows }, (_, k) => line(k)).join('\n');
    const page = PageDoc.open(text);
    const props: EditorProps = { doc: page, readOnly: false, onError: (c) => expect.fail(c) };
    const host = document.createElement('div');
    document.body.append(host);
    scrolled = 0;
    const rect = Element.prototype.getBoundingClientRect;
    vi.spyOn(Element.prototype, 'getBoundingClientRect').mockImplementation(function (this: Element) {
      if (!this.classList.contains('block-chunk') || !this.parentElement) return rect.call(this);
      const k = [...this.parentElement.children].indexOf(this);
      return new DOMRect(0, k * CHUNK_PX - scrolled, 600, CHUNK_PX);
    });
    const editor = new BlockEditor(host, () => props);
    editors.push(editor);
    const view = editor.view;
    const chunks = () => [...view.dom.children];
    built = () => chunks().flatMap((el, k) => (el.classList.contains('chunk-pending') ? [] : [k]));
    return {
      page,
      view,
      editor,
      /** Indexes of the chunks with their rows built. */
      built: () => chunks().flatMap((el, k) => (el.classList.contains('chunk-pending') ? [] : [k])),
      text: (k: number) => view.dom.querySelector(`[data-block="${page.blocks[k]!.id}"] .block-content`)?.textContent ?? null,
      pos: (k: number, v: number) => rowStart(view.state.doc, k) + 1 + v,
      select(anchor: number, head = anchor) {
        view.dispatch(view.state.tr.setSelection(TextSelection.create(view.state.doc, anchor, head)));
      },
      scroll(to: number) {
        scrolled = to;
        window.dispatchEvent(new Event('scroll'));
      },
    };
  }

  /** Until the building rests: it tells the editor's element (it waits for the scroll to pause before rows go). */
  const rest = (view: { dom: Element }) =>
    new Promise<void>((resolve) => view.dom.addEventListener('quillfen:rows-built', () => resolve(), { once: true }));
  /** Until `done` holds, looked at every 20 ms. */
  let built: (() => number[]) | undefined;
  const until = async (done: () => boolean, what: string) => {
    for (let waited = 0; !done(); waited += 20) {
      if (waited > 10000) throw new Error(`not in 10 s: ${what}; built: ${JSON.stringify(built?.())}`);
      await new Promise((r) => setTimeout(r, 20));
    }
  };

  // jsdom's window is 768 px tall: a screen is under a chunk.
  const screens = (chunk: number) => Math.floor((chunk * CHUNK_PX) / window.innerHeight);

  test('the chunks around the screen are built, those far away drop their rows and come back when scrolled to', async () => {
    const t = mount(3000);
    const count = t.view.state.doc.childCount;
    expect(count).toBeGreaterThan(40);
    await rest(t.view);
    const nearTop = t.built();
    expect(nearTop.length).toBeLessThan(8);
    expect(nearTop).toContain(0);
    // To chunk 30: built there; those near the top but the caret's go, as far beyond the kept screens.
    expect(screens(30 - 4)).toBeGreaterThan(KEPT_SCREENS);
    t.scroll(30 * CHUNK_PX);
    await until(() => t.built().includes(30) && t.built().every((k) => k < 3 || k > 20), 'built there, gone at the top');
    const there = t.built();
    expect(there).toEqual(expect.arrayContaining([29, 30, 31]));
    expect(there.filter((k) => k > 2 && k < 20)).toEqual([]);
    expect(there).toEqual(expect.arrayContaining([0, 1, 2]));
    // The rows dropped stand in the state as they were: the whole text is there.
    const row = 40 * Math.round(3000 / count);
    expect(t.text(row)).toBeNull();
    expect(t.page.blocks[row]!.text).toBe(`p${row}`);
    t.scroll(0);
    await until(() => t.built().every((k) => k < 10), 'gone far down');
    expect(t.text(1)).toBe('p1');
  });

  test('a page of a few hundred rows builds its first screen before the first paint, the rest after it, and keeps every row', async () => {
    const t = mount(ALL_BUILT * CHUNK);
    const count = t.view.state.doc.childCount;
    expect(count).toBe(ALL_BUILT);
    expect(t.built()).toEqual([0]);
    await rest(t.view);
    const all = Array.from({ length: count }, (_, k) => k);
    expect(t.built()).toEqual(all);
    expect(t.text(ALL_BUILT * CHUNK - 1)).toBe(`p${ALL_BUILT * CHUNK - 1}`);
    // Scrolled to its end, far beyond the kept screens from its top: nothing goes.
    expect(screens(count - 1 - 4)).toBeGreaterThan(KEPT_SCREENS);
    t.scroll((count - 1) * CHUNK_PX);
    await new Promise((r) => setTimeout(r, 800));
    expect(t.built()).toEqual(all);
  });

  test('a selection across chunks standing unbuilt keeps both ends built; typing over it and undo write the right text', async () => {
    const t = mount(3000);
    await rest(t.view);
    const last = 2999;
    t.select(t.pos(5, 1), t.pos(last, 2));
    t.scroll(0);
    // Both ends' chunks are built, those between (far from the screen) not.
    const count = t.view.state.doc.childCount;
    await new Promise((r) => setTimeout(r, 500));
    expect(t.built()).toEqual(expect.arrayContaining([0, count - 1]));
    expect(t.built().length).toBeLessThan(count / 2);
    expect(t.text(last)).toBe(`p${last}`);
    t.view.dispatch(t.view.state.tr.insertText('z'));
    expect(t.page.text).toBe(Array.from({ length: 5 }, (_, k) => `p${k}`).join('\n') + '\npz' + `${last}`.slice(1));
    t.page.undo();
    expect(t.page.text).toBe(Array.from({ length: 3000 }, (_, k) => `p${k}`).join('\n'));
    expect(t.view.state.doc.textContent).toBe(Array.from({ length: 3000 }, (_, k) => `p${k}`).join(''));
  });

  test('while rows are held (find in page), every chunk is built; let go, the far ones drop again', async () => {
    const t = mount(3000);
    await rest(t.view);
    const count = t.view.state.doc.childCount;
    const release = holdRows(t.view.dom.parentElement!);
    await until(() => t.built().length === count, 'every chunk built');
    expect(t.view.dom.querySelectorAll('.block-content').length).toBe(3000);
    release();
    await until(() => t.built().length < 10, 'the far ones gone');
  });

  test('a change of the page (an outside edit, whose save follows at once) measures no chunk until changes pause; then the far ones drop', async () => {
    const t = mount(3000);
    await rest(t.view);
    // Chunk 40 and those around it built, far from the screen at the top.
    t.scroll(40 * CHUNK_PX);
    await until(() => t.built().includes(40), 'built far down');
    t.scroll(0);
    await rest(t.view);
    await until(() => t.built().every((k) => k < 10), 'gone far down');
    t.scroll(40 * CHUNK_PX);
    await until(() => t.built().includes(40), 'built far down again');
    const measured = vi.mocked(Element.prototype.getBoundingClientRect);
    scrolled = 0;
    // The scroll back comes without an event: nothing but the change wakes the building.
    const row = Math.round((40 * 3000) / t.view.state.doc.childCount);
    const text = t.page.text.split('\n');
    text[row] = 'changed';
    t.page.edit(text.join('\n'), { external: true });
    expect(t.text(row)).toBe('changed');
    measured.mockClear();
    await new Promise((r) => setTimeout(r, 250));
    expect(measured.mock.contexts.filter((el) => (el as Element).classList.contains('block-chunk'))).toEqual([]);
    await until(() => !t.built().includes(40), 'the far ones gone once the change is past');
  });

  describe('rows standing unbuilt find their inline marks as their chunk is built', () => {
    /** Every row with marks: its visible text is `p{k} b{k} l tail`. */
    const marked = (k: number) => `p${k} **b${k}** [l](u${k}) tail`;
    const visible = (k: number) => `p${k} b${k} l tail`;
    const far = 2500;
    /** The rows of the editor equal those made at once with every row's marks. */
    const sameAsFresh = (t: ReturnType<typeof mount>, ks: number[]) => {
      const fresh = rowsOf(docFor(t.page.blocks));
      const shown = rowsOf(t.view.state.doc);
      return ks.every((k) => shown.child(k).eq(fresh.child(k)));
    };
    const cases: [string, (t: ReturnType<typeof mount>) => Promise<void>][] = [
      [
        'just opened, then every row held built (find in page): the far rows wait as their text, then show their marks',
        async (t) => {
          expect(rowsOf(t.view.state.doc).child(far).textContent).toBe(marked(far));
          expect(sameAsFresh(t, [0, 1])).toBe(true);
          holdRows(t.view.dom.parentElement!);
          await until(() => t.built().length === t.view.state.doc.childCount, 'every chunk built');
          expect(t.view.state.doc.eq(docFor(t.page.blocks))).toBe(true);
          expect(t.text(far)).toBe(visible(far));
        },
      ],
      [
        'the caret sent into a far row, after its marks: it lands there, and a letter typed goes there',
        async (t) => {
          const block = t.page.blocks[far]!;
          const offset = block.raw.indexOf(' tail') + 2;
          t.editor.focus({ block: block.id, offset, relative: '' });
          expect(t.editor.position()?.offset).toBe(offset);
          expect(sameAsFresh(t, [far - 1, far, far + 1])).toBe(true);
          t.view.dispatch(t.view.state.tr.insertText('Z'));
          expect(t.page.blocks[far]!.raw).toBe(`p${far} **b${far}** [l](u${far}) tZail`);
          expect(t.text(far)).toBe(`p${far} b${far} l tZail`);
        },
      ],
      [
        'a kept editor shown again at the host\'s place in a far row, after its marks: the caret stands there',
        async (t) => {
          const block = t.page.blocks[far]!;
          const offset = block.raw.indexOf(' tail') + 2;
          t.editor.detach();
          const host = document.createElement('div');
          document.body.append(host);
          const position = { block: block.id, offset, relative: '' };
          t.editor.attach(host, () => ({ doc: t.page, readOnly: false, onError: (c) => expect.fail(c), position }), () => say, () => {}, () => {});
          expect(t.editor.position()?.offset).toBe(offset);
          expect(sameAsFresh(t, [far])).toBe(true);
        },
      ],
      [
        'a selection from the first row to a far one, copied as text: the rows between as shown',
        async (t) => {
          // The far row stands as its Markdown: its end is past its last source character.
          t.select(t.pos(0, 0), t.pos(far, marked(far).length));
          expect(t.editor.selectedText()).toBe(Array.from({ length: far + 1 }, (_, k) => visible(k)).join('\n'));
        },
      ],
      [
        'a selection from the first row to a far one made bold: every row becomes bold around its own marks',
        async (t) => {
          t.select(t.pos(0, 0), t.pos(far, marked(far).length));
          t.editor.format('bold');
          // A row far between the ends, never built, as the first row (built at once) became.
          const as = (k: number) => t.page.blocks[k]!.raw.replaceAll(String(k), '#');
          expect(as(1)).toMatch(/^\*\*/);
          expect(as(far - 600)).toBe(as(1));
        },
      ],
      [
        'an outside edit of a far row: its chunk, drawn anew, shows every row with its marks',
        async (t) => {
          const lines = t.page.text.split('\n');
          lines[far] = `changed **here** ${far}`;
          t.page.edit(lines.join('\n'), { external: true });
          expect(t.text(far)).toBe(`changed here ${far}`);
          expect(sameAsFresh(t, [far - 1, far, far + 1])).toBe(true);
          expect(t.text(far + 1)).toBe(visible(far + 1));
        },
      ],
    ];
    test.each(cases)('%s', async (_, run) => {
      const t = mount(3000, marked);
      await rest(t.view);
      await run(t);
      // Every row of the page still stands once, in its place.
      expect(rowsOf(t.view.state.doc).all().map((row) => row.attrs.id)).toEqual(t.page.blocks.map((b) => b.id));
    });
  });

  test('an unbuilt chunk lists its headings for the outline', async () => {
    const text = Array.from({ length: 3000 }, (_, k) => (k === 0 ? '# Title' : k % 500 === 0 ? `## Part ${k / 500}` : `p${k}`)).join('\n');
    const page = PageDoc.open(text);
    const host = document.createElement('div');
    document.body.append(host);
    const editor = new BlockEditor(host, () => ({ doc: page, readOnly: false, onError: (c) => expect.fail(c) }));
    editors.push(editor);
    const listed = [...host.querySelectorAll<HTMLElement>('.chunk-pending[data-outline]')].flatMap((el) => el.dataset.outline!.split(' '));
    const ids = page.blocks.filter((b) => b.kind === 'h2').map((b) => b.id);
    // Those in the chunks built at once are rows of their own.
    const rows = [...host.querySelectorAll<HTMLElement>('.block[data-kind="h2"]')].map((el) => el.dataset.block!);
    expect([...rows, ...listed].sort()).toEqual([...ids].sort());
    expect(listed).not.toContain(page.blocks[0]!.id);
  });
});
