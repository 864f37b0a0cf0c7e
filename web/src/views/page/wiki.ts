// A new page from an unresolved `[[name` typed in a page: the name's checks, the two places it
// may go, the link target written and the text with the typed range turned into the link.

import { fail } from '../../shell/host/errors';
import { foldCase, isValidName, isValidPath, joinPath, pageTitle, parentFolder, relativePath } from '../../workspace/files/paths';
import { isWellFormed } from '../../workspace/files/text';

export const WIKI_QUERY_LIMIT = 120;

/** The name a query makes (trimmed, NFC), or null when no page may be made from it. */
export function wikiName(query: string): string | null {
  if (query.length > WIKI_QUERY_LIMIT) return null;
  const name = query.trim().normalize('NFC');
  if (!name || !isWellFormed(name) || !isValidName(name)) return null;
  if (/[[\]#`]/.test(name) || /\.(md|markdown|txt)$/i.test(name)) return null;
  return name;
}

export interface WikiOption {
  path: string;
  inside: boolean;
}

/** Alongside the page, then inside a folder named for it; each only when free. */
export function wikiOptions(pagePath: string, name: string, taken: (path: string) => boolean): WikiOption[] {
  const folder = parentFolder(pagePath);
  const candidates: WikiOption[] = [
    { path: joinPath(folder, `${name}.md`), inside: false },
    { path: joinPath(folder, pageTitle(pagePath), `${name}.md`), inside: true },
  ];
  return candidates.filter((option) => isValidPath(option.path) && !taken(option.path));
}

/** The link target from the page to the new path, with the characters a wiki link cannot hold encoded. */
export function wikiTarget(from: string, to: string): string {
  const relative = relativePath(from, to).replace(/[%#[\]`&]/g, (c) => `%${c.charCodeAt(0).toString(16).toUpperCase().padStart(2, '0')}`);
  return relative.includes('/') ? relative : `./${relative}`;
}

/** Whether `from..to` of the text is exactly `[[` plus the query, open, and not an embed or escape. */
export function typedRange(text: string, from: number, to: number, query: string): boolean {
  if (text.slice(from, to) !== `[[${query}`) return false;
  const before = from > 0 ? text[from - 1] : '';
  if (before === '!' || before === '\\' || before === '[') return false;
  const rest = text.slice(to, text.indexOf('\n', to) < 0 ? text.length : text.indexOf('\n', to));
  return !rest.includes(']]');
}

/** The page text with the typed range replaced by the link; refuses a page path equal to the new one. */
export function wikiEdit(pagePath: string, text: string, from: number, to: number, option: WikiOption, name: string): { text: string; insert: string } {
  if (foldCase(pagePath.normalize('NFC')) === foldCase(option.path.normalize('NFC'))) fail('already_exists');
  const insert = `[[${wikiTarget(pagePath, option.path)}|${name}]]`;
  return { text: text.slice(0, from) + insert + text.slice(to), insert };
}
