// The graph tab: the project's link graph or one page's neighbourhood as a 3D cloud over a
// pan-and-zoom plane, with labels as buttons, a settings popover and a list mode.
import { useCallback, useEffect, useLayoutEffect, useMemo, useReducer, useRef, useState, type KeyboardEvent, type MouseEvent as ReactMouseEvent } from 'react';
import { LayoutDashboard, List, Move3d, Hand, Network, Pause, Play, RotateCcw, RotateCw, Settings2, X } from 'lucide-react';
import { isDesktop } from '../../shell/host/command';
import { formatCount } from '../../shell/i18n/format';
import { IconButton } from '../../shell/ui/controls';
import type { Work } from '../../workspace/work/work';
import { PROJECT_GRAPH } from '../../workspace/links/network';
import { useRoom } from '../room/context';
import { hasPopup, type ViewProps } from '../room/registry';
import { useMedia } from '../room/useWork';
import { ViewControls } from '../plane/ViewControls';
import { viewPlane, type PlaneDrag, type Point, type Pose } from '../plane/viewPlane';
import { zoomPose } from '../plane/pose';
import { coastOf, coastShare, COAST_MS, flightAt, graphCamera, OPENING_MS, openingAt, orbit, type CameraState, type GraphCamera } from './camera';
import { graphRenderer, type GraphRenderer } from './draw/renderer';
import { graphFrame, hoverAt, isDense, type Frame, type Label } from './frame';
import { nodeLabel } from './geometry';
import { GraphList } from './GraphList';
import { graphText } from './messages';
import { useGraphModel, useIndexTick } from './model';
import { FILE, isFileNode, isTagNode, TAG } from './nodes';
import { GraphSettingsPopover } from './SettingsPopover';
import { graphState, MAX_QUERY, normalRotation, SPACE, type GraphState, type Rotation, type Vec3 } from './settings';
import { readColors } from './colors';
import './graph.css';

type Motion =
  | { kind: 'still' }
  | { kind: 'opening'; start: number }
  | { kind: 'flight'; start: number; duration: number; from: CameraState; to: CameraState }
  | { kind: 'coast'; start: number; total: { dx: number; dy: number }; done: number; orbit: boolean }
  | { kind: 'spin'; start: number; last: number };

const ORIGIN: Vec3 = { x: 0, y: 0, z: 0 };
const ROTATE_STEP = 0.18;

function rawEntry(work: Work, id: string): Record<string, unknown> {
  const graphs = work.nav.graphs;
  const entry = graphs && typeof graphs === 'object' ? graphs[id] : undefined;
  return entry && typeof entry === 'object' && !Array.isArray(entry) ? (entry as Record<string, unknown>) : {};
}

/** The web build keeps a newer camera in local storage until the navigation record has it. */
function localCamera(key: string | undefined): { camera?: unknown; rotation?: unknown } | null {
  if (!key || isDesktop()) return null;
  try {
    const text = localStorage.getItem(`qf:graph-camera:${key}`);
    return text ? (JSON.parse(text) as { camera?: unknown; rotation?: unknown }) : null;
  } catch {
    return null;
  }
}

