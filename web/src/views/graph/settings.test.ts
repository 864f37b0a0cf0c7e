import { describe, expect, test } from 'vitest';
import { cycleRuleColor, graphSettings, graphState, nextRuleColor, RULE_COLORS } from './settings';

describe('graphSettings', () => {
  const defaults = graphSettings();
  test('defaults', () => {
    expect(defaults).toEqual({
      radius: 100, line: 100, labels: 100, speed: 100, gravity: 100, repulsion: 100, attraction: 100, distance: 100,
      tags: false, attachments: false, arrows: false, pan: false, motion: true, color: 'links', rules: [],
    });
  });

  test.each<[string, unknown, Partial<ReturnType<typeof graphSettings>>]>([
    ['a radius of 300 reads as 210', { radius: 300 }, { radius: 210 }],
    ['labels of −5 read as 0', { labels: -5 }, { labels: 0 }],
    ['a text value keeps the default', { line: '150' }, { line: 100 }],
    ['NaN keeps the default', { speed: Number.NaN }, { speed: 100 }],
    ['Infinity keeps the default', { gravity: Infinity }, { gravity: 100 }],
    ['numbers are rounded', { distance: 77.6 }, { distance: 78 }],
    ['each limit holds', { line: 1, repulsion: 1e6, distance: 0 }, { line: 30, repulsion: 200, distance: 50 }],
    ['switches are on only when stored as true', { tags: 'true', attachments: 1, arrows: true, pan: true }, { tags: false, attachments: false, arrows: true, pan: true }],
    ['motion is off only when stored as false', { motion: 0 }, { motion: true }],
    ['motion stored as false', { motion: false }, { motion: false }],
    ['an unknown colouring reads as links', { color: 'rainbow' }, { color: 'links' }],
    ['folders colouring', { color: 'folders' }, { color: 'folders' }],
  ])('%s', (_, raw, expected) => expect(graphSettings(raw)).toEqual({ ...defaults, ...expected }));

  test.each<[string, unknown, number]>([
    ['a ninth rule is dropped', Array.from({ length: 9 }, (_, k) => ({ query: `tag:t${k}`, color: 1 })), 8],
    ['a rule with a 513-character query is dropped', [{ query: 'x'.repeat(513), color: 1 }, { query: 'x'.repeat(512), color: 2 }], 1],
    ['a bad colour is dropped', [{ query: 'a', color: 3 }, { query: 'b', color: '1' }, { query: 'c', color: 12 }], 1],
    ['a rule without text is dropped', [{ color: 1 }, null, 'tag:x', { query: 5, color: 1 }], 0],
    ['rules not in a list', { query: 'a', color: 1 }, 0],
  ])('%s', (_, rules, count) => expect(graphSettings({ rules }).rules).toHaveLength(count));

  test('a blank query is kept (the user is still typing it)', () => {
    expect(graphSettings({ rules: [{ query: '', color: 10 }] }).rules).toEqual([{ query: '', color: 10 }]);
  });

  test('new rules walk the palette, and a swatch click moves to the next entry', () => {
    expect(Array.from({ length: 8 }, (_, k) => nextRuleColor(k))).toEqual([1, 10, 8, 9, 11, 12, 2, 1]);
    expect(RULE_COLORS.map(cycleRuleColor)).toEqual([10, 8, 9, 11, 12, 2, 1]);
  });
});

describe('graphState', () => {
  const camera = { x: 10, y: -4, scale: 1.5 };
  test('keeps a valid entry', () => {
    const state = graphState({ query: 'tag:a', direction: 'out', depth: 3, group: 'p1', list: true, space: 3, camera, rotation: { yaw: 1, pitch: 0.5 }, center: { x: 1, y: 2, z: 3 }, pivot: 'p2', selected: 'p3', style: { radius: 120 } });
    expect(state).toMatchObject({ query: 'tag:a', direction: 'out', depth: 3, group: 'p1', list: true, space: 3, camera, rotation: { yaw: 1, pitch: 0.5 }, center: { x: 1, y: 2, z: 3 }, pivot: 'p2', selected: 'p3' });
    expect(state.style.radius).toBe(120);
  });

  test.each<[string, Record<string, unknown>, Record<string, unknown>]>([
    ['depth 0 reads 1', { depth: 0 }, { depth: 1 }],
    ['depth 9 reads 1', { depth: 9 }, { depth: 1 }],
    ['depth 2.5 reads 1', { depth: 2.5 }, { depth: 1 }],
    ['an unknown direction reads both', { direction: 'up' }, { direction: 'both' }],
    ['an empty group reads all', { group: '' }, { group: 'all' }],
    ['a long query is cut at 512', { query: 'q'.repeat(600) }, { query: 'q'.repeat(512) }],
  ])('%s', (_, raw, expected) => expect(graphState({ space: 3, ...raw })).toMatchObject(expected));

  test.each<[string, unknown]>([
    ['scale 7', { x: 0, y: 0, scale: 7 }],
    ['scale 0', { x: 0, y: 0, scale: 0 }],
    ['NaN', { x: Number.NaN, y: 0, scale: 1 }],
    ['no object', 'camera'],
  ])('a camera with %s is dropped', (_, bad) => expect(graphState({ space: 3, camera: bad }).camera).toBeUndefined());

  test('a rotation is taken modulo 2π and its pitch clamped to ±1.48', () => {
    const { rotation } = graphState({ space: 3, rotation: { yaw: -1, pitch: 4 } });
    expect(rotation!.yaw).toBeCloseTo(2 * Math.PI - 1, 12);
    expect(rotation!.pitch).toBe(1.48);
    expect(graphState({ space: 3, rotation: { yaw: Infinity, pitch: 0 } }).rotation).toBeUndefined();
  });

  test('another layout generation drops the camera and keeps the selection as pivot', () => {
    const state = graphState({ space: 2, camera, rotation: { yaw: 1, pitch: 0 }, selected: 'p3', query: 'x' });
    expect(state.camera).toBeUndefined();
    expect(state.rotation).toBeUndefined();
    expect(state.selected).toBeUndefined();
    expect(state.pivot).toBe('p3');
    expect(state.query).toBe('x');
    expect(state.space).toBe(3);
  });

  test('anything else reads as the defaults', () => {
    for (const raw of [undefined, null, 5, 'x', []]) {
      expect(graphState(raw)).toEqual({ query: '', direction: 'both', depth: 1, group: 'all', list: false, space: 3, style: graphSettings() });
    }
  });
});
