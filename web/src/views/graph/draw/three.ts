// The WebGL2 drawing of a graph frame on the 3D renderer, loaded on demand: instanced discs and
// link strips in two layers, with a camera that matches the graph camera's projection exactly.
import {
  BufferGeometry,
  Color,
  DoubleSide,
  DynamicDrawUsage,
  Euler,
  GLSL3,
  InstancedBufferAttribute,
  InstancedBufferGeometry,
  LinearSRGBColorSpace,
  Mesh,
  NearestFilter,
  NoBlending,
  NoToneMapping,
  PerspectiveCamera,
  RawShaderMaterial,
  Scene,
  SRGBColorSpace,
  Vector3,
  Vector4,
  Float32BufferAttribute,
  WebGLRenderer,
  WebGLRenderTarget,
} from 'three';
import type { GraphCamera } from '../camera';
import { QuillfenError } from '../../../shell/host/errors';
import { depthOrder, depthRoom, focusedNode, layerStyles, type DrawFrame } from './types';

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
uniform int base;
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
  delay = 0.255 * fract(0.618034 * float(base + gl_InstanceID));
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

/** Instances a mesh holds at most: a dense frame can be drawn a mesh or a few a task. */
export const CHUNK = 16_384;

type InstanceMesh = Mesh<InstancedBufferGeometry, RawShaderMaterial>;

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

interface Room {
  readonly array: Float32Array;
  set(at: number, value: number): void;
  changed(): void;
}

/**
 * A layer's links or discs: one mesh per `chunk` instances, drawn in that order, each reading its
 * slice of the kind's arrays through buffers of its own. `make(first)` makes the mesh whose
 * instances start at `first`.
 */
function instances(scene: Scene, chunk: number, make: (first: number) => InstanceMesh) {
  const meshes: InstanceMesh[] = [];
  const arrays = new Map<string, { array: Float32Array; size: number }>();
  let hidden = false;
  let drawn = 0;
  // Each mesh views the slice of every array that holds its instances.
  const bind = () => {
    for (const [name, { array, size }] of arrays) {
      const capacity = array.length / size;
      while (meshes.length * chunk < capacity) {
        const mesh = make(meshes.length * chunk);
        mesh.frustumCulled = false;
        meshes.push(mesh);
        scene.add(mesh);
      }
      meshes.forEach((mesh, c) => {
        const geometry = mesh.geometry;
        const from = Math.min(capacity, c * chunk) * size;
        const to = Math.min(capacity, (c + 1) * chunk) * size;
        const held = geometry.getAttribute(name) as InstancedBufferAttribute | undefined;
        if (held && held.array.buffer === array.buffer) return;
        const attribute = new InstancedBufferAttribute(array.subarray(from, to), size);
        attribute.setUsage(DynamicDrawUsage);
        geometry.setAttribute(name, attribute);
        // The renderer caps a geometry's instances at the size of the buffers it first bound, and
        // keeps that cap: a grown buffer (a warm-up of one, a layer that gains a focus's links)
        // would draw only as many instances as the first one held.
        (geometry as { _maxInstanceCount?: number })._maxInstanceCount = undefined;
      });
    }
  };
  const show = () => {
    meshes.forEach((mesh, c) => {
      const count = Math.max(0, Math.min(chunk, drawn - c * chunk));
      mesh.geometry.instanceCount = count;
      // The first mesh stays in the scene empty, as the programs are compiled and warmed with it.
      mesh.visible = !hidden && (c === 0 || count > 0);
    });
  };
  const kind = {
    meshes,
    /**
     * Room for `count` instances of `size` floats in the array `name`, which grows to the next
     * power of two (at least 8). Values go in through `set`, which notes the range that changed;
     * `changed` uploads only that range, in the meshes it falls in, and nothing when the frame
     * wrote what the buffers hold. A buffer the last frame's draw still reads must be waited for
     * before it can be written, so an upload that is not needed (a pan moves no instance) is
     * time the frame spends waiting on the previous one.
     */
    room(name: string, size: number, count: number): Room {
      let held = arrays.get(name);
      if (!held || held.array.length < count * size) {
        let capacity = 8;
        while (capacity < count) capacity *= 2;
        held = { array: new Float32Array(capacity * size), size };
        arrays.set(name, held);
        bind();
        show();
      }
      const array = held.array;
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
          const span = chunk * size;
          for (let c = Math.floor(low / span); c <= Math.floor(high / span) && c < meshes.length; c++) {
            const attribute = meshes[c]!.geometry.getAttribute(name) as InstancedBufferAttribute;
            const start = Math.max(low, c * span) - c * span;
            const end = Math.min(high, (c + 1) * span - 1) - c * span;
            attribute.clearUpdateRanges();
            attribute.addUpdateRange(start, end - start + 1);
            attribute.needsUpdate = true;
          }
        },
      };
    },
    /** Draws the first `count` instances. */
    count(count: number) {
      drawn = count;
      show();
    },
    hide(hide: boolean) {
      hidden = hide;
      show();
    },
  };
  return kind;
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

