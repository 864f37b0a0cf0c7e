// The structural parts of a page that field terms look at: code, images, task boxes,
// headings, tags and links, each with where it starts in the folded text.

import { checkState, parseBlocks } from '../document/blocks';
import { scanLinks } from '../document/inline';
import { ownCopy } from './texts';

export interface Part {
  field: 'is' | 'heading' | 'tag' | 'link';
  value: string;
  start: number;
}

const HEADINGS: ReadonlySet<string> = new Set(['h1', 'h2', 'h3', 'h4', 'h5', 'h6']);
const TAG_AFTER = new Set(['(', '[', '{', ',', ';']);
const TAG_CHAR = /[\p{L}\p{N}_-]/u;
const BACKTICK = 96;
const BACKSLASH = 92;

/** The end of the backtick run of the same length as the one at i, or -1 when it never closes. */
function codeSpanEnd(raw: string, i: number): { open: number; close: number } {
  let e = i;
  while (raw.charCodeAt(e) === BACKTICK) e++;
  const run = e - i;
  for (let k = raw.indexOf('`', e); k >= 0; ) {
    let m = k;
    while (raw.charCodeAt(m) === BACKTICK) m++;
    if (m - k === run) return { open: e, close: m };
    k = raw.indexOf('`', m);
  }
  return { open: e, close: -1 };
}

/** The tag name starting at i (just after "#"): segments of letters, numbers, "_", "-" joined by "/". */
function tagAt(raw: string, i: number): string {
  let end = i;
  for (;;) {
    let k = end;
    for (const ch of raw.slice(k)) {
      if (!TAG_CHAR.test(ch)) break;
      k += ch.length;
    }
    if (k === end) break;
    end = k;
    if (raw[end] !== '/' || !TAG_CHAR.test(String.fromCodePoint(raw.codePointAt(end + 1) ?? 32))) break;
    end++;
  }
  return raw.slice(i, end);
}

function blockTags(raw: string, start: number, out: Part[]): void {
  if (raw.indexOf('#') < 0) return;
  for (let i = 0; i < raw.length; ) {
    const c = raw.charCodeAt(i);
    if (c === BACKSLASH) {
      i += 2;
      continue;
    }
    if (c === BACKTICK) {
      const span = codeSpanEnd(raw, i);
      i = span.close >= 0 ? span.close : span.open;
      continue;
    }
    if (c === 35) {
      const before = i === 0 ? ' ' : raw[i - 1]!;
      if (/\s/.test(before) || TAG_AFTER.has(before)) {
        const name = tagAt(raw, i + 1);
        if (name !== '') {
          out.push({ field: 'tag', value: ownCopy(name), start: start + i + 1 });
          i += 1 + name.length;
          continue;
        }
      }
    }
    i++;
  }
}

const schemeStart = /^[a-z]+:/i;

/**
 * The parts of a folded page text. A code block gives only its code: what looks like a tag
 * in it (`#include`) is code, as its links are not links. Values are strings of their own: a
 * search entry keeps its parts, and slices would keep the text they were parsed from alive with
 * them (for a text the entry holds packed, an unpacked copy made for the parse).
 */
export function pageParts(text: string): Part[] {
  const out: Part[] = [];
  for (const block of parseBlocks(text)) {
    if (block.kind === 'frontmatter' || block.kind === 'raw') continue;
    if (block.kind === 'code') {
      out.push({ field: 'is', value: 'code', start: block.start });
      continue;
    }
    if (block.kind === 'image') out.push({ field: 'is', value: 'image', start: block.start });
    const box = checkState(block);
    if (box !== undefined) out.push({ field: 'is', value: box ? 'done' : 'todo', start: block.start });
    if (HEADINGS.has(block.kind)) out.push({ field: 'heading', value: ownCopy(block.text), start: block.start + block.prefix.length });
    blockTags(block.raw, block.start, out);
  }
  for (const link of scanLinks(text)) {
    if (link.image || schemeStart.test(link.value) || link.value.startsWith('//')) continue;
    const cut = link.value.search(/[|#]/);
    out.push({ field: 'link', value: ownCopy(cut < 0 ? link.value : link.value.slice(0, cut)), start: link.from });
  }
  return out;
}
