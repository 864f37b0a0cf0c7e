// @vitest-environment jsdom
import { act } from 'react';
import { afterEach, describe, expect, test, vi } from 'vitest';
import { render, type Rendered } from '../../shell/testing/render';
import type { OrderHandlers } from '../../shell/order';
import { RoomContext, type RoomContextValue } from '../room/context';
import { roomText } from '../room/messages';
import { install } from '../room/registry';
import { BoardList } from './BoardList';
import { activePreset, applySavedView, orderBoards, savedViews, scopeBoards } from './boards';
import { defaultLayout, type SidebarLayout } from './layout';
import { pinShown } from './sections';

type Board = { id: string; name: string; closed?: boolean; shared?: boolean };

function work(boards: Board[], nav: Record<string, unknown> = {}, cloud = false) {
  const state = { views: {}, tabs: [], favorites: [], ...nav };
  return {
    boards: boards.map((b) => ({ id: b.id, version: 0, data: { name: b.name, closed: b.closed ?? false } })),
    data: {
      boards: Object.fromEntries(boards.map((b) => [b.id, { id: b.id, version: 0, data: { name: b.name, closed: b.closed ?? false } }])),
      sharedBoards: boards.filter((b) => b.shared).map((b) => b.id),
      pages: {},
    },
    nav: state,
    model: { nav: (_source: string, fn: (nav: typeof state) => void) => fn(state) },
    connection: cloud ? { personal: false } : null,
    folder: cloud ? null : {},
    active: null as { kind: string; id: string } | null,
    canEdit: () => true,
    canWritePage: () => false,
    action: (fn: () => unknown) => void fn(),
  };
}

const layout = (boardOrder: Record<string, string[]> = {}): SidebarLayout => ({ ...defaultLayout(), boardOrder });
const never = () => false;

describe('the boards under a scope', () => {
  const boards: Board[] = [
    { id: 'b1', name: 'Zebra' },
    { id: 'b2', name: 'apples' },
    { id: 'b3', name: 'Mango' },
    { id: 'b4', name: 'Gone by', closed: true },
    { id: 'b5', name: 'Team', shared: true },
  ];

  test.each([
    ['by name without a stored order', {}, ['apples', 'Mango', 'Team', 'Zebra']],
    ['the stored order first, the rest by name', { private: ['b1', 'missing', 'b4'] }, ['Zebra', 'apples', 'Mango', 'Team']],
  ])('%s', (_name, order, names) => {
    const w = work(boards);
    expect(scopeBoards(w as never, layout(order), 'private', never, 'en').map((row) => row.name)).toEqual(names);
  });

  test('a shared board is in the shared scope only where the project shares by default or it is published', () => {
    const local = work(boards);
    expect(scopeBoards(local as never, layout(), 'private', never, 'en').map((row) => row.id)).toContain('b5');
    expect(scopeBoards(local as never, layout(), 'shared', (id) => id === 'b5', 'en').map((row) => row.id)).toEqual(['b5']);
    const cloud = work(boards, {}, true);
    expect(scopeBoards(cloud as never, layout(), 'shared', never, 'en').map((row) => row.id)).toEqual(['b5']);
  });

  test('a new order keeps the places of boards not shown', () => {
    expect(orderBoards(layout({ private: ['b4', 'b1', 'b2'] }), 'private', ['b2', 'b1', 'b3'])).toEqual({ boardOrder: { private: ['b2', 'b1', 'b3', 'b4'] } });
  });

  test('pinned saved views come under their board; malformed entries are left out', () => {
    const namedViews = { b1: [{ id: 'v1', name: 'Due today', options: { sort: 'due' }, pinned: true }, { id: 'v2', name: 'All', options: {} }, { id: 3, name: 'bad' }, null] };
    const w = work(boards, { namedViews });
    expect(savedViews(w.nav as never, 'b1').map((view) => view.id)).toEqual(['v1', 'v2']);
    expect(scopeBoards(w as never, layout(), 'private', never, 'en').find((row) => row.id === 'b1')!.views.map((view) => view.name)).toEqual(['Due today']);
  });

  test('a saved view applied to a board marks its options as coming from it', () => {
    const w = work(boards);
    applySavedView(w as never, 'b1', { id: 'v1', name: 'Due today', options: { sort: 'due', boardId: 'elsewhere' } });
    expect(w.nav.views).toEqual({ b1: { sort: 'due', boardId: 'b1', presetId: 'v1' } });
    expect(activePreset(w as never, 'b1')).toBe('v1');
  });

  test('a view pin shows while the board is open and still has that saved view', () => {
    const w = work(boards, { namedViews: { b1: [{ id: 'v1', name: 'Due today', options: {} }] } });
    const c = { w } as unknown as RoomContextValue;
    expect([pinShown(c, { kind: 'board', id: 'b1', view: 'v1' }), pinShown(c, { kind: 'board', id: 'b1', view: 'v9' }), pinShown(c, { kind: 'board', id: 'b4' })]).toEqual([true, false, false]);
  });
});

describe('the board rows of the sidebar', () => {
  let view: Rendered | null = null;
  afterEach(() => {
    view?.unmount();
    view = null;
  });
  const order: OrderHandlers = { keys: () => undefined, commit: () => {} };
  const mount = (w: ReturnType<typeof work>) => {
    const c = { w, t: roomText('en'), locale: 'en', open: vi.fn(async () => {}), show: vi.fn(), menu: vi.fn(), publications: undefined } as unknown as RoomContextValue;
    view = render(
      <RoomContext.Provider value={c}>
        <BoardList scope="private" layout={layout()} order={order} />
      </RoomContext.Provider>,
    );
    return c;
  };
  const labels = () => [...document.querySelectorAll('.nav-boards .nav-label')].map((el) => el.textContent);
  const boards: Board[] = [{ id: 'b1', name: 'Roadmap' }, { id: 'b2', name: 'Old', closed: true }];
  const namedViews = { b1: [{ id: 'v1', name: 'Due today', options: { sort: 'due' }, pinned: true }] };

  // Kept first: the registry is the program's one, and later tests register into it.
  test('nothing shows while boards, the new-board and closed-boards dialogs are not registered', () => {
    mount(work(boards, { namedViews }));
    expect(document.querySelector('.nav-boards')).toBe(null);
  });

  test('once registered: boards, their pinned views, New board and Closed boards', async () => {
    install({ views: { board: () => null } });
    const w = work(boards, { namedViews });
    const c = mount(w);
    expect(labels()).toEqual(['Roadmap', 'Due today']);
    install({ popups: { newBoard: () => null, closedBoards: () => null } });
    view!.rerender(
      <RoomContext.Provider value={c}>
        <BoardList scope="private" layout={layout()} order={order} />
      </RoomContext.Provider>,
    );
    expect(labels()).toEqual(['Roadmap', 'Due today', 'New board', 'Closed boards']);
    const saved = [...document.querySelectorAll<HTMLButtonElement>('.nav-view')][0]!;
    await act(async () => saved.click());
    expect(w.nav.views).toEqual({ b1: { sort: 'due', boardId: 'b1', presetId: 'v1' } });
    expect(c.open).toHaveBeenCalledWith({ kind: 'board', id: 'b1' });
  });
});
