// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { QuillfenError } from '../../../shell/host/errors';
import { graphCamera } from '../camera';
import { PATH_CUT } from './painter';
import { graphRenderer, type GraphRenderer, type LoadThree } from './renderer';
import type { DrawFrame } from './types';

const frame = (extra: Partial<DrawFrame> = {}): DrawFrame => ({
  camera: graphCamera({ width: 400, height: 300 }, { yaw: 0, pitch: 0 }, { x: 0, y: 0, scale: 1 }, 100, { x: 0, y: 0, z: 0 }),
  points: [],
  nodes: [],
  links: [],
  colors: Array.from({ length: 13 }, () => '#888'),
  light: false,
  contrast: false,
  motion: false,
  showDirections: false,
  lineScale: 1,
  reveal: 1,
  dense: false,
  ...extra,
});

/** The x of each disc painted with Canvas 2D, a `|` at each fill or stroke, and `read` where the canvas is read back. */
let painted: (number | '|' | 'read')[];
const flat = () => ({ setTransform() {}, clearRect() {}, beginPath() {}, moveTo() {}, lineTo() {}, arc: (x: number) => painted.push(x), fill: () => painted.push('|'), stroke: () => painted.push('|'), closePath() {}, getImageData: () => painted.push('read') });

/** The canvas last asked for a WebGL2 context. */
let glElement: HTMLCanvasElement | null;
let gl: { isContextLost: () => boolean; lost: boolean; getExtension: ReturnType<typeof vi.fn>; loseContext: ReturnType<typeof vi.fn> } | null;
let drawn: number;
let failNext: unknown;
/** What the 3D module was asked to do, in order. */
let steps: string[];
/** How many parts the 3D module plans for a frame it fills. */
let planned: number;

function module(): LoadThree {
  return () =>
    Promise.resolve({
      WARM_STEPS: ['links', 'nodes'],
      threeGraph: () => ({
        prepare: () => steps.push('prepare'),
        warm: (part: string) => {
          if (failNext) throw failNext;
          steps.push(`warm ${part}`);
        },
        // The frames are told apart by their `reveal`.
        draw: (drawing: DrawFrame) => {
          if (failNext) throw failNext;
          drawn++;
          steps.push(`draw ${drawing.reveal}`);
        },
        fill: (drawing: DrawFrame) => {
          if (failNext) throw failNext;
          steps.push(`fill ${drawing.reveal}`);
        },
        split: () => planned,
        part: () => {
          if (failNext) throw failNext;
          steps.push('part');
        },
        render: () => {
          if (failNext) throw failNext;
          drawn++;
          steps.push('render');
        },
        dispose: () => {},
      }),
    } as unknown as Awaited<ReturnType<LoadThree>>);
}

