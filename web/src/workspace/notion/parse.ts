// A Notion "Markdown & CSV" export read into an import plan: ZIPs opened inside ZIPs with the
// counters shared, every name made safe and cleaned of Notion's identifiers, databases turned
// into tables and the links between the exported pages rewritten to the cleaned paths.

import { scanLinks, resolveTarget, linkKey } from '../document/inline';
import { relativePath } from '../files/paths';
import { NotionError, importFail } from '../imports/errors';
import { IMPORT_LIMITS, freshCounters } from '../imports/limits';
import { isSafeName } from '../imports/names';
import { pauseForPage } from '../imports/pause';
import { PathRegistry } from '../imports/registry';
import { extractZip, parseZip, zipSource, type ZipSource } from '../imports/zip';
import { cleanPath } from './clean';
import { csvToTable } from './csv';
import { checkDensity, checkText } from './text';
import { validatePlan } from './validate';

export interface NotionOptions {
  stripIds?: boolean;
  locale?: string;
  signal?: AbortSignal;
  progress?: (files: number) => void;
}

export interface NotionPage {
  path: string;
  text: string;
}

export interface NotionPlan {
  pages: NotionPage[];
  assets: { path: string; bytes: Uint8Array }[];
  warnings: string[];
  csv: number;
  skipped: number;
}

const MEDIA = new Set(['png', 'apng', 'jpg', 'jpeg', 'jfif', 'jpe', 'gif', 'webp', 'avif', 'bmp', 'heic', 'heif', 'tif', 'tiff', 'mp3', 'wav', 'ogg', 'm4a', 'mp4', 'webm', 'pdf']);
const extension = (path: string) => {
  const name = path.slice(path.lastIndexOf('/') + 1);
  const dot = name.lastIndexOf('.');
  return dot < 0 ? '' : name.slice(dot + 1).toLowerCase();
};
export const isNotionMedia = (path: string) => MEDIA.has(extension(path));
const isMarkdown = (path: string) => /\.(?:md|markdown)$/i.test(path);
const PRIVATE = /file:|[a-z]:\\./i;
const SECRET = /(?:TOKEN|PASSWORD|SECRET|PRIVATE_KEY)\s*[:=]/i;
const YIELD_MS = 16;
const MAX_LINKS = 20_000;

const strict = new TextDecoder('utf-8', { fatal: true });
// A table keeps the byte order mark its CSV began with.
const strictWithMark = new TextDecoder('utf-8', { fatal: true, ignoreBOM: true });

interface Mapping {
  path: string;
  source: string;
}