export function graphScene(chunk = CHUNK) {
  const scene = new Scene();
  const camera = new PerspectiveCamera();
  const shared = { viewport: { value: [1, 1] }, aa: { value: 0.65 }, near: { value: 0.2 } };
  const layers = [0, 1].map((order) => {
    // A layer's link meshes share its uniforms; each knows where its instances start, as the
    // links' reveal delays follow their index in the layer.
    const linkUniforms = { ...shared, edge: { value: [0.5, 0.5, 0.5] }, node: { value: [1, 1, 1] }, trace: { value: 1 }, reveal: { value: 1 } };
    const nodeMaterial = material(NODE_VERTEX, NODE_FRAGMENT, shared);
    const links = instances(scene, chunk, (first) => {
      const geometry = new InstancedBufferGeometry();
      quad(geometry, [0, -1, 1, -1, 1, 1, 0, 1]);
      const mesh = new Mesh(geometry, material(LINK_VERTEX, LINK_FRAGMENT, { ...linkUniforms, base: { value: first } }));
      mesh.renderOrder = order * 2;
      return mesh;
    });
    const nodes = instances(scene, chunk, () => {
      const geometry = new InstancedBufferGeometry();
      quad(geometry, [-1, -1, 1, -1, 1, 1, -1, 1]);
      const mesh = new Mesh(geometry, nodeMaterial);
      mesh.renderOrder = order * 2 + 1;
      return mesh;
    });
    // The first mesh of each kind is there from the start: the programs compile with it.
    links.room('endA', 3, 0);
    nodes.room('center', 3, 0);
    // The visible discs' indices and their depth order, kept for the next frame.
    return { links, nodes, linkUniforms, nodeMaterial, ends: null as Float32Array | null, shown: new Int32Array(0), depth: depthRoom() };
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
        const endA = layer.links.room('endA', 3, count);
        const endB = layer.links.room('endB', 3, count);
        const gaps = layer.links.room('gaps', 2, count);
        const stroke = layer.links.room('stroke', 4, count);
        const fresh = moved || endA.array !== layer.ends;
        layer.ends = endA.array;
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
        layer.links.count(count);
        const u = layer.linkUniforms;
        u.edge.value = [table[15]!, table[16]!, table[17]!];
        u.node.value = [table[0]!, table[1]!, table[2]!];
        u.trace.value = focused ? trace : 1;
        u.reveal.value = frame.reveal;

        if (layer.shown.length < nodes.length) layer.shown = new Int32Array(nodes.length);
        let shown = 0;
        for (let i = 0; i < nodes.length; i++) if (nodes[i]!.visible && focusedNode(nodes[i]!) === focused) layer.shown[shown++] = i;
        const order = depthOrder(layer.shown.subarray(0, shown), (i) => nodes[i]!.z, active, layer.depth);
        const center = layer.nodes.room('center', 3, order.length);
        const radius = layer.nodes.room('radius', 1, order.length);
        const tint = layer.nodes.room('tint', 3, order.length);
        const alpha = layer.nodes.room('alpha', 1, order.length);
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
        layer.nodes.count(order.length);
      });
    },
    /** Every mesh, in the order they are drawn. */
    meshes(): InstanceMesh[] {
      return layers.flatMap((layer) => [...layer.links.meshes, ...layer.nodes.meshes]);
    },
    /**
     * The meshes with something to draw, in drawing order, in groups of at most `chunk`
     * instances (or one mesh): a dense frame drawn a group a task.
     */
    parts(): InstanceMesh[][] {
      const out: InstanceMesh[][] = [];
      let held = Infinity;
      for (const mesh of this.meshes()) {
        const count = mesh.geometry.instanceCount;
        if (!mesh.visible || count === 0) continue;
        if (held + count > chunk) {
          out.push([mesh]);
          held = count;
        } else {
          out[out.length - 1]!.push(mesh);
          held += count;
        }
      }
      return out;
    },
    /**
     * One instance that draws nothing in each mesh of `part`, the others hidden, so that a draw
     * can run before any frame; `null` shows every mesh again.
     */
    empty(part: 'links' | 'nodes' | null) {
      for (const layer of layers) {
        if (part === 'links') {
          for (const [name, size] of [['endA', 3], ['endB', 3], ['gaps', 2], ['stroke', 4]] as const) layer.links.room(name, size, 1);
          layer.links.count(1);
        }
        if (part === 'nodes') {
          for (const [name, size] of [['center', 3], ['radius', 1], ['tint', 3], ['alpha', 1]] as const) layer.nodes.room(name, size, 1);
          layer.nodes.count(1);
        }
        layer.links.hide(part === 'nodes');
        layer.nodes.hide(part === 'links');
      }
    },
    dispose() {
      for (const layer of layers) {
        for (const mesh of layer.links.meshes) {
          mesh.geometry.dispose();
          mesh.material.dispose();
        }
        for (const mesh of layer.nodes.meshes) mesh.geometry.dispose();
        layer.nodeMaterial.dispose();
      }
    },
  };
}

