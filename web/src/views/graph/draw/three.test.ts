import { describe, expect, test } from 'vitest';
import type { InstancedBufferAttribute, InstancedBufferGeometry } from 'three';
import { graphCamera } from '../camera';
import { network, star } from '../fixtures';
import { graphFrame } from '../frame';
import { graphGeometry } from '../geometry';
import { flatInput } from '../nodes';
import { graphSettings } from '../settings';
import { PROJECT_GRAPH } from '../../../workspace/links/network';
import { graphScene } from './three';
import { depthOrder, depthRoom, type DrawFrame } from './types';

describe('depthOrder', () => {
  test.each([
    ['far first', [0, 1, 2], [5, 9, 1], -1, [1, 0, 2]],
    ['the active one last wherever it is', [0, 1, 2], [5, 9, 1], 1, [0, 2, 1]],
    ['equal depths keep their order', [4, 2, 7], [3, 3, 3], -1, [4, 2, 7]],
    ['one', [6], [1], -1, [6]],
    ['none', [], [], -1, []],
  ] as [string, number[], number[], number, number[]][])('%s', (_name, indices, depths, last, expected) => {
    const depth = new Map(indices.map((i, k) => [i, depths[k]!]));
    expect([...depthOrder(indices, (i) => depth.get(i)!, last)]).toEqual(expected);
  });

  test('with kept arrays: each call the order of its own indices, after a longer or shorter list', () => {
    const room = depthRoom();
    const depths = [5, 9, 1, 7, 3, 8];
    const lists: [number[], number, number[]][] = [
      [[0, 1, 2, 3, 4, 5], -1, [1, 5, 3, 0, 4, 2]],
      [[2, 0], -1, [0, 2]],
      [[4, 3, 1], 4, [1, 3, 4]],
      [[], -1, []],
      [[5, 2, 0, 1, 3, 4, 4], -1, [1, 5, 3, 0, 4, 4, 2]],
    ];
    for (const [indices, last, expected] of lists) {
      const order = depthOrder(indices, (i) => depths[i]!, last, room);
      expect([...order]).toEqual(expected);
      expect([...order]).toEqual([...depthOrder(indices, (i) => depths[i]!, last)]);
    }
  });

  test('matches a plain sort over many close depths', () => {
    const depths = Array.from({ length: 5000 }, (_, k) => 1000 + Math.sin(k * 12.9898) * 0.5);
    const indices = depths.map((_, k) => k);
    const plain = [...indices].sort((a, b) => depths[b]! - depths[a]! || a - b);
    expect([...depthOrder(indices, (i) => depths[i]!)]).toEqual(plain);
  });
});

