// The inline outline: which marker lines are live, the headings it lists, and inserting a marker.

import { fail } from '../../shell/host/errors';
import type { Block } from '../../workspace/document/blocks';
import { parseBlocks } from '../../workspace/document/blocks';
import { blockTitle } from '../../workspace/document/inline';
import { newUuid } from '../../workspace/files/text';
import type { PageDoc } from '../../workspace/document/pagedoc';
import { columnPairs } from './structure';
import { type EditContext } from './transactions';

export const OUTLINE_MARKER = '<!-- quillfen:toc -->';

export interface OutlineEntry {
  id: string;
  level: number;
  text: string;
}

export interface Outline {
  markers: string[];
  entries: OutlineEntry[];
}

const opener = /<(pre|script|style|textarea|details|div|table|code)\b/i;

/**
 * Walks the text regions that hide headings and markers: HTML comments, `%%` comments, an HTML
 * block left open until its closing tag, and `$$` math. `inside` tells, before each block, whether
 * it starts hidden.
 */
class Regions {
  private comment = false;
  private percent = false;
  private tag: string | null = null;
  private math = false;

  get inside(): boolean {
    return this.comment || this.percent || this.tag !== null || this.math;
  }

  pass(raw: string): void {
    for (const line of raw.split(/\r\n|\r|\n/)) {
      if (!this.comment && !this.percent && this.tag === null && line.trim() === '$$') {
        this.math = !this.math;
        continue;
      }
      if (this.math) continue;
      let at = 0;
      while (at <= line.length) {
        if (this.comment) {
          const end = line.indexOf('-->', at);
          if (end < 0) break;
          this.comment = false;
          at = end + 3;
        } else if (this.percent) {
          const end = line.indexOf('%%', at);
          if (end < 0) break;
          this.percent = false;
          at = end + 2;
        } else if (this.tag !== null) {
          const close = line.toLowerCase().indexOf(`</${this.tag}`, at);
          if (close < 0) break;
          this.tag = null;
          at = close + 2;
        } else {
          const rest = line.slice(at);
          const c = rest.indexOf('<!--');
          const p = rest.indexOf('%%');
          const t = opener.exec(rest);
          const first = Math.min(c < 0 ? Infinity : c, p < 0 ? Infinity : p, t ? t.index : Infinity);
          if (first === Infinity) break;
          if (first === c) {
            this.comment = true;
            at += c + 4;
          } else if (first === p) {
            this.percent = true;
            at += p + 2;
          } else {
            const name = t![1]!.toLowerCase();
            const after = rest.slice(t!.index + t![0].length).toLowerCase();
            const close = after.indexOf(`</${name}`);
            if (close < 0) {
              this.tag = name;
              break;
            }
            at += t!.index + t![0].length + close + name.length + 2;
          }
        }
      }
    }
  }
}

