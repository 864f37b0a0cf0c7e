// Media into a page: where an upload lands, the link written for a file, and the write into
// the block the request came from.

import { fail } from '../../shell/host/errors';
import { baseName, joinPath, parentFolder, relativePath } from '../../workspace/files/paths';
import { isImagePath, mediaFile, mediaLimits } from '../../workspace/files/media';
import type { PageDoc } from '../../workspace/document/pagedoc';
import { newUuid } from '../../workspace/files/text';

export const MEDIA_PAGE = 60;

/** The page's attachments folder, named in the interface's language, and the file in it. */
export function uploadTarget(pagePath: string, fileName: string, locale: string): string {
  return joinPath(parentFolder(pagePath), locale === 'ru' ? 'Вложения' : 'Attachments', fileName);
}

/** `![label](<target>)` or `[label](<target>)`, the target relative to the page. */
export function mediaLink(pagePath: string, path: string, image: boolean): string {
  const label = baseName(path).replace(/\.[^.]*$/, '').replace(/[[\]]/g, '');
  const target = relativePath(pagePath, path).replace(/%/g, '%25').replace(/#/g, '%23');
  return `${image ? '!' : ''}[${label}](<${target}>)`;
}

/** Project files offered for a request: images for an image or cover, else previewable media. */
export function mediaChoices(files: readonly { path: string; dir?: boolean }[], images: boolean, search: string): string[] {
  const q = search.trim().toLowerCase();
  return files
    .filter((f) => !f.dir && (images ? isImagePath(f.path) : mediaFile(f.path)) && f.path.toLowerCase().includes(q))
    .map((f) => f.path)
    .sort((a, b) => a.localeCompare(b));
}

/** A device file's checks before it is written. */
export function checkUpload(name: string, size: number): void {
  if (!name || /[\\/]/.test(name) || size === 0) fail('unsupported');
  if (size > mediaLimits.bytes) fail('too_large');
}

export interface InsertHost {
  canWritePage(id: string): boolean;
  load(id: string): Promise<PageDoc>;
}

/** Writes the text into the block when it is empty, else into a new block after it; one undo step. */
export async function insertIntoBlock(work: InsertHost, pageId: string, blockId: string, raw: string): Promise<string> {
  if (!work.canWritePage(pageId)) fail('read_only');
  const doc = await work.load(pageId);
  const block = doc.block(blockId);
  if (!block) fail('missing_block');
  doc.boundary();
  let target = blockId;
  if (block.raw.trim() === '') {
    doc.replace(blockId, raw);
  } else {
    // A new line after the block, so every other line keeps its own line end.
    target = newUuid();
    const ids: string[] = [];
    for (let k = 0; k < doc.rowCount; k++) {
      const id = doc.rowAt(k)!.id;
      ids.push(id);
      if (id === blockId) ids.push(target);
    }
    const text = doc.text;
    const insert = doc.eol + raw;
    doc.edit(text.slice(0, block.end) + insert + text.slice(block.end), { ids, span: { from: block.end, to: block.end, insert } });
  }
  doc.boundary();
  return target;
}
