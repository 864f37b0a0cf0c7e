// Cards in device-cache entries of their own, against the real folder store: a save writes only
// the entries of the cards it changed, in the folder's commit with the index; removal leaves no
// entry; a project stored as one record opens, and its cards move out with the next save.

import { afterEach, describe, expect, test } from 'vitest';
import { cardKey, CARD_ENTRIES, INDEX } from '../../store/cachekeys';
import { WorkspaceRecords } from '../records/records';
import { findDriver, until } from '../testing/driver';
import { TestProject, type CommitCommand } from '../testing/project';
import type { Work } from './work';

const binary = findDriver();
if (!binary) console.warn('cardcache.driver.test: no quillfen_local_driver in build/*/native; skipping');

const CARDS = 300;

describe.skipIf(!binary)('card entries on the real folder store', () => {
  let project: TestProject;
  afterEach(async () => {
    await project?.end();
  });

  /** A board with `CARDS` cards, saved. */
  async function board(): Promise<{ work: Work; board: string }> {
    project = new TestProject(binary!, { 'a.md': 'a\n' });
    const work = await project.open();
    const made = work.saveBoard('Work', false);
    work.installCards(
      made.id,
      Array.from({ length: CARDS }, (_, k) => ({ id: `00000000-0000-4000-8000-${String(k).padStart(12, '0')}`, title: `card ${k}`, patch: {} })),
      () => {},
    );
    await work.flush();
    await until(() => !work.busy, 8000, 'the save');
    return { work, board: made.id };
  }

  /** The cache keys a commit's edits write and delete, below the project's prefix. */
  function edited(work: Work, commits: readonly CommitCommand[]): { written: string[]; deleted: string[]; index: Record<string, unknown> } {
    expect(commits).toHaveLength(1);
    const cache = commits[0]!.commit.cache ?? [];
    const short = (key: string) => key.slice(work.prefix.length);
    const index = cache.find((edit) => edit.key === work.prefix + INDEX)!;
    return {
      written: cache.filter((edit) => edit.value !== null && edit.key.startsWith(work.prefix + CARD_ENTRIES)).map((edit) => short(edit.key)),
      deleted: cache.filter((edit) => edit.value === null && edit.key.startsWith(work.prefix + CARD_ENTRIES)).map((edit) => short(edit.key)),
      index: JSON.parse(index.value!) as Record<string, unknown>,
    };
  }

  const storedCards = async (work: Work) => (await work.db.keys(work.prefix + CARD_ENTRIES)).length;
  /** The cards as the device cache holds them, read by a reader of its own. */
  const cachedCards = async (work: Work) => (await new WorkspaceRecords(work.db, work.prefix).load())!.tasks;

  test('one card changed: its entry alone goes with the index in the card file commit; a removed card leaves no entry; both hold after reopen', async () => {
    const { work } = await board();
    expect(await storedCards(work)).toBe(CARDS);
    const ids = Object.keys(work.data.tasks);
    const [moved, removed] = [ids[7]!, ids[8]!];

    const changed = edited(
      work,
      await project.commitsOf(async () => {
        work.changeCard(work.data.tasks[moved]!, { title: 'moved', order: 99_999 });
        await work.flush();
      }),
    );
    expect(changed.written).toEqual([cardKey(moved)]);
    expect(changed.deleted).toEqual([]);
    expect(changed.index).toMatchObject({ format: 5, tasks: {}, taskCount: CARDS });
    expect(JSON.stringify(changed.index).length).toBeLessThan(10_000);

    const gone = edited(
      work,
      await project.commitsOf(async () => {
        work.removeCard(removed);
        await work.flush();
      }),
    );
    expect(gone.written).toEqual([]);
    expect(gone.deleted).toEqual([cardKey(removed)]);
    expect(await work.db.get(work.prefix + cardKey(removed))).toBeNull();
    expect(await cachedCards(work)).toEqual(work.data.tasks);

    // The card files are read again at opening; the cache follows them.
    const again = await project.reopen();
    expect(again.data.tasks[moved]!.data.title).toBe('moved');
    expect(again.data.tasks[removed]).toBeUndefined();
    expect(await storedCards(again)).toBe(CARDS - 1);
    expect(await cachedCards(again)).toEqual(again.data.tasks);
    // Cards equal to their entries are not written again.
    const quiet = await project.commitsOf(async () => {
      again.changeCard(again.data.tasks[ids[0]!]!, { title: 'first' });
      await again.flush();
    });
    expect(edited(again, quiet).written).toEqual([cardKey(ids[0]!)]);
  });

  test('a project stored as one record opens with its cards, which move to entries of their own with the next save', async () => {
    const { work } = await board();
    const held = structuredClone(work.data.tasks);
    // The record as the program before kept it: every card inside the index, no card entries.
    const old = { ...JSON.parse((await work.db.get(work.prefix + INDEX))!), format: 1, tasks: held };
    delete old.taskCount;
    const prefix = work.prefix;
    const keys = await work.db.keys(prefix + CARD_ENTRIES);
    await work.db.save([{ key: prefix + INDEX, value: JSON.stringify(old) }, ...keys.map((key) => ({ key, value: null }))]);

    expect(await new WorkspaceRecords(work.db, prefix).load()).toMatchObject({ format: 1, tasks: held });

    const reopened = await project.reopen();
    expect(Object.keys(reopened.data.tasks).sort()).toEqual(Object.keys(held).sort());
    const id = Object.keys(held)[3]!;
    reopened.changeCard(reopened.data.tasks[id]!, { title: 'after the upgrade' });
    await reopened.flush();
    expect(await storedCards(reopened)).toBe(CARDS);
    expect(JSON.parse((await reopened.db.get(prefix + INDEX))!)).toMatchObject({ format: 5, tasks: {}, taskCount: CARDS });
    expect(await cachedCards(reopened)).toEqual(reopened.data.tasks);

    const last = await project.reopen();
    expect(last.data.tasks[id]!.data.title).toBe('after the upgrade');
    expect(await cachedCards(last)).toEqual(last.data.tasks);
  });
});
