// @vitest-environment jsdom
import { act } from 'react';
import { afterEach, expect, test } from 'vitest';
import { render, type Rendered } from '../../shell/testing/render';
import { RoomContext, type RoomContextValue } from '../room/context';
import { roomText } from '../room/messages';
import { PageTree } from './PageTree';
import type { TreeRow } from './tree';

const rowsOf = (count: number): TreeRow[] =>
  Array.from({ length: count }, (_, k) => ({
    key: `page:p${k}`,
    kind: 'page' as const,
    id: `p${k}`,
    path: `Page ${k}.md`,
    title: `Page ${k}`,
    scope: 'private' as const,
    folder: '',
    level: 1,
    depth: 0,
    setsize: count,
    posinset: k + 1,
    opens: null,
    parentPage: null,
    parent: null,
    missing: false,
    children: [],
  }));

let view: Rendered | null = null;
afterEach(() => {
  view?.unmount();
  view = null;
});

function treeOf(active: string) {
  window.matchMedia ??= ((query: string) => ({ matches: false, media: query, addEventListener() {}, removeEventListener() {} })) as unknown as typeof window.matchMedia;
  const w = { active: { kind: 'page', id: active }, nav: { expanded: [], favorites: [] }, canEdit: () => true, canWritePage: () => true, action: () => {}, render: () => {} };
  const c = { w, t: roomText('en'), locale: 'en' } as unknown as RoomContextValue;
  const order = { keys: () => undefined, commit: () => {} };
  return (rows: TreeRow[]) => (
    <RoomContext.Provider value={c}>
      <div className="navigation-scroll">
        <PageTree scope="private" rows={rows} order={order} />
      </div>
    </RoomContext.Provider>
  );
}

test('rows rebuilt without a change of the active page leave the scroll where the user put it', () => {
  const tree = treeOf('p150');
  view = render(tree(rowsOf(200)));
  const scroller = document.querySelector<HTMLElement>('.navigation-scroll')!;
  // The active page's row was brought into view when the tree first showed it.
  expect(scroller.scrollTop).toBeGreaterThan(0);
  scroller.scrollTop = 10;
  // Heading names found meanwhile: the same rows, rebuilt.
  view.rerender(tree(rowsOf(200)));
  expect(scroller.scrollTop).toBe(10);
});

test('a long tree draws the rows it moves to in the elements it has; focus stays with its row', async () => {
  const tree = treeOf('p0');
  view = render(tree(rowsOf(400)));
  const items = () => [...document.querySelectorAll<HTMLElement>('.tree-item')];
  const keyOf = (element: Element | null) => element?.closest<HTMLElement>('.tree-item')?.dataset.key;
  const before = new Set(items());
  const scroller = document.querySelector<HTMLElement>('.navigation-scroll')!;
  // No layout here: the tree's box moves up as its scroller scrolls.
  document.querySelector<HTMLElement>('.tree')!.getBoundingClientRect = () => ({ top: -scroller.scrollTop }) as DOMRect;

  // Scrolled far down: other rows in the same elements; the focused row's element now draws
  // another row and lets the focus go.
  const focused = document.querySelector<HTMLElement>('[data-key="page:p30"] .tree-row')!;
  focused.focus();
  await act(async () => {
    scroller.scrollTop = 300 * 36;
    scroller.dispatchEvent(new Event('scroll'));
    await new Promise((r) => setTimeout(r, 50));
  });
  expect(items()[0]!.dataset.key).toBe('page:p288');
  // Rows 288 and on were not built before: what they show in the elements that drew rows
  // 0 to 30 is what was reused.
  expect(items().filter((item) => before.has(item)).length).toBeGreaterThan(15);
  expect(keyOf(focused)).toBe('page:p295');
  expect(document.activeElement).not.toBe(focused);

  // End from a row: focus goes to the last row.
  const row = document.querySelector<HTMLElement>('[data-key="page:p300"] .tree-row')!;
  row.focus();
  await act(async () => {
    row.dispatchEvent(new KeyboardEvent('keydown', { key: 'End', bubbles: true }));
  });
  expect(items().at(-1)!.dataset.key).toBe('page:p399');
  expect(keyOf(document.activeElement)).toBe('page:p399');
});

