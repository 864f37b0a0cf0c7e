// Reading a file another program is writing: a read in the middle of its write is read again.

import type { FileRead, Folder } from '../files/folder';

/** How often, and how long apart, a changed file is read again until it holds still. */
const STEADY_TRIES = 15;
const STEADY_WAIT_MS = 40;

/**
 * Reads changed files again until each holds still: the same text twice, a moment apart. A
 * program writing a file in place empties it first, and one deleting a file and creating it
 * again leaves nothing there for a while; a read in between, the likelier on a busy machine,
 * would merge an empty or partial text, or count the file as deleted. A file still gone after
 * the last try counts as removed; one still changing is taken as last read. `files` is
 * updated in place.
 */
export async function steadyFiles(folder: Folder, files: Map<string, FileRead | null>, closed: () => boolean): Promise<void> {
  let waiting = [...files.keys()];
  for (let attempt = 0; attempt < STEADY_TRIES && waiting.length > 0; attempt++) {
    await new Promise((resolve) => setTimeout(resolve, STEADY_WAIT_MS));
    const next: string[] = [];
    for (const path of waiting) {
      if (closed()) return;
      const read = files.get(path) ?? null;
      const file = await folder.read(path);
      files.set(path, file);
      if (!file || file.hash !== read?.hash) next.push(path);
    }
    waiting = next;
  }
}
