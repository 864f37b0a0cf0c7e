import { describe, expect, it } from 'vitest';
import { growSpan, jumpTo, keptSpan, keyTarget, windowAt, type Span } from './virtual';

describe('the tree window', () => {
  it.each([
    // count, scrollTop, viewport, row height → span
    [160, 0, 360, 36, [0, 160]],
    [161, 0, 360, 36, [0, 40]],
    [161, 36 * 100, 360, 36, [88, 140]],
    [161, 36 * 150, 360, 36, [138, 161]],
    [1000, 36 * 500 + 18, 360, 36, [488, 541]],
    [1000, 0, 0, 36, [0, 31]],
  ])('%i rows scrolled to %i in %i px of %i px rows', (count, top, viewport, height, span) => {
    const { start, end } = windowAt(count, top, viewport, height);
    expect([start, end]).toEqual(span);
  });

  it('centres a jump and builds around a row outside the built span', () => {
    // 10 rows a screen: from one screen and 12 above to one screen and 18 below.
    expect(jumpTo(1000, 600, { start: 0, end: 40 }, 360, 36)).toEqual({ scrollTop: 600 * 36 - 162, span: { start: 578, end: 629 } });
    expect(jumpTo(1000, 999, { start: 0, end: 40 }, 360, 36)).toEqual({ scrollTop: 1000 * 36 - 360, span: { start: 977, end: 1000 } });
    expect(jumpTo(1000, 20, { start: 0, end: 40 }, 360, 36).span).toEqual({ start: 0, end: 40 });
    expect(jumpTo(100, 0, { start: 0, end: 100 }, 360, 36).scrollTop).toBe(0);
  });

  it.each([
    ['ArrowDown', 5, 6],
    ['ArrowUp', 0, 0],
    ['ArrowDown', 199, 199],
    ['Home', 50, 0],
    ['End', 3, 199],
    ['PageDown', 5, 14],
    ['PageUp', 5, 0],
    ['PageUp', 100, 91],
    ['Enter', 5, null],
  ])('%s from row %i goes to %s', (key, at, to) => {
    expect(keyTarget(key, at, 200, 360, 36)).toBe(to);
  });

  // 40 px rows, 400 px shown: ten rows a screen, the window 12 above and 30 below them.
  it.each([
    // count, built, scrollTop → rows built now
    ['a short list, whole at once', 160, [0, 0], 0, [0, 160]],
    ['nothing built yet: the visible rows', 1000, [0, 0], 0, [0, 10]],
    ['a full window kept where scrolled not at all', 1000, [0, 40], 0, [0, 40]],
    ['a scroll of five rows: the rows in view were built', 1000, [0, 40], 200, [0, 40]],
    ['rows that left the window go', 1000, [0, 40], 40 * 20, [8, 40]],
    ['the visible rows past the kept ones join them', 1000, [0, 40], 40 * 35, [23, 45]],
    ['a scroll up builds the visible rows above', 1000, [500, 540], 40 * 495, [495, 535]],
    ['a jump keeps no rows out of view', 1000, [0, 40], 40 * 600, [600, 610]],
    ['kept rows apart from the visible ones would leave a gap: none stay', 1000, [620, 700], 40 * 600, [600, 610]],
    ['kept rows just touching the visible ones stay', 1000, [100, 140], 40 * 140, [128, 150]],
    ['rows partly shown count', 1000, [0, 0], 40 * 600 + 20, [600, 611]],
    ['the last rows', 1000, [980, 1000], 40 * 990, [980, 1000]],
  ] as [string, number, [number, number], number, [number, number]][])('kept span: %s', (_, count, [start, end], top, span) => {
    const kept = keptSpan(count, { start, end }, top, 400, 40);
    expect([kept.span.start, kept.span.end]).toEqual(span);
    expect(kept.target).toEqual(windowAt(count, top, 400, 40));
  });

  it.each([
    // span, target, step → grown
    [[0, 10], [0, 40], 6, [0, 16]],
    [[0, 38], [0, 40], 6, [0, 40]],
    [[600, 610], [588, 640], 6, [600, 616]],
    [[600, 638], [588, 640], 6, [596, 640]],
    [[495, 535], [483, 535], 6, [489, 535]],
    [[489, 535], [483, 535], 6, [483, 535]],
    [[0, 40], [0, 40], 6, [0, 40]],
  ] as [[number, number], [number, number], number, [number, number]][])('%j grows toward %j by %i rows to %j', ([start, end], [low, high], step, grown) => {
    const next = growSpan({ start, end }, { start: low, end: high }, step);
    expect([next.start, next.end]).toEqual(grown);
  });

  it('grows any scroll to the whole window, a step at a time, never past it', () => {
    for (const [built, top] of [[{ start: 0, end: 40 }, 40 * 17], [{ start: 300, end: 350 }, 40 * 290], [{ start: 0, end: 0 }, 40 * 5000 - 400]] as [Span, number][]) {
      let { span, target } = keptSpan(5000, built, top, 400, 40);
      for (let frames = 0; frames < 20 && (span.start !== target.start || span.end !== target.end); frames++) {
        const next = growSpan(span, target, 6);
        expect(next.end - next.start - (span.end - span.start)).toBeLessThanOrEqual(6);
        span = keptSpan(5000, next, top, 400, 40).span;
        expect(span.start).toBeGreaterThanOrEqual(target.start);
        expect(span.end).toBeLessThanOrEqual(target.end);
      }
      expect(span).toEqual(target);
    }
  });
});
