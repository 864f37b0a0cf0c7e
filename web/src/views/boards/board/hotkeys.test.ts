// @vitest-environment jsdom
// Which key does what on a board, and when keys do nothing at all.

import { describe, expect, test } from 'vitest';
import type { KeyInput } from '../../room/shortcuts';
import { hotkeyOf, isEditable, type HotkeyContext } from './hotkeys';

const base: HotkeyContext = { mac: false, covered: false, editing: false, dragging: false, closed: false, keysOff: false, labels: 3 };

function key(key: string, code: string, extra: Partial<KeyInput> = {}): KeyInput {
  return { key, code, ctrlKey: false, metaKey: false, altKey: false, shiftKey: false, ...extra };
}

describe('board keys', () => {
  test.each([
    ['c archives', key('c', 'KeyC'), { kind: 'archive' }],
    ['с on a Cyrillic layout is the same key', key('с', 'KeyC'), { kind: 'archive' }],
    ['Shift+? opens help', key('?', 'Slash', { shiftKey: true }), { kind: 'help' }],
    ['Ctrl+Enter completes', key('Enter', 'Enter', { ctrlKey: true }), { kind: 'complete' }],
    ['1 toggles the first label', key('1', 'Digit1'), { kind: 'label', index: 0 }],
    ['3 the third, the last there is', key('3', 'Digit3'), { kind: 'label', index: 2 }],
    ['Space joins', key(' ', 'Space'), { kind: 'join' }],
    ['a and m open the members', key('m', 'KeyM'), { kind: 'open', part: 'members' }],
    ['n adds a card below', key('n', 'KeyN'), { kind: 'addBelow' }],
    ['j and k walk the cards', key('k', 'KeyK'), { kind: 'previous' }],
    ['; shows labels as bars', key(';', 'Semicolon'), { kind: 'compact' }],
    ['x clears the filters', key('x', 'KeyX'), { kind: 'clear' }],
  ])('%s', (_name, event, hotkey) => {
    expect(hotkeyOf(event, base)).toEqual(hotkey);
  });

  test('0 is the tenth label, when the board has ten', () => {
    expect(hotkeyOf(key('0', 'Digit0'), { ...base, labels: 10 })).toEqual({ kind: 'label', index: 9 });
    expect(hotkeyOf(key('0', 'Digit0'), base)).toBeNull();
  });

  test.each([
    ['a digit past the labels', key('4', 'Digit4'), base],
    ['; on a board without labels', key(';', 'Semicolon'), { ...base, labels: 0 }],
    ['a repeat', key('c', 'KeyC', { repeat: true }), base],
    ['a composing key', key('c', 'KeyC', { isComposing: true }), base],
    ['the input method’s key 229', key('Process', 'KeyC', { keyCode: 229 }), base],
    ['a dead key', key('Dead', 'Quote'), base],
    ['Alt', key('c', 'KeyC', { altKey: true }), base],
    ['Ctrl with a letter', key('c', 'KeyC', { ctrlKey: true }), base],
    ['Shift with a letter', key('C', 'KeyC', { shiftKey: true }), base],
    ['a key typed into a field (“Call” in the composer)', key('c', 'KeyC'), { ...base, editing: true }],
    ['an open dialog or popup', key('c', 'KeyC'), { ...base, covered: true }],
    ['while dragging', key('c', 'KeyC'), { ...base, dragging: true }],
    ['on a closed board', key('c', 'KeyC'), { ...base, closed: true }],
    ['with the board’s keys switched off', key('c', 'KeyC'), { ...base, keysOff: true }],
    ['a key another handler took', key('c', 'KeyC', { defaultPrevented: true }), base],
  ])('nothing for %s', (_name, event, context) => {
    expect(hotkeyOf(event, context)).toBeNull();
  });

  test('help stays when the board’s keys are off; Cmd is the modifier on macOS', () => {
    expect(hotkeyOf(key('?', 'Slash', { shiftKey: true }), { ...base, keysOff: true })).toEqual({ kind: 'help' });
    expect(hotkeyOf(key('Enter', 'Enter', { metaKey: true }), { ...base, mac: true })).toEqual({ kind: 'complete' });
    expect(hotkeyOf(key('Enter', 'Enter', { ctrlKey: true }), { ...base, mac: true })).toBeNull();
  });
});

describe('editable targets', () => {
  test('fields and editable elements take typing; a tile does not, also on a board embedded in a page', () => {
    document.body.innerHTML =
      '<textarea id="a"></textarea><div contenteditable="true"><span id="b"></span><div contenteditable="false"><article id="e" tabindex="0"></article><input id="f"></div></div><select id="c"></select><article id="d" tabindex="0"></article><p contenteditable="plaintext-only" id="g"></p>';
    expect(['a', 'b', 'c', 'd', 'e', 'f', 'g'].map((id) => isEditable(document.getElementById(id)))).toEqual([true, true, true, false, false, true, true]);
  });
});