export async function parseNotion(files: readonly File[], options: NotionOptions = {}): Promise<NotionPlan> {
  const stripIds = options.stripIds ?? true;
  const signal = options.signal;
  if (files.length === 0) importFail('input');
  if (files.length > IMPORT_LIMITS.entries || files.reduce((sum, f) => sum + f.size, 0) > IMPORT_LIMITS.input) importFail('limit');
  const counters = freshCounters();
  const sources = new PathRegistry();
  const targets = new PathRegistry();
  const pages: (NotionPage & { source: string; markdown: boolean })[] = [];
  const assets: NotionPlan['assets'] = [];
  const assetSources: string[] = [];
  const skippedPaths: string[] = [];
  let skipped = 0;
  let csv = 0;
  let textTotal = 0;
  let privateDocs = 0;
  let archives = 0;
  let processed = 0;
  let since = performance.now();
  const tick = async (count = true) => {
    if (count) processed++;
    if (performance.now() - since >= YIELD_MS) {
      options.progress?.(processed);
      await pauseForPage();
      since = performance.now();
    }
    signal?.throwIfAborted();
  };
  const sizeRules = (path: string, size: number, zip: boolean) => {
    if (zip ? size > IMPORT_LIMITS.input : size > IMPORT_LIMITS.asset) importFail('limit', path);
    if (/\.(?:md|markdown|csv)$/i.test(path) && size > IMPORT_LIMITS.page) importFail('page', path);
  };

  const process = async (path: string, content: Uint8Array | ZipSource, depth: number): Promise<void> => {
    await tick();
    if (/\.zip$/i.test(path)) {
      archives++;
      if (depth > IMPORT_LIMITS.depth || archives > IMPORT_LIMITS.archives) importFail('limit', path);
      const folder = path.includes('/') ? path.slice(0, path.lastIndexOf('/')) : '';
      const source = content instanceof Uint8Array ? zipSource(content) : content;
      const entries = await parseZip(source, counters);
      const own = new PathRegistry();
      for (const entry of entries) {
        const inner = folder ? `${folder}/${entry.name}` : entry.name;
        if (!entry.dir) sizeRules(inner, entry.size, /\.zip$/i.test(inner));
        own.add(entry.name, entry.name, entry.dir);
      }
      for (const entry of entries) {
        const inner = folder ? `${folder}/${entry.name}` : entry.name;
        if (entry.dir) {
          sources.add(inner, inner, true);
          continue;
        }
        await process(inner, await extractZip(source, entry, signal), depth + 1);
      }
      return;
    }
    if (!(content instanceof Uint8Array)) importFail('input', path);
    const bytes = content;
    sources.add(path);
    const isCsv = /\.csv$/i.test(path);
    const media = isNotionMedia(path);
    if (!isCsv && !isMarkdown(path) && !media) {
      skipped++;
      if (skippedPaths.length < 3) skippedPaths.push(path);
      return;
    }
    const cleaned = cleanPath(path, stripIds);
    targets.add(cleaned, path);
    if (media) {
      assets.push({ path: cleaned, bytes });
      assetSources.push(path);
      return;
    }
    if (pages.length + 1 > IMPORT_LIMITS.pages) importFail('limit', path);
    let text: string;
    try {
      text = (isCsv ? strictWithMark : strict).decode(bytes);
    } catch {
      importFail('encoding', path);
    }
    if (isCsv) {
      text = csvToTable(text, path);
      csv++;
    } else {
      checkText(text, path);
      checkDensity(text, path);
    }
    textTotal += text.length;
    if (textTotal > IMPORT_LIMITS.text) importFail('limit', path);
    if (PRIVATE.test(text) || SECRET.test(text)) privateDocs++;
    pages.push({ path: cleaned, text, source: path, markdown: !isCsv });
  };

  for (const file of files) {
    if (!isSafeName(file.name)) importFail('path', file.name);
    if (!/\.(?:zip|md|markdown|csv)$/i.test(file.name)) importFail('input', file.name);
    counters.entries++;
    counters.expanded += file.size;
    if (counters.entries > IMPORT_LIMITS.entries || counters.expanded > IMPORT_LIMITS.expanded) importFail('limit', file.name);
    sizeRules(file.name, file.size, /\.zip$/i.test(file.name));
    // A chosen archive is read as its records are checked and its entries extracted, never whole.
    if (/\.zip$/i.test(file.name)) {
      await process(file.name, zipSource(file, file.name), 0);
      continue;
    }
    let bytes: Uint8Array;
    try {
      bytes = new Uint8Array(await file.arrayBuffer());
    } catch {
      importFail('read', file.name);
    }
    if (bytes.length !== file.size) importFail('read', file.name);
    await process(file.name, bytes, 0);
  }

  const mappings: Mapping[] = [...pages.map((p) => ({ path: p.path, source: p.source })), ...assets.map((a, i) => ({ path: a.path, source: assetSources[i]! }))];
  let unresolved = 0;
  textTotal = 0;
  const index = linkIndex(mappings);
  for (const page of pages) {
    await tick(false);
    if (page.markdown) {
      const result = rewriteLinks(page, index);
      page.text = result.text;
      unresolved += result.unresolved;
    }
    textTotal += page.text.length;
    if (textTotal > IMPORT_LIMITS.text) importFail('limit', page.source);
  }

  const ru = options.locale !== 'en';
  const warnings: string[] = [];
  if (csv > 0) {
    warnings.push(
      ru
        ? `CSV → таблицы Markdown: ${csv}. Первая запись — заголовок; ↵ отмечает перевод строки в ячейке. Значения — текст. Формулы не пересчитываются; типы свойств, связи, сводки, фильтры, представления и права Notion не восстанавливаются.`
        : `CSV → Markdown tables: ${csv}. The first record is the header; ↵ marks a line break in a cell. Values are text. Formulas do not recalculate; property types, relations, rollups, filters, views and Notion permissions are not restored.`,
    );
  }
  if (skipped > 0) warnings.push(`${ru ? 'Неподдерживаемые файлы будут пропущены' : 'Unsupported files will be skipped'}: ${skipped}. ${skippedPaths.join(', ')}`);
  if (unresolved > 0) warnings.push(ru ? `Неразрешённые ссылки: ${unresolved}. Проверь их после импорта.` : `Unresolved links: ${unresolved}. Check these after importing.`);
  if (privateDocs > 0) warnings.push(ru ? `Возможные личные пути или ключи в документах: ${privateDocs}. Проверь перед загрузкой.` : `Possible private paths or keys in ${privateDocs} documents. Review before uploading.`);

  const plan: NotionPlan = { pages: pages.map(({ path, text }) => ({ path, text })), assets, warnings, csv, skipped };
  await validatePlan(plan);
  options.progress?.(processed);
  return plan;
}

