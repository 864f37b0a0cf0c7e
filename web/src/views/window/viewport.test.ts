import { describe, expect, test } from 'vitest';
import { nextViewport, type ViewportMemory } from './viewport';

describe('the phone frame and the on-screen keyboard', () => {
  const start: ViewportMemory = { width: 360, remembered: 0, keyboard: false };
  const step = (held: ViewportMemory, height: number, editable: boolean, width = 360, innerHeight = height) => nextViewport(held, { width, innerHeight, height, editable });

  test.each([
    ['a field focused and the viewport 97 px shorter than before', 663, true, true],
    ['a field focused and only 96 px shorter', 664, true, false],
    ['shorter with nothing editable focused', 500, false, false],
  ])('%s', (_name, height, editable, keyboard) => {
    const seen = step(start, 760, false);
    expect(step(seen, height, editable).keyboard).toBe(keyboard);
  });

  test('the mark stays while the viewport stays short, and goes when it grows back', () => {
    const open = step(step(start, 760, false), 500, true);
    expect([open.keyboard, open.covered, open.remembered]).toEqual([true, 260, 760]);
    const blurred = step(open, 500, false);
    expect(blurred.keyboard).toBe(true);
    expect(step(blurred, 760, false).keyboard).toBe(false);
  });

  test('a new width forgets the remembered height and the mark', () => {
    const open = step(step(start, 760, false), 500, true);
    const turned = step(open, 500, false, 700);
    expect([turned.keyboard, turned.remembered]).toEqual([false, 500]);
  });

  test('short under 420 px', () => {
    expect([step(start, 419, false).short, step(start, 420, false).short]).toEqual([true, false]);
  });
});
