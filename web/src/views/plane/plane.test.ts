import { describe, expect, test, vi } from 'vitest';
import { PlaneState, type PlaneDrag, type PointerInput } from './plane';
import { homePose, keyAction, scaleText, toScreen, wheelAction, type Bounds, type Pose, type Size, type WheelInput } from './pose';

const SIZE: Size = { width: 800, height: 600 };
const BOUNDS: Bounds = { x: -200, y: -100, width: 400, height: 200 };

function plane(stored: unknown = null, options: ConstructorParameters<typeof PlaneState>[2] = {}, size: Size = SIZE) {
  const state = new PlaneState(BOUNDS, stored, { margins: [40, 30], ...options });
  state.resize(size);
  return state;
}

const pointer = (id: number, x: number, y: number, extra: Partial<PointerInput> = {}): PointerInput => ({ id, x, y, button: 0, shiftKey: false, time: 0, ...extra });
const wheel = (extra: Partial<WheelInput>): WheelInput => ({ x: 400, y: 300, deltaX: 0, deltaY: 0, deltaMode: 0, shiftKey: false, ctrlKey: false, metaKey: false, ...extra });
const near = (a: { x: number; y: number }, b: { x: number; y: number }) => {
  expect(a.x).toBeCloseTo(b.x, 9);
  expect(a.y).toBeCloseTo(b.y, 9);
};

describe('home', () => {
  test.each<[string, Bounds, Size, [number, number], Pose]>([
    ['fits the wider side with margins', { x: 0, y: 0, width: 1000, height: 100 }, { width: 800, height: 600 }, [50, 50], { x: 500, y: 50, scale: 0.7 }],
    ['fits the taller side with margins', { x: -50, y: -50, width: 100, height: 1000 }, { width: 800, height: 600 }, [50, 50], { x: 0, y: 450, scale: 0.5 }],
    ['never enlarges past 1', { x: 0, y: 0, width: 10, height: 10 }, { width: 800, height: 600 }, [50, 50], { x: 5, y: 5, scale: 1 }],
    ['a narrow element keeps 42 % of its width', { x: 0, y: 0, width: 100, height: 10 }, { width: 100, height: 600 }, [58, 62], { x: 50, y: 5, scale: 0.42 }],
    ['a low element keeps 38 % of its height', { x: 0, y: 0, width: 10, height: 100 }, { width: 800, height: 100 }, [58, 62], { x: 5, y: 50, scale: 0.38 }],
    ['one point fits at 1', { x: 3, y: 4, width: 0, height: 0 }, { width: 800, height: 600 }, [58, 62], { x: 3, y: 4, scale: 1 }],
    ['huge bounds stop at the smallest scale', { x: 0, y: 0, width: 1e9, height: 1e9 }, { width: 800, height: 600 }, [58, 62], { x: 5e8, y: 5e8, scale: 0.001 }],
    ['an element not laid out yet gives a finite pose', { x: 0, y: 0, width: 0, height: 0 }, { width: 0, height: 0 }, [58, 62], { x: 0, y: 0, scale: 1 }],
  ])('%s', (_, bounds, size, margins, expected) => {
    const pose = homePose(bounds, size, margins);
    expect(pose.x).toBeCloseTo(expected.x, 9);
    expect(pose.y).toBeCloseTo(expected.y, 9);
    expect(pose.scale).toBeCloseTo(expected.scale, 9);
  });

  test.each<[string, unknown, boolean]>([
    ['a stored pose in range is shown', { x: 10, y: 20, scale: 2 }, false],
    ['scale 7 is ignored', { x: 10, y: 20, scale: 7 }, true],
    ['scale 0 is ignored', { x: 10, y: 20, scale: 0 }, true],
    ['NaN is ignored', { x: Number.NaN, y: 0, scale: 1 }, true],
    ['Infinity is ignored', { x: 0, y: Infinity, scale: 1 }, true],
    ['text is ignored', { x: '1', y: 0, scale: 1 }, true],
    ['nothing stored', undefined, true],
  ])('%s', (_, stored, fitted) => {
    const state = plane(stored);
    expect(state.fitted).toBe(fitted);
    expect(state.view).toEqual(fitted ? state.home : stored);
  });

  test('the fit follows the element while no pose is its own, and is never reported', () => {
    const onChange = vi.fn();
    const state = plane(null, { onChange });
    const before = state.view;
    state.resize({ width: 400, height: 300 });
    expect(state.view.scale).toBeLessThan(before.scale);
    expect(onChange).not.toHaveBeenCalled();
  });

  test('going home from an element never laid out stores nothing', () => {
    const onChange = vi.fn();
    const state = plane({ x: 1, y: 1, scale: 2 }, { onChange }, { width: 0, height: 0 });
    state.set();
    expect(onChange).not.toHaveBeenCalled();
    expect(state.fitted).toBe(true);
    state.resize(SIZE);
    state.key({ key: 'Home', shiftKey: false, ctrlKey: false, metaKey: false, altKey: false });
    expect(onChange).toHaveBeenCalledWith(state.home);
  });
});

