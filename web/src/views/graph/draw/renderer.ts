// Chooses how each graph frame is drawn: WebGL2 through the 3D module when it can, Canvas 2D in
// high contrast, without WebGL2, when the module fails, and while the context is lost.
import { errorCode } from '../../../shell/host/errors';
import { browserClock, runSliced, type Clock, type SlicedRun } from '../../../shell/ui/slices';
import type { Steps } from '../../../workspace/search/index';
import { paint, painting } from './painter';
import { pixelCap, type DrawFrame } from './types';

type ThreeModule = typeof import('./three');
type WarmStep = import('./three').WarmStep;
type ThreeGraph = ReturnType<ThreeModule['threeGraph']>;

export interface GraphRenderer {
  draw(frame: DrawFrame): void;
  /** Lets a renderer made in `deferred` mode start loading the 3D module. */
  activate(): void;
  /**
   * Readies the path that will draw while the first scene is still being made, a step a turn, so
   * that the first frame's task holds none of it: for WebGL2 the context, the programs and one
   * empty draw; for Canvas 2D (high contrast) its canvas at the host's size, stroked and filled
   * once.
   */
  warm(path?: 'webgl2' | 'canvas2d'): void;
  dispose(): void;
}

export const TRACE_MS = 390;

/**
 * A whole draw, or a step of a dense frame drawn over several turns: its buffers filled, a part
 * of it drawn offscreen, then the whole shown.
 */
type Step = 'whole' | 'fill' | 'part' | 'render';

/** The last draws' durations in ms and the frame drawn last, for the benchmark's hooks. */
const timings: number[] = [];
let latest: DrawFrame | null = null;
export function takeDrawTimes(): number[] {
  return timings.splice(0);
}
export const lastDrawn = (): DrawFrame | null => latest;

/** The script time of one task of a paint in steps. */
const PAINT_SLICE_MS = 24;

/**
 * Steps that make their drawing reach the canvas before each yields: a 2D context records
 * strokes and fills and draws them when the window next paints, so a paint in steps would
 * otherwise leave all its drawing to one task after the last step. A one-pixel read makes the
 * context draw what it holds.
 */
function* drawnEachStep(steps: Steps<void>, ctx: CanvasRenderingContext2D): Steps<void> {
  for (let step = steps.next(); !step.done; step = steps.next()) {
    ctx.getImageData(0, 0, 1, 1);
    yield;
  }
  ctx.getImageData(0, 0, 1, 1);
}

/** Segments and discs the Canvas 2D warm-up draws: a path of many, as a dense picture's. */
const WARM_SHAPES = 64;
/**
 * Before each of its steps the window gets a frame's time for keys and paints: the first too, as
 * the view that asks for the warm-up starts its own work in the next task.
 */
const WARM_GAP_MS = 16;

/** Loads the 3D module; a seam for tests. */
export type LoadThree = () => Promise<ThreeModule>;

const loadThree: LoadThree = () => import('./three');

