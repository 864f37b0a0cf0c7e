import { describe, expect, it } from 'vitest';
import { shortcutOf, type KeyInput } from './shortcuts';

// `Ctrl+Shift+k`, `Meta+k`, `Alt+Ctrl+k`: modifiers, then the key; `@Code` gives event.code
// (for a key typed on another layout).
function key(spec: string): KeyInput {
  const [main, code] = spec.split('@') as [string, string | undefined];
  const parts = main.split('+');
  const k = parts.pop()!;
  return {
    key: k,
    code: code ?? '',
    ctrlKey: parts.includes('Ctrl'),
    metaKey: parts.includes('Meta'),
    altKey: parts.includes('Alt'),
    shiftKey: parts.includes('Shift'),
  };
}

describe('window shortcuts', () => {
  it.each([
    ['Ctrl+k', 'search'],
    ['Ctrl+Shift+K', 'commands'],
    ['Ctrl+Shift+T', 'reopen'],
    ['Ctrl+t', null],
    ['Ctrl+Shift+O', 'tabs'],
    ['Ctrl+[', 'back'],
    ['Ctrl+]', 'forward'],
    ['Ctrl+s', 'save'],
    ['Ctrl+n', 'newPage'],
    ['Ctrl+Shift+N', null],
    ['Ctrl+Shift+|', 'sidebar'],
    ['Ctrl+,', 'settings'],
    ['Ctrl+w', 'closeTab'],
    ['Ctrl+Shift+M', 'source'],
    ['Escape', 'escape'],
    [']', 'boardOptions'],
    ['Shift+}', null],
    // Russian layout: the letter differs, the physical key is the same.
    ['Ctrl+л@KeyK', 'search'],
    ['Ctrl+Shift+Е@KeyT', 'reopen'],
    ['Ctrl+ы@KeyS', 'save'],
    ['Ctrl+х@BracketLeft', 'back'],
    ['Ctrl+б@Comma', 'settings'],
    ['ъ@BracketRight', 'boardOptions'],
    // An ASCII key wins over its position (another Latin layout).
    ['Ctrl+k@KeyV', 'search'],
    ['Ctrl+v@KeyK', null],
    // Alt with Ctrl, and Cmd on Linux, are not the window's.
    ['Alt+Ctrl+k', null],
    ['Meta+k', null],
    ['Alt+]', null],
  ])('%s → %s', (spec, expected) => {
    expect(shortcutOf(key(spec), { mac: false, dialog: false })).toBe(expected);
  });

  it('uses Cmd on macOS', () => {
    expect(shortcutOf(key('Meta+k'), { mac: true, dialog: false })).toBe('search');
    expect(shortcutOf(key('Ctrl+k'), { mac: true, dialog: false })).toBe(null);
  });

  it('does nothing during composition, in an open dialog, or for a handled key', () => {
    const context = { mac: false, dialog: false };
    expect(shortcutOf({ ...key('Ctrl+s'), isComposing: true }, context)).toBe(null);
    expect(shortcutOf({ ...key('Ctrl+s'), keyCode: 229 }, context)).toBe(null);
    expect(shortcutOf({ ...key('Ctrl+s'), defaultPrevented: true }, context)).toBe(null);
    expect(shortcutOf(key('Ctrl+s'), { mac: false, dialog: true })).toBe(null);
    expect(shortcutOf({ ...key(']'), repeat: true }, context)).toBe(null);
  });
});
