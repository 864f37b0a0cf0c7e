// A linked collection view is a page line that is only a link to the collection page with the
// view to show first. Kept apart from the definition so the editor can tell such a line cheaply.

const PATH_ESCAPES = /[%#()[\]& `]/g;
const NAME_ESCAPES = /[\\*_`~[\]<>|=&]/g;
const LINK = /^\[((?:[^\]\\]|\\.)*)\]\(([^()\s]*(?:\([^()\s]*\))?[^()\s]*)#quillfen-view=([a-z][a-z0-9-]{0,47})(?:;source=([0-9a-fA-F-]{36}))?\)$/;

function relativeTo(from: string, to: string): string {
  const a = from.split('/').slice(0, -1);
  const b = to.split('/');
  let common = 0;
  while (common < a.length && common < b.length - 1 && a[common] === b[common]) common++;
  const ups = a.length - common;
  const rest = b.slice(common).join('/');
  return ups === 0 ? rest : `${'../'.repeat(ups)}${rest}`;
}

export function collectionViewLink(fromPath: string, toPath: string, name: string, view: string, id?: string): string {
  let path = relativeTo(fromPath, toPath);
  if (!path.includes('/')) path = `./${path}`;
  const encoded = path.replace(PATH_ESCAPES, (c) => `%${c.charCodeAt(0).toString(16).toUpperCase().padStart(2, '0')}`);
  const label = name.replace(NAME_ESCAPES, (c) => `&#${c.charCodeAt(0)};`);
  return `[${label}](${encoded}#quillfen-view=${view}${id ? `;source=${id}` : ''})`;
}

/** A line that is only a linked view's link: the project path it names, the view and the source. */
export function parseCollectionViewLink(fromPath: string, line: string): { path: string | null; view: string; source: string | null } | null {
  const m = LINK.exec(line.trim());
  if (!m) return null;
  let target: string;
  try {
    target = decodeURIComponent(m[2]!);
  } catch {
    return null;
  }
  const parts = fromPath.split('/').slice(0, -1);
  let path: string | null = null;
  if (!target.startsWith('/') && !/[\u0000-\u001f]/.test(target)) {
    const out = [...parts];
    let ok = true;
    for (const part of target.split('/')) {
      if (part === '.' || part === '') continue;
      if (part === '..') {
        if (out.length === 0) ok = false;
        else out.pop();
      } else if (part.startsWith('.')) ok = false;
      else out.push(part);
    }
    if (ok && out.length > 0) path = out.join('/');
  }
  return { path, view: m[3]!, source: m[4] ? m[4].toLowerCase() : null };
}

/** Whether a block's Markdown is only a linked view's link (the editor previews such a row). */
export function isCollectionViewLine(raw: string): boolean {
  return raw.includes('#quillfen-view=') && LINK.test(raw.trim());
}

/**
 * The collection a linked view shows: the one at the link's path, else the only one with the
 * link's source id (the page was moved or renamed), else none.
 */
export function linkedTarget<T extends { path: string; id: string }>(collections: readonly T[], link: { path: string | null; source: string | null }): T | null {
  const atPath = link.path === null ? undefined : collections.find((d) => d.path === link.path);
  if (atPath) return atPath;
  if (!link.source) return null;
  const byId = collections.filter((d) => d.id === link.source);
  return byId.length === 1 ? byId[0]! : null;
}
