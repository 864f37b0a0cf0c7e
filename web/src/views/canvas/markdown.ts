// A card's content as page Markdown and back. Text cards are their text; the other kinds are one
// fixed line form each (a group may add a background line), so that a page edited elsewhere
// still reads back as the same cards, and anything else reads as a note.

import { resolveTarget } from '../../workspace/document/inline';
import { isImagePath } from '../../workspace/files/media';
import { baseName, percentEncode, relativePath, stripTextExtension } from '../../workspace/files/paths';
import { isBackground, isCanvasUrl, isCardFile, isSubpath, type CanvasNode, type FileNode, type GroupNode, type LinkNode } from './model';

/** What the Markdown of a card holds, apart from its place, size and colour. */
export type CardContent =
  | { type: 'text'; text: string }
  | { type: 'link'; url: string }
  | { type: 'file'; file: string; subpath?: string }
  | { type: 'group'; label?: string; background?: string };

// Characters a link target of ours writes as %XX: they would end the target, start a subpath or
// read as a link of their own.
const ENCODED = '%#()[]';

/** The link target of a project path as written on page `from`. */
export function linkPath(from: string, path: string): string {
  const relative = relativePath(from, path);
  return percentEncode(relative.includes('/') ? relative : `./${relative}`, ENCODED);
}

function linkName(path: string): string {
  return stripTextExtension(baseName(path)).replace(/[[\]]/g, '');
}

/** The host a link card is named by: IPv6 hosts without their brackets. */
export function linkHost(url: string): string {
  try {
    return new URL(url).hostname.replace(/^\[(.*)\]$/, '$1');
  } catch {
    return url;
  }
}

/** The Markdown of a card on page `page`; `eol` joins a group's heading and background. */
export function cardMarkdown(node: CardContent | CanvasNode, page: string, eol = '\n'): string {
  switch (node.type) {
    case 'text':
      return node.text;
    case 'link':
      return `[${linkHost(node.url).replace(/[[\]]/g, '')}](<${node.url}>)`;
    case 'file': {
      // The subpath sits inside the brackets: so the line is one link, which backlinks and
      // renames see.
      const image = isImagePath(node.file) ? '!' : '';
      return `${image}[${linkName(node.file)}](<${linkPath(page, node.file)}${node.subpath ?? ''}>)`;
    }
    case 'group': {
      const head = `## ${node.label ?? ''}`;
      return node.background ? `${head}${eol}![](<${linkPath(page, node.background)}>)` : head;
    }
  }
}

const LINK_LINE = /^\[([^\]\r\n]*)\]\(<([^<>\r\n]*)>\)$/;
const FILE_LINE = /^(!?)\[([^\]\r\n]*)\]\(<([^<>\r\n]*)>([^<>()\r\n]*)\)$/;
const BACKGROUND_LINE = /^!\[\]\(<([^<>\r\n]*)>\)$/;

function decodedPath(page: string, target: string): string | undefined {
  const path = resolveTarget(page, target);
  return path !== undefined && target !== '' ? path : undefined;
}

/** A file line's path and subpath: the subpath inside the brackets, or after them as older pages wrote it. */
function fileTarget(page: string, inside: string, after: string): { file: string; subpath?: string } | undefined {
  let path = inside;
  let subpath = after;
  if (subpath === '') {
    const hash = inside.indexOf('#');
    if (hash >= 0) {
      path = inside.slice(0, hash);
      subpath = inside.slice(hash);
    }
  } else if (inside.includes('#')) return undefined;
  const file = decodedPath(page, path);
  if (file === undefined || !isCardFile(file)) return undefined;
  if (subpath === '') return { file };
  return isSubpath(subpath) ? { file, subpath } : undefined;
}

/**
 * The content a card of `type` reads as from its Markdown, or a note with the same text when the
 * Markdown is not the kind's form.
 */
export function readCardMarkdown(type: CanvasNode['type'], text: string, page: string): CardContent {
  const note: CardContent = { type: 'text', text };
  switch (type) {
    case 'text':
      return note;
    case 'link': {
      const match = LINK_LINE.exec(text);
      return match && isCanvasUrl(match[2]!) ? { type: 'link', url: match[2]! } : note;
    }
    case 'file': {
      const match = FILE_LINE.exec(text);
      if (!match) return note;
      const target = fileTarget(page, match[3]!, match[4]!);
      if (!target || (match[1] === '!') !== isImagePath(target.file)) return note;
      return { type: 'file', ...target };
    }
    case 'group': {
      const lines = text.split(/\r\n|\r|\n/);
      if (lines.length > 2 || !lines[0]!.startsWith('## ')) return note;
      const label = lines[0]!.slice(3);
      if (lines.length === 1) return { type: 'group', label };
      const match = BACKGROUND_LINE.exec(lines[1]!);
      const background = match ? decodedPath(page, match[1]!) : undefined;
      return background !== undefined && isBackground(background) ? { type: 'group', label, background } : note;
    }
  }
}

/** The content members of a node, as `readCardMarkdown` gives them back. */
export function contentOf(node: CanvasNode): CardContent {
  switch (node.type) {
    case 'text':
      return { type: 'text', text: node.text };
    case 'link':
      return { type: 'link', url: (node as LinkNode).url };
    case 'file': {
      const file = node as FileNode;
      return file.subpath === undefined ? { type: 'file', file: file.file } : { type: 'file', file: file.file, subpath: file.subpath };
    }
    case 'group': {
      const group = node as GroupNode;
      const out: CardContent = { type: 'group', label: group.label ?? '' };
      if (group.background !== undefined) out.background = group.background;
      return out;
    }
  }
}
