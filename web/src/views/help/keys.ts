// The keys the keyboard help lists, in one place. Every row names the code that handles its
// keys, so a test can press them there: the window's shortcuts, the block editor or the page
// view. Key caps are written as on a US keyboard; `Mod` is Ctrl, or ⌘ on macOS.

import type { Hotkey } from '../boards/board/hotkeys';
import type { Shortcut } from '../room/shortcuts';

/** What a row's keys do, and where that is handled. */
export type KeyHandler =
  | { readonly window: Shortcut }
  /** A format of the block editor's format bar. */
  | { readonly format: string }
  /** The block editor's other keys. */
  | { readonly editor: 'undo' | 'redo' | 'textActions' | 'moveUp' | 'moveDown' | 'link' | 'duplicate' | 'text' | 'h1' | 'h2' | 'h3' }
  | { readonly page: 'find' }
  /** The board view's single-key shortcuts; one kind for each of the row's keys where they differ. */
  | { readonly board: Hotkey['kind'] | readonly Hotkey['kind'][]; readonly part?: Extract<Hotkey, { kind: 'open' }>['part'] };

export interface KeyRow {
  /** The row's message key. */
  readonly label: string;
  /** Caps and, between them, the words `or` (shown "/"), `and` (","), `plus` ("+") and `click`. */
  readonly keys: readonly string[];
  /** Absent for the board's pointer and move keys, which its drag code handles. */
  readonly handler?: KeyHandler;
  /** Only in the desktop program. */
  readonly desktop?: true;
}

export const applicationKeys: readonly KeyRow[] = [
  { label: 'search', keys: ['Mod', 'K'], handler: { window: 'search' } },
  { label: 'projectCommands', keys: ['Mod', 'Shift', 'K'], handler: { window: 'commands' } },
  { label: 'tabs', keys: ['Mod', 'Shift', 'O'], handler: { window: 'tabs' } },
  { label: 'findInPage', keys: ['Mod', 'F'], handler: { page: 'find' } },
  { label: 'back', keys: ['Mod', '['], handler: { window: 'back' } },
  { label: 'forward', keys: ['Mod', ']'], handler: { window: 'forward' } },
  { label: 'source', keys: ['Mod', 'Shift', 'M'], handler: { window: 'source' } },
  { label: 'textActions', keys: ['Shift', 'F10'], handler: { editor: 'textActions' } },
  { label: 'moveUp', keys: ['Alt', 'Shift', '↑'], handler: { editor: 'moveUp' } },
  { label: 'moveDown', keys: ['Alt', 'Shift', '↓'], handler: { editor: 'moveDown' } },
  { label: 'toggleSidebar', keys: ['Mod', 'Shift', '\\'], handler: { window: 'sidebar' } },
  { label: 'save', keys: ['Mod', 'S'], handler: { window: 'save' } },
  { label: 'settings', keys: ['Mod', ','], handler: { window: 'settings' } },
  { label: 'undo', keys: ['Mod', 'Z'], handler: { editor: 'undo' } },
  { label: 'redo', keys: ['Mod', 'Shift', 'Z'], handler: { editor: 'redo' } },
  { label: 'reopenClosed', keys: ['Mod', 'Shift', 'T'], handler: { window: 'reopen' }, desktop: true },
];

