// What comes from outside a workspace: hooks attached and detached by their owner only, and
// writes applied from the cloud project, which redraw once and are never queued back to it.

import { describe, expect, test } from 'vitest';
import { LocalCacheStore } from '../../store/local';
import { localFake } from '../../store/localFake';
import { newWorkspaceRecord, WorkspaceRecords } from '../records/records';
import { PageDoc } from '../document/pagedoc';
import { attach, detachHook, keepOnSwitch, type Hooked } from './remote';
import { Work, type WorkUser } from './work';

const user: WorkUser = { id: 'user-1', session: 's' };
const prefix = 'account:user-1:p:p1:';

function linkedWork(): Work {
  const db = new LocalCacheStore(localFake().run);
  const data = newWorkspaceRecord('Project', '3f2504e0-4f89-41d3-9a0c-0305e82c3301');
  data.connection = { id: data.id, account: user.id, visibility: 1, role: 3 };
  return new Work(db, prefix, data, new WorkspaceRecords(db, prefix), user, null);
}

describe('attach', () => {
  test('sets the hooks given, and its detacher clears each only while it is still the one it set', () => {
    const target: Hooked = {};
    const save = () => {};
    const index = () => {};
    const other = () => {};
    const detach = attach(target, { onSwitch: save, onIndex: index, onSaved: undefined });
    expect([target.onSwitch, target.onIndex, 'onSaved' in target]).toEqual([save, index, false]);
    attach(target, { onIndex: other });
    detach();
    expect([target.onSwitch, target.onIndex]).toEqual([undefined, other]);
    // A second call changes nothing, even after someone attached the same hook again.
    attach(target, { onSwitch: save });
    detach();
    expect(target.onSwitch).toBe(save);
  });

  test('a workspace calls what is attached and stops when it is detached', async () => {
    const work = linkedWork();
    const saved: number[] = [];
    const detach = attach(work, { onSaved: () => saved.push(work.data.queue.length) });
    work.saveBoard('Board', true);
    await work.flush();
    detach();
    work.saveBoard('Another', true);
    await work.flush();
    expect(saved).toEqual([1]);
    expect(work.onSaved).toBeUndefined();
  });
});

describe('keepOnSwitch', () => {
  test('an open card and the page view under it both keep theirs, whichever comes back first', () => {
    const target: Hooked = {};
    const kept: string[] = [];
    let leavePage = keepOnSwitch(target, () => kept.push('page'));
    const leaveCard = keepOnSwitch(target, () => kept.push('card'));
    // The page view attaches again (its mode changed) while the card stays open.
    leavePage();
    leavePage = keepOnSwitch(target, () => kept.push('page again'));
    target.onSwitch?.();
    expect(kept).toEqual(['card', 'page again']);
    leaveCard();
    kept.length = 0;
    target.onSwitch?.();
    expect(kept).toEqual(['page again']);
    // Hooks cleared by the workspace come back with the next one kept.
    detachHook(target, 'onSwitch');
    leavePage();
    keepOnSwitch(target, () => kept.push('after'));
    kept.length = 0;
    target.onSwitch?.();
    expect(kept).toEqual(['after']);
  });

  test('one that throws does not keep the others from saving, and its error is passed on', () => {
    const target: Hooked = {};
    const kept: string[] = [];
    keepOnSwitch(target, () => {
      throw new Error('storage');
    });
    keepOnSwitch(target, () => kept.push('card'));
    expect(() => target.onSwitch?.()).toThrow('storage');
    expect(kept).toEqual(['card']);
  });
});

describe('applyRemote', () => {
  test('what it applies is not queued back, and it redraws once however much it wrote', () => {
    const work = linkedWork();
    const doc = PageDoc.open('# Shared\n');
    work.addPage({ id: 'p', path: 'p.md', shared: true, version: 1 }, doc);
    let redraws = 0;
    work.subscribe(() => redraws++);
    const board = work.applyRemote(() => {
      const made = work.saveBoard('From the cloud', true);
      doc.replace(doc.blocks[0]!.id, '# Renamed elsewhere');
      return made;
    });
    expect(redraws).toBe(1);
    expect(work.data.boards[board.id]?.data.name).toBe('From the cloud');
    expect(work.data.sharedBoards).toEqual([board.id]);
    expect(work.data.queue).toEqual([]);
    expect(work.busy).toBe(true);

    // The same writes of the user's own go to the cloud project.
    work.saveBoard('Mine', true);
    doc.replace(doc.blocks[0]!.id, '# Renamed here');
    expect(work.data.queue.map((entry) => entry.change.kind)).toEqual(['board', 'page']);
  });
});