test('the focus stays on its row when the tree grows past the length it builds in full, and is not taken back once given up', async () => {
  const tree = treeOf('p0');
  view = render(tree(rowsOf(100)));
  const keyOf = (element: Element | null) => element?.closest<HTMLElement>('.tree-item')?.dataset.key;
  document.querySelector<HTMLElement>('[data-key="page:p20"] .tree-row')!.focus();
  await act(async () => view!.rerender(tree(rowsOf(300))));
  expect(keyOf(document.activeElement)).toBe('page:p20');

  (document.activeElement as HTMLElement).blur();
  await act(async () => view!.rerender(tree(rowsOf(120))));
  expect(document.activeElement).toBe(document.body);
});

// A long tree hands back the element of a row whose inputs stayed; every input that changes
// what a row shows must still reach it, whether it came in a new list, a list changed in
// place or a new row.
test('a long tree redraws each row whose shown state changed and leaves the others as drawn', async () => {
  window.matchMedia ??= ((query: string) => ({ matches: false, media: query, addEventListener() {}, removeEventListener() {} })) as unknown as typeof window.matchMedia;
  const folderRow = (k: number): TreeRow => ({ ...rowsOf(1)[0]!, key: `folder:F${k}`, kind: 'folder', id: `F${k}`, path: `F${k}`, title: `Folder ${k}`, opens: `F${k}`, children: rowsOf(1) });
  const base = rowsOf(300);
  base[3] = folderRow(3);
  const favorites: { kind: string; id: string }[] = [];
  const w = {
    active: { kind: 'page', id: 'p1' } as { kind: string; id: string },
    nav: { expanded: [] as string[], favorites },
    favorite: () => {},
    canEdit: () => true,
    canWritePage: () => true,
    action: () => {},
    render: () => {},
  };
  const c = { w, t: roomText('en'), locale: 'en' } as unknown as RoomContextValue;
  const order = { keys: () => undefined, commit: () => {} };
  const tree = (rows: TreeRow[]) => (
    <RoomContext.Provider value={c}>
      <div className="navigation-scroll">
        <PageTree scope="private" rows={rows} order={order} />
      </div>
    </RoomContext.Provider>
  );
  view = render(tree(base));
  const item = (key: string) => document.querySelector<HTMLElement>(`[data-key="${key}"]`)!;
  const button = (key: string) => item(key).querySelector<HTMLElement>('.tree-row')!;
  const star = (key: string) => item(key).querySelector<HTMLElement>('.favorite-star')!.getAttribute('aria-pressed');
  const shown = () => ({
    active: [...document.querySelectorAll<HTMLElement>('.tree-item.active')].map((e) => e.dataset.key),
    folder: button('folder:F3').getAttribute('aria-expanded'),
    star: [star('page:p1'), star('page:p2')],
    title: button('page:p5').textContent,
    tabbable: [...document.querySelectorAll<HTMLElement>('.tree-row[tabindex="0"]')].map((e) => e.closest<HTMLElement>('.tree-item')!.dataset.key),
  });
  const before = shown();
  expect(before).toEqual({ active: ['page:p1'], folder: 'false', star: ['false', 'false'], title: 'Page 5', tabbable: ['page:p1'] });

  const cases: { change: string; act: () => TreeRow[]; expected: Partial<ReturnType<typeof shown>> }[] = [
    { change: 'another active page', act: () => ((w.active = { kind: 'page', id: 'p2' }), base), expected: { active: ['page:p2'], tabbable: ['page:p2'] } },
    { change: 'an active page the tree does not hold', act: () => ((w.active = { kind: 'page', id: 'elsewhere' }), base), expected: { active: [] } },
    { change: 'a folder expanded (a new list)', act: () => ((w.nav.expanded = ['F3']), base), expected: { folder: 'true' } },
    { change: 'a favourite added in place', act: () => (favorites.push({ kind: 'page', id: 'p1' }), base), expected: { star: ['true', 'false'] } },
    { change: 'a favourite moved in place', act: () => (favorites.splice(0, 1, { kind: 'page', id: 'p2' }), base), expected: { star: ['false', 'true'] } },
    { change: 'a row renamed (a new row)', act: () => base.map((row) => (row.key === 'page:p5' ? { ...row, title: 'Renamed' } : row)), expected: { title: 'Renamed' } },
  ];
  let state = before;
  for (const { change, act: step, expected } of cases) {
    const untouched = item('page:p8');
    const rows = step();
    await act(async () => view!.rerender(tree(rows)));
    state = { ...state, ...expected };
    expect(shown(), change).toEqual(state);
    // Rows the change did not reach keep their element.
    expect(item('page:p8'), change).toBe(untouched);
  }
});