describe('graphScene reuses what frames share', () => {
  const style = graphSettings();
  const scene = graphGeometry(flatInput(network(30, star(30)), PROJECT_GRAPH), style, undefined, false);
  const colors = Array.from({ length: 13 }, (_, k) => `rgb(${k * 10}, 0, 0)`);
  const frameAt = (yaw: number, focus?: number): DrawFrame => {
    const camera = graphCamera({ width: 800, height: 600 }, { yaw, pitch: 0.3 }, { x: 0, y: 0, scale: 1 }, scene.radius, { x: 0, y: 0, z: 0 });
    const f = graphFrame({ scene, camera, style, homeScale: 1, focus, intro: 1, moving: false });
    return { camera, points: f.points, nodes: f.nodes, links: scene.edges, colors, light: false, contrast: false, motion: true, showDirections: false, lineScale: 1, reveal: 1, dense: false };
  };
  const attribute = (geometry: InstancedBufferGeometry, name: string) => geometry.getAttribute(name) as InstancedBufferAttribute;
  const linkGeometry = (view: ReturnType<typeof graphScene>, layer: number) => (view.scene.children[layer * 2] as unknown as { geometry: InstancedBufferGeometry }).geometry;
  const nodeGeometry = (view: ReturnType<typeof graphScene>, layer: number) => (view.scene.children[layer * 2 + 1] as unknown as { geometry: InstancedBufferGeometry }).geometry;

  test('a turn of the camera rewrites sizes and opacities, not the links’ world ends', () => {
    const view = graphScene();
    view.update(frameAt(0), 1, 800);
    const links = linkGeometry(view, 0);
    const ends = attribute(links, 'endA').version;
    const gaps = attribute(links, 'gaps').version;
    view.update(frameAt(0.4), 1, 800);
    expect(attribute(links, 'endA').version).toBe(ends);
    expect(attribute(links, 'gaps').version).toBe(gaps + 1);
    expect(links.instanceCount).toBe(29);
    view.dispose();
  });

  test('a pan uploads nothing: the instances stay where they are and only the camera moves', () => {
    const view = graphScene();
    const at = (x: number): DrawFrame => {
      const frame = frameAt(0.2);
      const camera = graphCamera({ width: 800, height: 600 }, { yaw: 0.2, pitch: 0.3 }, { x, y: 0, scale: 1 }, scene.radius, { x: 0, y: 0, z: 0 });
      const f = graphFrame({ scene, camera, style, homeScale: 1, intro: 1, moving: false });
      return { ...frame, camera, nodes: f.nodes };
    };
    view.update(at(0), 1, 800);
    const names = { links: ['endA', 'endB', 'gaps', 'stroke'], nodes: ['center', 'radius', 'tint', 'alpha'] };
    const versions = () => [
      ...names.links.map((name) => attribute(linkGeometry(view, 0), name).version),
      ...names.nodes.map((name) => attribute(nodeGeometry(view, 0), name).version),
    ];
    const before = versions();
    view.update(at(3), 1, 800);
    expect(versions()).toEqual(before);
    // A turn does write sizes and opacities, only over what changed.
    view.update(frameAt(0.6), 1, 800);
    const gaps = attribute(linkGeometry(view, 0), 'gaps');
    expect(gaps.version).toBe(before[2]! + 1);
    expect(gaps.updateRanges.length).toBe(1);
    expect(gaps.updateRanges[0]!.count).toBeLessThanOrEqual(29 * 2);
    view.dispose();
  });

  test('the empty warm-up scene draws nothing, and the first frame after it is filled as in a fresh scene', () => {
    const warmed = graphScene();
    const meshes = () => warmed.scene.children.map((mesh) => mesh.visible);
    warmed.empty('links');
    expect(meshes()).toEqual([true, false, true, false]);
    warmed.empty('nodes');
    expect(meshes()).toEqual([false, true, false, true]);
    for (const layer of [0, 1]) {
      expect([linkGeometry(warmed, layer).instanceCount, nodeGeometry(warmed, layer).instanceCount]).toEqual([1, 1]);
      // Ends together give a link no length; a disc without radius or opacity covers nothing.
      expect([...attribute(linkGeometry(warmed, layer), 'endA').array.slice(0, 3), ...attribute(nodeGeometry(warmed, layer), 'alpha').array.slice(0, 1)]).toEqual([0, 0, 0, 0]);
    }
    warmed.empty(null);
    expect(meshes()).toEqual([true, true, true, true]);
    // As the renderer does when it first binds the warm-up's buffers of eight.
    const capped = warmed.scene.children.map((mesh) => (mesh as unknown as { geometry: { _maxInstanceCount?: number } }).geometry);
    for (const geometry of capped) geometry._maxInstanceCount = 8;
    const fresh = graphScene();
    const frame = frameAt(0.3, 2);
    warmed.update(frame, 1, 800);
    // Grown buffers drop that cap, or only eight links or discs of a layer would be drawn.
    const counts = warmed.scene.children.map((mesh) => (mesh as unknown as { geometry: InstancedBufferGeometry }).geometry.instanceCount);
    expect(counts.filter((count) => count > 8).length).toBeGreaterThan(1);
    expect(capped.map((geometry, k) => (geometry._maxInstanceCount ?? Infinity) >= counts[k]!)).toEqual([true, true, true, true]);
    fresh.update(frame, 1, 800);
    const filled = (view: ReturnType<typeof graphScene>) =>
      [0, 1].flatMap((layer) => {
        const links = linkGeometry(view, layer);
        const nodes = nodeGeometry(view, layer);
        return [
          links.instanceCount,
          nodes.instanceCount,
          ...['endA', 'endB', 'gaps', 'stroke'].map((name) => [...attribute(links, name).array.slice(0, links.instanceCount * attribute(links, name).itemSize)]),
          ...['center', 'radius', 'tint', 'alpha'].map((name) => [...attribute(nodes, name).array.slice(0, nodes.instanceCount * attribute(nodes, name).itemSize)]),
        ];
      });
    expect(filled(warmed)).toEqual(filled(fresh));
    warmed.dispose();
    fresh.dispose();
  });

  // Per layer and kind (links, discs), in drawing order: the instances' values joined over the
  // meshes that hold them, each link mesh's first instance, and each mesh's count.
  const drawnBy = (view: ReturnType<typeof graphScene>) => {
    const kinds = new Map<number, { values: Record<string, number[]>; bases: number[]; counts: number[] }>();
    for (const mesh of view.meshes()) {
      const count = mesh.geometry.instanceCount;
      if (!mesh.visible || count === 0) continue;
      const kind = kinds.get(mesh.renderOrder) ?? { values: {}, bases: [], counts: [] };
      kinds.set(mesh.renderOrder, kind);
      const names = mesh.renderOrder % 2 === 0 ? ['endA', 'endB', 'gaps', 'stroke'] : ['center', 'radius', 'tint', 'alpha'];
      for (const name of names) (kind.values[name] ??= []).push(...attribute(mesh.geometry, name).array.slice(0, count * attribute(mesh.geometry, name).itemSize));
      const base = mesh.material.uniforms.base;
      if (base) kind.bases.push(base.value as number);
      kind.counts.push(count);
    }
    return [...kinds].sort(([a], [b]) => a - b);
  };

  test.each([8, 5, 1])('meshes of %i instances hold what one mesh holds, in order, each link mesh knowing its first index', (chunk) => {
    // Focused: both layers have links and discs.
    const frame = frameAt(0.3, 2);
    const whole = graphScene();
    whole.update(frame, 1, 800);
    const cut = graphScene(chunk);
    cut.update(frame, 1, 800);
    const one = drawnBy(whole);
    const many = drawnBy(cut);
    expect(one.map(([order, kind]) => [order, kind.counts.length])).toEqual([0, 1, 2, 3].map((order) => [order, 1]));
    expect(many.map(([order, kind]) => [order, kind.values])).toEqual(one.map(([order, kind]) => [order, kind.values]));
    for (const [order, kind] of many) {
      expect(kind.counts.every((count) => count <= chunk)).toBe(true);
      if (order % 2 === 0) expect(kind.bases).toEqual(kind.counts.map((_, k) => k * chunk));
    }
    // The parts take every mesh with something to draw once, in drawing order, a chunk's worth at most.
    const parts = cut.parts();
    expect(parts.flat()).toEqual(cut.meshes().filter((mesh) => mesh.visible && mesh.geometry.instanceCount > 0));
    for (const part of parts) expect(part.reduce((sum, mesh) => sum + mesh.geometry.instanceCount, 0)).toBeLessThanOrEqual(chunk);
    // A small frame is one part: it is drawn whole.
    expect(whole.parts().length).toBe(1);
    // A turn uploads, in each mesh, only the part of its own slice that changed.
    cut.update(frameAt(0.9, 2), 1, 800);
    for (const mesh of cut.meshes()) {
      if (mesh.renderOrder % 2 !== 0 || mesh.geometry.instanceCount === 0) continue;
      const gaps = attribute(mesh.geometry, 'gaps');
      for (const range of gaps.updateRanges) expect(range.start + range.count).toBeLessThanOrEqual(gaps.array.length);
    }
    whole.dispose();
    cut.dispose();
  });

  test('frame after frame, what a scene holds is what a fresh scene makes of the last frame', () => {
    // Layers that fill and empty, fewer discs in view, and a turn: nothing left of the frame before.
    const zoomed = (yaw: number): DrawFrame => {
      const frame = frameAt(yaw);
      const camera = graphCamera({ width: 800, height: 600 }, { yaw, pitch: 0.3 }, { x: 40, y: 20, scale: 3 }, scene.radius, { x: 0, y: 0, z: 0 });
      const f = graphFrame({ scene, camera, style, homeScale: 1, intro: 1, moving: false });
      return { ...frame, camera, nodes: f.nodes };
    };
    const frames = [frameAt(0.2), frameAt(0.2, 0), zoomed(0.2), frameAt(0.5, 3), zoomed(1.1), frameAt(0.7)];
    expect(zoomed(0.2).nodes.filter((node) => node.visible).length).toBeLessThan(frameAt(0.2).nodes.filter((node) => node.visible).length);
    const view = graphScene();
    for (const frame of frames) {
      view.update(frame, 1, 800);
      const fresh = graphScene();
      fresh.update(frame, 1, 800);
      expect(drawnBy(view)).toEqual(drawnBy(fresh));
      fresh.dispose();
    }
    view.dispose();
  });

  test('focusing a node moves its links to the upper layer and draws its disc last', () => {
    const view = graphScene();
    view.update(frameAt(0.2), 1, 800);
    const upperLinks = linkGeometry(view, 1) as InstancedBufferGeometry & { _maxInstanceCount?: number };
    // The upper layer was bound empty, with buffers of eight.
    upperLinks._maxInstanceCount = 8;
    const frame = frameAt(0.2, 0);
    view.update(frame, 1, 800);
    expect([linkGeometry(view, 0).instanceCount, linkGeometry(view, 1).instanceCount]).toEqual([0, 29]);
    expect(upperLinks._maxInstanceCount).toBeUndefined();
    const first = scene.edges[0]!;
    const from = attribute(linkGeometry(view, 1), 'endA').array;
    const end = frame.points[first.a]!;
    expect([from[0], from[1], from[2]]).toEqual([Math.fround(end.x), Math.fround(-end.y), Math.fround(end.z)]);
    const upper = nodeGeometry(view, 1);
    expect(upper.instanceCount).toBe(30);
    const centre = attribute(upper, 'center').array;
    const last = (upper.instanceCount - 1) * 3;
    const hub = frame.points[0]!;
    expect([centre[last], centre[last + 1], centre[last + 2]]).toEqual([Math.fround(hub.x), Math.fround(-hub.y), Math.fround(hub.z)]);
    // The others far first.
    const depth = (j: number) => frame.camera.project({ x: centre[j * 3]!, y: -centre[j * 3 + 1]!, z: centre[j * 3 + 2]! }).z;
    for (let j = 1; j < upper.instanceCount - 1; j++) expect(depth(j)).toBeLessThanOrEqual(depth(j - 1) + 1e-3);
    // Tints come from the colour list: the active node in colour 0.
    const tint = attribute(upper, 'tint').array;
    expect(tint[last]).toBe(0);
    view.dispose();
  });
});