describe('wheel', () => {
  test.each<[string, Partial<WheelInput>, ReturnType<typeof wheelAction>]>([
    ['zooms out by pixels', { deltaY: 100 }, { kind: 'zoom', factor: Math.exp(-0.24), at: { x: 400, y: 300 } }],
    ['zooms in by pixels', { deltaY: -50 }, { kind: 'zoom', factor: Math.exp(0.12), at: { x: 400, y: 300 } }],
    ['counts lines as 20 px', { deltaY: 3, deltaMode: 1 }, { kind: 'zoom', factor: Math.exp(-0.144), at: { x: 400, y: 300 } }],
    ['clamps lines to 120 px', { deltaY: 10, deltaMode: 1 }, { kind: 'zoom', factor: Math.exp(-0.288), at: { x: 400, y: 300 } }],
    ['clamps a large pixel delta to 120', { deltaY: 4000 }, { kind: 'zoom', factor: Math.exp(-0.288), at: { x: 400, y: 300 } }],
    ['zooms five times faster with Ctrl (a pinch on a touchpad)', { deltaY: 10, ctrlKey: true }, { kind: 'zoom', factor: Math.exp(-0.12), at: { x: 400, y: 300 } }],
    ['pans with Shift', { deltaY: 30, shiftKey: true }, { kind: 'pan', dx: 0, dy: 30 }],
    ['pans sideways', { deltaX: 25, deltaY: 5 }, { kind: 'pan', dx: 25, dy: 5 }],
    ['zooms on a sideways delta with Ctrl', { deltaX: 25, deltaY: 5, ctrlKey: true }, { kind: 'zoom', factor: Math.exp(-0.06), at: { x: 400, y: 300 } }],
    ['ignores no delta', {}, null],
  ])('%s', (_, input, expected) => {
    const action = wheelAction(wheel(input));
    if (expected?.kind === 'zoom' && action?.kind === 'zoom') {
      expect(action.factor).toBeCloseTo(expected.factor, 12);
      expect(action.at).toEqual(expected.at);
    } else expect(action).toEqual(expected);
  });

  test('zoom keeps the world point under the pointer in place', () => {
    const state = plane({ x: 30, y: -20, scale: 1.5 });
    const at = { x: 123, y: 456 };
    const world = state.world(at);
    state.wheel(wheel({ ...at, deltaY: -80 }));
    expect(state.view.scale).toBeGreaterThan(1.5);
    near(state.screen(world), at);
  });

  test('zoom stops at 5 and at 0.001', () => {
    const state = plane({ x: 0, y: 0, scale: 4.9 });
    for (let k = 0; k < 5; k++) state.zoom(1.25);
    expect(state.view.scale).toBe(5);
    state.set({ x: 0, y: 0, scale: 0.0011 });
    state.zoom(0.5);
    expect(state.view.scale).toBe(0.001);
  });

  test('an owner that takes zooms over gets them instead', () => {
    const zoomAt = vi.fn();
    const state = plane({ x: 0, y: 0, scale: 1 }, { zoomAt });
    state.wheel(wheel({ deltaY: 100, x: 10, y: 20 }));
    state.key({ key: '+', shiftKey: false, ctrlKey: false, metaKey: false, altKey: false });
    expect(zoomAt.mock.calls).toEqual([
      [Math.exp(-0.24), { x: 10, y: 20 }],
      [1.25, undefined],
    ]);
    expect(state.view.scale).toBe(1);
  });
});

