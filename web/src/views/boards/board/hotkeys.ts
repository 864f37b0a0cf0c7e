// The single-key shortcuts of a board's columns as a pure reading of one key event. Letters
// match by the key when it is ASCII and by the physical key otherwise, so a Cyrillic layout
// keeps them. Keys typed into a field belong to the field.

import { composing, keyIs, type KeyInput } from '../../room/shortcuts';

export type Hotkey =
  | { kind: 'help' }
  | { kind: 'complete' }
  | { kind: 'label'; index: number }
  | { kind: 'archive' }
  | { kind: 'join' }
  | { kind: 'open'; part: 'members' | 'dates' | 'labels' | 'title' }
  | { kind: 'addBelow' }
  | { kind: 'filter' }
  | { kind: 'watch' }
  | { kind: 'search' }
  | { kind: 'me' }
  | { kind: 'clear' }
  | { kind: 'next' }
  | { kind: 'previous' }
  | { kind: 'compact' };

export interface HotkeyContext {
  mac: boolean;
  /** A popup, panel, drawer, dialog or menu is open. */
  covered: boolean;
  /** The key went to a text field, a select or an editable element. */
  editing: boolean;
  dragging: boolean;
  /** The board is closed or cannot be changed here. */
  closed: boolean;
  /** The user switched the board's single-key shortcuts off (`cardKeysOff`); help still works. */
  keysOff: boolean;
  /** The number of the board's labels, for the digit keys. */
  labels: number;
}

const LETTERS: readonly [ascii: string, code: string, hotkey: Hotkey][] = [
  ['c', 'KeyC', { kind: 'archive' }],
  ['a', 'KeyA', { kind: 'open', part: 'members' }],
  ['m', 'KeyM', { kind: 'open', part: 'members' }],
  ['d', 'KeyD', { kind: 'open', part: 'dates' }],
  ['l', 'KeyL', { kind: 'open', part: 'labels' }],
  ['e', 'KeyE', { kind: 'open', part: 'title' }],
  ['t', 'KeyT', { kind: 'open', part: 'title' }],
  ['n', 'KeyN', { kind: 'addBelow' }],
  ['f', 'KeyF', { kind: 'filter' }],
  ['s', 'KeyS', { kind: 'watch' }],
  ['b', 'KeyB', { kind: 'search' }],
  ['q', 'KeyQ', { kind: 'me' }],
  ['x', 'KeyX', { kind: 'clear' }],
  ['j', 'KeyJ', { kind: 'next' }],
  ['k', 'KeyK', { kind: 'previous' }],
];

/** Whether a key event's target is a place that takes typing. */
export function isEditable(target: EventTarget | null): boolean {
  if (!(target instanceof Element)) return false;
  if (target.closest('input, textarea, select')) return true;
  // The nearest element that says decides: a board embedded in a page sits in a non-editable
  // island of the editor.
  const owner = target.closest('[contenteditable]');
  return owner !== null && owner.getAttribute('contenteditable') !== 'false';
}

export function hotkeyOf(event: KeyInput, context: HotkeyContext): Hotkey | null {
  if (event.defaultPrevented || context.covered || context.editing || context.dragging || context.closed) return null;
  // A repeat, a dead or composing key, or Alt ends it: those keys belong to other tools.
  if (event.repeat || composing(event) || event.key === 'Dead' || event.altKey) return null;
  const mod = context.mac ? event.metaKey : event.ctrlKey;
  const other = context.mac ? event.ctrlKey : event.metaKey;
  if (other) return null;
  if (!mod && event.shiftKey && event.key === '?') return { kind: 'help' };
  if (context.keysOff) return null;
  if (mod) return !event.shiftKey && event.key === 'Enter' ? { kind: 'complete' } : null;
  if (event.shiftKey) return null;
  if (/^[0-9]$/.test(event.key)) {
    const index = event.key === '0' ? 9 : Number(event.key) - 1;
    return index < context.labels ? { kind: 'label', index } : null;
  }
  if (event.key === ' ' || event.code === 'Space') return { kind: 'join' };
  if (keyIs(event, ';', 'Semicolon')) return context.labels > 0 ? { kind: 'compact' } : null;
  for (const [ascii, code, hotkey] of LETTERS) if (keyIs(event, ascii, code)) return hotkey;
  return null;
}