export function graphRenderer(host: HTMLElement, className: string, mode: 'immediate' | 'deferred' = 'immediate', load: LoadThree = loadThree, clock: Clock = browserClock): GraphRenderer {
  const make = (renderer: string) => {
    const canvas = document.createElement('canvas');
    canvas.className = className;
    canvas.setAttribute('aria-hidden', 'true');
    canvas.dataset.renderer = renderer;
    return canvas;
  };
  const glCanvas = make('webgl2');
  const flatCanvas = make('canvas2d');
  // Made for reads: a paint in steps reads a pixel after each to draw what the context holds.
  // A canvas drawn through a software GL paid for each such read, and for its first large
  // stroke, a round trip through it (most of the opening's longest task), and held hundreds of
  // MiB more for a dense picture; a frame takes about as long either way.
  const flatContext = () => flatCanvas.getContext('2d', { willReadFrequently: true });
  let module: ThreeModule | null = null;
  let loading: Promise<void> | null = null;
  let allowed = mode === 'immediate';
  let failed = false;
  let lost = false;
  let gl: WebGL2RenderingContext | null = null;
  let scene: ThreeGraph | null = null;
  let last: DrawFrame | null = null;
  let frameRequest = 0;
  let disposed = false;
  let activeKey: number | null | undefined;
  let traceStart = 0;
  let warming = false;
  // The warm-up's steps still to run, once the module has come.
  let unwarmed: WarmStep[] | null = null;
  let warmTimer: ReturnType<typeof setTimeout> | null = null;
  // A dense scene's first frame is not drawn in the task that made it: its instance buffers are
  // filled in a turn of their own and the frame drawn in the next. The first fill of tens of
  // thousands of links runs in cold code and the first draw uploads every buffer; with the
  // render that made the frame, the three were the longest task of the graph's opening. So are
  // the frames of the opening turn, which move every point: each refills every link, and with its
  // render and its draw was a task of 150-400 ms under load. The draw itself, 57,000 links and
  // 20,000 discs set up for the software rasteriser on this thread, was still 100-200 ms of it:
  // such a frame is drawn offscreen a part a turn, and shown whole in the turn after the last.
  // `drawnLinks` are the links of the frame last drawn, `drawnFrame` that frame, `filled` a frame
  // filled and not yet drawn, `parts` how many of its parts are still to be drawn.
  let drawnLinks: DrawFrame['links'] | null = null;
  let drawnFrame: DrawFrame | null = null;
  let filled: DrawFrame | null = null;
  let parts = 0;
  let turn: ReturnType<typeof setTimeout> | null = null;
  // A dense frame's first Canvas 2D paint, while that canvas is not shown yet, is painted over
  // several tasks and shown once complete: in one it held the window for most of a second.
  // Frames handed over meanwhile wait for it; the newest follows on the next animation frame.
  let flatRun: SlicedRun | null = null;
  const stopFlat = () => {
    flatRun?.cancel();
    flatRun = null;
  };

  const makeScene = (three: ThreeModule, context: WebGL2RenderingContext) => {
    scene = three.threeGraph(glCanvas, context);
    drawnLinks = null;
    drawnFrame = null;
    filled = null;
    parts = 0;
    scene.prepare();
  };

  const show = (canvas: HTMLCanvasElement) => {
    if (host.firstChild === canvas && host.childNodes.length === 1) return;
    host.replaceChildren(canvas);
  };

  const disable = (error: unknown) => {
    failed = true;
    console.warn('Quillfen: graph drawing falls back to Canvas 2D', errorCode(error) ?? error);
    scene?.dispose();
    scene = null;
  };

  const later = () => {
    if (frameRequest || disposed) return;
    frameRequest = requestAnimationFrame(() => {
      frameRequest = 0;
      if (last && !disposed) draw(last);
    });
  };

  const onLost = (event: Event) => {
    event.preventDefault();
    lost = true;
    scene = null;
    if (last) drawFlat(last, traceOf(last));
  };
  const onRestored = () => {
    requestAnimationFrame(() => {
      if (disposed) return;
      lost = false;
      if (last) draw(last);
    });
  };
  glCanvas.addEventListener('webglcontextlost', onLost);
  glCanvas.addEventListener('webglcontextrestored', onRestored);

  const start = () => {
    if (loading || module || failed) return;
    loading = load().then(
      (loaded) => {
        module = loaded;
        unwarmed = [...loaded.WARM_STEPS];
        if (last && !disposed) draw(last);
        else warmStep();
      },
      (error: unknown) => {
        disable(error);
        if (last && !disposed) draw(last);
      },
    );
  };

  const traceOf = (frame: DrawFrame) => {
    const key = frame.nodes.find((node) => node.active)?.index ?? null;
    const now = performance.now();
    if (key !== activeKey || !frame.motion || frame.contrast) {
      activeKey = key;
      traceStart = now;
    }
    // Only a focused node's links are traced. Without one nothing moves, and frames drawn again
    // meanwhile (the opening's first 390 ms of 20,000 nodes) would only double the opening's work.
    if (key === null) return 1;
    return frame.motion && !frame.contrast ? Math.min(1, (now - traceStart) / TRACE_MS) : 1;
  };

  /**
   * Whether a dense frame is drawn over turns: a scene's first, the opening turn's, and the one
   * that ends the turn, which moves every size once more.
   */
  const stepped = (frame: DrawFrame) => frame.dense && (frame.links !== drawnLinks || (!!(frame.opening || drawnFrame?.opening) && frame !== drawnFrame));

  const ratioOf = (frame: DrawFrame) => Math.min(window.devicePixelRatio || 1, pixelCap(frame.nodes.length, frame.camera.width, frame.camera.height));

  const drawFlat = (frame: DrawFrame, trace: number) => {
    if (flatRun) return;
    const ratio = ratioOf(frame);
    const width = Math.max(1, Math.round(frame.camera.width * ratio));
    const height = Math.max(1, Math.round(frame.camera.height * ratio));
    if (flatCanvas.width !== width) flatCanvas.width = width;
    if (flatCanvas.height !== height) flatCanvas.height = height;
    const ctx = flatContext();
    if (!ctx) return;
    const shown = () => {
      flatCanvas.dataset.drawn = 'true';
      show(flatCanvas);
    };
    if (!frame.dense || host.firstChild === flatCanvas) {
      paint(ctx, frame, ratio, trace);
      shown();
      return;
    }
    let ended = false;
    // Its first slice in a task of its own, as the render that made the frame took one; a step,
    // the stroke of a path and the read that draws it, can take most of a slice.
    const run = runSliced(
      drawnEachStep(painting(ctx, frame, ratio, trace), ctx),
      () => {
        ended = true;
        flatRun = null;
        shown();
        if (last !== frame || trace < 1) later();
      },
      clock,
      PAINT_SLICE_MS,
      { deferred: true, ahead: true },
    );
    if (!ended) flatRun = run;
  };

  function draw(frame: DrawFrame, step: Step = 'whole'): void {
    if (disposed) return;
    const started = performance.now();
    try {
      drawNow(frame, step);
    } finally {
      timings.push(performance.now() - started);
      if (timings.length > 1000) timings.splice(0, timings.length - 1000);
      latest = frame;
    }
  }

  function drawNow(frame: DrawFrame, step: Step): void {
    last = frame;
    const trace = traceOf(frame);
    if (!frame.contrast && !failed && !lost) {
      if (allowed) start();
      if (module) {
        try {
          if (!gl) {
            gl = glCanvas.getContext('webgl2', { alpha: false, antialias: false, depth: true, preserveDrawingBuffer: false });
            if (!gl) throw new Error('WebGL2 unavailable');
          }
          if (gl.isContextLost()) throw Object.assign(new Error('lost'), { lost: true });
          if (!scene) {
            // The programs compile in a turn of their own; the frame is drawn in the next one.
            makeScene(module, gl);
            later();
            return;
          }
          if (stepped(frame)) {
            if (step === 'whole') {
              // The turns that follow draw it (`nextStep`); meanwhile only the newest frame is kept.
              if (!turn) turn = setTimeout(nextStep, 0);
              return;
            }
            if (step === 'fill') {
              scene.fill(frame, trace, ratioOf(frame));
              filled = frame;
              parts = scene.split();
              turn = setTimeout(nextStep, 0);
              return;
            }
            if (step === 'part') {
              scene.part();
              parts--;
              turn = setTimeout(nextStep, 0);
              return;
            }
            scene.render();
          } else scene.draw(frame, trace, ratioOf(frame));
          drawnLinks = frame.links;
          drawnFrame = frame;
          filled = null;
          parts = 0;
          stopFlat();
          glCanvas.dataset.drawn = 'true';
          glCanvas.dataset.engine = 'three';
          show(glCanvas);
          if (trace < 1 && document.visibilityState === 'visible') later();
          return;
        } catch (error) {
          if ((error as { lost?: boolean }).lost) lost = true;
          else disable(error);
        }
      } else if (frame.dense && loading) {
        // A dense graph's Canvas 2D frame holds the window far longer than the module takes to
        // arrive; the frame is drawn when it does (or with Canvas 2D if it fails).
        return;
      }
    }
    drawFlat(frame, trace);
    if (trace < 1 && !flatRun && document.visibilityState === 'visible') later();
  }

  /**
   * The next turn of a dense scene's first frame or of an opening frame: its buffers filled from
   * the newest frame, a part of the frame filled drawn, or that frame shown; one handed over
   * meanwhile follows on the next animation frame.
   */
  function nextStep(): void {
    turn = null;
    const newest = last;
    // A frame handed over meanwhile that is not such a frame was drawn when it came.
    if (disposed || failed || lost || !newest || newest.contrast || !stepped(newest)) return;
    if (!filled || filled.links !== newest.links) {
      draw(newest, 'fill');
      return;
    }
    const drawing = filled;
    if (parts > 0) {
      draw(drawing, 'part');
      last = newest;
      return;
    }
    draw(drawing, 'render');
    if (newest !== drawing && !disposed) {
      last = newest;
      later();
    }
  }

  /**
   * The Canvas 2D warm-up: a canvas of this size costs its set-up when it is first drawn, and
   * so do the first path of many round-capped strokes and of many discs (together some 200 ms
   * here, which fell into the first picture's tasks); sized as a dense frame's and drawn once, a
   * stroke and a fill, each in a task of its own, then cleared.
   */
  function warmFlat(step: 'size' | 'stroke' | 'fill'): void {
    warmTimer = setTimeout(() => {
      warmTimer = null;
      if (disposed || last) return;
      const ratio = Math.min(window.devicePixelRatio || 1, pixelCap(Infinity, host.clientWidth, host.clientHeight));
      const width = Math.max(1, Math.round(host.clientWidth * ratio));
      const height = Math.max(1, Math.round(host.clientHeight * ratio));
      if (step === 'size') {
        flatCanvas.width = width;
        flatCanvas.height = height;
      }
      const ctx = flatContext();
      if (!ctx) return;
      // As a dense picture draws: one path of many round-capped segments, one of many discs.
      if (step === 'stroke') {
        ctx.lineCap = 'round';
        ctx.lineWidth = 1.6;
        ctx.beginPath();
        for (let k = 0; k < WARM_SHAPES; k++) {
          ctx.moveTo(k % 16, k >> 4);
          ctx.lineTo((k * 7) % 16, (k * 3) % 16);
        }
        ctx.stroke();
      } else if (step === 'fill') {
        ctx.beginPath();
        for (let k = 0; k < WARM_SHAPES; k++) {
          ctx.moveTo((k % 16) + 2, k >> 4);
          ctx.arc(k % 16, k >> 4, 2, 0, Math.PI * 2);
        }
        ctx.fill();
      }
      ctx.clearRect(0, 0, width, height);
      ctx.getImageData(0, 0, 1, 1);
      if (step === 'size') warmFlat('stroke');
      else if (step === 'stroke') warmFlat('fill');
    }, WARM_GAP_MS);
  }

  // Each step in a turn of its own; a frame that comes first makes what is still missing itself.
  function warmStep(): void {
    if (!warming || warmTimer || disposed || failed || lost || !module || last) return;
    warmTimer = setTimeout(() => {
      warmTimer = null;
      if (!warming || disposed || failed || lost || !module || last) return;
      try {
        if (!gl) {
          gl = glCanvas.getContext('webgl2', { alpha: false, antialias: false, depth: true, preserveDrawingBuffer: false });
          if (!gl) throw new Error('WebGL2 unavailable');
        } else if (gl.isContextLost()) {
          warming = false;
          return;
        } else if (!scene) {
          makeScene(module, gl);
        } else {
          const step = unwarmed?.shift();
          if (step) scene.warm(step);
          if (!unwarmed || unwarmed.length === 0) {
            warming = false;
            return;
          }
        }
      } catch (error) {
        warming = false;
        disable(error);
        return;
      }
      warmStep();
    }, 0);
  }

  // The module arrives while the first scene is still being made.
  if (allowed) start();

  return {
    draw,
    activate() {
      allowed = true;
      if (last) start();
    },
    warm(path = 'webgl2') {
      if (path === 'canvas2d') {
        if (!warmTimer && !last && !disposed) warmFlat('size');
        return;
      }
      warming = true;
      if (allowed) start();
      warmStep();
    },
    dispose() {
      disposed = true;
      if (warmTimer) clearTimeout(warmTimer);
      if (turn) clearTimeout(turn);
      stopFlat();
      if (latest === last) latest = null;
      if (frameRequest) cancelAnimationFrame(frameRequest);
      frameRequest = 0;
      // The listeners go first: losing the context on purpose must not start the 2D fallback.
      glCanvas.removeEventListener('webglcontextlost', onLost);
      glCanvas.removeEventListener('webglcontextrestored', onRestored);
      scene?.dispose();
      scene = null;
      gl?.getExtension('WEBGL_lose_context')?.loseContext();
      gl = null;
      glCanvas.remove();
      flatCanvas.remove();
    },
  };
}
