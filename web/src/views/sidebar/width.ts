// The sidebar's width bounds and the width handle's keys.

export const MIN_WIDTH = 196;
export const MAX_WIDTH = 460;
export const DEFAULT_WIDTH = 248;
const STEP = 12;

export function maxWidth(windowWidth: number): number {
  return Math.max(MIN_WIDTH, Math.min(MAX_WIDTH, Math.floor(windowWidth * 0.35)));
}

export function clampWidth(width: number, windowWidth: number): number {
  if (!Number.isFinite(width)) return DEFAULT_WIDTH;
  return Math.round(Math.max(MIN_WIDTH, Math.min(maxWidth(windowWidth), width)));
}

/** The width a key on the handle sets, or null for other keys. */
export function widthForKey(key: string, width: number, windowWidth: number): number | null {
  switch (key) {
    case 'Home':
      return MIN_WIDTH;
    case 'End':
      return maxWidth(windowWidth);
    case 'ArrowLeft':
    case 'ArrowDown':
      return clampWidth(width - STEP, windowWidth);
    case 'ArrowRight':
    case 'ArrowUp':
      return clampWidth(width + STEP, windowWidth);
    default:
      return null;
  }
}
