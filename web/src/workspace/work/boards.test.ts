// Removing a board takes its device-only entries with it: the template lists keep every other
// board's entries.

import { expect, test } from 'vitest';
import { LocalCacheStore } from '../../store/local';
import { localFake } from '../../store/localFake';
import { newWorkspaceRecord, WorkspaceRecords } from '../records/records';
import { Work } from './work';

test('a removed board leaves the board and card template lists, without its entries', () => {
  const db = new LocalCacheStore(localFake().run);
  const work = new Work(db, 'vault:x:local:', newWorkspaceRecord('P'), new WorkspaceRecords(db, 'vault:x:local:'), null, null);
  const gone = work.saveBoard('Gone', false);
  const kept = work.saveBoard('Kept', false);
  work.model.nav('user', (nav) => {
    nav.boardTemplates = [kept.id, gone.id];
    nav.cardTemplates = [{ board: gone.id, name: 'a' }, { board: kept.id, name: 'b' }];
  });
  work.setBoardClosed(work.data.boards[gone.id]!, true);
  work.removeBoard(gone.id);
  expect(work.nav.boardTemplates).toEqual([kept.id]);
  expect(work.nav.cardTemplates).toEqual([{ board: kept.id, name: 'b' }]);
});
