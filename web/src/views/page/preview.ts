// What the preview of an image or attachment row shows: the file its link or embed names,
// resolved from the page's folder, how the file is labelled, and where a click on it leads.

import { resolveTarget } from '../../workspace/document/inline';
import { baseName } from '../../workspace/files/paths';
import { isImagePath, isTextPath } from '../../workspace/files/media';

/** The link of a media row: its label, its target as written, an embed's width. */
export interface MediaLink {
  label: string;
  target: string;
  /** `![[name]]`: a wiki target, not percent-encoded. */
  embed: boolean;
  width?: number;
}

const embedLine = /^!\[\[([^\]|\r\n]+)(?:\|([0-9]+))?\]\]\s*$/;
const linkLine = /^!?\[([^\]\r\n]*)\]\((?:<([^>\r\n]*)>|([^()\r\n]+))\)\s*$/;

const WIDTH_MIN = 32;
const WIDTH_MAX = 4096;

export function mediaLink(raw: string): MediaLink | null {
  const embed = embedLine.exec(raw);
  if (embed) {
    const link: MediaLink = { label: '', target: embed[1]!, embed: true };
    if (embed[2] !== undefined) link.width = Math.min(WIDTH_MAX, Math.max(WIDTH_MIN, Number(embed[2])));
    return link;
  }
  const link = linkLine.exec(raw);
  if (!link) return null;
  return { label: link[1]!, target: (link[2] ?? link[3]!).trim(), embed: false };
}

/** The project path the link names from the page, or none (outside the project, hidden, absolute). */
export function linkPath(pagePath: string, link: MediaLink): string | undefined {
  // A fragment or query names a place in the file, not another file; an encoded `#` stays.
  const cut = link.target.search(link.embed ? /#/ : /[?#]/);
  const written = cut < 0 ? link.target : link.target.slice(0, cut);
  if (written === '') return undefined;
  // A wiki target is the name as typed: a `%` in it is a character, not an escape.
  return resolveTarget(pagePath, link.embed ? written.replace(/%/g, '%25') : written);
}

export type MediaPreview =
  | { show: 'image'; path: string; label: string; width?: number }
  | {
      show: 'file';
      label: string;
      /** The target reads as a page: a page icon, and the click opens it as a link. */
      page: boolean;
      /** Opened as a link (the written target) or in the file tab (the path). */
      open: { link: string } | { file: string };
    }
  | { show: 'text'; text: string };

function decoded(target: string): string {
  try {
    return decodeURIComponent(target);
  } catch {
    return target;
  }
}

/**
 * The preview of an `image` or `attachment` row. `known` tells whether a path is a file or asset
 * of the project (a name without a dot that is one opens in the file tab, not as a page).
 */
export function mediaPreview(kind: string, raw: string, pagePath: string, known: (path: string) => boolean): MediaPreview {
  const link = mediaLink(raw);
  if (!link) return { show: 'text', text: raw };
  const path = linkPath(pagePath, link);
  if (kind === 'image' && path && isImagePath(path)) {
    const image: MediaPreview = { show: 'image', path, label: link.label };
    if (link.width !== undefined) image.width = link.width;
    return image;
  }
  const name = baseName(path ?? (link.embed ? link.target : decoded(link.target)).replace(/[?#].*$/, ''));
  const page = isTextPath(name) || (!name.includes('.') && !(path && known(path)));
  const label = link.label || (page && !path ? name.replace(/\.[^.]*$/, '') : name);
  return { show: 'file', label, page, open: !path || page ? { link: link.target } : { file: path } };
}
