// Files dropped on a card: which cards take them, and how they reach the card's detail whether it
// is open already or opens after the drop.

import { describe, expect, test } from 'vitest';
import { LocalCacheStore } from '../../../../store/local';
import { localFake } from '../../../../store/localFake';
import { newWorkspaceRecord, WorkspaceRecords } from '../../../../workspace/records/records';
import { Work } from '../../../../workspace/work/work';
import { fileRefusal, handFiles, takeFiles } from './drop';

function cloudWork() {
  const db = new LocalCacheStore(localFake().run);
  const data = newWorkspaceRecord('P', '3f2504e0-4f89-41d3-9a0c-0305e82c3301');
  data.connection = { id: data.id, account: 'me', visibility: 1, role: 3 };
  data.people = [{ id: 'me', name: 'Me', role: 3 }];
  data.scopes = [{ folder: '', name: '' }];
  const work = new Work(db, 'account:me:p:p1:', data, new WorkspaceRecords(db, 'account:me:p:p1:'), { id: 'me', session: 's' }, null);
  const board = work.saveBoard('Shared', true);
  const card = work.createCard(board.id, 'Talked about', {});
  work.data.queue.length = 0;
  work.state = 'synced';
  return { work, board, card };
}

function localWork() {
  const db = new LocalCacheStore(localFake().run);
  const work = new Work(db, 'vault:x:local:', newWorkspaceRecord('P'), new WorkspaceRecords(db, 'vault:x:local:'), null, null);
  const board = work.saveBoard('Work', false);
  return { work, card: work.createCard(board.id, 'Plan', {}) };
}

const files = [new File(['x'], 'a.pdf')];

describe('fileRefusal', () => {
  test.each<[string, () => { work: Work; card: string }, string | null]>([
    ['a synced cloud card', () => ({ work: cloudWork().work, card: '' }), null],
    [
      'a card of a local board',
      () => {
        const { work, card } = localWork();
        return { work, card: card.id };
      },
      'card_file_unavailable',
    ],
    ['a missing card', () => ({ work: cloudWork().work, card: '00000000-0000-4000-8000-000000000099' }), 'card_file_unavailable'],
    [
      'a cloud card while offline',
      () => {
        const { work } = cloudWork();
        work.state = 'offline';
        return { work, card: '' };
      },
      'read_only',
    ],
    [
      'a cloud card holding 32 files',
      () => {
        const { work, card } = cloudWork();
        work.data.tasks[card.id] = { ...card, data: { ...card.data, attachments: Array.from({ length: 32 }, (_, n) => `00000000-0000-4000-8000-${String(n).padStart(12, '0')}`) } };
        return { work, card: card.id };
      },
      'attachment_limit',
    ],
  ])('%s', (_name, make, expected) => {
    const made = make();
    const id = made.card || Object.keys(made.work.data.tasks)[0]!;
    expect(fileRefusal(made.work, id)).toBe(expected);
  });
});

describe('handing dropped files to the card', () => {
  test('an open detail of the card takes them at once; a detail of another card does not', () => {
    const work = {};
    const taken: string[] = [];
    const stop = takeFiles(work, (card, given) => card === 'b' && (taken.push(`${card}:${given.length}`), true));
    handFiles(work, 'b', files);
    expect(taken).toEqual(['b:1']);
    handFiles(work, 'a', files);
    expect(taken).toEqual(['b:1']);
    stop();
    // The files for 'a' waited: its detail mounted now takes them, once.
    const later: string[] = [];
    takeFiles(work, (card) => (later.push(card), true));
    takeFiles(work, (card) => (later.push(`again ${card}`), true));
    expect(later).toEqual(['a']);
  });

  test('a later drop replaces files no detail took', () => {
    const work = {};
    handFiles(work, 'a', files);
    handFiles(work, 'b', [...files, ...files]);
    const seen: string[] = [];
    takeFiles(work, (card, given) => (seen.push(`${card}:${given.length}`), true));
    expect(seen).toEqual(['b:2']);
  });
});
