// @vitest-environment jsdom
import { Suspense, type ComponentType } from 'react';
import { renderToString } from 'react-dom/server';
import { expect, test, vi } from 'vitest';
import { boardEntries, preloadBoards } from './entries';

vi.mock('./board/index', () => ({
  BoardTab: () => <p>the board</p>,
  NewBoardDialog: () => <p>a new board</p>,
  ClosedBoardsDialog: () => <p>closed boards</p>,
  preloadSubViews: () => Promise.resolve(),
}));

const drawn = (part: unknown) => {
  const Part = part as ComponentType;
  return renderToString(
    <Suspense fallback={<p>waiting</p>}>
      <Part />
    </Suspense>,
 );
};

test('a part of the board chunk suspends until the chunk is in, then draws in the render that first meets it', async () => {
  // The server renderer draws once: a part that suspends leaves its fallback.
  expect(drawn(boardEntries.popups!.newBoard)).toContain('waiting');
  vi.stubGlobal('requestIdleCallback', (run: () => void) => run());
  await preloadBoards();
  vi.unstubAllGlobals();
  expect(drawn(boardEntries.views!.board)).toContain('the board');
  expect(drawn(boardEntries.popups!.closedBoards)).toContain('closed boards');
});
