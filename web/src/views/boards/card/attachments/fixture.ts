// Cloud projects for the attachment tests: a card on a shared board, and the service's part of a
// sync round.
import { LocalCacheStore } from '../../../../store/local';
import { localFake } from '../../../../store/localFake';
import { newWorkspaceRecord, WorkspaceRecords } from '../../../../workspace/records/records';
import type { WorkUser } from '../../../../workspace/work/types';
import { Work } from '../../../../workspace/work/work';

const user: WorkUser = { id: 'me', session: 's' };

/** A synced cloud project without a folder, with one titled card on a shared board. */
export function cloudWork() {
  const db = new LocalCacheStore(localFake().run);
  const data = newWorkspaceRecord('P', '3f2504e0-4f89-41d3-9a0c-0305e82c3301');
  data.connection = { id: data.id, account: user.id, visibility: 1, role: 3 };
  data.people = [{ id: 'me', name: 'Me', role: 3 }];
  data.scopes = [{ folder: '', name: '' }];
  const work = new Work(db, 'account:me:p:p1:', data, new WorkspaceRecords(db, 'account:me:p:p1:'), user, null);
  const board = work.saveBoard('Shared', true);
  const card = work.createCard(board.id, 'Talked about', {});
  work.data.queue.length = 0;
  work.state = 'synced';
  return { work, db, card: () => work.data.tasks[card.id]! };
}

/** The service's part of an exchange: each queued upload becomes an asset, or fails with the code. */
export function serviceRound(work: Work, fail: Record<string, string> = {}, rounds: string[] = []) {
  return async () => {
    rounds.push(work.data.uploads.map((upload) => upload.path as string).join(','));
    for (const upload of [...work.data.uploads]) {
      const path = upload.path as string;
      if (fail[path]) {
        upload.error = fail[path];
        continue;
      }
      work.data.uploads.splice(work.data.uploads.indexOf(upload), 1);
      (work.data.assets as Record<string, unknown>)[upload.id] = { id: upload.id, path, size: 4, version: 5, deleted: false };
    }
  };
}
