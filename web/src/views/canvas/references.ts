// What a canvas card may point at in the project, and the short text a page card shows.

import type { Work } from '../../workspace/work/work';
import { isTextPath, mediaFile } from '../../workspace/files/media';

type Project = Pick<Work, 'pages' | 'files' | 'conflicts'>;

/** Whether a card's file is there to open: a page neither missing nor in conflict, or a project file. */
export function fileReachable(work: Project, path: string): boolean {
  const page = work.pages.find((p) => p.path === path);
  if (page) return !page.missing && !work.conflicts[page.id];
  return work.files.some((entry) => !entry.dir && entry.path === path);
}

/** The files a file card may choose: pages and media files, by path. */
export function cardFiles(work: Project): string[] {
  const pages = work.pages.filter((page) => !page.missing).map((page) => page.path);
  const media = work.files.filter((entry) => !entry.dir && mediaFile(entry.path) && !isTextPath(entry.path)).map((entry) => entry.path);
  return [...new Set([...pages, ...media])].sort((a, b) => a.localeCompare(b));
}

const PREVIEW = 720;

/**
 * The preview of a page's text: without a leading title line, embeds, lines that are only a
 * heading or only tags; wiki links by alias or name, links by their text.
 */
export function previewText(text: string): string {
  const lines = text.replace(/^\ufeff/, '').split(/\r\n|\r|\n/);
  if (lines[0] !== undefined && /^# /.test(lines[0])) lines.shift();
  return lines
    .map((line) =>
      line
        .replace(/!\[\[[^\]]*\]\]/g, '')
        .replace(/!\[[^\]]*\]\([^)]*\)/g, '')
        .replace(/\[\[([^\]|]*)\|([^\]]*)\]\]/g, '$2')
        .replace(/\[\[([^\]]*)\]\]/g, (_, target: string) => target.split('#')[0]!.split('/').pop()!)
        .replace(/\[([^\]]*)\]\([^)]*\)/g, '$1'),
    )
    .filter((line) => !/^#{1,6}\s/.test(line) && !/^\s*(?:#[^\s#]+\s*)+$/.test(line))
    .join('\n')
    .replace(/\n{2,}/g, '\n')
    .trim()
    .slice(0, PREVIEW);
}

export function pagePreview(work: Pick<Work, 'pages' | 'docs' | 'indexText'>, path: string): string | null {
  if (!isTextPath(path)) return null;
  const page = work.pages.find((p) => p.path === path);
  if (!page) return null;
  const text = work.docs.get(page.id)?.text ?? work.indexText.get(path);
  return text === undefined ? null : previewText(text);
}
