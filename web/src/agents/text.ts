// What texts, names and paths an agent link accepts, and the key two paths are compared by.
import { isValidPath, validPathTest } from '../workspace/files/paths';
import { isWellFormed } from '../workspace/files/text';

// C0 and C1 controls but tab, line feed and carriage return; the bidirectional embeddings,
// overrides and isolates, which can make a shown path read as another.
const UNCLEAN = /[\u0000-\u0008\u000b\u000c\u000e-\u001f\u007f-\u009f\u202a-\u202e\u2066-\u2069]/;
const LINE_BREAK = /[\t\r\n\u2028\u2029]/;
const IGNORABLE = /\p{Default_Ignorable_Code_Point}/gu;

export function isCleanText(text: string): boolean {
  return isWellFormed(text) && !UNCLEAN.test(text);
}

export function isOneLine(text: string): boolean {
  return isCleanText(text) && !LINE_BREAK.test(text);
}

export function isRulePath(path: string): boolean {
  return isOneLine(path) && isValidPath(path);
}

const MARKDOWN = /\.(?:md|markdown)$/i;

export function isMarkdownPath(path: string): boolean {
  return isRulePath(path) && MARKDOWN.test(path);
}

/**
 * `isMarkdownPath` for many paths in few folders (every page of a project): each folder is
 * checked once. The slash is clean and no surrogate pair spans it, so a path is one clean line
 * when its folder and its name are.
 */
export function markdownPathTest(): (path: string) => boolean {
  const valid = validPathTest(isOneLine);
  return (path) => MARKDOWN.test(path) && valid(path);
}

/** A link name: one line of 1 to 64 characters once trimmed. */
export function isLinkName(name: string): boolean {
  const trimmed = name.trim();
  const length = [...trimmed].length;
  return isOneLine(name) && length >= 1 && length <= 64;
}

/** The form two paths are compared in: width, case and invisible characters do not count. */
export function normalisedKey(path: string): string {
  return path.normalize('NFKC').replace(IGNORABLE, '').toUpperCase().normalize('NFC');
}

/** The invisible code points of a text, which review panes show marked. */
export const INVISIBLE = /\p{Default_Ignorable_Code_Point}/u;
