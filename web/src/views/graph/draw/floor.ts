// The graph benchmark's floors, loaded only by the testing program's hooks: the last drawn
// frame's nodes and links drawn as plainly as each path allows, in the same view and at the same
// size, for as many frames as the gestures took. WebGL2: one bare instanced program per kind,
// the same instance arrays and per-frame uploads, blending on. Canvas 2D: the same segments and
// discs, one path per colour and opacity. Also the check that a frame drawn in parts through
// the offscreen target is the frame drawn whole.
import { quantiseOpacity, strokeColor } from './painter';
import { lastDrawn } from './renderer';
import { focusedNode, layerStyles, pixelCap, type DrawFrame } from './types';

export interface FloorRun {
  readonly frames: number[];
  readonly draws: number[];
}

const DISC_VERTEX = `#version 300 es
precision highp float;
uniform vec2 viewport;
in vec2 corner;
in vec3 center;
in float radius;
in vec3 tint;
in float alpha;
out vec2 offset;
out float size;
out vec4 color;
void main() {
  offset = corner * (radius + 1.0);
  size = radius;
  color = vec4(tint, alpha);
  vec2 p = center.xy + offset;
  gl_Position = vec4(p / viewport * vec2(2.0, -2.0) + vec2(-1.0, 1.0), 0.0, 1.0);
}`;

const DISC_FRAGMENT = `#version 300 es
precision highp float;
in vec2 offset;
in float size;
in vec4 color;
out vec4 fragment;
void main() {
  float coverage = 1.0 - smoothstep(size - 0.65, size + 0.65, length(offset));
  if (coverage <= 0.0) discard;
  fragment = vec4(color.rgb, color.a * coverage);
}`;

const LINE_VERTEX = `#version 300 es
precision highp float;
uniform vec2 viewport;
in vec2 corner;
in vec3 endA;
in vec3 endB;
in vec2 gaps;
in vec4 stroke;
out float alpha;
void main() {
  vec2 dir = endB.xy - endA.xy;
  float full = max(length(dir), 1e-6);
  dir /= full;
  vec2 p = mix(endA.xy + dir * gaps.x, endB.xy - dir * gaps.y, corner.x) + vec2(-dir.y, dir.x) * corner.y * max(stroke.w + 1.6, 1.35);
  alpha = stroke.y;
  gl_Position = vec4(p / viewport * vec2(2.0, -2.0) + vec2(-1.0, 1.0), 0.0, 1.0);
}`;

const LINE_FRAGMENT = `#version 300 es
precision highp float;
uniform vec3 edge;
in float alpha;
out vec4 fragment;
void main() {
  fragment = vec4(edge, alpha);
}`;

function rgbOf(css: string): [number, number, number] {
  const probe = document.createElement('canvas').getContext('2d')!;
  probe.fillStyle = css || '#808080';
  const hex = probe.fillStyle;
  const m = /^#([0-9a-f]{2})([0-9a-f]{2})([0-9a-f]{2})/i.exec(hex);
  if (m) return [parseInt(m[1]!, 16) / 255, parseInt(m[2]!, 16) / 255, parseInt(m[3]!, 16) / 255];
  const n = /(\d+(?:\.\d+)?)\D+(\d+(?:\.\d+)?)\D+(\d+(?:\.\d+)?)/.exec(hex);
  return n ? [Number(n[1]) / 255, Number(n[2]) / 255, Number(n[3]) / 255] : [0.5, 0.5, 0.5];
}

function program(gl: WebGL2RenderingContext, vertex: string, fragment: string): WebGLProgram {
  const made = gl.createProgram()!;
  for (const [type, source] of [
    [gl.VERTEX_SHADER, vertex],
    [gl.FRAGMENT_SHADER, fragment],
  ] as const) {
    const shader = gl.createShader(type)!;
    gl.shaderSource(shader, source);
    gl.compileShader(shader);
    gl.attachShader(made, shader);
  }
  gl.linkProgram(made);
  if (!gl.getProgramParameter(made, gl.LINK_STATUS)) throw new Error(`floor program: ${gl.getProgramInfoLog(made)}`);
  return made;
}

