// For tests of the board views: a workspace without a folder (local, or cloud-linked with three
// people), a board with two lists, a label per colour asked for and custom fields, and a page
// whose check lines cards can be linked to.

import { LocalCacheStore } from '../../store/local';
import { localFake } from '../../store/localFake';
import type { BoardRecord, CardRecord } from '../../workspace/cards/cards';
import { PageDoc } from '../../workspace/document/pagedoc';
import { newWorkspaceRecord, WorkspaceRecords, type PageRecord } from '../../workspace/records/records';
import { Work, type WorkUser } from '../../workspace/work/work';

export const USER: WorkUser = { id: 'me', session: 's' };
export const LIST_A = '00000000-0000-4000-8000-0000000000a1';
export const LIST_B = '00000000-0000-4000-8000-0000000000a2';
export const LABEL_A = '00000000-0000-4000-8000-0000000000c1';
export const LABEL_B = '00000000-0000-4000-8000-0000000000c2';
export const TEXT = '00000000-0000-4000-8000-0000000000f1';
export const NUMBER = '00000000-0000-4000-8000-0000000000f2';
export const CHECK = '00000000-0000-4000-8000-0000000000f3';
export const DATE = '00000000-0000-4000-8000-0000000000f4';
export const PAGE = '00000000-0000-4000-8000-0000000000e1';

export function localWork(): Work {
  const db = new LocalCacheStore(localFake().run);
  return new Work(db, 'vault:x:local:', newWorkspaceRecord('P'), new WorkspaceRecords(db, 'vault:x:local:'), null, null);
}

export function cloudWork(): Work {
  const db = new LocalCacheStore(localFake().run);
  const data = newWorkspaceRecord('P', '3f2504e0-4f89-41d3-9a0c-0305e82c3301');
  data.connection = { id: data.id, account: USER.id, visibility: 1, role: 3 };
  data.people = [{ id: 'me', name: 'Me', role: 3 }, { id: 'ann', name: 'Ann Lee' }, { id: 'bob', name: 'Bob' }, { id: 'gone', name: 'Gone', expires: 1 }];
  return new Work(db, 'account:me:p:p1:', data, new WorkspaceRecords(db, 'account:me:p:p1:'), USER, null);
}

/** A board with the lists Inbox and Later, the labels Bug (red) and Idea (blue) and one field of each kind. */
export function boardWith(work: Work, extra: Partial<BoardRecord['data']> = {}, shared = false): BoardRecord {
  const board = work.saveBoard('Work', shared);
  const data: BoardRecord['data'] = {
    ...board.data,
    lists: [
      { id: LIST_A, name: 'Inbox' },
      { id: LIST_B, name: 'Later' },
    ],
    labels: [
      { id: LABEL_A, name: 'Bug', color: 'red' },
      { id: LABEL_B, name: 'Idea', color: 'blue' },
    ],
    fields: [
      { id: TEXT, name: 'Notes', kind: 'text' },
      { id: NUMBER, name: 'Cost', kind: 'number' },
      { id: CHECK, name: 'Paid', kind: 'check' },
      { id: DATE, name: 'Review', kind: 'date' },
    ],
    ...extra,
  };
  work.data.boards[board.id] = { ...board, data };
  return work.data.boards[board.id]!;
}

/** A page of check lines, loaded, to link cards to. */
export function linkedPage(work: Work, text: string, path = 'Tasks.md'): { id: string; doc: PageDoc } {
  const record: PageRecord = { id: PAGE, path, shared: false, version: 0 };
  const doc = PageDoc.open(text);
  work.addPage(record, doc);
  return { id: record.id, doc };
}

export function titles(cards: readonly CardRecord[]): string[] {
  return cards.map((card) => String(card.data.title ?? card.id));
}