export function GraphView({ tab }: ViewProps) {
  const c = useRoom();
  const w = c.w as unknown as Work;
  const t = useMemo(() => graphText(c.locale), [c.locale]);
  const id = tab.id;
  const index = c.index;
  useIndexTick(index);
  const [, rerender] = useReducer((n: number) => n + 1, 0);

  // The stored entry, read once per render; a local-storage camera wins in the web build.
  const stored = useMemo(() => {
    const raw = rawEntry(w, id);
    const local = localCamera(typeof raw.cameraKey === 'string' ? raw.cameraKey : undefined);
    return graphState(local ? { ...raw, ...local } : raw);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [w, id, w.nav.graphs?.[id]]);
  const state = stored;

  const reduced = useMedia('(prefers-reduced-motion: reduce)');
  const forced = useMedia('(forced-colors: active)');
  const more = useMedia('(prefers-contrast: more)');
  const contrast = forced || more;
  const coarse = useMedia('(pointer: coarse)');
  const narrow = useMedia('(max-width: 640px)');
  const portrait = useMedia('(orientation: portrait)') && narrow;
  const animated = !reduced && !contrast && state.style.motion;

  const { network, nodes, scene, pending, runs } = useGraphModel(index, w, id, state, portrait);
  const n = scene?.dots.length ?? 0;
  const dense = scene ? isDense(scene) : false;

  const write = useCallback(
    (patch: Record<string, unknown>, now = false) => {
      const graphs = (w.nav.graphs && typeof w.nav.graphs === 'object' ? w.nav.graphs : {}) as Record<string, unknown>;
      const entry: Record<string, unknown> = { ...rawEntry(w, id), ...patch, space: SPACE };
      if (!isDesktop() && typeof entry.cameraKey !== 'string') entry.cameraKey = `${w.data.id}:${id}`;
      w.nav.graphs = { ...graphs, [id]: entry };
      rerender();
      return entry;
    },
    [w, id],
  );
  const update = useCallback(
    (patch: Partial<Omit<GraphState, 'style'>> & { style?: GraphState['style'] }) => {
      write(patch as Record<string, unknown>);
      void w.persistNav();
    },
    [write, w],
  );

  // ---- camera ----
  const rotation = useRef<Rotation>(state.rotation ?? { yaw: 0, pitch: 0 });
  const centre = useRef<Vec3 | undefined>(state.center);
  const selected = useRef<string | undefined>(state.selected);
  const motion = useRef<Motion>({ kind: 'still' });
  const pivot = state.pivot;
  const targetOf = (): Vec3 => {
    if (centre.current) return centre.current;
    const at = pivot !== undefined ? scene?.ids.get(pivot) : undefined;
    const dot = at !== undefined ? scene?.dots[at] : undefined;
    return dot ? { x: dot.x, y: dot.y, z: dot.z } : ORIGIN;
  };

  const persistCamera = useCallback(
    (now: boolean) => {
      const pose = planeRef.current?.state.view;
      write({ camera: pose, rotation: rotation.current, center: centre.current, selected: selected.current, pivot: selected.current ?? pivot }, now);
      void w.persistGraphCamera(id, now);
    },
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [write, w, id, pivot],
  );

  const bounds = scene?.bounds ?? { x: -100, y: -100, width: 200, height: 200 };
  const margins: [number, number] = n > 12 ? [16, 26] : [32, 44];
  const planeRef = useRef<ReturnType<typeof viewPlane> | null>(null);
  const lastMove = useRef<{ time: number; dx: number; dy: number; interval: number; orbit: boolean } | null>(null);
  const dragOrbit = useRef(false);

  const drag = (d: PlaneDrag): boolean | void => {
    if (d.phase === 'start') {
      stopMotion();
      setHovered(undefined);
      const swap = d.shiftKey || d.button === 1;
      dragOrbit.current = n >= 2 && (state.style.pan ? swap : !swap);
      lastMove.current = null;
      return dragOrbit.current;
    }
    const previous = lastMove.current;
    lastMove.current = { time: d.time, dx: d.dx, dy: d.dy, interval: previous ? d.time - previous.time : 16, orbit: dragOrbit.current };
    if (d.phase === 'move' && d.claimed) {
      rotation.current = orbit(rotation.current, d.dx, d.dy);
      persistCamera(false);
    }
  };
  const release = (d: PlaneDrag) => {
    const last = lastMove.current;
    const coast = animated && last ? coastOf(last, last.interval, d.time - last.time) : null;
    if (coast) {
      motion.current = { kind: 'coast', start: performance.now(), total: coast, done: 0, orbit: last!.orbit };
      startLoop();
    }
    persistCamera(true);
  };
  const zoomAt = (factor: number, at: Point | undefined) => {
    const plane = planeRef.current;
    if (!plane) return;
    // A zoom during a flight starts from where the flight goes: two quick clicks zoom twice.
    const flying = motion.current.kind === 'flight' ? motion.current.to : null;
    const from = flying?.pose ?? plane.state.view;
    let next = zoomPose(from, plane.size, factor, at);
    // Perspective: keep the nearest node under the pointer where it is.
    if (at && frameRef.current) {
      let best: Frame['nodes'][number] | null = null;
      let distance = 24;
      for (const node of frameRef.current.nodes) {
        if (!node.visible) continue;
        const d = Math.hypot(node.x - at.x, node.y - at.y);
        if (d < distance) (distance = d), (best = node);
      }
      if (best && best.scale > 0) {
        const focal = Math.max(160, 1.06 * Math.min(plane.size.width, plane.size.height));
        const depthNow = focal / from.scale - best.z;
        const kAfter = focal / Math.max(1e-6, focal / next.scale - depthNow);
        const lateralX = (best.x - plane.size.width / 2 + from.x * from.scale) / best.scale;
        const lateralY = (best.y - plane.size.height / 2 + from.y * from.scale) / best.scale;
        next = { x: (plane.size.width / 2 + lateralX * kAfter - best.x) / next.scale, y: (plane.size.height / 2 + lateralY * kAfter - best.y) / next.scale, scale: next.scale };
        if (!Number.isFinite(next.x) || !Number.isFinite(next.y)) next = zoomPose(from, plane.size, factor, at);
      }
    }
    flyTo({ pose: next, rotation: rotation.current, target: targetOf() }, 205);
  };

  const storedPose = state.camera;
  const plane = viewPlane(bounds, storedPose, () => persistCamera(false), margins, drag, release, zoomAt);
  planeRef.current = plane;

  // ---- motion ----
  const loop = useRef(0);
  const lastFrame = useRef(0);
  const visible = useRef(true);
  const stopMotion = () => {
    const was = motion.current.kind;
    motion.current = { kind: 'still' };
    if (was !== 'still') persistCamera(true);
  };
  const tickMotion = (now: number) => {
    const m = motion.current;
    const p = planeRef.current;
    if (!p) return;
    if (m.kind === 'opening') {
      const open = openingAt(now - m.start);
      rotation.current = open.rotation;
      if (now - m.start >= OPENING_MS) {
        rotation.current = { yaw: 0, pitch: 0 };
        motion.current = { kind: 'still' };
      }
    } else if (m.kind === 'flight') {
      const s = Math.min(1, (now - m.start) / m.duration);
      const at = flightAt(m.from, m.to, s);
      rotation.current = at.rotation;
      centre.current = at.target;
      p.state.set(at.pose);
      if (s >= 1) {
        motion.current = { kind: 'still' };
        persistCamera(true);
      }
    } else if (m.kind === 'coast') {
      const share = coastShare(now - m.start);
      const step = share - m.done;
      m.done = share;
      if (m.orbit) rotation.current = orbit(rotation.current, m.total.dx * step, m.total.dy * step);
      else p.state.pan(-m.total.dx * step, -m.total.dy * step);
      if (now - m.start >= COAST_MS) {
        motion.current = { kind: 'still' };
        persistCamera(true);
      }
    } else if (m.kind === 'spin') {
      const dt = Math.min(64, now - m.last);
      m.last = now;
      const ramp = Math.min(1, (now - m.start) / 220);
      rotation.current = normalRotation({ yaw: rotation.current.yaw + 0.00028 * (state.style.speed / 100) * dt * ramp, pitch: rotation.current.pitch });
    }
  };
  const startLoop = () => {
    if (loop.current) return;
    const step = (now: number) => {
      loop.current = 0;
      if (motion.current.kind === 'still' || !visible.current || document.visibilityState !== 'visible') return;
      const gap = dense ? 32 : 15;
      if (now - lastFrame.current >= gap) {
        lastFrame.current = now;
        tickMotion(now);
        rerender();
      }
      loop.current = requestAnimationFrame(step);
    };
    loop.current = requestAnimationFrame(step);
  };
  const flyTo = (to: CameraState, duration: number) => {
    const p = planeRef.current;
    if (!p) return;
    if (!animated || n <= 1) {
      rotation.current = to.rotation;
      centre.current = to.target;
      p.state.set(to.pose);
      motion.current = { kind: 'still' };
      persistCamera(true);
      rerender();
      return;
    }
    motion.current = { kind: 'flight', start: performance.now(), duration, from: { pose: p.state.view, rotation: rotation.current, target: targetOf() }, to };
    startLoop();
  };
  useEffect(() => () => cancelAnimationFrame(loop.current), []);
  // Opening turn: only animated, without a stored camera, rotation or list mode.
  const opened = useRef(false);
  useEffect(() => {
    if (opened.current || !scene) return;
    opened.current = true;
    if (animated && !state.camera && !state.rotation && !state.list && n > 0) {
      motion.current = { kind: 'opening', start: performance.now() };
      startLoop();
    }
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [scene]);
  useEffect(() => {
    if (!animated && motion.current.kind !== 'still') motion.current = { kind: 'still' };
  }, [animated]);
  // The camera is saved at once when the tab goes away.
  useEffect(() => () => persistCamera(true), []); // eslint-disable-line react-hooks/exhaustive-deps

  // ---- the frame ----
  const [colorVersion, setColorVersion] = useState(0);
  useEffect(() => {
    const observer = new MutationObserver(() => setColorVersion((v) => v + 1));
    observer.observe(document.documentElement, { attributes: true, attributeFilter: ['data-theme', 'style', 'class'] });
    return () => observer.disconnect();
  }, []);
  const colors = useMemo(() => readColors(forced), [forced, colorVersion]); // eslint-disable-line react-hooks/exhaustive-deps
  const light = document.documentElement.dataset.theme === 'light';

  // A node under the mouse is highlighted as the focused one is, until the mouse leaves it.
  const [hovered, setHovered] = useState<string | undefined>(undefined);
  const focusId = hovered ?? selected.current;
  const focusIndex = focusId !== undefined ? scene?.ids.get(focusId) : undefined;
  const m = motion.current;
  const intro = m.kind === 'opening' ? openingAt(performance.now() - m.start).progress : 1;
  const moving = plane.dragging || m.kind !== 'still';
  const target = targetOf();
  // A render that changes nothing the picture shows (an index notice, an edit elsewhere) keeps
  // the frame, and the drawing is not redone.
  const held = useRef<{ key: unknown[]; camera: GraphCamera; frame: Frame | null } | null>(null);
  const frameKey = [scene, rotation.current.yaw, rotation.current.pitch, plane.view.x, plane.view.y, plane.view.scale, plane.size.width, plane.size.height, target.x, target.y, target.z, focusIndex, intro, moving, JSON.stringify(state.style), nodes?.ruleColors, plane.home.scale];
  if (!held.current || held.current.key.some((part, k) => part !== frameKey[k])) {
    const camera = graphCamera(plane.size.width > 0 ? plane.size : { width: 1, height: 1 }, rotation.current, plane.view, scene?.radius ?? 100, target);
    // The frame held so far is let go of: the new one refills its nodes.
    const previous = held.current?.frame;
    const frame = scene && plane.size.width > 0 ? graphFrame({ scene, camera, style: state.style, homeScale: plane.home.scale, focus: focusIndex, intro, moving, ruleColors: nodes?.ruleColors, previous }) : null;
    held.current = { key: frameKey, camera, frame };
  }
  const { camera, frame } = held.current;
  const frameRef = useRef<Frame | null>(null);
  frameRef.current = frame;

  const host = useRef<HTMLDivElement>(null);
  const renderer = useRef<GraphRenderer | null>(null);
  useLayoutEffect(() => {
    if (!host.current) return;
    const made = graphRenderer(host.current, 'graph-canvas');
    renderer.current = made;
    return () => {
      made.dispose();
      renderer.current = null;
    };
  }, [state.list]);
  // The drawing gets ready while the worker lays the scene out: high contrast draws with Canvas 2D.
  useEffect(() => {
    renderer.current?.warm(contrast ? 'canvas2d' : 'webgl2');
  }, [contrast, state.list]);
  const drawn = useRef<unknown[] | null>(null);
  useLayoutEffect(() => {
    if (!frame || !renderer.current || !scene) return;
    const key = [renderer.current, frame, colors, light, contrast, animated, state.style.arrows, state.style.line];
    if (drawn.current && drawn.current.every((part, k) => part === key[k])) return;
    drawn.current = key;
    renderer.current.draw({
      camera,
      points: frame.points,
      nodes: frame.nodes,
      links: scene.edges,
      colors,
      light,
      contrast,
      motion: animated,
      showDirections: state.style.arrows,
      lineScale: state.style.line / 100,
      focusOpacity: focusIndex !== undefined ? Math.min(0.84, Math.sqrt(12 / Math.max(1, frame.fan))) : undefined,
      reveal: 0.17 + 0.83 * intro,
      dense,
      opening: m.kind === 'opening',
    });
  });
  // The loop stops off screen. The plane's element is attached and observed once per element: a
  // callback made anew each render would be called twice by every render, and the plane would
  // measure itself (a layout of the whole window) and observe again each time.
  const planeElement = useRef<HTMLElement | null>(null);
  const restartLoop = useRef(startLoop);
  restartLoop.current = startLoop;
  const planeRoot = plane.root;
  const attachPlane = useCallback(
    (element: HTMLElement | null) => {
      planeElement.current = element;
      planeRoot(element);
    },
    [planeRoot],
  );
  useEffect(() => {
    const element = planeElement.current;
    if (!element || typeof IntersectionObserver === 'undefined') return;
    const observer = new IntersectionObserver((entries) => {
      visible.current = entries.some((entry) => entry.isIntersecting);
      if (visible.current && motion.current.kind !== 'still') restartLoop.current();
    });
    observer.observe(element);
    return () => observer.disconnect();
  }, [state.list]);

  // ---- actions ----
  const focusNode = (index: number) => {
    const p = planeRef.current;
    if (!p || !scene) return;
    const dot = scene.dots[index]!;
    selected.current = dot.node.id;
    const scale = Math.min(5, Math.max(p.state.view.scale, Math.min(1, p.state.home.scale * (dense ? 2.9 : 1.75))));
    write({ selected: dot.node.id, pivot: dot.node.id });
    flyTo({ pose: { x: 0, y: 0, scale }, rotation: rotation.current, target: { x: dot.x, y: dot.y, z: dot.z } }, 530);
  };
  const clearSelection = () => {
    selected.current = undefined;
    write({ selected: undefined });
    persistCamera(true);
  };
  const openNode = (nodeId: string) => {
    if (isTagNode(nodeId)) {
      update({ query: `tag:${nodeId.slice(TAG.length)}`, list: false });
      return;
    }
    if (isFileNode(nodeId)) void w.action(() => c.open({ kind: 'file', id: nodeId.slice(FILE.length) }));
    else void w.action(() => c.open({ kind: 'page', id: nodeId }));
  };
  const goHome = () => {
    const p = planeRef.current;
    if (!p) return;
    centre.current = undefined;
    write({ pivot: undefined, center: undefined });
    flyTo({ pose: p.state.home, rotation: { yaw: 0, pitch: 0 }, target: ORIGIN }, 520);
  };
  const rotateBy = (dyaw: number, dpitch: number) => {
    const flying = motion.current.kind === 'flight' ? motion.current.to : null;
    if (!flying) stopMotion();
    const from = flying?.rotation ?? rotation.current;
    const to = normalRotation({ yaw: from.yaw + dyaw, pitch: Math.max(-1.48, Math.min(1.48, from.pitch + dpitch)) });
    if (!planeRef.current) return;
    flyTo({ pose: flying?.pose ?? planeRef.current.state.view, rotation: to, target: flying?.target ?? targetOf() }, 205);
  };
  const toggleSpin = () => {
    if (motion.current.kind === 'spin') stopMotion();
    else {
      const now = performance.now();
      motion.current = { kind: 'spin', start: now, last: now };
      startLoop();
    }
    rerender();
  };

  const pick = (at: Point): number | undefined => {
    if (!frame) return undefined;
    let inside: number | undefined;
    let nearest: number | undefined;
    let gap = 22;
    for (const node of frame.nodes) {
      if (!node.visible) continue;
      const d = Math.hypot(node.x - at.x, node.y - at.y);
      if (d <= node.radius && (inside === undefined || node.z < frame.nodes[inside]!.z)) inside = node.index;
      if (d < gap) (gap = d), (nearest = node.index);
    }
    return inside ?? nearest;
  };

  const onPlaneClick = (event: ReactMouseEvent<HTMLElement>) => {
    if ((event.target as Element).closest('.graph-node, button, input')) return;
    const hit = pick(plane.local(event));
    if (hit !== undefined) focusNode(hit);
    else if (selected.current !== undefined) clearSelection();
  };
  const onLabelClick = (label: Label, event: ReactMouseEvent<HTMLButtonElement>) => {
    event.stopPropagation();
    const at = plane.local(event);
    const outside = Math.hypot(at.x - label.x, at.y - label.y) > Math.max(label.radius, 6);
    const isPivot = selected.current === label.node.node.id;
    if (event.shiftKey || (n > 12 && outside && !isPivot && event.detail > 0)) focusNode(label.index);
    else openNode(label.node.node.id);
  };
  const onLabelKey = (label: Label, event: KeyboardEvent<HTMLButtonElement>) => {
    const dirs: Record<string, [number, number]> = { ArrowLeft: [-1, 0], ArrowRight: [1, 0], ArrowUp: [0, -1], ArrowDown: [0, 1] };
    const dir = dirs[event.key];
    if (!dir || event.shiftKey || event.ctrlKey || event.metaKey || event.altKey || !frame) return;
    event.preventDefault();
    event.stopPropagation();
    let best: Label | undefined;
    let score = Infinity;
    for (const other of frame.labels) {
      if (other.index === label.index) continue;
      const dx = other.x - label.x;
      const dy = other.y - label.y;
      const along = dx * dir[0] + dy * dir[1];
      if (along < 0.1) continue;
      const across = Math.abs(dx * dir[1] - dy * dir[0]);
      if (along + 2 * across < score) (score = along + 2 * across), (best = other);
    }
    if (best) planeElement.current?.querySelector<HTMLElement>(`[data-node="${CSS.escape(best.node.node.id)}"]`)?.focus();
  };
  const onPlaneKey = (event: KeyboardEvent<HTMLElement>) => {
    if ((event.target as Element).closest('input, select, textarea')) return;
    if (event.key === 'Escape') {
      stopMotion();
      if (selected.current !== undefined) clearSelection();
      rerender();
      return;
    }
    if (event.shiftKey && !event.ctrlKey && !event.metaKey && !event.altKey && event.key.startsWith('Arrow')) {
      event.preventDefault();
      const turns: Record<string, [number, number]> = { ArrowLeft: [-ROTATE_STEP, 0], ArrowRight: [ROTATE_STEP, 0], ArrowUp: [0, ROTATE_STEP], ArrowDown: [0, -ROTATE_STEP] };
      const turn = turns[event.key];
      if (turn) rotateBy(turn[0], turn[1]);
      return;
    }
    if ((event.key === 'Home' || event.key === '0') && !event.ctrlKey && !event.metaKey && !event.altKey) {
      event.preventDefault();
      goHome();
      return;
    }
    plane.handlers.onKeyDown(event);
  };
  const onHover = (event: React.PointerEvent<HTMLElement>) => {
    if (event.pointerType !== 'mouse' || event.buttons !== 0 || plane.dragging || !frame) {
      if (hovered !== undefined && event.pointerType !== 'mouse') setHovered(undefined);
      return;
    }
    // Over a label its node stays highlighted, so that reaching for the title does not lose it.
    const label = (event.target as Element).closest<HTMLElement>('[data-node]')?.dataset.node;
    const hit = label === undefined ? hoverAt(frame.nodes, plane.local(event)) : undefined;
    const next = label ?? (hit === undefined ? undefined : frame.nodes[hit]!.node.node.id);
    if (next !== hovered) setHovered(next);
  };
  const onPointerDown = (event: React.PointerEvent<HTMLElement>) => {
    if (!(event.target as Element).closest('[data-spin]')) {
      const kind = motion.current.kind;
      if (kind === 'flight' || kind === 'spin') stopMotion();
    }
    plane.handlers.onPointerDown(event);
  };

  const canvasOffered = hasPopup('newCanvas') && w.canEdit();
  const createCanvas = () => {
    if (!nodes) return;
    // The dialog gets its own copy: the canvas is made from what the graph showed when asked.
    const input = nodes.input();
    const dots = new Map([...input.dots].map(([key, dot]) => [key, { ...dot }]));
    c.show({ type: 'newCanvas', graph: { dots, edges: input.edges.map((edge) => ({ ...edge })) } });
  };
  const canReset = state.query !== '' || (id === PROJECT_GRAPH ? state.group !== 'all' : state.depth !== 1 || state.direction !== 'both');
  const resetFilters = () => update({ query: '', group: 'all', depth: 1, direction: 'both' });

  const onContextMenu = (event: ReactMouseEvent<HTMLElement>) => {
    event.preventDefault();
    const label = (event.target as Element).closest<HTMLElement>('[data-node]');
    const nodeId = label?.dataset.node;
    const at = { x: event.clientX, y: event.clientY };
    if (nodeId) {
      const k = scene?.ids.get(nodeId);
      const plain = !isTagNode(nodeId) && !isFileNode(nodeId);
      c.menu({
        label: nodeLabel(scene!.dots[k!]!.node),
        at,
        items: [
          { label: t('open'), onSelect: () => openNode(nodeId) },
          { label: t('locate'), onSelect: () => k !== undefined && focusNode(k) },
          plain && { label: t('pageGraph'), onSelect: () => void w.action(() => c.open({ kind: 'graph', id: nodeId })) },
        ],
      });
      return;
    }
    c.menu({
      label: t('settings'),
      at,
      items: [
        { label: t('settings'), onSelect: () => setSettingsOpen(true) },
        { label: state.list ? t('showGraph') : t('pageList'), onSelect: () => update({ list: !state.list }) },
        { label: t('resetFilters'), onSelect: resetFilters, disabled: !canReset },
        canvasOffered && { label: t('createCanvas'), onSelect: createCanvas, disabled: indexing || n === 0 },
      ],
    });
  };

  // ---- header ----
  const [settingsOpen, setSettingsOpen] = useState(false);
  const settingsButton = useRef<HTMLButtonElement>(null);
  const [query, setQuery] = useState(state.query);
  useEffect(() => setQuery(state.query), [state.query]);
  const queryTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const onQuery = (text: string) => {
    const value = text.slice(0, MAX_QUERY);
    setQuery(value);
    if (queryTimer.current) clearTimeout(queryTimer.current);
    queryTimer.current = setTimeout(() => update({ query: value }), 180);
  };
  useEffect(() => () => void (queryTimer.current && clearTimeout(queryTimer.current)), []);

  const indexing = !index || index.indexing || !index.available;
  const summary = (() => {
    if (indexing) return t('indexing');
    if (!nodes) return '';
    if (nodes.approximate) return t('similar');
    const parts = [formatCount(c.locale, nodes.pages, 'pages'), formatCount(c.locale, nodes.links, 'links')];
    if (state.style.tags) parts.push(t('tagCount', nodes.tags));
    if (state.style.attachments) parts.push(t('fileCount', nodes.files));
    const unfiltered = id === PROJECT_GRAPH && state.query === '' && state.group === 'all';
    if (unfiltered && nodes.clusters.groups.length > 1) parts.push(formatCount(c.locale, nodes.clusters.groups.length, 'clusters'));
    return parts.join(' · ');
  })();

  const title = id === PROJECT_GRAPH ? t('projectGraph') : `${t('localGraph')} · ${w.tabName({ kind: 'page', id })}`;
  const help = coarse && state.style.pan ? t('helpTouchPan') : coarse ? t('helpTouch') : state.style.pan ? t('helpPan') : t('help');
  // Until the first scene comes, the plane stays blank rather than claiming an empty project.
  const waiting = !scene && !indexing;
  const emptyText = indexing && n === 0 ? t('indexing') : waiting ? null : nodes?.error === 'invalid_search' ? t('invalid') : n === 0 && (state.query !== '' || canReset) ? t('noMatches') : n === 0 ? t('empty') : null;
  const spinning = motion.current.kind === 'spin';
  const hit = coarse || n <= 12 ? 44 : 19;

  // The labels are made again only with the frame or what marks them: a render with nothing new
  // to show (the window drawn again, a notice of the index) goes over none of its buttons (up to 400).
  const labelActions = useRef({ onLabelClick, onLabelKey });
  labelActions.current = { onLabelClick, onLabelKey };
  const labels = useMemo(
    () =>
      frame?.labels.map((label) => {
        const nodeId = label.node.node.id;
        const main = id !== PROJECT_GRAPH && nodeId === id;
        const current = label.active;
        const quiet = focusIndex !== undefined && !label.active && !label.related;
        const size = Math.max(hit, label.radius * 2);
        const text = nodeLabel(label.node.node);
        return (
          <button
            key={nodeId}
            type="button"
            data-drag
            data-node={nodeId}
            className={['graph-node', main && 'main', current && 'current', quiet && 'quiet', label.above ? 'above' : 'below'].filter(Boolean).join(' ')}
            style={{ left: label.left, top: label.top, width: Math.max(label.width, size), height: Math.max(label.height, size) }}
            title={isTagNode(nodeId) ? t('tagTitle', text) : undefined}
            onClick={(event) => labelActions.current.onLabelClick(label, event)}
            onKeyDown={(event) => labelActions.current.onLabelKey(label, event)}
          >
            <span className="graph-label">{text}</span>
          </button>
        );
      }),
    [frame, id, focusIndex, hit, t],
  );

  return (
    <section className="graph-view" aria-label={title} aria-busy={pending || waiting || undefined} data-graph={id} data-layout={runs}>
      <header className="graph-head">
        <div className="graph-filter">
          <input
            type="search"
            value={query}
            maxLength={MAX_QUERY}
            placeholder={t('filterPages')}
            aria-label={t('filterPages')}
            aria-invalid={nodes?.error === 'invalid_search' || undefined}
            onChange={(e) => onQuery(e.currentTarget.value)}
            onKeyDown={(e) => {
              if (e.key === 'Escape' && query !== '') {
                e.preventDefault();
                onQuery('');
              }
            }}
          />
          {query !== '' && <IconButton size="sm" icon={X} label={t('closeSearch')} onClick={() => onQuery('')} />}
        </div>
        {canReset && (
          <button type="button" className="btn btn-quiet size-sm" onClick={resetFilters}>
            {t('resetFilters')}
          </button>
        )}
        <p className="graph-summary" role="status">
          {nodes?.error === 'invalid_search' ? t('invalid') : summary}
        </p>
        <div className="graph-actions">
          {id !== PROJECT_GRAPH && (
            <button type="button" className="btn btn-quiet size-sm" onClick={() => void w.action(() => c.open({ kind: 'graph', id: PROJECT_GRAPH }))}>
              <Network aria-hidden />
              {t('projectGraph')}
            </button>
          )}
          {canvasOffered && <IconButton size="sm" icon={LayoutDashboard} label={t('createCanvas')} disabled={indexing || n === 0} onClick={createCanvas} />}
          <IconButton size="sm" icon={state.list ? Network : List} label={state.list ? t('showGraph') : t('pageList')} onClick={() => update({ list: !state.list })} aria-pressed={state.list} />
          <IconButton ref={settingsButton} size="sm" icon={Settings2} label={t('settings')} aria-expanded={settingsOpen} onClick={() => setSettingsOpen((open) => !open)} />
        </div>
      </header>
      {settingsOpen && settingsButton.current && (
        <GraphSettingsPopover
          anchor={settingsButton.current}
          t={t}
          tab={id}
          state={state}
          clusters={nodes?.clusters}
          invalidRules={nodes?.invalidRules}
          names={(page) => w.tabName({ kind: 'page', id: page })}
          reduced={reduced}
          narrow={narrow}
          help={help}
          onRotate={(turn) => rotateBy(turn * ROTATE_STEP, 0)}
          onChange={(patch, resetCamera) => {
            update(patch);
            if (resetCamera) {
              centre.current = undefined;
              selected.current = undefined;
              write({ camera: undefined, rotation: undefined, center: undefined, pivot: undefined, selected: undefined });
              rotation.current = { yaw: 0, pitch: 0 };
              planeRef.current?.set();
            }
          }}
          onClose={() => setSettingsOpen(false)}
        />
      )}
      {state.list ? (
        <GraphList
          t={t}
          locale={c.locale}
          scene={scene}
          network={network ?? undefined}
          empty={emptyText}
          onOpen={openNode}
          onLocate={(nodeId) => {
            update({ list: false });
            const k = scene?.ids.get(nodeId);
            if (k !== undefined) requestAnimationFrame(() => focusNode(k));
          }}
          onPageGraph={(nodeId) => void w.action(() => c.open({ kind: 'graph', id: nodeId }))}
        />
      ) : (
        <div
          ref={attachPlane}
          className={`graph-plane${plane.dragging ? ' dragging' : ''}`}
          tabIndex={0}
          role="application"
          aria-label={t('graphLabel')}
          aria-describedby={`graph-help-${id}`}
          data-motion={motion.current.kind}
          onPointerDown={onPointerDown}
          data-hover={hovered}
          onPointerMove={(event) => {
            plane.handlers.onPointerMove(event);
            onHover(event);
          }}
          onPointerLeave={() => setHovered(undefined)}
          onPointerUp={plane.handlers.onPointerUp}
          onPointerCancel={plane.handlers.onPointerCancel}
          onClickCapture={plane.handlers.onClickCapture}
          onClick={onPlaneClick}
          onKeyDown={onPlaneKey}
          onContextMenu={onContextMenu}
        >
          <div ref={host} className="graph-canvas-host" />
          {emptyText !== null && n === 0 ? (
            <p className="graph-empty">{emptyText}</p>
          ) : (
            <div className="graph-labels">{labels}</div>
          )}
          <p id={`graph-help-${id}`} className="sr-only">
            {help}
          </p>
        </div>
      )}
      <footer className="graph-foot">
        {!state.list && (
          <>
            <IconButton
              size="sm"
              icon={state.style.pan ? Hand : Move3d}
              label={state.style.pan ? t('pan') : t('orbit')}
              aria-pressed={!state.style.pan}
              onClick={() => update({ style: { ...state.style, pan: !state.style.pan } })}
            />
            <IconButton size="sm" icon={RotateCcw} label={t('rotateLeft')} onClick={() => rotateBy(-ROTATE_STEP, 0)} disabled={n < 2} />
            {animated && <IconButton size="sm" data-spin icon={spinning ? Pause : Play} label={spinning ? t('pause') : t('spin')} onClick={toggleSpin} disabled={n < 2} aria-pressed={spinning} />}
            <IconButton size="sm" icon={RotateCw} label={t('rotateRight')} onClick={() => rotateBy(ROTATE_STEP, 0)} disabled={n < 2} />
            <span className="graph-foot-space" />
            <ViewControls plane={{ view: plane.view, zoom: (f) => plane.zoom(f), set: (pose?: Pose) => (pose ? plane.set(pose) : goHome()) }} />
          </>
        )}
      </footer>
    </section>
  );
}
