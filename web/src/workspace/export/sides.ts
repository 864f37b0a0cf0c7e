// Whether a page's side file on disk is the one its text gives, told from the two files' bytes.
// The first export of a session asks it of every page; on the window's thread the decoding,
// parsing and writing it takes left some 75 KiB of garbage a page, which the window's large heap
// let grow by hundreds of megabytes before collecting. The deflate worker answers it instead, in
// a heap of its own that is collected every few megabytes.

import { PageDoc } from '../document/pagedoc';
import { formatJsonFile, metadataPath, parsePageFile } from '../files/sidefiles';

/** A page's file and its side file as read, with the page's id and path. */
export interface SideCheck {
  readonly page: Uint8Array;
  readonly side: Uint8Array;
  readonly id: string;
  readonly path: string;
}

// As the window reads them: UTF-8 only, a mark at the start kept in the text.
const strict = new TextDecoder('utf-8', { fatal: true, ignoreBOM: true });

/**
 * True when the side file is, byte for byte, the one the page's text gives at its path; false for
 * anything else, a file that cannot be read as such too (the window then makes it as before).
 */
export function sideFileIsText(check: SideCheck): boolean {
  try {
    const onDisk = strict.decode(check.side);
    const metadata = parsePageFile({ path: metadataPath('pages', check.id), text: onDisk });
    return formatJsonFile(PageDoc.sideFileOf(strict.decode(check.page), metadata, check.id, check.path)) === onDisk;
  } catch {
    return false;
  }
}
