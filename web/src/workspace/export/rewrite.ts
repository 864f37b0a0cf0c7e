// Exports carry images converted to WebP under their new names; the pages still name the file
// they were converted from. The rewriter points those links (and block covers) at the new file
// and leaves every other character of the page as written.

import { parseBlocks } from '../document/blocks';
import { blockSignature } from '../document/edits';
import { resolveLinks, resolveTarget, scanLinks } from '../document/inline';
import type { PageMetadata } from '../files/sidefiles';
import { isTextPath } from '../files/media';
import { isValidPath } from '../files/paths';

/** A media file written under a new path: the file it was converted from, and the new one. */
export interface Conversion {
  readonly type: string;
  readonly path: string;
  readonly source: string;
}

export interface Rewritten {
  readonly text: string;
  readonly metadata: PageMetadata;
}

export type Rewriter = ((path: string, text: string, metadata: PageMetadata) => Rewritten) & {
  /** True when every page passes unchanged, so that a caller need not make what it would pass. */
  readonly passesAll: boolean;
};

const key = (path: string) => path.normalize('NFC').toLowerCase();

/** The conversions that change what a link should name. */
function counted(conversions: readonly Conversion[]): Conversion[] {
  return conversions.filter((c) => c.type === 'image/webp' && c.path.toLowerCase().endsWith('.webp') && c.source !== c.path && isValidPath(c.source));
}

/** The target as written, before its query, fragment or title. */
function targetOf(value: string, wiki: boolean): string {
  const cut = value.search(wiki ? /[|?#]/ : /[?#]/);
  let target = cut < 0 ? value : value.slice(0, cut);
  if (!wiki) target = target.replace(/\s+(?:"[^"]*"|'[^']*')\s*$/, '');
  return target.replace(/ +$/, '');
}

/** `to` relative to the folder of `from`. */
function relative(from: string, to: string): string {
  const base = from.split('/').slice(0, -1);
  const parts = to.split('/');
  let common = 0;
  while (common < base.length && common < parts.length - 1 && base[common] === parts[common]) common++;
  return '../'.repeat(base.length - common) + parts.slice(common).join('/');
}

const ENCODED = /[%#()[\]]/g;
const hex = (c: string) => `%${c.charCodeAt(0).toString(16).toUpperCase().padStart(2, '0')}`;

/**
 * The rewriter over the project's pages and the media as exported. With no conversion that
 * counts every page passes unchanged.
 */
export function imageRewriter(pages: readonly string[], media: readonly string[], conversions: readonly Conversion[]): Rewriter {
  const list = counted(conversions);
  if (list.length === 0) return Object.assign((_path: string, text: string, metadata: PageMetadata) => ({ text, metadata }), { passesAll: true });
  const bySource = new Map(list.map((c) => [key(c.source), c]));
  const newPaths = new Set(list.map((c) => c.path));
  const before = resolveLinks([...pages, ...media.map((path) => (newPaths.has(path) ? list.find((c) => c.path === path)!.source : path))]);
  const after = resolveLinks([...pages, ...media]);

  const rewrite = (path: string, text: string, metadata: PageMetadata): Rewritten => {
    let layout = metadata.layout;
    for (const [id, entry] of Object.entries(metadata.layout)) {
      const conversion = entry.cover === undefined ? undefined : bySource.get(key(entry.cover));
      if (!conversion) continue;
      if (layout === metadata.layout) layout = { ...metadata.layout };
      layout[id] = { ...entry, cover: conversion.path };
    }

    const edits: { from: number; to: number; text: string }[] = [];
    for (const link of scanLinks(text)) {
      const target = targetOf(link.value, link.wiki);
      if (target === '') continue;
      let resolved: string | undefined;
      if (link.wiki) {
        const found = before(path, target);
        if (found.length !== 1) continue;
        resolved = found[0];
      } else {
        resolved = resolveTarget(path, target);
      }
      if (resolved === undefined || isTextPath(resolved)) continue;
      const conversion = bySource.get(key(resolved));
      if (!conversion) continue;
      const angled = !link.wiki && text.charCodeAt(link.from - 1) === 60;
      let replacement = relative(path, conversion.path).replace(ENCODED, hex);
      if (target.includes('%20') || (!link.wiki && !angled)) replacement = replacement.replaceAll(' ', '%20');
      if ((!replacement.includes('/') && target.startsWith('./')) || (link.wiki && after(path, replacement).length > 1)) replacement = `./${replacement}`;
      edits.push({ from: link.from, to: link.from + target.length, text: replacement });
    }
    if (edits.length === 0) return { text, metadata: layout === metadata.layout ? metadata : { ...metadata, layout } };

    let out = '';
    let at = 0;
    for (const edit of edits) {
      out += text.slice(at, edit.from) + edit.text;
      at = edit.to;
    }
    out += text.slice(at);
    // The side file signs each block's text: it keeps matching its page.
    const blocks = parseBlocks(out);
    const anchors =
      blocks.length === metadata.anchors.length
        ? metadata.anchors.map((anchor, k) => ({ ...anchor, signature: blockSignature(blocks[k]!) }))
        : metadata.anchors;
    return { text: out, metadata: { ...metadata, anchors, layout } };
  };
  return Object.assign(rewrite, { passesAll: false });
}
