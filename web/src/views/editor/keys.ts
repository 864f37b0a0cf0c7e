// The block editor's keys as two tables on prosemirror-keymap: one matched by the key's name
// (Enter, Tab, arrows, Home), one by the key's position, so that Ctrl+B is bold whatever the
// layout types there (Ctrl+И on a Russian one). Names follow prosemirror-keymap: `Mod-` is Ctrl
// (Cmd counts as Ctrl here), a shifted position is its shifted character on a US layout
// (`Shift-Mod-S`, `Shift-Mod->`), digits stay digits.

import { keydownHandler } from 'prosemirror-keymap';
import type { EditorView } from 'prosemirror-view';

/** What a binding does with the key; true when it took it. */
export type KeyAction = (e: KeyboardEvent) => boolean;
export type KeyTable = Record<string, KeyAction>;

/** The unshifted and shifted characters of the positions outside the letters and digits, on a US layout. */
const PUNCTUATION: Record<string, [string, string]> = {
  Slash: ['/', '?'],
  Backslash: ['\\', '|'],
  Period: ['.', '>'],
  Comma: [',', '<'],
  Minus: ['-', '_'],
  Equal: ['=', '+'],
  BracketLeft: ['[', '{'],
  BracketRight: [']', '}'],
  Semicolon: [';', ':'],
  Quote: ["'", '"'],
  Backquote: ['`', '~'],
};

/** The character a key's position types on a US layout; null for keys without one. */
export function positionKey(e: Pick<KeyboardEvent, 'code' | 'key' | 'shiftKey'>): string | null {
  const code = e.code;
  let base: string | null = null;
  if (/^Key[A-Z]$/.test(code)) base = code.slice(3).toLowerCase();
  else if (/^Digit[0-9]$/.test(code)) return code.slice(5);
  else if (PUNCTUATION[code]) return PUNCTUATION[code]![e.shiftKey ? 1 : 0];
  // A key without a position (some synthetic events): its own character stands for it.
  else if (!code && e.key.length === 1) base = e.key.toLowerCase();
  if (base === null) return null;
  return e.shiftKey && /^[a-z]$/.test(base) ? base.toUpperCase() : base;
}

/**
 * One keydown handler for both tables, the named first. The bindings see the real event; the
 * tables see its modifiers with Cmd as Ctrl and no key code, so no layout's fallback applies.
 */
export function keyTables(named: KeyTable, positional: KeyTable): (view: EditorView, e: KeyboardEvent) => boolean {
  let current: KeyboardEvent | null = null;
  const commands = (table: KeyTable) => Object.fromEntries(Object.entries(table).map(([name, action]) => [name, () => action(current!)]));
  const byName = keydownHandler(commands(named));
  const byPosition = keydownHandler(commands(positional));
  return (view, e) => {
    current = e;
    try {
      const mods = { ctrlKey: e.ctrlKey || e.metaKey, metaKey: false, altKey: e.altKey, shiftKey: e.shiftKey, keyCode: 0 };
      if (byName(view, { ...mods, key: e.key } as KeyboardEvent)) return true;
      const key = positionKey(e);
      return key !== null && byPosition(view, { ...mods, key } as KeyboardEvent);
    } finally {
      current = null;
    }
  };
}