const COPY_VERTEX = /* glsl */ `
precision highp float;
in vec2 position;
void main() {
  gl_Position = vec4(position, 0.0, 1.0);
}`;

const COPY_FRAGMENT = /* glsl */ `
precision highp float;
uniform sampler2D image;
out vec4 fragment;
void main() {
  fragment = vec4(texelFetch(image, ivec2(gl_FragCoord.xy), 0).rgb, 1.0);
}`;

/** What a warm-up step draws once: each program into the canvas and into the offscreen target, and the copy. */
export type WarmStep = 'links' | 'nodes' | 'links apart' | 'nodes apart' | 'copy';
export const WARM_STEPS: readonly WarmStep[] = ['links', 'nodes', 'links apart', 'nodes apart', 'copy'];

export function threeGraph(canvas: HTMLCanvasElement, context: WebGL2RenderingContext, chunk = CHUNK) {
  const renderer = new WebGLRenderer({ canvas, context, alpha: false, antialias: false });
  renderer.toneMapping = NoToneMapping;
  renderer.outputColorSpace = SRGBColorSpace;
  let failed = false;
  renderer.debug.checkShaderErrors = true;
  renderer.debug.onShaderError = (gl, program, vertex, fragment) => {
    failed = true;
    console.error('Quillfen: graph shader', gl.getProgramInfoLog(program), gl.getShaderInfoLog(vertex), gl.getShaderInfoLog(fragment));
  };
  const view = graphScene(chunk);
  const clear = new Color();
  // The offscreen target clears with the canvas's own colour values: the renderer gives a target
  // the working (linear) values of its clear colour and the canvas the sRGB ones.
  const targetClear = new Color();
  const rgb = { r: 0, g: 0, b: 0 };

  // A frame drawn in parts goes into an offscreen target a part a task, and is copied to the
  // canvas whole: the canvas shows the last complete frame until then. The target has the
  // canvas's size and format, and with the same draws in the same order it holds the same pixels.
  let target: WebGLRenderTarget | null = null;
  let plan: Mesh[][] = [];
  let next = 0;
  const copyMaterial = new RawShaderMaterial({ vertexShader: COPY_VERTEX, fragmentShader: COPY_FRAGMENT, uniforms: { image: { value: null } }, glslVersion: GLSL3, blending: NoBlending, depthWrite: false, depthTest: false });
  const copyGeometry = new BufferGeometry();
  // One triangle over the whole view.
  copyGeometry.setAttribute('position', new Float32BufferAttribute([-1, -1, 3, -1, -1, 3], 2));
  const copy = new Mesh(copyGeometry, copyMaterial);
  copy.frustumCulled = false;
  const copyScene = new Scene();
  copyScene.add(copy);
  const size = new Vector4();

  /** The target at the canvas's viewport in device pixels, as the renderer sets it for the canvas. */
  const targetNow = () => {
    renderer.getViewport(size).multiplyScalar(renderer.getPixelRatio()).round();
    const width = Math.max(1, size.z);
    const height = Math.max(1, size.w);
    if (!target) target = new WebGLRenderTarget(width, height, { depthBuffer: false, minFilter: NearestFilter, magFilter: NearestFilter, generateMipmaps: false });
    else if (target.width !== width || target.height !== height) target.setSize(width, height);
    return target;
  };

  /** Draws `meshes` alone into the target, cleared first when `first`. */
  const drawApart = (meshes: readonly Mesh[], first: boolean) => {
    const into = targetNow();
    const all = view.meshes();
    const kept = all.map((mesh) => mesh.visible);
    const shown = new Set(meshes);
    all.forEach((mesh) => (mesh.visible = shown.has(mesh)));
    clear.getRGB(rgb, SRGBColorSpace);
    targetClear.setRGB(rgb.r, rgb.g, rgb.b, LinearSRGBColorSpace);
    renderer.setClearColor(targetClear, 1);
    renderer.setRenderTarget(into);
    renderer.autoClear = first;
    try {
      renderer.render(view.scene, view.camera);
    } finally {
      renderer.autoClear = true;
      renderer.setRenderTarget(null);
      renderer.setClearColor(clear, 1);
      all.forEach((mesh, k) => (mesh.visible = kept[k]!));
    }
    // Rasterised while the next tasks run rather than at the copy.
    context.flush();
  };

  const present = () => {
    copyMaterial.uniforms.image!.value = targetNow().texture;
    renderer.render(copyScene, view.camera);
  };

  /** Sizes the drawing buffer and fills the instance buffers from the frame; nothing is drawn yet. */
  const fill = (frame: DrawFrame, trace: number, pixelRatio: number) => {
    const { width, height } = frame.camera;
    renderer.setPixelRatio(pixelRatio);
    renderer.setSize(width, height, false);
    clear.setStyle(frame.colors[6] || '#000', SRGBColorSpace);
    renderer.setClearColor(clear, 1);
    view.update(frame, trace, Math.round(width * pixelRatio));
    plan = [];
    next = 0;
  };
  /** Draws what the last `fill` made, uploading the buffers it changed; after `part`s, copies what they drew. */
  const render = () => {
    if (plan.length > 0 && next === plan.length) present();
    else renderer.render(view.scene, view.camera);
    plan = [];
    next = 0;
    if (failed) throw new QuillfenError('graph_program');
  };
  return {
    /** Compiles the programs, so that the first frame does not also wait for them. */
    prepare() {
      renderer.compile(view.scene, view.camera);
      renderer.compile(copyScene, view.camera);
    },
    /**
     * Draws the empty links or discs once, into the canvas or the target, or the copy. Software
     * drawing readies a program's state for the driver at its first draw into each kind of
     * buffer, which would otherwise lengthen the first frame's task by as much again; one step a
     * call, so that each is a task of its own.
     */
    warm(step: WarmStep) {
      if (step === 'copy') present();
      else {
        const part = step === 'links' || step === 'links apart' ? 'links' : 'nodes';
        view.empty(part);
        try {
          if (step === part) renderer.render(view.scene, view.camera);
          else drawApart(view.meshes().filter((mesh) => mesh.visible), true);
        } finally {
          view.empty(null);
        }
      }
      if (failed) throw new QuillfenError('graph_program');
    },
    /** `fill` then `render`. */
    draw(frame: DrawFrame, trace: number, pixelRatio: number) {
      fill(frame, trace, pixelRatio);
      render();
    },
    fill,
    /**
     * Plans the frame last filled in parts of at most `chunk` instances (a mesh at least) and
     * returns how many; none when one is all it takes, and `render` draws it whole.
     */
    split(): number {
      const parts = view.parts();
      plan = parts.length > 1 ? parts : [];
      next = 0;
      return plan.length;
    },
    /** Draws the next part of the plan into the target. */
    part() {
      const meshes = plan[next];
      if (!meshes) return;
      drawApart(meshes, next === 0);
      next++;
      if (failed) throw new QuillfenError('graph_program');
    },
    render,
    dispose() {
      view.dispose();
      target?.dispose();
      copyGeometry.dispose();
      copyMaterial.dispose();
      renderer.dispose();
    },
  };
}
