// The WebGL2 drawing of a graph frame on the 3D renderer, loaded on demand: instanced discs and
// link strips in two layers, with a camera that matches the graph camera's projection exactly.
import {
  Color,
  DoubleSide,
  DynamicDrawUsage,
  Euler,
  GLSL3,
  InstancedBufferAttribute,
  InstancedBufferGeometry,
  Mesh,
  NoToneMapping,
  PerspectiveCamera,
  RawShaderMaterial,
  Scene,
  SRGBColorSpace,
  Vector3,
  Float32BufferAttribute,
  WebGLRenderer,
  type BufferGeometry,
} from 'three';
import type { GraphCamera } from '../camera';
import { QuillfenError } from '../../../shell/host/errors';
import { depthOrder, focusedNode, layerStyles, type DrawFrame } from './types';

/** Sets a perspective camera so that it projects as the graph camera does (world y negated). */
export function placeCamera(camera: PerspectiveCamera, graph: GraphCamera): void {
  const { width, height, focal, pose } = graph;
  camera.fov = (2 * Math.atan(height / (2 * focal)) * 180) / Math.PI;
  camera.aspect = width / height;
  camera.near = graph.near;
  camera.far = graph.far;
  camera.rotation.copy(new Euler(graph.angle.pitch, -graph.angle.yaw, 0, 'YXZ'));
  const back = new Vector3(0, 0, graph.distance).applyEuler(camera.rotation);
  camera.position.set(graph.target.x, -graph.target.y, graph.target.z).add(back);
  camera.setViewOffset(width, height, pose.x * pose.scale, pose.y * pose.scale, width, height);
  camera.updateProjectionMatrix();
  camera.updateMatrixWorld(true);
}

const NODE_VERTEX = /* glsl */ `
precision highp float;
uniform mat4 projectionMatrix;
uniform mat4 modelViewMatrix;
uniform vec2 viewport;
in vec2 position;
in vec3 center;
in float radius;
in vec3 tint;
in float alpha;
out vec2 offset;
out float size;
out vec3 color;
out float opacity;
void main() {
  vec4 clip = projectionMatrix * modelViewMatrix * vec4(center, 1.0);
  offset = position * (radius + 1.0);
  size = radius;
  color = tint;
  opacity = alpha;
  clip.xy += offset * vec2(2.0, -2.0) / viewport * clip.w;
  gl_Position = clip;
}`;

const NODE_FRAGMENT = /* glsl */ `
precision highp float;
uniform float aa;
in vec2 offset;
in float size;
in vec3 color;
in float opacity;
out vec4 fragment;
void main() {
  float d = length(offset);
  float coverage = 1.0 - smoothstep(size - aa, size + aa, d);
  if (coverage <= 0.0) discard;
  fragment = vec4(color, opacity * coverage);
}`;

const LINK_VERTEX = /* glsl */ `
precision highp float;
uniform mat4 projectionMatrix;
uniform mat4 modelViewMatrix;
uniform vec2 viewport;
uniform float near;
in vec2 position;
in vec3 endA;
in vec3 endB;
in vec2 gaps;
in vec4 stroke;
out float along;
out float across;
out float span;
out float halfWidth;
out float accent;
out float strength;
out float arrows;
out float delay;
vec2 screen(vec4 view) {
  vec4 clip = projectionMatrix * view;
  return (clip.xy / clip.w * 0.5 + 0.5) * viewport;
}
void main() {
  vec4 a = modelViewMatrix * vec4(endA, 1.0);
  vec4 b = modelViewMatrix * vec4(endB, 1.0);
  float gapA = gaps.x;
  float gapB = gaps.y;
  float cut = -near * 1.02;
  // An end behind the near plane is moved onto it and loses its gap.
  if (a.z > cut) { a = mix(a, b, (cut - a.z) / (b.z - a.z)); gapA = 0.0; }
  if (b.z > cut) { b = mix(b, a, (cut - b.z) / (a.z - b.z)); gapB = 0.0; }
  vec2 sa = screen(a);
  vec2 sb = screen(b);
  vec2 dir = sb - sa;
  float full = length(dir);
  dir = full > 0.0 ? dir / full : vec2(1.0, 0.0);
  vec2 normal = vec2(-dir.y, dir.x);
  vec2 start = sa + dir * gapA;
  vec2 end = sb - dir * gapB;
  span = max(0.0, full - gapA - gapB);
  arrows = stroke.z;
  halfWidth = stroke.w;
  float reach = arrows > 0.0 && span > 40.0 ? 5.5 : max(halfWidth + 1.6, 1.35);
  vec2 p = mix(start, end, position.x) + normal * position.y * reach;
  along = position.x * span;
  across = position.y * reach;
  accent = stroke.x;
  strength = stroke.y;
  delay = 0.255 * fract(0.618034 * float(gl_InstanceID));
  float depth = mix(a.z, b.z, position.x);
  vec4 clip = projectionMatrix * vec4(0.0, 0.0, depth, 1.0);
  gl_Position = vec4(p / viewport * 2.0 - 1.0, clamp(clip.z / clip.w, -1.0, 1.0), 1.0);
  if (a.z > cut && b.z > cut) gl_Position = vec4(2.0, 2.0, 2.0, 1.0);
}`;

