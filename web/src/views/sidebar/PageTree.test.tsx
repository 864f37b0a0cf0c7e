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
