// The window's keyboard shortcuts as a pure reading of one key event. Ctrl is the modifier
// everywhere but macOS (Cmd there); letters and punctuation match by the key when it is ASCII
// and by the physical key otherwise, so a Cyrillic layout keeps the shortcuts.

export type Shortcut =
  | 'escape'
  | 'boardOptions'
  | 'search'
  | 'commands'
  | 'reopen'
  | 'tabs'
  | 'back'
  | 'forward'
  | 'save'
  | 'newPage'
  | 'sidebar'
  | 'settings'
  | 'closeTab'
  | 'source';

export interface KeyInput {
  key: string;
  code: string;
  ctrlKey: boolean;
  metaKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
  repeat?: boolean;
  isComposing?: boolean;
  keyCode?: number;
  defaultPrevented?: boolean;
}

export interface KeyContext {
  mac: boolean;
  /** A dialog other than a card dialog is open. */
  dialog: boolean;
}

/** Composition is under way: the key belongs to the input method. */
export function composing(event: KeyInput): boolean {
  return !!event.isComposing || event.keyCode === 229;
}

/** Whether the key is `ascii` (a lower-case letter or punctuation) or sits where it does on a US layout. */
export function keyIs(event: KeyInput, ascii: string, code: string): boolean {
  const key = event.key.length === 1 ? event.key.toLowerCase() : event.key;
  if (/^[\x20-\x7e]$/.test(key)) return key === ascii || (event.shiftKey && shifted[ascii] === key);
  return event.code === code;
}

// What Shift makes of the punctuation keys on a US layout.
const shifted: Record<string, string> = { '\\': '|', ',': '<', '[': '{', ']': '}' };

const letters: [ascii: string, code: string, plain: Shortcut | null, shift: Shortcut | null][] = [
  ['k', 'KeyK', 'search', 'commands'],
  ['t', 'KeyT', null, 'reopen'],
  ['o', 'KeyO', null, 'tabs'],
  ['[', 'BracketLeft', 'back', null],
  [']', 'BracketRight', 'forward', null],
  ['s', 'KeyS', 'save', null],
  ['n', 'KeyN', 'newPage', null],
  ['\\', 'Backslash', null, 'sidebar'],
  [',', 'Comma', 'settings', null],
  ['w', 'KeyW', 'closeTab', null],
  ['m', 'KeyM', null, 'source'],
];

export function shortcutOf(event: KeyInput, context: KeyContext): Shortcut | null {
  if (event.defaultPrevented || composing(event) || context.dialog) return null;
  const mod = context.mac ? event.metaKey : event.ctrlKey;
  const other = context.mac ? event.ctrlKey : event.metaKey;
  if (!mod) {
    if (other || event.altKey) return null;
    if (event.key === 'Escape') return 'escape';
    if (!event.shiftKey && !event.repeat && keyIs(event, ']', 'BracketRight')) return 'boardOptions';
    return null;
  }
  // Alt with the modifier belongs to other tools (and to AltGr layouts).
  if (event.altKey || other) return null;
  for (const [ascii, code, plain, shift] of letters) {
    if (!keyIs(event, ascii, code)) continue;
    return event.shiftKey ? shift : plain;
  }
  return null;
}
