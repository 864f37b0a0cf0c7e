// Test hooks of records (testing programs only): the count of pages parsed as records, and the
// floors their benchmark holds the records views against: `yaml`'s parse of the same front
// matters, and one `installDirectory` batch of the same texts an import writes.

import { parseDocument } from 'yaml';
import { newUuid } from '../../workspace/files/text';
import { PageDoc } from '../../workspace/document/pagedoc';
import type { Work } from '../../workspace/work/work';
import { FRONT_MATTER_LIMIT } from './format';
import { heldText, inFolder, recordParses } from './list';

export interface RecordTestHooks {
  /** Pages parsed as records since the program started. */
  recordParses(): Promise<number>;
  /** Milliseconds to parse, as YAML documents, the front matters of the held pages directly in `folder`. */
  frontMatterFloor(folder: string): Promise<{ ms: number; pages: number }>;
  /** Milliseconds to install the texts as new pages of a new folder, in one batch. */
  installFloor(folder: string, pages: { name: string; text: string }[]): Promise<number>;
}

const HEAD = /^\ufeff?---(?:\r\n|\n|\r)([\s\S]*?)(?:\r\n|\n|\r)---(?:\r\n|\n|\r|$)/;

export function recordHooks(open: () => Work): RecordTestHooks {
  return {
    async recordParses() {
      return recordParses();
    },
    async frontMatterFloor(folder) {
      const work = open();
      const inside = `${folder.replace(/\/$/, '')}/`;
      const sources: string[] = [];
      for (const page of work.pages) {
        if (!inFolder(page.path, inside)) continue;
        const text = heldText(work, page);
        const m = text === undefined ? null : HEAD.exec(text.slice(0, FRONT_MATTER_LIMIT));
        if (m) sources.push(m[1]!);
      }
      const at = performance.now();
      let maps = 0;
      for (const source of sources) {
        const doc = parseDocument(source, { version: '1.2', schema: 'core', uniqueKeys: true, strict: true, prettyErrors: false });
        if (doc.errors.length === 0) maps++;
      }
      const ms = performance.now() - at;
      if (maps !== sources.length) throw new Error('floor_unread');
      return { ms, pages: sources.length };
    },
    async installFloor(folder, pages) {
      const work = open();
      const made = pages.map((page) => ({ id: newUuid(), path: `${folder}/${page.name}`, doc: PageDoc.open(page.text) }));
      const at = performance.now();
      await work.installDirectory(folder, made, [], () => undefined);
      return performance.now() - at;
    },
  };
}
