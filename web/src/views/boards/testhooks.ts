// Test hooks of the boards (testing programs only): linked cards made in bulk for a benchmark's
// board, the workspace's saves recorded so a benchmark can send the same writes to another
// folder in one commit, and a card changed under an open card's draft.

import { Folder, type Write } from '../../workspace/files/folder';
import type { Work } from '../../workspace/work/work';

export interface BoardTestHooks {
  /** Links the first check items of each page to the named board, one card per patch, in one save; the number linked. */
  bindChecks(board: string, pages: { path: string; patches: Record<string, unknown>[] }[]): Promise<number>;
  /** Starts recording the workspace's save passes and the writes of their commits. */
  recordSaves(): Promise<void>;
  /** What was recorded since `recordSaves`, which stops. */
  recordedSaves(): Promise<{ passes: number[]; commits: { writes: Write[]; ms: number }[] }>;
  /** Milliseconds of the writes sent as one commit to the folder the next folder dialog answers. */
  commitElsewhere(writes: Write[]): Promise<number>;
  /** Changes a card through the workspace and saves, as a change from another view or device lands while one is open. */
  changeCard(id: string, patch: Record<string, unknown>): Promise<void>;
}

interface Recording {
  passes: number[];
  commits: { writes: Write[]; ms: number }[];
  undo: () => void;
}

export function boardHooks(open: () => Work): BoardTestHooks {
  let recording: Recording | null = null;
  return {
    async bindChecks(name, pages) {
      const work = open();
      const board = work.boards.find((held) => held.data.name === name);
      if (!board) throw new Error('missing_board');
      let linked = 0;
      for (const { path, patches } of pages) {
        const page = work.pages.find((held) => held.path === path);
        if (!page) throw new Error('missing_page');
        const doc = await work.load(page.id);
        const checks = doc.blocks.filter((row) => row.kind === 'check').slice(0, patches.length);
        for (const [k, row] of checks.entries()) work.bind(page.id, row.id, [board.id], patches[k]);
        linked += checks.length;
      }
      await work.flush();
      return linked;
    },
    async recordSaves() {
      const work = open();
      recording?.undo();
      const saver = work.saver as unknown as { write: () => Promise<void> };
      const folder = work.folder!;
      const write = saver.write;
      const commit = folder.commit;
      const held: Recording = {
        passes: [],
        commits: [],
        undo: () => {
          saver.write = write;
          folder.commit = commit;
        },
      };
      saver.write = async function (this: unknown) {
        const at = performance.now();
        try {
          return await write.call(this);
        } finally {
          held.passes.push(performance.now() - at);
        }
      };
      folder.commit = async function (this: Folder, writes, cache) {
        const at = performance.now();
        try {
          return await commit.call(this, writes, cache);
        } finally {
          held.commits.push({ writes, ms: performance.now() - at });
        }
      };
      recording = held;
    },
    async recordedSaves() {
      const held = recording;
      if (!held) throw new Error('not_recording');
      held.undo();
      recording = null;
      return { passes: held.passes, commits: held.commits };
    },
    async commitElsewhere(writes) {
      const folder = await Folder.pick();
      if (!folder) throw new Error('cancelled');
      // The copy's files have identifiers of their own; their contents are checked as before.
      const sent = writes.map(({ path, expected, text }) => ({ path, expected, text }));
      const at = performance.now();
      await folder.commit(sent, []);
      return performance.now() - at;
    },
    async changeCard(id, patch) {
      const work = open();
      const card = work.data.tasks[id];
      if (!card) throw new Error('missing_card');
      work.changeCard(card, patch);
      await work.flush();
    },
  };
}