const LINK_FRAGMENT = /* glsl */ `
precision highp float;
uniform vec3 edge;
uniform vec3 node;
uniform float trace;
uniform float reveal;
uniform float aa;
in float along;
in float across;
in float span;
in float halfWidth;
in float accent;
in float strength;
in float arrows;
in float delay;
out vec4 fragment;
void main() {
  if (span <= 0.0) discard;
  float t = along / span;
  if (t > clamp((reveal - delay) / (1.0 - 0.255), 0.0, 1.0)) discard;
  float d = abs(across);
  float w = halfWidth;
  float coverage = clamp(min(2.0 * w, w + aa - d) / (2.0 * aa), 0.0, 1.0);
  if (arrows > 0.0 && span > 40.0) {
    float toEnd = span - along;
    float toStart = along;
    if (toEnd < 6.3) coverage = max(coverage, clamp((toEnd * 0.54 - d) / aa + 0.5, 0.0, 1.0));
    if (arrows > 1.5 && toStart < 6.3) coverage = max(coverage, clamp((toStart * 0.54 - d) / aa + 0.5, 0.0, 1.0));
  }
  if (coverage <= 0.0) discard;
  float travel = accent < 0.0 ? 1.0 - t : t;
  float reach = smoothstep(0.0, 0.22, 1.22 * trace - travel);
  vec3 color = mix(edge, node, abs(accent) * reach);
  fragment = vec4(color, strength * (0.45 + 0.55 * reach) * coverage);
}`;

interface Layer {
  links: Mesh<InstancedBufferGeometry, RawShaderMaterial>;
  nodes: Mesh<InstancedBufferGeometry, RawShaderMaterial>;
}

/**
 * Four corners drawn as two triangles through an index: each instance runs the vertex shader
 * four times instead of six, and with software drawing that work is the frame's.
 */
function quad(geometry: BufferGeometry, corners: number[]) {
  geometry.setAttribute('position', new Float32BufferAttribute(corners, 2));
  geometry.setIndex([0, 1, 2, 0, 2, 3]);
}

function material(vertexShader: string, fragmentShader: string, uniforms: Record<string, { value: unknown }>): RawShaderMaterial {
  return new RawShaderMaterial({ vertexShader, fragmentShader, uniforms, glslVersion: GLSL3, transparent: true, depthWrite: false, depthTest: false, side: DoubleSide });
}

/**
 * An instanced attribute that grows to the next power of two (at least 8). Values go in through
 * `set`, which notes the range that changed; `changed` uploads only that range, and nothing when
 * the frame wrote what the buffer holds. A buffer the last frame's draw still reads must be waited
 * for before it can be written, so an upload that is not needed (a pan moves no instance) is time
 * the frame spends waiting on the previous one.
 */