const heading = /^h([1-6])$/;
const unlisted = /!\[|\[\[|\]\(|<\/?[A-Za-z][^>]*>/;

function computeOutline(page: PageDoc): Outline {
  const blocks = page.blocks;
  const members = new Set<string>();
  for (const p of columnPairs(page)) members.add(p.left).add(p.right);
  const title = blocks.find((b) => b.kind !== 'frontmatter' && b.raw.trim() !== '');
  const regions = new Regions();
  const markers: string[] = [];
  const entries: OutlineEntry[] = [];
  for (const b of blocks) {
    if (b.kind === 'frontmatter' || b.kind === 'code' || b.kind === 'toggle') continue;
    const inside = regions.inside;
    if (!inside && b.kind === 'raw' && b.raw === OUTLINE_MARKER) markers.push(b.id);
    else if (!inside) {
      const m = heading.exec(b.kind);
      if (m && !page.meta(b.id).view && !(b === title && b.kind === 'h1') && !members.has(b.id)) {
        const text = blockTitle(b).trim();
        if (text !== '' && !unlisted.test(text) && !/\[\[/.test(b.text)) entries.push({ id: b.id, level: Number(m[1]), text });
      }
    }
    regions.pass(b.raw);
  }
  return { markers, entries };
}

const cache = new WeakMap<PageDoc, { revision: number; outline: Outline }>();

function sameEntries(a: readonly OutlineEntry[], b: readonly OutlineEntry[]): boolean {
  return a.length === b.length && a.every((e, k) => e.id === b[k]!.id && e.level === b[k]!.level && e.text === b[k]!.text);
}

/** The live markers and the outline's entries, per page revision; equal entries keep their list. */
export function outlineEntries(page: PageDoc): Outline {
  const held = cache.get(page);
  if (held && held.revision === page.revision) return held.outline;
  const next = computeOutline(page);
  if (held && sameEntries(held.outline.entries, next.entries)) next.entries = held.outline.entries;
  cache.set(page, { revision: page.revision, outline: next });
  return next;
}

/** Whether block k of a parsed text stands outside every hiding region. */
function outsideRegions(blocks: readonly Block[], k: number): boolean {
  const regions = new Regions();
  for (let j = 0; j < k; j++) if (!['frontmatter', 'code', 'toggle'].includes(blocks[j]!.kind)) regions.pass(blocks[j]!.raw);
  return !regions.inside;
}

export function isOutlineMarker(page: PageDoc, block: { id: string }): boolean {
  return outlineEntries(page).markers.includes(block.id);
}

/** Where a palette asked for the outline: its page revision and the trigger's page range. */
export interface OutlineQuery {
  revision: number;
  from: number;
  to: number;
  query: string;
}

/**
 * Puts the marker line at the palette's query (or the block's end) on a line of its own, and an
 * empty paragraph after it unless one follows already. Returns the caret: the block after it.
 */
export function insertInlineOutline(ctx: EditContext, id: string, palette: OutlineQuery | null): number {
  const { page } = ctx;
  const b = page.block(id);
  if (!b || page.conflicts.length > 0) fail('stale_edit');
  const textStart = b.start + b.prefix.length;
  const textEnd = textStart + b.text.length;
  if (palette) {
    if (page.revision !== palette.revision || palette.from < textStart || palette.to > textEnd) fail('stale_edit');
    if (page.text.slice(palette.from, palette.to) !== '/' + palette.query) fail('stale_edit');
  }
  const eol = page.eol;
  const blocks = page.blocks;
  const k = blocks.findIndex((x) => x.id === id);
  const next = blocks[k + 1];
  const plainNext = next !== undefined && next.kind === 'paragraph';
  const whole =
    b.kind === 'paragraph' && !ctx.linked?.(id) && !page.meta(id).view && (palette ? b.text === '/' + palette.query : b.text === '');
  let before: string;
  let after: string;
  let lines: string[];
  if (whole) {
    before = page.text.slice(0, b.start);
    after = page.text.slice(b.end);
    lines = [OUTLINE_MARKER];
  } else {
    const cut = palette ? palette.from : textEnd;
    const cutEnd = palette ? palette.to : textEnd;
    const head = page.text.slice(b.start, cut).replace(/[ \t]+$/, '');
    const tail = page.text.slice(cutEnd, b.end).replace(/^[ \t]+/, '');
    before = page.text.slice(0, b.start);
    after = page.text.slice(b.end);
    // A head that is only the block's prefix (a list marker) goes with the query.
    lines = head.slice(b.prefix.length).trim() === '' ? [OUTLINE_MARKER] : [head, OUTLINE_MARKER];
    if (tail !== '') lines.push(tail);
  }
  const markerAt = lines.indexOf(OUTLINE_MARKER);
  const needsEmpty = markerAt === lines.length - 1 && !plainNext;
  if (needsEmpty) lines.push('');
  // A last block has no line end of its own; what followed it keeps its own.
  const text = before + lines.join(eol) + after;
  const parsed = parseBlocks(text);
  const at = k + markerAt;
  const marker = parsed[at];
  const fits = parsed.length === blocks.length - 1 + lines.length && parsed.length <= 100_000;
  if (!fits || !marker || marker.kind !== 'raw' || marker.raw !== OUTLINE_MARKER || !outsideRegions(parsed, at)) fail('structure_changed');
  // The block keeps its identity on its first line (or as the marker); the other lines are new.
  const ids = [...blocks.slice(0, k).map((x) => x.id), id, ...lines.slice(1).map(() => newUuid()), ...blocks.slice(k + 1).map((x) => x.id)];
  page.boundary();
  page.edit(text, { ids });
  page.boundary();
  const below = page.blocks[at + 1];
  return below ? below.start + below.prefix.length : page.text.length;
}