/** Runs `paint` once per animation frame, `count` times, timing the frames and the draws. */
function frames(count: number, paint: () => void): Promise<FloorRun> {
  return new Promise((done) => {
    const intervals: number[] = [];
    const draws: number[] = [];
    let last = 0;
    const step = (now: number) => {
      if (last) intervals.push(now - last);
      last = now;
      const start = performance.now();
      paint();
      draws.push(performance.now() - start);
      if (intervals.length < count) requestAnimationFrame(step);
      else done({ frames: intervals, draws });
    };
    requestAnimationFrame(step);
  });
}

function glFloor(canvas: HTMLCanvasElement, frame: DrawFrame, count: number): Promise<FloorRun> {
  const gl = canvas.getContext('webgl2', { alpha: false, antialias: false, depth: true, preserveDrawingBuffer: false });
  if (!gl) throw new Error('floor: no WebGL2');
  const discs = program(gl, DISC_VERTEX, DISC_FRAGMENT);
  const lines = program(gl, LINE_VERTEX, LINE_FRAGMENT);
  const { nodes, links } = frame;
  const shown = nodes.filter((node) => node.visible);
  const table = frame.colors.map(rgbOf);
  const width = layerStyles(frame).unfocused.width;

  // The arrays the real path fills: nodes 8 floats, links 6 of ends once and 6 per frame.
  const center = new Float32Array(shown.length * 3);
  const radius = new Float32Array(shown.length);
  const tint = new Float32Array(shown.length * 3);
  const alpha = new Float32Array(shown.length);
  shown.forEach((node, k) => {
    center.set([node.x, node.y, node.z], k * 3);
    radius[k] = node.radius;
    tint.set(table[node.tint] ?? table[3]!, k * 3);
    alpha[k] = node.strength;
  });
  const endA = new Float32Array(links.length * 3);
  const endB = new Float32Array(links.length * 3);
  const gaps = new Float32Array(links.length * 2);
  const stroke = new Float32Array(links.length * 4);
  links.forEach((link, k) => {
    const a = nodes[link.a]!;
    const b = nodes[link.b]!;
    endA.set([a.x, a.y, 0], k * 3);
    endB.set([b.x, b.y, 0], k * 3);
    gaps.set([a.radius, b.radius], k * 2);
    stroke.set([link.accent, link.strength * Math.min(a.strength, b.strength), 0, width / 2], k * 4);
  });

  const vao = (prog: WebGLProgram, corners: number[], arrays: [string, Float32Array, number][]) => {
    const made = gl.createVertexArray()!;
    gl.bindVertexArray(made);
    const buffers = new Map<Float32Array, WebGLBuffer>();
    const bind = (name: string, data: Float32Array, size: number, divisor: number) => {
      const at = gl.getAttribLocation(prog, name);
      const buffer = gl.createBuffer()!;
      gl.bindBuffer(gl.ARRAY_BUFFER, buffer);
      gl.bufferData(gl.ARRAY_BUFFER, data, gl.DYNAMIC_DRAW);
      buffers.set(data, buffer);
      if (at < 0) return;
      gl.enableVertexAttribArray(at);
      gl.vertexAttribPointer(at, size, gl.FLOAT, false, 0, 0);
      gl.vertexAttribDivisor(at, divisor);
    };
    bind('corner', new Float32Array(corners), 2, 0);
    for (const [name, data, size] of arrays) bind(name, data, size, 1);
    gl.bindVertexArray(null);
    return { made, upload: (data: Float32Array) => (gl.bindBuffer(gl.ARRAY_BUFFER, buffers.get(data)!), gl.bufferSubData(gl.ARRAY_BUFFER, 0, data)) };
  };
  const discVao = vao(discs, [-1, -1, 1, -1, 1, 1, -1, -1, 1, 1, -1, 1], [
    ['center', center, 3],
    ['radius', radius, 1],
    ['tint', tint, 3],
    ['alpha', alpha, 1],
  ]);
  const lineVao = vao(lines, [0, -1, 1, -1, 1, 1, 0, -1, 1, 1, 0, 1], [
    ['endA', endA, 3],
    ['endB', endB, 3],
    ['gaps', gaps, 2],
    ['stroke', stroke, 4],
  ]);
  const paper = table[6]!;
  const edge = table[5]!;
  return frames(count, () => {
    gl.viewport(0, 0, canvas.width, canvas.height);
    gl.clearColor(paper[0], paper[1], paper[2], 1);
    gl.clear(gl.COLOR_BUFFER_BIT | gl.DEPTH_BUFFER_BIT);
    gl.enable(gl.BLEND);
    gl.blendFunc(gl.SRC_ALPHA, gl.ONE_MINUS_SRC_ALPHA);
    gl.useProgram(lines);
    gl.uniform2f(gl.getUniformLocation(lines, 'viewport'), frame.camera.width, frame.camera.height);
    gl.uniform3f(gl.getUniformLocation(lines, 'edge'), edge[0], edge[1], edge[2]);
    gl.bindVertexArray(lineVao.made);
    lineVao.upload(gaps);
    lineVao.upload(stroke);
    gl.drawArraysInstanced(gl.TRIANGLES, 0, 6, links.length);
    gl.useProgram(discs);
    gl.uniform2f(gl.getUniformLocation(discs, 'viewport'), frame.camera.width, frame.camera.height);
    gl.bindVertexArray(discVao.made);
    for (const data of [center, radius, tint, alpha]) discVao.upload(data);
    gl.drawArraysInstanced(gl.TRIANGLES, 0, 6, shown.length);
    gl.bindVertexArray(null);
  });
}

