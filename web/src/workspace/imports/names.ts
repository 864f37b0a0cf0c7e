// Names that come from other tools' files: the name key they are compared by, the safe-name
// rule and the safe path. Stricter than the project's own name rule, because such a name was
// chosen by someone else and may be made to look like another or to reach another file.

import { isValidName, isValidPath } from '../files/paths';
import { isWellFormed } from '../files/text';
import { importFail } from './errors';

const IGNORABLE = /\p{Default_Ignorable_Code_Point}/gu;

/**
 * The form two names are compared in: compatibility forms folded (ＣＯＮ is CON), invisible
 * characters dropped, upper case (ß is SS). Not the project's own folded form, which keeps
 * compatibility characters apart.
 */
export function nameKey(name: string): string {
  return name.normalize('NFKC').replace(IGNORABLE, '').toUpperCase().normalize('NFC');
}

// Bidirectional controls (marks, embeddings, overrides, isolates), the zero-width space and
// joiner stand-ins, the byte-order mark and the Unicode line and paragraph separators.
const HIDDEN = /[\u061c\u200e\u200f\u202a-\u202e\u2066-\u2069\u200b\u2060\ufeff\u2028\u2029]/;
// Short-name aliases (PROGRA~1), percent escapes and slashes that only look like slashes.
const SHORT_ALIAS = /~\d{1,6}(?:\.|$)/;
const PERCENT = /%[0-9A-F]{2}/i;
const SLASH_LOOKALIKE = /[\u2215\u2044\u29f5]/;
const RESERVED = new Set(['__MACOSX', 'DESKTOP.INI', 'THUMBS.DB', 'QUILLFEN.JSON', 'AUTORUN.INF']);

export function isSafeName(name: string): boolean {
  if (!isWellFormed(name) || !isValidName(name) || HIDDEN.test(name)) return false;
  const key = nameKey(name);
  if (!isValidName(key) || key !== key.trim()) return false;
  if (SHORT_ALIAS.test(key) || PERCENT.test(key) || SLASH_LOOKALIKE.test(key)) return false;
  return !RESERVED.has(key);
}

/** Whether the path passes the project's path rule with every component a safe name. */
export function isSafePath(path: string): boolean {
  return isValidPath(path) && path.split('/').every(isSafeName);
}

export function checkSafePath(path: string): void {
  if (!isSafePath(path)) importFail('path', path);
}
