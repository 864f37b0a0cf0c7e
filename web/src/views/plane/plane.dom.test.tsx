// @vitest-environment jsdom
import { act } from 'react';
import { afterEach, describe, expect, test, vi } from 'vitest';
import { click, pointer, rect, render, type Rendered } from '../../shell/testing/render';
import { ViewControls } from './ViewControls';
import { homePose } from './pose';
import { dragBlocked, keyBlocked, viewPlane, wheelBlocked, type Bounds, type Pose, type ViewPlane } from './viewPlane';

let shown: Rendered | null = null;
afterEach(() => {
  shown?.unmount();
  shown = null;
});

describe('which elements keep their own input', () => {
  const html = `<div id="plane">
    <span id="space"></span><button id="button"></button><button id="label" data-drag><b id="inner"></b></button>
    <a id="link" href="#"></a><input id="field"><select id="select"></select><div id="widget" data-interactive></div>
    <div data-no-zoom><span id="quiet"></span></div><div id="edit" contenteditable="true"></div></div>`;
  document.body.innerHTML = html;
  const $ = (id: string) => document.getElementById(id);
  test.each([
    ['empty plane', 'space', false, false, false],
    ['a button', 'button', true, false, false],
    ['a label that may start drags, and its inner text', 'inner', false, false, false],
    ['a link', 'link', true, false, false],
    ['a text field', 'field', true, true, true],
    ['a select', 'select', true, true, true],
    ['an interactive widget', 'widget', true, false, false],
    ['inside data-no-zoom', 'quiet', false, true, false],
    ['editable text', 'edit', true, true, true],
  ])('%s: drag %s, wheel %s, keys %s', (_, id, drag, wheel, key) => {
    expect([dragBlocked($(id)), wheelBlocked($(id)), keyBlocked($(id))]).toEqual([drag, wheel, key]);
  });
});

function Surface({ onChange, expose }: { onChange(pose: Pose): void; expose(plane: ViewPlane): void }) {
  const plane = viewPlane({ x: 0, y: 0, width: 400, height: 300 }, { x: 0, y: 0, scale: 1 }, onChange, [20, 20]);
  expose(plane);
  return (
    <div ref={plane.root} {...plane.handlers} data-testid="surface" tabIndex={0}>
      <button type="button" data-drag data-testid="label">label</button>
      <ViewControls plane={plane} />
    </div>
  );
}

describe('viewPlane in a component', () => {
  function mount() {
    const onChange = vi.fn();
    let plane!: ViewPlane;
    const expose = (p: ViewPlane) => (plane = p);
    shown = render(<Surface onChange={onChange} expose={expose} />);
    const surface = shown.host.querySelector<HTMLElement>('[data-testid="surface"]')!;
    rect(surface, 10, 20, 800, 600);
    shown.rerender(<Surface onChange={onChange} expose={expose} />);
    // jsdom has no ResizeObserver: measure through a fresh ref call.
    act(() => plane.root(surface));
    return { onChange, surface, plane: () => plane };
  }

  test('the wheel zooms about the pointer and keeps the page from scrolling', () => {
    const { surface, plane, onChange } = mount();
    const event = new WheelEvent('wheel', { deltaY: -100, clientX: 410, clientY: 320, bubbles: true, cancelable: true });
    act(() => void surface.dispatchEvent(event));
    expect(event.defaultPrevented).toBe(true);
    expect(plane().view.scale).toBeCloseTo(Math.exp(0.24), 9);
    expect(onChange).toHaveBeenCalledTimes(1);
  });

  test('a drag that starts on a label pans, and the click after it does not reach the label', () => {
    const { surface, plane } = mount();
    const label = surface.querySelector<HTMLElement>('[data-testid="label"]')!;
    const clicked = vi.fn();
    label.addEventListener('click', clicked);
    pointer(label, 'pointerdown', 100, 100);
    pointer(label, 'pointermove', 140, 100);
    pointer(label, 'pointerup', 140, 100);
    click(label, 140, 100);
    expect(plane().view.x).toBe(-40);
    expect(clicked).not.toHaveBeenCalled();
    click(label, 140, 100);
    expect(clicked).toHaveBeenCalledTimes(1);
  });

  test('the controls zoom, show the scale, go to actual size and fit', () => {
    const { surface, plane } = mount();
    const button = (name: string) => surface.querySelector<HTMLButtonElement>(`[aria-label^="${name}"]`)!;
    click(button('Zoom in'));
    expect(button('Actual size').textContent).toBe('125%');
    click(button('Zoom out'));
    click(button('Zoom out'));
    expect(button('Actual size').textContent).toBe('80%');
    click(button('Actual size'));
    expect(plane().view.scale).toBeCloseTo(1, 12);
    click(button('Fit to view'));
    expect(plane().view).toEqual({ x: 200, y: 150, scale: 1 });
  });
});

/** A fitted surface whose owner hands it bounds; every render says which it saw and what it showed. */
function Fitted({ bounds, seen }: { bounds: Bounds; seen: [Bounds, Pose, ViewPlane][] }) {
  const plane = viewPlane(bounds, null, undefined, [20, 20]);
  seen.push([bounds, plane.view, plane]);
  return <div ref={plane.root} data-testid="fitted" />;
}

test('the render that brings new bounds already shows their fit', () => {
  const seen: [Bounds, Pose, ViewPlane][] = [];
  const first = { x: -100, y: -100, width: 200, height: 200 };
  shown = render(<Fitted bounds={first} seen={seen} />);
  const surface = shown.host.querySelector<HTMLElement>('[data-testid="fitted"]')!;
  rect(surface, 0, 0, 800, 600);
  // jsdom has no ResizeObserver: measure through a fresh ref call.
  act(() => seen.at(-1)![2].root(surface));
  const from = seen.length;
  // The scene's bounds: a new fit, drawn once, not the old one first.
  const second = { x: 0, y: 0, width: 4000, height: 1000 };
  shown.rerender(<Fitted bounds={second} seen={seen} />);
  shown.rerender(<Fitted bounds={second} seen={seen} />);
  const measured = seen.slice(from - 1);
  expect(measured.map(([bounds]) => bounds)).toEqual([first, second, second]);
  for (const [bounds, view] of measured) expect(view).toEqual(homePose(bounds, { width: 800, height: 600 }, [20, 20]));
});