function room(geometry: InstancedBufferGeometry, name: string, size: number, count: number): { array: Float32Array; set(at: number, value: number): void; changed(): void } {
  let attribute = geometry.getAttribute(name) as InstancedBufferAttribute | undefined;
  if (!attribute || attribute.count < count) {
    let capacity = 8;
    while (capacity < count) capacity *= 2;
    attribute = new InstancedBufferAttribute(new Float32Array(capacity * size), size);
    attribute.setUsage(DynamicDrawUsage);
    geometry.setAttribute(name, attribute);
    // The renderer caps a geometry's instances at the size of the buffers it first bound, and
    // keeps that cap: a grown buffer (a warm-up of one, a layer that gains a focus's links)
    // would draw only as many instances as the first one held.
    (geometry as { _maxInstanceCount?: number })._maxInstanceCount = undefined;
  }
  const held = attribute;
  const array = held.array as Float32Array;
  let low = array.length;
  let high = -1;
  return {
    array,
    set(at: number, value: number) {
      const stored = Math.fround(value);
      // NaN never equals itself, so it is always written.
      if (array[at] === stored) return;
      array[at] = stored;
      if (at < low) low = at;
      if (at > high) high = at;
    },
    changed() {
      if (high < low) return;
      held.clearUpdateRanges();
      held.addUpdateRange(low, high - low + 1);
      held.needsUpdate = true;
    },
  };
}

/** The 13 colours as linear RGB triples, read once per colour list. */
function palette(colors: readonly string[]): Float32Array {
  const out = new Float32Array(colors.length * 3);
  const rgb = new Color();
  const c = { r: 0, g: 0, b: 0 };
  colors.forEach((css, k) => {
    rgb.setStyle(css || '#808080', SRGBColorSpace);
    rgb.getRGB(c, SRGBColorSpace);
    out.set([c.r, c.g, c.b], k * 3);
  });
  return out;
}