function flatFloor(canvas: HTMLCanvasElement, frame: DrawFrame, ratio: number, count: number): Promise<FloorRun> {
  const ctx = canvas.getContext('2d');
  if (!ctx) throw new Error('floor: no 2D context');
  const { nodes, links, colors, contrast } = frame;
  const style = layerStyles(frame).unfocused;
  const strokes = new Map<string, { color: string; opacity: number; segments: number[] }>();
  for (const link of links) {
    const a = nodes[link.a]!;
    const b = nodes[link.b]!;
    if (!a.visible && !b.visible) continue;
    const opacity = contrast ? 1 : quantiseOpacity(link.strength * Math.min(a.strength, b.strength));
    const accent = contrast ? 0 : Math.round(link.accent * 8) / 8;
    const key = `${accent}|${opacity}`;
    let batch = strokes.get(key);
    if (!batch) strokes.set(key, (batch = { color: strokeColor(colors, accent, contrast), opacity, segments: [] }));
    batch.segments.push(a.x, a.y, b.x, b.y);
  }
  const fills = new Map<string, { color: string; opacity: number; discs: number[] }>();
  for (const node of nodes) {
    if (!node.visible) continue;
    const color = contrast ? colors[focusedNode(node) && node.active ? 0 : 7]! : colors[node.tint] ?? colors[3]!;
    const opacity = contrast ? 1 : quantiseOpacity(node.strength);
    const key = `${color}|${opacity}`;
    let batch = fills.get(key);
    if (!batch) fills.set(key, (batch = { color, opacity, discs: [] }));
    batch.discs.push(node.x, node.y, node.radius);
  }
  return frames(count, () => {
    ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
    ctx.clearRect(0, 0, frame.camera.width, frame.camera.height);
    ctx.lineWidth = style.width;
    ctx.lineCap = 'round';
    for (const batch of strokes.values()) {
      ctx.globalAlpha = batch.opacity;
      ctx.strokeStyle = batch.color;
      ctx.beginPath();
      const s = batch.segments;
      for (let k = 0; k < s.length; k += 4) {
        ctx.moveTo(s[k]!, s[k + 1]!);
        ctx.lineTo(s[k + 2]!, s[k + 3]!);
      }
      ctx.stroke();
    }
    for (const batch of fills.values()) {
      ctx.globalAlpha = batch.opacity;
      ctx.fillStyle = batch.color;
      ctx.beginPath();
      const d = batch.discs;
      for (let k = 0; k < d.length; k += 3) {
        ctx.moveTo(d[k]! + d[k + 2]!, d[k + 1]!);
        ctx.arc(d[k]!, d[k + 1]!, d[k + 2]!, 0, Math.PI * 2);
      }
      ctx.fill();
    }
    ctx.globalAlpha = 1;
  });
}

