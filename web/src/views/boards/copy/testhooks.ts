// Test hooks of copies and exports (testing programs only): the time from a click to the commit
// it leads to, with that commit's writes for a floor elsewhere, and the floor of an export: the
// same entries packed at once and written by the host's save.

import { zipSync, unzipSync } from 'fflate';
import { runLocal, type Folder, type Write } from '../../../workspace/files/folder';
import { decodeBase64, encodeBase64 } from '../../../workspace/files/text';
import type { Work } from '../../../workspace/work/work';

export interface CopyTestHooks {
  /** Watches for the next click and the first commit that ends after it. */
  armClickToCommit(): Promise<void>;
  /** Milliseconds from that click to the end of that commit (`sent`: to its start), and its writes. */
  clickToCommit(): Promise<{ ms: number; sent: number; writes: Write[] }>;
  /** Milliseconds to pack the entries of a saved export (given as base64) in one go and save them. */
  exportFloor(name: string, format: string, data: string): Promise<number>;
  /** The marks of the last export, in milliseconds since the page started. */
  exportMarks(): Promise<Record<string, number>>;
}

export function copyHooks(open: () => Work): CopyTestHooks {
  type Timed = { ms: number; sent: number; writes: Write[] };
  let watch: { click: number | null; done: Promise<Timed> } | null = null;
  return {
    async armClickToCommit() {
      const folder = open().folder as Folder;
      const commit = folder.commit;
      let settle: (value: Timed) => void = () => {};
      const held = { click: null as number | null, done: new Promise<Timed>((resolve) => (settle = resolve)) };
      document.addEventListener('click', () => (held.click ??= performance.now()), { capture: true, once: true });
      folder.commit = async function (this: Folder, writes, cache) {
        const sent = performance.now();
        try {
          return await commit.call(this, writes, cache);
        } finally {
          if (held.click !== null) {
            folder.commit = commit;
            settle({ ms: performance.now() - held.click, sent: sent - held.click, writes });
          }
        }
      };
      watch = held;
    },
    async clickToCommit() {
      if (!watch) throw new Error('not_armed');
      const out = await watch.done;
      watch = null;
      return out;
    },
    async exportFloor(name, format, data) {
      const bytes = decodeBase64(data);
      const entries = format === 'zip' ? unzipSync(bytes) : null;
      const at = performance.now();
      const out = entries ? zipSync(Object.fromEntries(Object.entries(entries).map(([path, entry]) => [path, [entry, { level: 5, mtime: new Date(2000, 0, 1) }]])) as never) : new TextEncoder().encode(new TextDecoder().decode(bytes));
      // As an export saves: the target first, then the bytes.
      const token = await runLocal<string | null>({ kind: 'pickExport', name });
      if (token === null) throw new Error('cancelled');
      await runLocal({ kind: 'saveCopy', name, data: encodeBase64(out), token });
      return performance.now() - at;
    },
    async exportMarks() {
      const out: Record<string, number> = {};
      for (const mark of performance.getEntriesByType('mark')) if (mark.name.startsWith('quillfen-export-')) out[mark.name.slice(16)] = mark.startTime;
      return out;
    },
  };
}