export function graphScene() {
  const scene = new Scene();
  const camera = new PerspectiveCamera();
  const shared = { viewport: { value: [1, 1] }, aa: { value: 0.65 }, near: { value: 0.2 } };
  const layers: Layer[] = [0, 1].map((order) => {
    const linkGeometry = new InstancedBufferGeometry();
    quad(linkGeometry, [0, -1, 1, -1, 1, 1, 0, 1]);
    const nodeGeometry = new InstancedBufferGeometry();
    quad(nodeGeometry, [-1, -1, 1, -1, 1, 1, -1, 1]);
    const links = new Mesh(linkGeometry, material(LINK_VERTEX, LINK_FRAGMENT, { ...shared, edge: { value: [0.5, 0.5, 0.5] }, node: { value: [1, 1, 1] }, trace: { value: 1 }, reveal: { value: 1 } }));
    const nodes = new Mesh(nodeGeometry, material(NODE_VERTEX, NODE_FRAGMENT, shared));
    links.frustumCulled = false;
    nodes.frustumCulled = false;
    links.renderOrder = order * 2;
    nodes.renderOrder = order * 2 + 1;
    scene.add(links, nodes);
    return { links, nodes };
  });

  // What frames share: the colour table, and each layer's links with their world ends, which
  // change only with the scene, the opening's positions or the focused node.
  let colorsOf: readonly string[] | null = null;
  let table: Float32Array = new Float32Array(0);
  let split: { links: readonly unknown[]; points: readonly unknown[]; active: number; lists: Int32Array[] } | null = null;
  // What the links' gaps and strokes were last made of: each node's radius and opacity, and the
  // frame's settings. A pan changes none of them, and then the pass over every link is skipped.
  let linkInputs = { radius: new Float64Array(0), strength: new Float64Array(0), settings: '' };
  const linksChanged = (frame: DrawFrame, settings: string): boolean => {
    const { nodes } = frame;
    let changed = linkInputs.settings !== settings || linkInputs.radius.length !== nodes.length;
    if (changed) linkInputs = { radius: new Float64Array(nodes.length), strength: new Float64Array(nodes.length), settings };
    const { radius, strength } = linkInputs;
    for (let i = 0; i < nodes.length; i++) {
      const n = nodes[i]!;
      if (radius[i] !== n.radius || strength[i] !== n.strength) {
        radius[i] = n.radius;
        strength[i] = n.strength;
        changed = true;
      }
    }
    return changed;
  };

  return {
    scene,
    camera,
    /** Fills the instance buffers from the frame. */
    update(frame: DrawFrame, trace: number, pixelWidth: number) {
      placeCamera(camera, frame.camera);
      shared.viewport.value = [frame.camera.width, frame.camera.height];
      shared.aa.value = (0.65 * frame.camera.width) / Math.max(1, pixelWidth);
      shared.near.value = frame.camera.near;
      const styles = layerStyles(frame);
      if (frame.colors !== colorsOf) {
        colorsOf = frame.colors;
        table = palette(frame.colors);
      }
      const { nodes, points, links } = frame;
      const active = nodes.findIndex((n) => n.active);

      // The layers' link lists change with the links and the focus only; their ends also with the
      // points (every frame of the opening).
      const regrouped = !split || split.links !== links || split.active !== active;
      const moved = regrouped || split!.points !== points;
      if (regrouped) {
        const lists = [0, 1].map((k) => {
          const picked: number[] = [];
          links.forEach((link, i) => (nodes[link.a]!.active || nodes[link.b]!.active) === (k === 1) && picked.push(i));
          return Int32Array.from(picked);
        });
        split = { links, points, active, lists };
      } else split = { ...split!, points };
      const restroke = linksChanged(frame, `${frame.showDirections}|${frame.edgeOpacity}|${styles.unfocused.opacity}|${styles.unfocused.width}|${styles.focused.opacity}|${styles.focused.width}`);
      const gap = frame.showDirections ? 1.5 : 0;
      const arrows = (both: boolean) => (frame.showDirections ? (both ? 2 : 1) : 0);
      layers.forEach((layer, k) => {
        const focused = k === 1;
        const style = focused ? styles.focused : styles.unfocused;
        const list = split!.lists[k]!;
        const count = list.length;
        const geometry = layer.links.geometry;
        const endA = room(geometry, 'endA', 3, count);
        const endB = room(geometry, 'endB', 3, count);
        const gaps = room(geometry, 'gaps', 2, count);
        const stroke = room(geometry, 'stroke', 4, count);
        const fresh = moved || endA.array !== geometry.userData.endA;
        geometry.userData.endA = endA.array;
        for (let j = 0; j < (fresh || restroke ? count : 0); j++) {
          const link = links[list[j]!]!;
          const a = nodes[link.a]!;
          const b = nodes[link.b]!;
          if (fresh) {
            const pa = points[link.a]!;
            const pb = points[link.b]!;
            endA.set(j * 3, pa.x);
            endA.set(j * 3 + 1, -pa.y);
            endA.set(j * 3 + 2, pa.z);
            endB.set(j * 3, pb.x);
            endB.set(j * 3 + 1, -pb.y);
            endB.set(j * 3 + 2, pb.z);
          }
          gaps.set(j * 2, a.radius + gap);
          gaps.set(j * 2 + 1, b.radius + gap);
          stroke.set(j * 4, a.active ? 1 : b.active ? -1 : link.accent);
          stroke.set(j * 4 + 1, focused ? style.opacity : (frame.edgeOpacity ?? link.strength) * Math.min(a.strength, b.strength));
          stroke.set(j * 4 + 2, arrows(link.both));
          stroke.set(j * 4 + 3, style.width / 2);
        }
        endA.changed();
        endB.changed();
        gaps.changed();
        stroke.changed();
        geometry.instanceCount = count;
        const u = layer.links.material.uniforms;
        u.edge!.value = [table[15]!, table[16]!, table[17]!];
        u.node!.value = [table[0]!, table[1]!, table[2]!];
        u.trace!.value = focused ? trace : 1;
        u.reveal!.value = frame.reveal;

        const shown: number[] = [];
        for (let i = 0; i < nodes.length; i++) if (nodes[i]!.visible && focusedNode(nodes[i]!) === focused) shown.push(i);
        const order = depthOrder(shown, (i) => nodes[i]!.z, active);
        const ng = layer.nodes.geometry;
        const center = room(ng, 'center', 3, order.length);
        const radius = room(ng, 'radius', 1, order.length);
        const tint = room(ng, 'tint', 3, order.length);
        const alpha = room(ng, 'alpha', 1, order.length);
        for (let j = 0; j < order.length; j++) {
          const i = order[j]!;
          const n = nodes[i]!;
          const p = points[i]!;
          center.set(j * 3, p.x);
          center.set(j * 3 + 1, -p.y);
          center.set(j * 3 + 2, p.z);
          radius.set(j, i === active ? n.radius * (1 - 0.23 * (1 - trace) ** 3) : n.radius);
          const at = (n.tint >= 0 && n.tint * 3 < table.length ? n.tint : 3) * 3;
          tint.set(j * 3, table[at]!);
          tint.set(j * 3 + 1, table[at + 1]!);
          tint.set(j * 3 + 2, table[at + 2]!);
          alpha.set(j, n.strength);
        }
        center.changed();
        radius.changed();
        tint.changed();
        alpha.changed();
        ng.instanceCount = order.length;
      });
    },
    /**
     * One instance that draws nothing in each mesh of `part`, the others hidden, so that a draw
     * can run before any frame; `null` shows every mesh again.
     */
    empty(part: 'links' | 'nodes' | null) {
      for (const layer of layers) {
        if (part === 'links') for (const [name, size] of [['endA', 3], ['endB', 3], ['gaps', 2], ['stroke', 4]] as const) room(layer.links.geometry, name, size, 1);
        if (part === 'nodes') for (const [name, size] of [['center', 3], ['radius', 1], ['tint', 3], ['alpha', 1]] as const) room(layer.nodes.geometry, name, size, 1);
        if (part) layer[part].geometry.instanceCount = 1;
        layer.links.visible = part !== 'nodes';
        layer.nodes.visible = part !== 'links';
      }
    },
    dispose() {
      for (const layer of layers) {
        layer.links.geometry.dispose();
        layer.links.material.dispose();
        layer.nodes.geometry.dispose();
        layer.nodes.material.dispose();
      }
    },
  };
}