const SCHEME = /^[a-z][a-z0-9+.-]*:/i;
const DRIVE = /^[a-z]:/i;
const ESCAPES = /^(?:[a-z]:|file:|[/\\])|(?:^|[/\\])\.\.(?:[/\\]|$)|%2e|%2f|%5c/i;
const ENCODE = /[%#()[\]`]/g;
const encodeChar = (ch: string) => `%${ch.charCodeAt(0).toString(16).toUpperCase().padStart(2, '0')}`;

function stemKey(path: string): string {
  return linkKey(path);
}

interface LinkIndex {
  bySource: Map<string, Mapping>;
  byName: Map<string, Mapping | null>;
  names: Map<string, number>;
}

/** The exported files by source key, by last component and the cleaned names seen twice. */
export function linkIndex(mappings: readonly Mapping[]): LinkIndex {
  const bySource = new Map<string, Mapping>();
  const byName = new Map<string, Mapping | null>();
  const names = new Map<string, number>();
  for (const m of mappings) {
    const key = stemKey(m.source);
    bySource.set(key, m);
    const last = key.slice(key.lastIndexOf('/') + 1);
    byName.set(last, byName.has(last) ? null : m);
    const cleanedName = linkKey(m.path.slice(m.path.lastIndexOf('/') + 1));
    names.set(cleanedName, (names.get(cleanedName) ?? 0) + 1);
  }
  return { bySource, byName, names };
}

/** The page's links to other exported files, pointed at their cleaned paths. */
export function rewriteLinks(page: { path: string; source: string; text: string }, mappings: readonly Mapping[] | LinkIndex): { text: string; unresolved: number } {
  if (!page.text.includes('[')) return { text: page.text, unresolved: 0 };
  const { bySource, byName, names } = Array.isArray(mappings) ? linkIndex(mappings) : (mappings as LinkIndex);
  const links = scanLinks(page.text);
  if (links.length > MAX_LINKS) importFail('page', page.source);
  let unresolved = 0;
  let out = '';
  let at = 0;
  const folderOf = (path: string) => path.slice(0, Math.max(0, path.lastIndexOf('/')));
  for (const link of links) {
    const old = link.path;
    if (old === '' || (SCHEME.test(old) && !/^file:/i.test(old) && !DRIVE.test(old))) continue;
    const resolved = resolveTarget(page.source, old);
    if (resolved === undefined) {
      if (ESCAPES.test(old)) throw new NotionError('escape', page.source);
      unresolved++;
      continue;
    }
    let target = bySource.get(stemKey(resolved));
    if (!target && link.wiki && !old.includes('/')) {
      let decoded = old;
      try {
        decoded = decodeURIComponent(old);
      } catch {
        // kept as written
      }
      target = byName.get(linkKey(decoded)) ?? undefined;
    }
    if (!target) {
      unresolved++;
      continue;
    }
    const bare = !old.includes('/');
    const qualify = bare && (names.get(linkKey(target.path.slice(target.path.lastIndexOf('/') + 1))) ?? 0) > 1;
    if (!qualify && target.path === target.source && folderOf(page.path) === folderOf(page.source)) continue;
    let next = relativePath(page.path, target.path);
    if (!next.includes('/') && (old.startsWith('./') || qualify)) next = `./${next}`;
    if (!/\.(?:md|markdown)$/i.test(old) && /\.(?:md|markdown)$/i.test(target.source)) next = next.replace(/\.(?:md|markdown)$/i, '');
    next = next.replace(ENCODE, encodeChar);
    const angled = page.text[link.from - 1] === '<';
    if (old.includes('%20') || (!link.wiki && !angled)) next = next.replace(/ /g, '%20');
    out += page.text.slice(at, link.from) + next;
    at = link.from + old.length;
    if (out.length > IMPORT_LIMITS.page) importFail('page', page.source);
  }
  const text = out + page.text.slice(at);
  if (text.length > IMPORT_LIMITS.page) importFail('page', page.source);
  return { text, unresolved };
}
