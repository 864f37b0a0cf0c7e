// @vitest-environment jsdom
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

test('rows rebuilt without a change of the active page leave the scroll where the user put it', () => {
  window.matchMedia ??= ((query: string) => ({ matches: false, media: query, addEventListener() {}, removeEventListener() {} })) as unknown as typeof window.matchMedia;
  const w = { active: { kind: 'page', id: 'p150' }, nav: { expanded: [], favorites: [] }, canEdit: () => true, canWritePage: () => true, action: () => {}, render: () => {} };
  const c = { w, t: roomText('en'), locale: 'en' } as unknown as RoomContextValue;
  const order = { keys: () => undefined, commit: () => {} };
  const tree = (rows: TreeRow[]) => (
    <RoomContext.Provider value={c}>
      <div className="navigation-scroll">
        <PageTree scope="private" rows={rows} order={order} />
      </div>
    </RoomContext.Provider>
  );
  view = render(tree(rowsOf(200)));
  const scroller = document.querySelector<HTMLElement>('.navigation-scroll')!;
  // The active page's row was brought into view when the tree first showed it.
  expect(scroller.scrollTop).toBeGreaterThan(0);
  scroller.scrollTop = 10;
  // Heading names found meanwhile: the same rows, rebuilt.
  view.rerender(tree(rowsOf(200)));
  expect(scroller.scrollTop).toBe(10);
});