export function threeGraph(canvas: HTMLCanvasElement, context: WebGL2RenderingContext) {
  const renderer = new WebGLRenderer({ canvas, context, alpha: false, antialias: false });
  renderer.toneMapping = NoToneMapping;
  renderer.outputColorSpace = SRGBColorSpace;
  let failed = false;
  renderer.debug.checkShaderErrors = true;
  renderer.debug.onShaderError = (gl, program, vertex, fragment) => {
    failed = true;
    console.error('Quillfen: graph shader', gl.getProgramInfoLog(program), gl.getShaderInfoLog(vertex), gl.getShaderInfoLog(fragment));
  };
  const view = graphScene();
  const clear = new Color();
  /** Sizes the drawing buffer and fills the instance buffers from the frame; nothing is drawn yet. */
  const fill = (frame: DrawFrame, trace: number, pixelRatio: number) => {
    const { width, height } = frame.camera;
    renderer.setPixelRatio(pixelRatio);
    renderer.setSize(width, height, false);
    clear.setStyle(frame.colors[6] || '#000', SRGBColorSpace);
    renderer.setClearColor(clear, 1);
    view.update(frame, trace, Math.round(width * pixelRatio));
  };
  /** Draws what the last `fill` made, uploading the buffers it changed. */
  const render = () => {
    renderer.render(view.scene, view.camera);
    if (failed) throw new QuillfenError('graph_program');
  };
  return {
    /** Compiles the programs, so that the first frame does not also wait for them. */
    prepare() {
      renderer.compile(view.scene, view.camera);
    },
    /**
     * Draws the empty links or discs once. Software drawing readies a program's state for the
     * driver at its first draw, which would otherwise lengthen the first frame's task by as much
     * again; one program a call, so that each is a task of its own.
     */
    warm(part: 'links' | 'nodes') {
      view.empty(part);
      try {
        renderer.render(view.scene, view.camera);
      } finally {
        view.empty(null);
      }
      if (failed) throw new QuillfenError('graph_program');
    },
    /** `fill` then `render`. */
    draw(frame: DrawFrame, trace: number, pixelRatio: number) {
      fill(frame, trace, pixelRatio);
      render();
    },
    fill,
    render,
    dispose() {
      view.dispose();
      renderer.dispose();
    },
  };
}
