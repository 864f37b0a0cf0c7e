import { PerspectiveCamera, Vector3 } from 'three';
import { describe, expect, test } from 'vitest';
import { coastOf, coastShare, flightAt, graphCamera, openingAt, orbit } from './camera';
import { placeCamera } from './draw/three';

describe("three's camera projects as the graph camera does", () => {
  const points = [
    { x: 0, y: 0, z: 0 },
    { x: 120, y: -80, z: 40 },
    { x: -300, y: 210, z: -150 },
    { x: 15, y: 600, z: 250 },
    { x: -40, y: -35, z: 420 },
  ];
  const views: [string, { yaw: number; pitch: number }, { x: number; y: number; scale: number }, { x: number; y: number; z: number }, { width: number; height: number }][] = [
    ['straight on', { yaw: 0, pitch: 0 }, { x: 0, y: 0, scale: 1 }, { x: 0, y: 0, z: 0 }, { width: 800, height: 600 }],
    ['turned and tilted', { yaw: 0.9, pitch: -0.4 }, { x: 0, y: 0, scale: 0.6 }, { x: 0, y: 0, z: 0 }, { width: 800, height: 600 }],
    ['panned and zoomed', { yaw: 4.2, pitch: 1.2 }, { x: 35, y: -60, scale: 2.4 }, { x: 0, y: 0, z: 0 }, { width: 1024, height: 700 }],
    ['orbiting a node', { yaw: 2.1, pitch: 0.3 }, { x: -12, y: 8, scale: 1.3 }, { x: 120, y: -80, z: 40 }, { width: 640, height: 900 }],
    ['far away', { yaw: 5.9, pitch: -1.48 }, { x: 0, y: 0, scale: 0.05 }, { x: -10, y: 5, z: 3 }, { width: 400, height: 400 }],
  ];
  test.each(views)('%s', (_, rotation, pose, target, size) => {
    const graph = graphCamera(size, rotation, pose, 600, target);
    const camera = new PerspectiveCamera();
    placeCamera(camera, graph);
    for (const p of points) {
      const mine = graph.project(p);
      if (mine.scale === 0) continue;
      const v = new Vector3(p.x, -p.y, p.z).project(camera);
      const x = ((v.x + 1) / 2) * size.width;
      const y = ((1 - v.y) / 2) * size.height;
      expect(Math.abs(x - mine.x), `x of ${JSON.stringify(p)}`).toBeLessThan(0.01);
      expect(Math.abs(y - mine.y), `y of ${JSON.stringify(p)}`).toBeLessThan(0.01);
    }
  });
});

describe('graphCamera', () => {
  test('focal, distance, near and far follow the viewport, zoom and layout radius', () => {
    const camera = graphCamera({ width: 800, height: 600 }, { yaw: 0, pitch: 0 }, { x: 0, y: 0, scale: 2 }, 900, { x: 0, y: 0, z: 0 });
    expect(camera.focal).toBe(636);
    expect(camera.distance).toBe(318);
    expect(camera.near).toBeCloseTo(3.816, 9);
    expect(camera.far).toBe(318 + 2700);
    expect(graphCamera({ width: 100, height: 80 }, { yaw: 0, pitch: 0 }, { x: 0, y: 0, scale: 1 }, 10, { x: 0, y: 0, z: 0 }).focal).toBe(160);
  });

  test('points behind the eye or beyond the far plane project with scale 0', () => {
    const camera = graphCamera({ width: 800, height: 600 }, { yaw: 0, pitch: 0 }, { x: 0, y: 0, scale: 1 }, 100, { x: 0, y: 0, z: 0 });
    expect(camera.project({ x: 0, y: 0, z: camera.distance + 1 }).scale).toBe(0);
    expect(camera.project({ x: 0, y: 0, z: -(camera.far + 10) }).scale).toBe(0);
    expect(camera.project({ x: 0, y: 0, z: 0 })).toMatchObject({ x: 400, y: 300, scale: 1 });
  });
});

describe('motion', () => {
  test('pitch never passes ±1.48 however far the drag goes', () => {
    expect(orbit({ yaw: 0, pitch: 0 }, 0, -10_000).pitch).toBe(1.48);
    expect(orbit({ yaw: 0, pitch: 0 }, 0, 10_000).pitch).toBe(-1.48);
    expect(orbit({ yaw: 0, pitch: 0 }, 100, 0).yaw).toBeCloseTo(0.8, 12);
  });

  test.each<[string, { dx: number; dy: number }, number, number, boolean]>([
    ['a quick flick coasts', { dx: 20, dy: 0 }, 16, 10, true],
    ['a release 60 ms after the last move does not', { dx: 20, dy: 0 }, 16, 60, false],
    ['a move over more than 90 ms does not', { dx: 20, dy: 0 }, 120, 10, false],
    ['a slow drag does not', { dx: 1, dy: 0 }, 16, 10, false],
  ])('%s', (_, step, interval, since, coasts) => expect(coastOf(step, interval, since) !== null).toBe(coasts));

  test('a coast eases out over 240 ms and stops at 80 frames of travel', () => {
    expect(coastShare(0)).toBe(0);
    expect(coastShare(120)).toBeCloseTo(0.875, 12);
    expect(coastShare(240)).toBe(1);
    const fast = coastOf({ dx: 400, dy: 0 }, 16, 0)!;
    // velocity 0.2 rad/ms: min(80, 1.6)/16 of the step.
    expect(fast.dx).toBeCloseTo(40, 9);
  });

  test('a flight eases, takes the shorter arc of yaw and dips its scale in the middle', () => {
    const from = { pose: { x: 0, y: 0, scale: 1 }, rotation: { yaw: 6.1, pitch: 0 }, target: { x: 0, y: 0, z: 0 } };
    const to = { pose: { x: 10, y: 0, scale: 1 }, rotation: { yaw: 0.1, pitch: 0.4 }, target: { x: 500, y: 0, z: 0 } };
    expect(flightAt(from, to, 0)).toEqual({ ...from, rotation: { yaw: 6.1, pitch: 0 } });
    const middle = flightAt(from, to, 0.5);
    expect(middle.pose.scale).toBeCloseTo(1 - Math.min(0.21, 500 / 2700), 9);
    expect(middle.rotation.yaw).toBeCloseTo((6.1 + (2 * Math.PI - 6.1 + 0.1) / 2) % (2 * Math.PI), 9);
    expect(flightAt(from, to, 1).pose).toEqual(to.pose);
  });

  test('the opening turns from −0.62 yaw and 0.24 pitch to rest over 1480 ms', () => {
    expect(openingAt(0).rotation.pitch).toBeCloseTo(0.24, 12);
    expect(openingAt(0).rotation.yaw).toBeCloseTo(2 * Math.PI - 0.62, 12);
    expect(openingAt(1480).rotation).toEqual({ yaw: 0, pitch: 0 });
    expect(openingAt(0.68 * 1480).progress).toBe(1);
  });
});