describe('keys', () => {
  const key = (key: string, mods: Partial<{ shiftKey: boolean; ctrlKey: boolean; metaKey: boolean; altKey: boolean }> = {}) => ({ key, shiftKey: false, ctrlKey: false, metaKey: false, altKey: false, ...mods });
  test.each<[string, ReturnType<typeof key>, ReturnType<typeof keyAction>]>([
    ['right pans 60 px', key('ArrowRight'), { kind: 'pan', dx: 60, dy: 0 }],
    ['up pans 60 px', key('ArrowUp'), { kind: 'pan', dx: 0, dy: -60 }],
    ['Shift+left pans 160 px', key('ArrowLeft', { shiftKey: true }), { kind: 'pan', dx: -160, dy: 0 }],
    ['Shift+down pans 160 px', key('ArrowDown', { shiftKey: true }), { kind: 'pan', dx: 0, dy: 160 }],
    ['+ zooms in', key('+'), { kind: 'zoom', factor: 1.25 }],
    ['= zooms in', key('='), { kind: 'zoom', factor: 1.25 }],
    ['- zooms out', key('-'), { kind: 'zoom', factor: 0.8 }],
    ['_ zooms out', key('_'), { kind: 'zoom', factor: 0.8 }],
    ['Home fits', key('Home'), { kind: 'home' }],
    ['0 fits', key('0'), { kind: 'home' }],
    ['Ctrl+arrow is not ours', key('ArrowRight', { ctrlKey: true }), null],
    ['Alt+= is not ours', key('=', { altKey: true }), null],
    ['Meta+0 is not ours', key('0', { metaKey: true }), null],
    ['a letter is not ours', key('a'), null],
  ])('%s', (_, input, expected) => expect(keyAction(input)).toEqual(expected));

  test('a pan moves the content by screen pixels at any scale', () => {
    const state = plane({ x: 0, y: 0, scale: 2 });
    const origin = state.screen({ x: 0, y: 0 });
    state.key(key('ArrowRight'));
    near(state.screen({ x: 0, y: 0 }), { x: origin.x - 60, y: origin.y });
  });
});

