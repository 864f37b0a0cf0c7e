// Links the window writes into pages: targets with the characters that would end or redirect
// a link percent-encoded (targets are decoded, cut at `|`, `#` and `?` when read), and labels
// kept free of what would end the link.

import { percentEncode, relativePath } from '../../workspace/files/paths';

export function encodeLinkTarget(path: string): string {
  return percentEncode(path, '%#?|[]`&');
}

/** The copied link of a private page: its wiki link. */
export function wikiLink(path: string): string {
  return `[[${encodeLinkTarget(path)}]]`;
}

export function linkLabel(path: string): string {
  const name = path.slice(path.lastIndexOf('/') + 1).replace(/\.(md|markdown|txt)$/i, '');
  return name.replace(/[|[\]]/g, '').trim() || name;
}

/**
 * The line "Page link" inserts on the page at `from` for the page at `to`. A bare name that
 * another page also carries is written as `./name`, so it keeps naming this page.
 */
export function pageLinkLine(from: string, to: string, nameShared = false): string {
  let target = relativePath(from, to);
  if (nameShared && !target.includes('/')) target = `./${target}`;
  return `[[${encodeLinkTarget(target)}|${linkLabel(to)}]]`;
}
