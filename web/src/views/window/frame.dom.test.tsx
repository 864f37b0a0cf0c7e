// @vitest-environment jsdom
// The window's frame (sidebar, tab strip, toolbar) is drawn again for every change but a write
// of cards alone, and always sees the window's context as it is; the view beside it is drawn
// for every change.
import { afterEach, describe, expect, test } from 'vitest';
import { render, type Rendered } from '../../shell/testing/render';
import { RoomContext, useRoom, type RoomContextValue } from '../room/context';
import { FramePart, useFrameContext } from './frame';

let view: Rendered | null = null;
afterEach(() => {
  view?.unmount();
  view = null;
});

const drawn = { frame: 0, view: 0 };
const seen: { panel: unknown } = { panel: null };

function Frame() {
  drawn.frame++;
  seen.panel = useRoom().panel;
  return null;
}

function View() {
  useRoom();
  drawn.view++;
  return null;
}

interface State {
  frame: number;
  session: number;
  panel: RoomContextValue['panel'];
}

const w = {};
const toast = () => {};

function Window({ state }: { state: State }) {
  // As the window makes it: a new object on every draw, its fields the same unless changed; the
  // frame under the held value, the view under the value of each draw.
  const context = { w, toast, panel: state.panel } as unknown as RoomContextValue;
  const frame = useFrameContext(context, [state.frame, state.session]);
  return (
    <RoomContext.Provider value={frame}>
      <FramePart part={Frame} />
      <RoomContext.Provider value={context}>
        <View />
      </RoomContext.Provider>
    </RoomContext.Provider>
  );
}

describe('what draws the frame again', () => {
  test.each<[string, (state: State) => State, boolean]>([
    ['a write of cards alone (the frame revision stays)', (state) => ({ ...state }), false],
    ['any other change of the workspace (the frame revision moves)', (state) => ({ ...state, frame: state.frame + 1 }), true],
    ['a change of the session', (state) => ({ ...state, session: state.session + 1 }), true],
    ['a field of the window’s context (a panel opened)', (state) => ({ ...state, panel: { kind: 'task', id: 'c1', board: null } }), true],
  ])('%s', (_name, next, again) => {
    const first: State = { frame: 1, session: 1, panel: null };
    view = render(<Window state={first} />);
    const before = { ...drawn };
    const state = next(first);
    view.rerender(<Window state={state} />);
    expect([drawn.frame - before.frame, drawn.view - before.view]).toEqual([again ? 1 : 0, 1]);
    expect(seen.panel).toBe(state.panel);
  });
});
