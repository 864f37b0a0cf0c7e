// @vitest-environment jsdom
// A board's view options are drawn by the views of their instance: "Next period" or a written
// option draws the board view again, not the window; a change of the saved view it comes from
// (which the sidebar marks), or options of an instance no view draws, draw the window.
import { act } from 'react';
import { afterAll, beforeAll, describe, expect, test, vi } from 'vitest';
import { render, type Rendered } from '../../../shell/testing/render';
import type { Work } from '../../../workspace/work/work';
import { RoomContext, type RoomContextValue } from '../../room/context';
import { roomText } from '../../room/messages';
import { useWork } from '../../room/useWork';
import { boardWith, localWork } from '../fixture';
import { preloadSubViews } from '../subviews';
import { shiftAnchor } from '../time/days';
import { BoardView } from './BoardView';
import { writeOptions } from './context';

const ANCHOR = '2024-03-04';

let w: Work;
let boardId: string;
let view: Rendered;
let drawn = 0;

const firstDay = () => document.querySelector('.timeline-head .timeline-column')?.getAttribute('data-date');

beforeAll(async () => {
  await preloadSubViews();
  w = localWork();
  const board = boardWith(w);
  boardId = board.id;
  w.createCard(board.id, 'Brief', { due: ANCHOR });
  w.model.nav('user', (nav) => (nav.views[board.id] = { view: 'timeline', timeline: { scale: 'days', anchor: ANCHOR } }), 'later');
  const c = {
    w,
    t: roomText('en'),
    locale: 'en',
    s: { api: null, user: null, cloud: false, personalProject: () => null },
    panel: null,
    mobile: false,
    show: vi.fn(),
    inspect: vi.fn(),
    toast: vi.fn(),
    menu: vi.fn(),
    open: vi.fn(async () => {}),
  } as unknown as RoomContextValue;
  // As the window does: drawn again at every notice of the workspace, with a new context.
  function Window() {
    useWork(w);
    return (
      <RoomContext.Provider value={{ ...c }}>
        <BoardView boardId={boardId} embedded={false} />
      </RoomContext.Provider>
    );
  }
  view = render(<Window />);
  w.subscribe(() => drawn++);
});

afterAll(() => view.unmount());

describe('view options drawn by their views', () => {
  test('"Next period" shows the next window without drawing the window', () => {
    const before = firstDay();
    const next = document.querySelector<HTMLButtonElement>('.timeline-controls button[aria-label="Next period"]')!;
    drawn = 0;
    act(() => next.click());
    expect(drawn).toBe(0);
    expect((w.nav.views[boardId] as { timeline: unknown }).timeline).toEqual({ scale: 'days', anchor: shiftAnchor(ANCHOR, 'days', 1) });
    expect(firstDay()).not.toBe(before);
    act(() => document.querySelector<HTMLButtonElement>('.timeline-controls button[aria-label="Previous period"]')!.click());
    expect(firstDay()).toBe(before);
    expect(drawn).toBe(0);
  });

  test.each([
    ['an option of the drawn instance', { instance: undefined, patch: { timeline: { scale: 'weeks', anchor: ANCHOR } } }, 0, 'weeks'],
    ['the saved view it comes from', { instance: undefined, patch: { presetId: 'v1', timeline: { scale: 'days', anchor: ANCHOR } } }, 1, 'days'],
    ['an instance no view draws', { instance: 'page:block', patch: { timeline: { scale: 'weeks' } } }, 1, 'days'],
  ] as const)('%s', (_name, { instance, patch }, windows, scale) => {
    drawn = 0;
    act(() => writeOptions({ w, board: w.data.boards[boardId]!, instance }, patch));
    expect(drawn).toBe(windows);
    // The board view shows its stored scale whichever way it was drawn.
    expect(document.querySelector('.timeline-scroll')!.classList.contains(`scale-${scale}`)).toBe(true);
  });
});