describe('pointers', () => {
  test('a press becomes a pan only after 3 px, and the content follows the pointer', () => {
    const onChange = vi.fn();
    const state = plane({ x: 0, y: 0, scale: 1 }, { onChange });
    const start = state.screen({ x: 0, y: 0 });
    state.down(pointer(1, 100, 100));
    state.move(pointer(1, 102, 101));
    expect(state.dragging).toBe(false);
    expect(onChange).not.toHaveBeenCalled();
    state.move(pointer(1, 103, 100));
    expect(state.dragging).toBe(true);
    state.move(pointer(1, 150, 130));
    near(state.screen({ x: 0, y: 0 }), { x: start.x + 50, y: start.y + 30 });
    expect(state.up(pointer(1, 150, 130))).toBe(true);
    expect(state.dragging).toBe(false);
  });

  test('a press that never travels 3 px is a click, not a drag', () => {
    const release = vi.fn();
    const state = plane({ x: 0, y: 0, scale: 1 }, { release });
    state.down(pointer(1, 100, 100));
    state.move(pointer(1, 101, 102));
    expect(state.up(pointer(1, 101, 102))).toBe(false);
    expect(release).not.toHaveBeenCalled();
    expect(state.view).toEqual({ x: 0, y: 0, scale: 1 });
  });

  test.each([
    ['secondary', 2, false],
    ['back', 3, false],
    ['middle', 1, true],
    ['primary', 0, true],
  ])('the %s button starts gestures: %s', (_, button, tracked) => {
    const state = plane({ x: 0, y: 0, scale: 1 });
    expect(state.down(pointer(1, 0, 0, { button }))).toBe(tracked);
  });

  test('a claimed drag goes to its owner with its steps, and release sees the end', () => {
    const seen: PlaneDrag[] = [];
    const state = plane({ x: 0, y: 0, scale: 1 }, { drag: (d) => (seen.push(d), d.phase === 'start' ? true : undefined), release: (d) => void seen.push(d) });
    state.down(pointer(7, 10, 10, { shiftKey: true, time: 1 }));
    state.move(pointer(7, 20, 10, { time: 2 }));
    state.move(pointer(7, 25, 14, { time: 3 }));
    state.up(pointer(7, 25, 14, { time: 4 }));
    expect(seen.map((d) => [d.phase, d.dx, d.dy, d.claimed, d.shiftKey, d.time])).toEqual([
      ['start', 10, 0, false, true, 2],
      ['move', 10, 0, true, true, 2],
      ['move', 5, 4, true, true, 3],
      ['end', 0, 0, true, true, 4],
    ]);
    expect(state.view).toEqual({ x: 0, y: 0, scale: 1 });
  });

  test('a drag the owner declines pans, and release is still called', () => {
    const release = vi.fn();
    const state = plane({ x: 0, y: 0, scale: 1 }, { drag: () => false, release });
    state.down(pointer(1, 0, 0));
    state.move(pointer(1, 0, 40));
    state.up(pointer(1, 0, 40));
    expect(state.view.y).toBe(-40);
    expect(release).toHaveBeenCalledTimes(1);
  });

  test('two pointers pinch: spreading them doubles the scale about their midpoint', () => {
    const state = plane({ x: 0, y: 0, scale: 1 });
    state.down(pointer(1, 300, 300));
    state.move(pointer(1, 310, 300));
    state.down(pointer(2, 400, 300));
    expect(state.touches).toBe(2);
    expect(state.dragging).toBe(true);
    state.move(pointer(1, 305, 300));
    state.move(pointer(2, 405, 300));
    const scale = state.view.scale;
    const world = state.world({ x: 355, y: 300 });
    // 100 → 200 px apart, midpoint where it was: 355, 300.
    state.move(pointer(1, 255, 300));
    state.move(pointer(2, 455, 300));
    expect(state.view.scale).toBeCloseTo(2 * scale, 9);
    near(state.screen(world), { x: 355, y: 300 });
  });

  test('moving both pinching pointers pans with their midpoint', () => {
    const state = plane({ x: 0, y: 0, scale: 1 });
    state.down(pointer(1, 100, 100));
    state.down(pointer(2, 200, 100));
    const world = state.world({ x: 150, y: 100 });
    state.move(pointer(1, 100, 160));
    state.move(pointer(2, 200, 160));
    expect(state.view.scale).toBeCloseTo(1, 9);
    near(state.screen(world), { x: 150, y: 160 });
    // Lifting one finger ends the pinch without a click; the other pans nothing.
    expect(state.up(pointer(1, 100, 160))).toBe(true);
    state.move(pointer(2, 260, 260));
    near(state.screen(world), { x: 150, y: 160 });
    expect(state.up(pointer(2, 260, 260))).toBe(false);
    expect(state.touches).toBe(0);
  });

  test('a second finger during a claimed drag releases it before the pinch', () => {
    const release = vi.fn();
    const state = plane({ x: 0, y: 0, scale: 1 }, { drag: () => true, release });
    state.down(pointer(1, 0, 0));
    state.move(pointer(1, 10, 0));
    state.down(pointer(2, 100, 0));
    expect(release).toHaveBeenCalledTimes(1);
    expect(release.mock.calls[0]?.[0].phase).toBe('end');
  });
});

describe('scale text', () => {
  test.each([
    [1, '100%'],
    [0.125, '13%'],
    [0.1, '10%'],
    [0.0996, '10.0%'],
    [0.05, '5.0%'],
    [0.0123, '1.2%'],
    [0.001, '0.1%'],
    [0.0001, '0.1%'],
    [5, '500%'],
  ])('%s reads %s', (scale, text) => expect(scaleText(scale)).toBe(text));
});

test('screen and world are inverse', () => {
  const pose = { x: 12, y: -40, scale: 0.37 };
  const p = toScreen(pose, SIZE, { x: 100, y: 50 });
  const state = plane(pose);
  near(state.world(p), { x: 100, y: 50 });
});
