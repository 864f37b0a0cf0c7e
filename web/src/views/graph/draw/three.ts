// The WebGL2 drawing of a graph frame on the 3D renderer, loaded on demand: instanced discs and
// link strips in two layers, with a camera that matches the graph camera's projection exactly.
import {
  Color,
  DoubleSide,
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
import { focusedNode, layerStyles, type DrawFrame } from './types';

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
in vec4 endA;
in vec4 endB;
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
  vec4 a = modelViewMatrix * vec4(endA.xyz, 1.0);
  vec4 b = modelViewMatrix * vec4(endB.xyz, 1.0);
  float gapA = endA.w;
  float gapB = endB.w;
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

function quad(geometry: BufferGeometry, points: number[]) {
  geometry.setAttribute('position', new Float32BufferAttribute(points, 2));
}

function material(vertexShader: string, fragmentShader: string, uniforms: Record<string, { value: unknown }>): RawShaderMaterial {
  return new RawShaderMaterial({ vertexShader, fragmentShader, uniforms, glslVersion: GLSL3, transparent: true, depthWrite: false, depthTest: false, side: DoubleSide });
}

/** Grows an instanced attribute to the next power of two (at least 8) and marks the used range. */
function room(geometry: InstancedBufferGeometry, name: string, size: number, count: number): Float32Array {
  let attribute = geometry.getAttribute(name) as InstancedBufferAttribute | undefined;
  if (!attribute || attribute.count < count) {
    let capacity = 8;
    while (capacity < count) capacity *= 2;
    attribute = new InstancedBufferAttribute(new Float32Array(capacity * size), size);
    geometry.setAttribute(name, attribute);
  } else {
    attribute.clearUpdateRanges();
    attribute.addUpdateRange(0, count * size);
  }
  attribute.needsUpdate = true;
  return attribute.array as Float32Array;
}

const rgb = new Color();
function colorOf(css: string, out: Float32Array, at: number): void {
  rgb.setStyle(css || '#808080', SRGBColorSpace);
  const c = { r: 0, g: 0, b: 0 };
  rgb.getRGB(c, SRGBColorSpace);
  out[at] = c.r;
  out[at + 1] = c.g;
  out[at + 2] = c.b;
}

export function graphScene() {
  const scene = new Scene();
  const camera = new PerspectiveCamera();
  const shared = { viewport: { value: [1, 1] }, aa: { value: 0.65 }, near: { value: 0.2 } };
  const layers: Layer[] = [0, 1].map((order) => {
    const linkGeometry = new InstancedBufferGeometry();
    quad(linkGeometry, [0, -1, 1, -1, 1, 1, 0, -1, 1, 1, 0, 1]);
    const nodeGeometry = new InstancedBufferGeometry();
    quad(nodeGeometry, [-1, -1, 1, -1, 1, 1, -1, -1, 1, 1, -1, 1]);
    const links = new Mesh(linkGeometry, material(LINK_VERTEX, LINK_FRAGMENT, { ...shared, edge: { value: [0.5, 0.5, 0.5] }, node: { value: [1, 1, 1] }, trace: { value: 1 }, reveal: { value: 1 } }));
    const nodes = new Mesh(nodeGeometry, material(NODE_VERTEX, NODE_FRAGMENT, shared));
    links.frustumCulled = false;
    nodes.frustumCulled = false;
    links.renderOrder = order * 2;
    nodes.renderOrder = order * 2 + 1;
    scene.add(links, nodes);
    return { links, nodes };
  });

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
      const edge = new Float32Array(3);
      const node = new Float32Array(3);
      colorOf(frame.colors[5]!, edge, 0);
      colorOf(frame.colors[0]!, node, 0);
      const active = frame.nodes.findIndex((n) => n.active);
      layers.forEach((layer, k) => {
        const focused = k === 1;
        const style = focused ? styles.focused : styles.unfocused;
        const links = frame.links.filter((link) => (frame.nodes[link.a]!.active || frame.nodes[link.b]!.active) === focused);
        const endA = room(layer.links.geometry, 'endA', 4, links.length);
        const endB = room(layer.links.geometry, 'endB', 4, links.length);
        const stroke = room(layer.links.geometry, 'stroke', 4, links.length);
        const gap = frame.showDirections ? 1.5 : 0;
        links.forEach((link, i) => {
          const a = frame.nodes[link.a]!;
          const b = frame.nodes[link.b]!;
          const pa = frame.points[link.a]!;
          const pb = frame.points[link.b]!;
          endA.set([pa.x, -pa.y, pa.z, a.radius + gap], i * 4);
          endB.set([pb.x, -pb.y, pb.z, b.radius + gap], i * 4);
          const accent = a.active ? 1 : b.active ? -1 : link.accent;
          const opacity = focused ? style.opacity : (frame.edgeOpacity ?? link.strength) * Math.min(a.strength, b.strength);
          const arrows = frame.showDirections ? (link.both ? 2 : 1) : 0;
          stroke.set([accent, opacity, arrows, style.width / 2], i * 4);
        });
        layer.links.geometry.instanceCount = links.length;
        const u = layer.links.material.uniforms;
        u.edge!.value = [edge[0], edge[1], edge[2]];
        u.node!.value = [node[0], node[1], node[2]];
        u.trace!.value = focused ? trace : 1;
        u.reveal!.value = frame.reveal;

        const nodes = frame.nodes.filter((n) => n.visible && focusedNode(n) === focused).sort((x, y) => Number(x.active) - Number(y.active) || y.z - x.z);
        const center = room(layer.nodes.geometry, 'center', 3, nodes.length);
        const radius = room(layer.nodes.geometry, 'radius', 1, nodes.length);
        const tint = room(layer.nodes.geometry, 'tint', 3, nodes.length);
        const alpha = room(layer.nodes.geometry, 'alpha', 1, nodes.length);
        nodes.forEach((n, i) => {
          const p = frame.points[n.index]!;
          center.set([p.x, -p.y, p.z], i * 3);
          radius[i] = n.index === active ? n.radius * (1 - 0.23 * (1 - trace) ** 3) : n.radius;
          colorOf(frame.colors[n.tint] ?? frame.colors[3]!, tint, i * 3);
          alpha[i] = n.strength;
        });
        layer.nodes.geometry.instanceCount = nodes.length;
      });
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
  return {
    draw(frame: DrawFrame, trace: number, pixelRatio: number) {
      const { width, height } = frame.camera;
      renderer.setPixelRatio(pixelRatio);
      renderer.setSize(width, height, false);
      clear.setStyle(frame.colors[6] || '#000', SRGBColorSpace);
      renderer.setClearColor(clear, 1);
      view.update(frame, trace, Math.round(width * pixelRatio));
      renderer.render(view.scene, view.camera);
      if (failed) throw new QuillfenError('graph_program');
    },
    dispose() {
      view.dispose();
      renderer.dispose();
    },
  };
}