export const boardKeys: readonly KeyRow[] = [
  { label: 'moveListOrCard', keys: ['Alt', 'Shift', '←', 'or', '→'] },
  { label: 'reorderCards', keys: ['Alt', 'Shift', '↑', 'or', '↓'] },
  { label: 'selectToDrag', keys: ['Mod', 'plus', 'click'] },
  { label: 'selectRange', keys: ['Shift', 'plus', 'click'] },
  { label: 'nextPreviousCard', keys: ['J', 'or', 'K'], handler: { board: ['next', 'previous'] } },
  { label: 'addCardBelow', keys: ['N'], handler: { board: 'addBelow' } },
  { label: 'cardTitle', keys: ['T', 'or', 'E'], handler: { board: 'open', part: 'title' } },
  { label: 'dates', keys: ['D'], handler: { board: 'open', part: 'dates' } },
  { label: 'labels', keys: ['L'], handler: { board: 'open', part: 'labels' } },
  { label: 'labelByPosition', keys: ['1–9', 'and', '0'], handler: { board: 'label' } },
  { label: 'showLabelNames', keys: [';'], handler: { board: 'compact' } },
  { label: 'members', keys: ['A', 'or', 'M'], handler: { board: 'open', part: 'members' } },
  { label: 'watchCard', keys: ['S'], handler: { board: 'watch' } },
  { label: 'myCards', keys: ['Q'], handler: { board: 'me' } },
  { label: 'clearFilters', keys: ['X'], handler: { board: 'clear' } },
  { label: 'findBoard', keys: ['B'], handler: { board: 'search' } },
  { label: 'keyboardShortcuts', keys: ['Shift', '?'], handler: { board: 'help' } },
  { label: 'joinOrLeave', keys: ['Space'], handler: { board: 'join' } },
  { label: 'completeOrReopen', keys: ['Mod', 'Enter'], handler: { board: 'complete' } },
  { label: 'archiveOnBoard', keys: ['C'], handler: { board: 'archive' } },
  { label: 'filter', keys: ['F'], handler: { board: 'filter' } },
];

export const formattingKeys: readonly KeyRow[] = [
  { label: 'bold', keys: ['Mod', 'B'], handler: { format: 'bold' } },
  { label: 'italic', keys: ['Mod', 'I'], handler: { format: 'italic' } },
  { label: 'underline', keys: ['Mod', 'U'], handler: { format: 'underline' } },
  { label: 'strikethrough', keys: ['Mod', 'Shift', 'S'], handler: { format: 'strike' } },
  { label: 'highlight', keys: ['Mod', 'Shift', 'H'], handler: { format: 'highlight' } },
  { label: 'inlineCode', keys: ['Mod', 'E'], handler: { format: 'inlineCode' } },
  { label: 'clearFormatting', keys: ['Mod', '\\'], handler: { format: 'clear' } },
  { label: 'insertLink', keys: ['Mod', 'Alt', 'K'], handler: { editor: 'link' } },
  { label: 'duplicate', keys: ['Mod', 'D'], handler: { editor: 'duplicate' } },
  { label: 'superscript', keys: ['Mod', 'Shift', '.'], handler: { format: 'superscript' } },
  { label: 'subscript', keys: ['Mod', 'Shift', ','], handler: { format: 'subscript' } },
  { label: 'text', keys: ['Mod', 'Alt', '0'], handler: { editor: 'text' } },
  { label: 'heading1', keys: ['Mod', 'Alt', '1'], handler: { editor: 'h1' } },
  { label: 'heading2', keys: ['Mod', 'Alt', '2'], handler: { editor: 'h2' } },
  { label: 'heading3', keys: ['Mod', 'Alt', '3'], handler: { editor: 'h3' } },
];

/** The application rows this program shows: "Reopen closed tab" only in the desktop program. */
export function applicationRows(desktop: boolean): readonly KeyRow[] {
  return desktop ? applicationKeys : applicationKeys.filter((row) => !row.desktop);
}

const WORDS: Readonly<Record<string, string>> = { or: '/', and: ',', plus: '+' };

/** A piece of a row's keys as shown: a key cap, or a word between caps. */
export interface KeyPiece {
  readonly cap: boolean;
  readonly text: string;
}

/** The pieces of a row's keys; `Mod` reads ⌘ on macOS and Ctrl elsewhere, `click` in the user's words. */
export function keyPieces(keys: readonly string[], mac: boolean, click: string): KeyPiece[] {
  return keys.map((key) => {
    if (key === 'Mod') return { cap: true, text: mac ? '⌘' : 'Ctrl' };
    if (key === 'click') return { cap: false, text: click };
    if (Object.hasOwn(WORDS, key)) return { cap: false, text: WORDS[key]! };
    return { cap: true, text: key };
  });
}