/** Draws the floor of the path that drew last over the graph's own canvas, then removes it. */
export async function runFloor(count: number): Promise<(FloorRun & { renderer: string }) | null> {
  const frame = lastDrawn();
  const host = document.querySelector<HTMLElement>('.graph-canvas-host');
  const real = host?.querySelector<HTMLCanvasElement>('canvas');
  if (!frame || !host || !real) return null;
  const renderer = real.dataset.renderer ?? 'canvas2d';
  const ratio = Math.min(window.devicePixelRatio || 1, pixelCap(frame.nodes.length, frame.camera.width, frame.camera.height));
  const canvas = document.createElement('canvas');
  canvas.className = real.className;
  canvas.width = Math.max(1, Math.round(frame.camera.width * ratio));
  canvas.height = Math.max(1, Math.round(frame.camera.height * ratio));
  host.append(canvas);
  try {
    const run = renderer === 'webgl2' ? await glFloor(canvas, frame, count) : await flatFloor(canvas, frame, ratio, count);
    return { ...run, renderer };
  } finally {
    (canvas.getContext('webgl2') as WebGL2RenderingContext | null)?.getExtension('WEBGL_lose_context')?.loseContext();
    canvas.remove();
  }
}

/**
 * The last WebGL2 frame (with `reveal`, as an opening frame has) drawn whole, then in parts of
 * `chunk` instances through the offscreen target, each on a canvas of its own and read back: how
 * many parts, how many pixels, how many differ, and how many differ from the background.
 */
export async function partsMatch(chunk: number, reveal: number): Promise<{ parts: number; pixels: number; differing: number; inked: number } | null> {
  const last = lastDrawn();
  if (!last || last.contrast) return null;
  const frame = { ...last, reveal };
  const three = await import('./three');
  const ratio = Math.min(window.devicePixelRatio || 1, pixelCap(frame.nodes.length, frame.camera.width, frame.camera.height));
  const read = (size: number) => {
    const canvas = document.createElement('canvas');
    const gl = canvas.getContext('webgl2', { alpha: false, antialias: false, depth: true, preserveDrawingBuffer: true });
    if (!gl) throw new Error('parts: no WebGL2');
    const graph = three.threeGraph(canvas, gl, size);
    try {
      graph.prepare();
      graph.fill(frame, 1, ratio);
      const parts = graph.split();
      for (let k = 0; k < parts; k++) graph.part();
      graph.render();
      const pixels = new Uint8Array(gl.drawingBufferWidth * gl.drawingBufferHeight * 4);
      gl.readPixels(0, 0, gl.drawingBufferWidth, gl.drawingBufferHeight, gl.RGBA, gl.UNSIGNED_BYTE, pixels);
      return { parts, pixels };
    } finally {
      graph.dispose();
      gl.getExtension('WEBGL_lose_context')?.loseContext();
    }
  };
  const whole = read(three.CHUNK);
  const apart = read(chunk);
  if (whole.pixels.length !== apart.pixels.length) throw new Error(`parts: ${apart.pixels.length / 4} pixels drawn in parts, ${whole.pixels.length / 4} whole`);
  let differing = 0;
  let inked = 0;
  const p = whole.pixels;
  for (let k = 0; k < p.length; k += 4) {
    if (p[k] !== apart.pixels[k] || p[k + 1] !== apart.pixels[k + 1] || p[k + 2] !== apart.pixels[k + 2]) differing++;
    if (p[k] !== p[0] || p[k + 1] !== p[1] || p[k + 2] !== p[2]) inked++;
  }
  return { parts: apart.parts, pixels: p.length / 4, differing, inked };
}
