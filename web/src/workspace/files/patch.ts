// A long text goes to the folder store as the change of the file it replaces: the units it shares
// with that file at its start and its end stay where they are, and only the text between them
// travels. A keystroke's save of a page of megabytes then carries a line, not the page and its
// side file. The store makes the whole text from the file the write expects before it records
// anything, and refuses a patch whose result is not the text the hash names.

import { contentHash, isHighSurrogate, isLowSurrogate } from './text';

/** UTF-16 units kept of the expected file at its start (`head`) and end (`tail`); `hash` is the whole new text's. */
export interface Patch {
  head: number;
  tail: number;
  hash: string;
}

/** Texts shorter than this travel whole: their copy costs less than the comparison. */
export const PATCH_UNITS = 1 << 15;

/** Units compared at a time: one comparison is a fraction of a millisecond. */
const RUN = 1 << 16;

/**
 * How many units `before` and `after` share at their start and at their end. The two parts never
 * overlap in either text, and neither cuts a surrogate pair. With `pause`, the thread is handed
 * back between runs.
 */
export async function sharedEnds(before: string, after: string, pause?: () => Promise<void>): Promise<{ head: number; tail: number }> {
  const most = Math.min(before.length, after.length);
  let head = 0;
  while (head < most) {
    const to = Math.min(most, head + RUN);
    if (before.slice(head, to) !== after.slice(head, to)) {
      while (before.charCodeAt(head) === after.charCodeAt(head)) head++;
      break;
    }
    head = to;
    await pause?.();
  }
  if (head > 0 && isHighSurrogate(before.charCodeAt(head - 1))) head--;
  const room = most - head;
  let tail = 0;
  while (tail < room) {
    const to = Math.min(room, tail + RUN);
    if (before.slice(before.length - to, before.length - tail) !== after.slice(after.length - to, after.length - tail)) {
      while (before.charCodeAt(before.length - 1 - tail) === after.charCodeAt(after.length - 1 - tail)) tail++;
      break;
    }
    tail = to;
    await pause?.();
  }
  if (tail > 0 && isLowSurrogate(before.charCodeAt(before.length - tail))) tail--;
  return { head, tail };
}

/**
 * The patch that makes `text` of `base`, the text of the file the write expects; null when the
 * text is short enough to travel whole.
 */
export async function patchOf(base: string, text: string, hash: Promise<string> | null, pause?: () => Promise<void>): Promise<Patch | null> {
  if (text.length < PATCH_UNITS) return null;
  const { head, tail } = await sharedEnds(base, text, pause);
  return { head, tail, hash: await (hash ?? contentHash(text, pause)) };
}

/** The part of `text` a patch sends. */
export function patchedPart(text: string, patch: Patch): string {
  return text.slice(patch.head, text.length - patch.tail);
}
