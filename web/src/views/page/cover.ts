// The cover's vertical focus while repositioning: keys and drags, kept within 0-100.

export const clampCover = (value: number): number => Math.min(100, Math.max(0, Math.round(value)));

/** The image's hidden height, but at least 15% of the frame, so a short image still moves. */
export function coverDistance(frame: { width: number; height: number }, natural: { width: number; height: number }): number {
  const shown = natural.width > 0 ? (frame.width * natural.height) / natural.width : frame.height;
  return Math.max(shown - frame.height, frame.height * 0.15, 1);
}

/** Dragging up shows more of the image's lower part. */
export function dragCover(start: number, pressY: number, pointerY: number, distance: number): number {
  return clampCover(start + ((pressY - pointerY) * 100) / distance);
}

/** The value after a key, or null for a key the slider does not take. */
export function coverKey(value: number, key: string, shift: boolean): number | null {
  const step = shift ? 10 : 1;
  switch (key) {
    case 'ArrowUp':
    case 'ArrowLeft':
      return clampCover(value - step);
    case 'ArrowDown':
    case 'ArrowRight':
      return clampCover(value + step);
    case 'PageUp':
      return clampCover(value - 10);
    case 'PageDown':
      return clampCover(value + 10);
    case 'Home':
      return 0;
    case 'End':
      return 100;
    default:
      return null;
  }
}