beforeEach(() => {
  painted = [];
  drawn = 0;
  failNext = null;
  steps = [];
  planned = 0;
  glElement = null;
  const loseContext = vi.fn();
  gl = { lost: false, isContextLost: () => gl!.lost, getExtension: vi.fn(() => ({ loseContext })), loseContext };
  vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockImplementation(function (this: HTMLCanvasElement, kind: string) {
    if (kind === 'webgl2') glElement = this;
    return (kind === '2d' ? flat() : kind === 'webgl2' ? gl : null) as never;
  });
  vi.stubGlobal('requestAnimationFrame', (callback: FrameRequestCallback) => setTimeout(() => callback(performance.now()), 0) as unknown as number);
  vi.stubGlobal('cancelAnimationFrame', (id: number) => clearTimeout(id));
});
afterEach(() => {
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

/** One turn of the renderer's own. */
const turn = () => new Promise((r) => setTimeout(r, 0));
/** A few turns: the module's promise, the frame that compiles and the one that draws. */
const tick = async () => {
  for (let k = 0; k < 4; k++) await new Promise((r) => setTimeout(r, 5));
};
const shown = (host: HTMLElement) => {
  const canvas = host.firstElementChild as HTMLCanvasElement;
  return { renderer: canvas.dataset.renderer, drawn: canvas.dataset.drawn, engine: canvas.dataset.engine ?? null, count: host.childElementCount, hidden: canvas.getAttribute('aria-hidden'), className: canvas.className };
};

describe('graphRenderer', () => {
  test('warming up readies WebGL2 before any frame, a step a turn; a dense scene is filled in a turn and drawn in the next, its later frames at once', async () => {
    const host = document.createElement('div');
    const context = vi.mocked(HTMLCanvasElement.prototype.getContext);
    const r = graphRenderer(host, 'graph-canvas', 'immediate', module());
    r.warm();
    await Promise.resolve();
    // The module is there, but the context waits for a turn of its own.
    expect(context).not.toHaveBeenCalled();
    await tick();
    expect(context).toHaveBeenCalledTimes(1);
    expect(steps).toEqual(['prepare', 'warm links', 'warm nodes']);
    expect(host.childElementCount).toBe(0);
    steps = [];
    const links: DrawFrame['links'] = [];
    r.draw(frame({ dense: true, links }));
    expect(steps).toEqual([]);
    await turn();
    expect(steps).toEqual(['fill 1']);
    expect(host.childElementCount).toBe(0);
    await turn();
    expect(steps).toEqual(['fill 1', 'render']);
    expect(shown(host)).toMatchObject({ renderer: 'webgl2', drawn: 'true', engine: 'three' });
    r.draw(frame({ dense: true, links, reveal: 0.5 }));
    expect(steps).toEqual(['fill 1', 'render', 'draw 0.5']);
    // Another scene's first frame takes the two turns again; a small scene draws at once.
    r.draw(frame({ dense: true, reveal: 0.6 }));
    await tick();
    expect(steps).toEqual(['fill 1', 'render', 'draw 0.5', 'fill 0.6', 'render']);
    r.draw(frame({ reveal: 0.7 }));
    expect(steps.at(-1)).toBe('draw 0.7');
    r.dispose();
  });

  test.each<[string, (r: ReturnType<typeof graphRenderer>, links: DrawFrame['links']) => Promise<void>, string[]]>([
    ['a newer frame before the fill is the one filled', async (r, links) => r.draw(frame({ dense: true, links, reveal: 0.5 })), ['fill 0.5', 'render']],
    [
      'a newer frame between the fill and the draw follows on the next animation frame',
      async (r, links) => {
        await turn();
        r.draw(frame({ dense: true, links, reveal: 0.5 }));
      },
      ['fill 1', 'render', 'draw 0.5'],
    ],
    [
      'a renderer disposed between the two turns draws nothing',
      async (r) => {
        await turn();
        r.dispose();
      },
      ['fill 1'],
    ],
  ])('a dense scene\'s first frame: %s', async (_name, meanwhile, expected) => {
    const host = document.createElement('div');
    const r = graphRenderer(host, 'graph-canvas', 'immediate', module());
    r.warm();
    await tick();
    steps = [];
    const links: DrawFrame['links'] = [];
    r.draw(frame({ dense: true, links }));
    await meanwhile(r, links);
    await tick();
    expect(steps).toEqual(expected);
    r.dispose();
  });

  test.each<[string, (r: GraphRenderer, links: DrawFrame['links']) => void, string[], string | null]>([
    ['is drawn a part a turn and shown in the turn after the last', () => {}, ['fill 1', 'part', 'part', 'part', 'render'], 'webgl2'],
    [
      'an opening frame handed over meanwhile follows, in parts too',
      (r, links) => r.draw(frame({ dense: true, links, opening: true, reveal: 0.5 })),
      ['fill 1', 'part', 'part', 'part', 'render', 'fill 0.5', 'part', 'part', 'part', 'render'],
      'webgl2',
    ],
    [
      'another scene\'s frame handed over meanwhile is filled at the next turn and drawn instead',
      (r) => r.draw(frame({ dense: true, reveal: 0.6 })),
      ['fill 1', 'part', 'fill 0.6', 'part', 'part', 'part', 'render'],
      'webgl2',
    ],
    [
      'a context lost meanwhile draws no more parts and shows Canvas 2D',
      () => {
        gl!.lost = true;
        glElement!.dispatchEvent(new Event('webglcontextlost', { cancelable: true }));
      },
      ['fill 1', 'part'],
      'canvas2d',
    ],
    ['a renderer disposed meanwhile draws no more parts', (r) => r.dispose(), ['fill 1', 'part'], null],
  ])('a dense frame planned in three parts %s', async (_name, meanwhile, expected, renderer) => {
    const host = document.createElement('div');
    const r = graphRenderer(host, 'graph-canvas', 'immediate', module());
    r.warm();
    await tick();
    steps = [];
    planned = 3;
    const links: DrawFrame['links'] = [];
    r.draw(frame({ dense: true, links, opening: true }));
    // The fill and the first part, each in a turn of its own, nothing shown yet.
    for (const count of [1, 2]) {
      await turn();
      expect(steps.length).toBe(count);
      expect(host.childElementCount).toBe(0);
    }
    meanwhile(r, links);
    await tick();
    await tick();
    expect(steps).toEqual(expected);
    if (renderer) expect(shown(host)).toMatchObject({ renderer, drawn: 'true', count: 1 });
    else expect(host.childElementCount).toBe(0);
    r.dispose();
  });

  test('the opening turn\'s dense frames and the one that ends it are each filled in a turn and drawn in the next; the frame after at once', async () => {
    const host = document.createElement('div');
    const r = graphRenderer(host, 'graph-canvas', 'immediate', module());
    r.warm();
    await tick();
    steps = [];
    const links: DrawFrame['links'] = [];
    r.draw(frame({ dense: true, links, opening: true, reveal: 0.2 }));
    await tick();
    expect(steps).toEqual(['fill 0.2', 'render']);
    const opening = frame({ dense: true, links, opening: true, reveal: 0.4 });
    r.draw(opening);
    expect(steps).toEqual(['fill 0.2', 'render']);
    await turn();
    expect(steps.at(-1)).toBe('fill 0.4');
    // Two frames come between the fill and its draw: the newest follows on the next animation frame.
    r.draw(frame({ dense: true, links, opening: true, reveal: 0.5 }));
    r.draw(frame({ dense: true, links, opening: true, reveal: 0.6 }));
    await tick();
    expect(steps.slice(3)).toEqual(['render', 'fill 0.6', 'render']);
    // The frame that ends the turn is filled and drawn over turns too; the next one at once.
    r.draw(frame({ dense: true, links, reveal: 1 }));
    await tick();
    expect(steps.slice(6)).toEqual(['fill 1', 'render']);
    r.draw(frame({ dense: true, links, reveal: 0.9 }));
    expect(steps.slice(8)).toEqual(['draw 0.9']);
    r.dispose();
  });

  test('a frame that comes while warming up makes what is missing itself; a failed warm-up draws with Canvas 2D', async () => {
    const host = document.createElement('div');
    const r = graphRenderer(host, 'graph-canvas', 'immediate', module());
    r.warm();
    await Promise.resolve();
    r.draw(frame({ dense: true }));
    await tick();
    expect(steps).toEqual(['prepare', 'fill 1', 'render']);
    expect(shown(host)).toMatchObject({ renderer: 'webgl2', drawn: 'true' });
    r.dispose();

    const other = document.createElement('div');
    const warned = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const failing = graphRenderer(other, 'graph-canvas', 'immediate', module());
    failNext = new QuillfenError('graph_program');
    failing.warm();
    await tick();
    failing.draw(frame());
    expect(shown(other)).toMatchObject({ renderer: 'canvas2d', drawn: 'true' });
    expect(warned).toHaveBeenCalled();
    failing.dispose();
  });

  test.each([
    ['no focused node: one draw, nothing traced', false, false],
    ['a focused node: its links are traced over the next frames', true, true],
  ])('%s', async (_name, focused, again) => {
    const host = document.createElement('div');
    const r = graphRenderer(host, 'graph-canvas', 'immediate', module());
    r.warm();
    await tick();
    const nodes = [{ index: 0, active: focused }] as unknown as DrawFrame['nodes'];
    r.draw(frame({ motion: true, nodes }));
    expect(drawn).toBe(1);
    await tick();
    expect(drawn > 1).toBe(again);
    r.dispose();
  });

  // Dense and in contrast mode: a link between two discs at `x` and `x + 100`.
  const painting = (x: number): DrawFrame => {
    const disc = (index: number, at: number) => ({ x: at, y: 100, z: 10, scale: 1, radius: 4, visible: true, tint: 3, active: false, related: false, strength: 1, index }) as unknown as DrawFrame['nodes'][number];
    return frame({ dense: true, contrast: true, nodes: [disc(0, x), disc(1, x + 100)], links: [{ a: 0, b: 1, both: false, strength: 1, accent: 0 }] });
  };
  // A step a task: each reading of this clock is a slice's time later.
  const slow = () => {
    let now = 0;
    return { now: () => (now += 1000), later: (run: () => void) => void setTimeout(run, 0) };
  };
  // Each step's drawing is read back before the next: what it drew reaches the canvas in its own task.
  test.each<[string, (r: GraphRenderer) => void, (number | '|' | 'read')[], string | null]>([
    ['is painted a step a task and shown once whole', () => {}, ['read', '|', 'read', 10, 110, '|', 'read'], 'canvas2d'],
    [
      'a frame handed over meanwhile waits for it and the newest follows on the next animation frame',
      (r) => {
        r.draw(painting(20));
        r.draw(painting(30));
      },
      ['read', '|', 'read', 10, 110, '|', 'read', '|', 30, 130, '|'],
      'canvas2d',
    ],
    ['a renderer disposed meanwhile paints no more', (r) => r.dispose(), [], null],
  ])('a dense frame\'s first Canvas 2D paint %s', async (_name, meanwhile, expected, renderer) => {
    const host = document.createElement('div');
    const r = graphRenderer(host, 'c', 'immediate', module(), slow());
    r.draw(painting(10));
    // Nothing in the task that hands the frame over; then one that gathers the links, and the
    // stroke and the discs in tasks of their own.
    expect(painted).toEqual([]);
    expect(host.childElementCount).toBe(0);
    meanwhile(r);
    await tick();
    expect(painted).toEqual(expected);
    if (!renderer) {
      expect(host.childElementCount).toBe(0);
      return;
    }
    expect(shown(host)).toMatchObject({ renderer, drawn: 'true', count: 1 });
    // Once shown, a dense frame is painted whole in its own task.
    painted = [];
    r.draw(painting(40));
    expect(painted).toEqual(['|', 40, 140, '|']);
    r.dispose();
  });

  test('a dense frame\'s first Canvas 2D paint strokes its opaque links PATH_CUT a path, each path read back in a task of its own', async () => {
    const count = 2 * PATH_CUT + 7;
    const many = (x: number): DrawFrame => ({ ...painting(x), links: Array.from({ length: count }, () => ({ a: 0, b: 1, both: false, strength: 1, accent: 0 })) });
    // Each stroke's segments, `read` where the canvas is read back and `|` where a task ends.
    const log: (number | 'read' | '|')[] = [];
    let segments = 0;
    const ctx = { ...flat(), beginPath: () => (segments = 0), moveTo: () => segments++, stroke: () => log.push(segments), fill() {}, getImageData: () => log.push('read') };
    vi.mocked(HTMLCanvasElement.prototype.getContext).mockImplementation(() => ctx as never);
    // A step takes most of a slice: 20 ms on a clock of 24 ms slices.
    let now = 0;
    const clock = { now: () => now, later: (run: () => void) => void setTimeout(() => (log.push('|'), run()), 0) };
    const host = document.createElement('div');
    const r = graphRenderer(host, 'c', 'immediate', module(), clock);
    const drawing = many(10);
    const step = ctx.getImageData;
    ctx.getImageData = () => ((now += 20), step());
    r.draw(drawing);
    await tick();
    expect(log).toEqual(['|', 'read', '|', PATH_CUT, 'read', '|', PATH_CUT, 'read', '|', 7, 'read', '|', 'read']);
    expect(shown(host)).toMatchObject({ renderer: 'canvas2d', drawn: 'true' });
    r.dispose();
  });

  test('warming up for Canvas 2D sizes its canvas as a dense frame’s and strokes and fills it once, a turn each, and loads no 3D module', async () => {
    const host = document.createElement('div');
    Object.defineProperties(host, { clientWidth: { value: 400 }, clientHeight: { value: 300 } });
    // At most 1.5 device pixels a CSS pixel, as for a dense frame.
    vi.stubGlobal('devicePixelRatio', 2);
    const load = vi.fn(module());
    const r = graphRenderer(host, 'c', 'deferred', load);
    r.warm('canvas2d');
    expect(painted).toEqual([]);
    // Not in the next task, which the view that asked takes for its own work.
    await turn();
    expect(painted).toEqual([]);
    // Its steps a frame's time apart.
    for (let waited = 0; painted.filter((step) => typeof step !== 'number').length < 5 && waited < 2000; waited += 10) await new Promise((done) => setTimeout(done, 10));
    // Sized and read; one stroke, read; one fill of many discs, read.
    expect(painted.filter((step) => typeof step !== 'number')).toEqual(['read', '|', 'read', '|', 'read']);
    expect(painted.filter((step) => typeof step === 'number').length).toBeGreaterThan(16);
    const canvas = [...(vi.mocked(HTMLCanvasElement.prototype.getContext).mock.contexts as HTMLCanvasElement[])][0]!;
    expect([canvas.dataset.renderer, canvas.width, canvas.height]).toEqual(['canvas2d', 600, 450]);
    expect(HTMLCanvasElement.prototype.getContext).not.toHaveBeenCalledWith('webgl2', expect.anything());
    expect(load).not.toHaveBeenCalled();
    expect(host.childElementCount).toBe(0);
    // A frame that comes first ends the warm-up.
    painted = [];
    const later = graphRenderer(host, 'c', 'deferred', load);
    later.warm('canvas2d');
    later.draw(frame({ contrast: true }));
    const drawn = [...painted];
    await new Promise((done) => setTimeout(done, 80));
    expect(painted).toEqual(drawn);
    r.dispose();
    later.dispose();
  });

  test('a WebGL2 frame drawn while a dense first Canvas 2D paint runs ends that paint', async () => {
    const host = document.createElement('div');
    const r = graphRenderer(host, 'c', 'immediate', module(), slow());
    await tick();
    r.draw(painting(10));
    r.draw({ ...painting(20), contrast: false, dense: false });
    await tick();
    // The paint's first task ran while the WebGL2 scene was made; none after that frame.
    expect(painted).toEqual(['read']);
    expect(shown(host)).toMatchObject({ renderer: 'webgl2', drawn: 'true' });
    r.dispose();
  });

  test('a renderer disposed while warming up makes no context', async () => {
    const host = document.createElement('div');
    const r = graphRenderer(host, 'graph-canvas', 'immediate', module());
    r.warm();
    await Promise.resolve();
    r.dispose();
    await tick();
    expect(HTMLCanvasElement.prototype.getContext).not.toHaveBeenCalled();
    expect(steps).toEqual([]);
  });

  test('draws with Canvas 2D until the 3D module is there, then with WebGL2', async () => {
    const host = document.createElement('div');
    const r = graphRenderer(host, 'graph-canvas', 'immediate', module());
    r.draw(frame());
    expect(shown(host)).toEqual({ renderer: 'canvas2d', drawn: 'true', engine: null, count: 1, hidden: 'true', className: 'graph-canvas' });
    await tick();
    expect(shown(host)).toMatchObject({ renderer: 'webgl2', drawn: 'true', engine: 'three', count: 1 });
    expect(drawn).toBe(1);
    r.dispose();
  });

  test('a dense graph waits for the 3D module instead of painting a Canvas 2D frame first', async () => {
    const host = document.createElement('div');
    const r = graphRenderer(host, 'graph-canvas', 'immediate', module());
    r.draw(frame({ dense: true }));
    expect(host.childElementCount).toBe(0);
    await tick();
    expect(shown(host)).toMatchObject({ renderer: 'webgl2', drawn: 'true', engine: 'three', count: 1 });
    r.dispose();
  });

  test('a dense graph whose 3D module fails to load is painted with Canvas 2D', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const host = document.createElement('div');
    const r = graphRenderer(host, 'graph-canvas', 'immediate', () => Promise.reject(new Error('refused')));
    r.draw(frame({ dense: true }));
    await tick();
    expect(shown(host)).toMatchObject({ renderer: 'canvas2d', drawn: 'true' });
    expect(warn).toHaveBeenCalled();
    r.dispose();
  });

  test('an immediate renderer loads the module before its first frame; a deferred one nothing before activate', async () => {
    const eager = vi.fn(module());
    graphRenderer(document.createElement('div'), 'c', 'immediate', eager).dispose();
    expect(eager).toHaveBeenCalledTimes(1);
    const load = vi.fn(module());
    const host = document.createElement('div');
    const r = graphRenderer(host, 'c', 'deferred', load);
    r.draw(frame());
    await tick();
    expect(load).not.toHaveBeenCalled();
    r.activate();
    await tick();
    expect(shown(host).renderer).toBe('webgl2');
    r.dispose();
  });

  test('contrast mode always draws with Canvas 2D', async () => {
    const host = document.createElement('div');
    const r = graphRenderer(host, 'c', 'immediate', module());
    r.draw(frame({ contrast: true }));
    await tick();
    r.draw(frame({ contrast: true }));
    expect(shown(host).renderer).toBe('canvas2d');
    expect(drawn).toBe(0);
    r.dispose();
  });

  test.each<[string, () => void, LoadThree | null]>([
    ['without WebGL2', () => void (gl = null), null],
    ['when the module fails to load', () => {}, () => Promise.reject(new Error('chunk'))],
    ['after a shader error', () => void (failNext = new QuillfenError('graph_program')), null],
  ])('falls back to Canvas 2D for good %s, with a warning', async (_, arrange, load) => {
    arrange();
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const host = document.createElement('div');
    const r = graphRenderer(host, 'c', 'immediate', load ?? module());
    r.draw(frame());
    await tick();
    failNext = null;
    r.draw(frame());
    await tick();
    expect(shown(host).renderer).toBe('canvas2d');
    expect(drawn).toBe(0);
    expect(warn).toHaveBeenCalled();
    r.dispose();
  });

  test('a lost context draws the next frame with Canvas 2D and returns to WebGL2 once restored', async () => {
    const host = document.createElement('div');
    const r = graphRenderer(host, 'c', 'immediate', module());
    r.draw(frame());
    await tick();
    const glCanvas = host.firstElementChild as HTMLCanvasElement;
    expect(glCanvas.dataset.renderer).toBe('webgl2');
    gl!.lost = true;
    const lost = new Event('webglcontextlost', { cancelable: true });
    glCanvas.dispatchEvent(lost);
    expect(lost.defaultPrevented).toBe(true);
    expect(shown(host).renderer).toBe('canvas2d');
    r.draw(frame());
    expect(shown(host).renderer).toBe('canvas2d');
    gl!.lost = false;
    glCanvas.dispatchEvent(new Event('webglcontextrestored'));
    await tick();
    expect(shown(host).renderer).toBe('webgl2');
    r.dispose();
  });

  test('dispose drops the listeners before releasing the context, and nothing draws afterwards', async () => {
    const host = document.createElement('div');
    const r = graphRenderer(host, 'c', 'immediate', module());
    r.draw(frame());
    await tick();
    const glCanvas = host.firstElementChild as HTMLCanvasElement;
    gl!.loseContext.mockImplementation(() => glCanvas.dispatchEvent(new Event('webglcontextlost', { cancelable: true })));
    r.dispose();
    expect(gl!.loseContext).toHaveBeenCalledTimes(1);
    expect(host.childElementCount).toBe(0);
    r.draw(frame());
    await tick();
    expect(host.childElementCount).toBe(0);
  });
});
