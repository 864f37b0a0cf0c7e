// The parts of the workspace that need no folder: cloud changes coalesced per save, the save
// timer, and how a recovery draft can be archived. Folder behaviour is in work.driver.test.ts.

import { afterEach, describe, expect, test, vi } from 'vitest';
import * as Y from 'yjs';
import { LocalCacheStore } from '../../store/local';
import { localFake } from '../../store/localFake';
import { newWorkspaceRecord, WorkspaceRecords, type PageChange } from '../records/records';
import { QuillfenError } from '../../shell/host/errors';
import { decodeBase64, encodeBase64 } from '../files/text';
import { PageDoc } from '../document/pagedoc';
import { docKey } from '../../store/cachekeys';
import type { Folder } from '../files/folder';
import { attach, Work, type WorkUser } from './work';

const user: WorkUser = { id: 'user-1', session: 's' };
const prefix = 'account:user-1:p:p1:';

function linkedWork(): { work: Work; sent: Record<string, unknown>[] } {
  const fake = localFake();
  const db = new LocalCacheStore(fake.run);
  const data = newWorkspaceRecord('Project', '3f2504e0-4f89-41d3-9a0c-0305e82c3301');
  data.connection = { id: data.id, account: user.id, visibility: 1, role: 3 };
  return { work: new Work(db, prefix, data, new WorkspaceRecords(db, prefix), user, null), sent: fake.sent };
}

/** An update that inserts the text into a document holding `before`. */
function typing(before: Y.Doc, text: string): string {
  const vector = Y.encodeStateVector(before);
  before.getText('markdown').insert(before.getText('markdown').length, text);
  return encodeBase64(Y.encodeStateAsUpdate(before, vector));
}

/** A local project whose first store of a save makes another change; its stores counted. */
function changedInFirstStore(): { work: Work; stores: () => number } {
  const fake = localFake();
  let stores = 0;
  const db = new LocalCacheStore(async (command) => {
    if (command.kind === 'store' && ++stores === 1) work.changed();
    return fake.run(command);
  });
  const work = new Work(db, prefix, newWorkspaceRecord('P'), new WorkspaceRecords(db, prefix), null, null);
  return { work, stores: () => stores };
}

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe('construction', () => {
  test.each([
    ['a record of another format', { format: 2 }, user, 'upgrade_required'],
    ['a connection of another account', { connection: { id: 'x', account: 'someone' } }, user, 'denied'],
    ['a connection while signed out', { connection: { id: 'x', account: 'user-1' } }, null, 'denied'],
  ])('%s is refused', (_name, patch, who, code) => {
    const db = new LocalCacheStore(localFake().run);
    const data = { ...newWorkspaceRecord('P'), ...patch };
    expect(() => new Work(db, prefix, data, new WorkspaceRecords(db, prefix), who, null)).toThrow(new QuillfenError(code));
  });

  test('a linked project starts offline, a local one local', () => {
    expect(linkedWork().work.state).toBe('offline');
    const db = new LocalCacheStore(localFake().run);
    expect(new Work(db, prefix, newWorkspaceRecord('P'), new WorkspaceRecords(db, prefix), null, null).state).toBe('local');
  });
});

describe('queue', () => {
  test('two edits of one page become one entry whose update holds both', () => {
    const { work } = linkedWork();
    const doc = new Y.Doc();
    const first = typing(doc, 'a');
    const second = typing(doc, 'b');
    work.model.queue('user', { kind: 'page', id: 'page-1', update: first, checks: ['b1'] });
    work.model.queue('user', { kind: 'page', id: 'page-1', update: second, checks: ['b1', 'b2'] });
    expect(work.data.queue).toHaveLength(1);
    const change = work.data.queue[0]!.change as PageChange;
    expect(change.checks).toEqual(['b1', 'b2']);
    const replica = new Y.Doc();
    Y.applyUpdate(replica, decodeBase64(change.update));
    expect(replica.getText('markdown').toString()).toBe('ab');
  });

  test.each([
    ['after the entry was attempted', (work: Work) => (work.data.queue[0]!.attempted = true), { kind: 'page', id: 'page-1' }],
    ['for another page', () => {}, { kind: 'page', id: 'page-2' }],
    ['carrying a path', () => {}, { kind: 'page', id: 'page-1', path: 'moved.md' }],
    ['of another visibility', (work: Work) => (work.data.connection!.visibility = 2), { kind: 'page', id: 'page-1' }],
    ['while a card stage is open', (work: Work) => work.beginCardStage(), { kind: 'page', id: 'page-1' }],
  ])('an edit %s queues a second entry', (_name, setup, change) => {
    const { work } = linkedWork();
    const doc = new Y.Doc();
    work.model.queue('user', { kind: 'page', id: 'page-1', update: typing(doc, 'a') });
    setup(work);
    work.model.queue('user', { ...change, update: typing(doc, 'b') } as PageChange);
    expect(work.data.queue).toHaveLength(2);
  });

  test('board changes coalesce unless one closes the board; nothing is queued without a connection', () => {
    const { work } = linkedWork();
    work.model.queue('user', { kind: 'board', id: 'b', data: { name: 'one' }, expected: 0 });
    work.model.queue('user', { kind: 'board', id: 'b', data: { name: 'two' }, expected: 0 });
    expect(work.data.queue.map((entry) => (entry.change as { data?: unknown }).data)).toEqual([{ name: 'two' }]);
    work.model.queue('user', { kind: 'board', id: 'b', data: { name: 'two', closed: true }, expected: 0 });
    expect(work.data.queue).toHaveLength(2);

    const db = new LocalCacheStore(localFake().run);
    const local = new Work(db, prefix, newWorkspaceRecord('P'), new WorkspaceRecords(db, prefix), null, null);
    local.model.queue('user', { kind: 'board', id: 'b', data: {}, expected: 0 });
    expect(local.data.queue).toHaveLength(0);
  });
});

describe('the save timer', () => {
  test.each([
    ['a synced project with a sync engine and a waiting outbox saves after 30 ms', 'synced', true, true, 30],
    ['without a sync engine: 90 ms', 'synced', false, true, 90],
    ['with an empty outbox: 90 ms', 'synced', true, false, 90],
    ['while not synced: 90 ms', 'syncing', true, true, 90],
  ] as const)('%s', async (_name, state, engine, outbox, delay) => {
    vi.useFakeTimers();
    const { work, sent } = linkedWork();
    work.state = state;
    if (engine) attach(work, { onSaved: () => {} });
    if (outbox) work.model.queue('user', { kind: 'board', id: 'b', data: {}, expected: 0 });
    work.changed();
    await vi.advanceTimersByTimeAsync(delay - 1);
    expect(sent.some((command) => command.kind === 'store')).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(sent.some((command) => command.kind === 'store')).toBe(true);
    expect(work.busy).toBe(false);
  });

  test('where the window draws frames, the save the timer starts and the next round for a change made during a save each begin after a frame', async () => {
    vi.useFakeTimers();
    const frames: FrameRequestCallback[] = [];
    vi.stubGlobal('document', { visibilityState: 'visible' });
    vi.stubGlobal('requestAnimationFrame', (callback: FrameRequestCallback) => frames.push(callback));
    const frame = async () => {
      for (const callback of frames.splice(0)) callback(0);
      await vi.advanceTimersByTimeAsync(0);
    };
    const { work, stores } = changedInFirstStore();
    work.changed();
    await vi.advanceTimersByTimeAsync(90);
    expect(stores()).toBe(0);
    await frame();
    expect(stores()).toBe(1);
    // Short of the wait's end for a window that draws no frames.
    await vi.advanceTimersByTimeAsync(40);
    expect(stores()).toBe(1);
    expect(work.busy).toBe(true);
    await frame();
    expect(stores()).toBe(2);
    expect(work.busy).toBe(false);
  });

  test('where the window draws frames, a save that commands wait on waits for no frame', async () => {
    vi.useFakeTimers();
    vi.stubGlobal('document', { visibilityState: 'visible' });
    vi.stubGlobal('requestAnimationFrame', () => 0);
    const { work, sent } = linkedWork();
    work.state = 'synced';
    attach(work, { onSaved: () => {} });
    work.model.queue('user', { kind: 'board', id: 'b', data: {}, expected: 0 });
    work.changed();
    await vi.advanceTimersByTimeAsync(30);
    expect(sent.some((command) => command.kind === 'store')).toBe(true);
  });

  test('a change made while a save waits for the store is saved by the next round', async () => {
    const { work, stores } = changedInFirstStore();
    work.changed();
    await work.flush();
    expect(stores()).toBe(2);
    expect(work.busy).toBe(false);
  });

  test('a failed save keeps the error, and later saves fail with it until cleared', async () => {
    const fake = localFake();
    let fail = true;
    const db = new LocalCacheStore(async (command) => {
      if (fail && command.kind === 'store') throw new QuillfenError('storage_full');
      return fake.run(command);
    });
    const work = new Work(db, prefix, newWorkspaceRecord('P'), new WorkspaceRecords(db, prefix), null, null);
    work.changed();
    await expect(work.flush()).rejects.toThrow('storage_full');
    expect(work.readOnly).toBe(true);
    fail = false;
    await expect(work.flush()).rejects.toThrow('storage_full');
    await work.retry();
    expect(work.readOnly).toBe(false);
    expect(work.busy).toBe(false);
  });
});

describe('what the window redraws from', () => {
  test('typing in a page and the save after it move only the revision (the status follows them itself); a layout change and a new name move both', async () => {
    const db = new LocalCacheStore(localFake().run);
    const work = new Work(db, prefix, newWorkspaceRecord('P'), new WorkspaceRecords(db, prefix), null, null);
    const doc = PageDoc.open('# Title\ntext');
    work.addPage({ id: 'p1', path: 'a.md', shared: false, version: 0 }, doc);
    await work.flush();
    const [title, body] = doc.blocks.map((block) => block.id) as [string, string];
    const step = (edit: () => void): [boolean, boolean] => {
      const [view, all] = [work.snapshot(), work.version];
      edit();
      return [work.snapshot() !== view, work.version !== all];
    };
    expect(step(() => doc.replace(body, 'text!'))).toEqual([false, true]);
    expect(work.busy).toBe(true);
    expect(step(() => doc.replace(body, 'text!!'))).toEqual([false, true]);
    // The page is named by its heading from now on: its title is what the tab and tree show.
    expect(step(() => doc.configure('page', { props: { 'quillfen.page.heading-name': 'Title' } }))).toEqual([true, true]);
    expect(work.data.pages.p1!.headingName).toBe('Title');
    expect(step(() => doc.replace(title, '# Other'))).toEqual([true, true]);
    expect(work.data.pages.p1!.headingName).toBe('Other');
    expect(step(() => doc.replace(body, 'text!!!'))).toEqual([false, true]);
    // The save that lands moves only the revision too: the status button follows it itself.
    const [view, all] = [work.snapshot(), work.version];
    await work.flush();
    expect([work.snapshot() !== view, work.version !== all, work.busy]).toEqual([false, true, false]);
    expect(step(() => doc.replace(body, 'after the save'))).toEqual([false, true]);
    expect(step(() => doc.replace(body, 'after the save.'))).toEqual([false, true]);
  });

  // The window's frame (sidebar, tab strip, toolbar) shows no card: a write of local cards alone
  // redraws the window (its board and card views) without it; anything else redraws it too.
  const localWork = () => {
    const db = new LocalCacheStore(localFake().run);
    return new Work(db, prefix, newWorkspaceRecord('P'), new WorkspaceRecords(db, prefix), null, null);
  };
  const ticked = { checklists: [{ id: '00000000-0000-4000-8000-0000000000b1', name: 'Pack', items: [{ id: '00000000-0000-4000-8000-0000000000b2', text: 'Tent', checked: true }] }] };
  test.each<[string, () => [Work, () => void], [boolean, boolean]]>([
    ['an item of a local card ticked', () => {
      const work = localWork();
      const card = work.createCard(work.saveBoard('Work').id, 'Trip');
      return [work, () => work.changeCard(work.data.tasks[card.id]!, ticked)];
    }, [true, false]],
    ['a local card renamed', () => {
      const work = localWork();
      const card = work.createCard(work.saveBoard('Work').id, 'Trip');
      return [work, () => work.changeCard(work.data.tasks[card.id]!, { title: 'Journey' })];
    }, [true, false]],
    ['a card on a shared board (its change is queued for the cloud)', () => {
      const { work } = linkedWork();
      const card = work.createCard(work.saveBoard('Team', true).id, 'Plan');
      return [work, () => work.changeCard(work.data.tasks[card.id]!, ticked)];
    }, [true, true]],
    ['the card of a page line (its page changes with it)', () => {
      const work = localWork();
      const doc = PageDoc.open('- [ ] Milk\n');
      const page = '00000000-0000-4000-8000-0000000000e1';
      work.addPage({ id: page, path: 'Tasks.md', shared: false, version: 0 }, doc);
      const card = work.bind(page, doc.blocks[0]!.id, [work.saveBoard('Work').id]);
      return [work, () => work.changeCard(work.data.tasks[card.id]!, { status: 'done' })];
    }, [true, true]],
    ['a board renamed (the tab strip and sidebar name it)', () => {
      const work = localWork();
      const board = work.saveBoard('Work');
      return [work, () => work.saveBoard('Renamed', false, work.data.boards[board.id])];
    }, [true, true]],
    ['a local card changed within a write of more', () => {
      const work = localWork();
      const board = work.saveBoard('Work');
      const card = work.createCard(board.id, 'Trip');
      return [work, () => work.model.write('user', () => {
        work.changeCard(work.data.tasks[card.id]!, ticked);
        work.saveBoard('Renamed', false, work.data.boards[board.id]);
      })];
    }, [true, true]],
  ])('%s: [window, frame] redrawn', (_name, make, expected) => {
    const [work, change] = make();
    const [view, frame] = [work.snapshot(), work.frameRevision];
    change();
    expect([work.snapshot() !== view, work.frameRevision !== frame]).toEqual(expected);
  });
});

describe('the folders of the tree', () => {
  const db = new LocalCacheStore(localFake().run);
  const data = newWorkspaceRecord('P');
  data.folders = ['Empty'];
  const page = (id: string, path: string, more: object = {}) => (data.pages[id] = { id, path, shared: false, version: 0, ...more });
  page('a', 'Notes/deep/a.md');
  page('b', 'Gone/b.md', { missing: true });
  page('c', 'Kept/c.md', { missing: true });
  page('d', 'Shared/d.md', { missing: true, shared: true });
  const work = new Work(db, prefix, data, new WorkspaceRecords(db, prefix), null, null);
  work.metadata.set('c', {} as never);
  work.files = [{ path: 'Media/x.png', dir: false, size: 1, modified: 0 } as (typeof work.files)[number]];
  test.each([
    ['Empty', true],
    ['Notes', true],
    ['Notes/deep', true],
    ['Note', false],
    ['Notes/deep/a.md', false],
    ['Gone', false],
    ['Kept', true],
    ['Shared', true],
    ['Media', true],
    ['Other', false],
  ])('%s: %s, as the listing has it', (folder, held) => {
    expect(work.hasFolder(folder)).toBe(held);
    expect(work.folders.includes(folder)).toBe(held);
  });
});

describe('a missing page\'s copy to restore', () => {
  const folder = { selection: { id: 'grant', recovery: null } } as unknown as Folder;
  // Each line: what the page still has here, and whether there is a copy to write back.
  test.each<[string, { folder?: boolean; missing?: boolean; shared?: boolean; cached?: boolean; side?: boolean; loaded?: boolean }, boolean]>([
    ['nothing: never opened on this device', {}, false],
    ['shared', { shared: true }, true],
    ['a cached document', { cached: true }, true],
    ['a side file', { side: true }, true],
    ['its document in memory', { loaded: true }, true],
    ['a cached document, but the page is not missing', { cached: true, missing: false }, false],
    ['a cached document, but no folder', { cached: true, folder: false }, false],
  ])('%s', async (_name, has, expected) => {
    const db = new LocalCacheStore(localFake().run);
    const data = newWorkspaceRecord('P');
    const page = { id: 'p', path: 'Gone.md', shared: !!has.shared, version: 0, ...(has.missing === false ? {} : { missing: true }) };
    const work = new Work(db, prefix, data, new WorkspaceRecords(db, prefix), null, has.folder === false ? null : folder);
    if (has.loaded) work.addPage(page, PageDoc.open('# Gone\n'));
    else data.pages.p = page;
    // Another page's entry must not count for this one.
    await db.save([{ key: prefix + docKey('q'), value: '{"state":"AAA=","base":"q"}' }]);
    if (has.cached) await db.save([{ key: prefix + docKey('p'), value: '{"state":"AAA=","base":"# Gone\\n"}' }]);
    if (has.side) work.metadata.set('p', {} as never);
    expect(await work.restorable('p')).toBe(expected);
  });
});

describe('recoveryArchive', () => {
  test.each([
    ['no draft', 'keep', null],
    ['deletions only', 'keep', [{ path: 'a.md', expected: 'h', text: null }]],
    ['page texts', 'history', [{ path: 'a.md', expected: 'h', text: 'x' }, { path: 'b.TXT', expected: null, text: 'y' }, { path: 'c.md', expected: 'h', text: null }]],
    ['a page side file', 'zip', [{ path: 'a.md', expected: 'h', text: 'x' }, { path: '.quillfen/pages/1.json', expected: null, text: '{}' }]],
    ['a media file', 'zip', [{ path: 'a.png', expected: null, text: 'AAAA' }]],
    ['a page-like file under the side folder', 'zip', [{ path: '.quillfen/x.md', expected: null, text: 'x' }]],
  ])('%s: %s', (_name, archive, writes) => {
    const { work } = linkedWork();
    work.setRecovery(writes ? { writes, reason: 'conflict' } : null, false);
    expect(work.recoveryArchive).toBe(archive);
  });
});

describe('the cards linked to a page', () => {
  // Kept by page between changes: after each step the answer is the walk of every card's link.
  const walked = (work: Work, page: string) => Object.values(work.data.tasks).filter((card) => card.page === page && card.block !== null);
  const linked = (work: Work, id: string, page: string | null, block: string | null) => work.model.card('user', { ...work.data.tasks[id]!, page, block });
  test.each<[string, (work: Work, ids: string[]) => void]>([
    ['a card linked to a block', (work, ids) => linked(work, ids[0]!, 'p1', 'b1')],
    ['a card moved to another page', (work, ids) => linked(work, ids[1]!, 'p2', 'b9')],
    ['a card unlinked', (work, ids) => linked(work, ids[1]!, null, null)],
    ['a card linked to a page without a block', (work, ids) => linked(work, ids[2]!, 'p1', null)],
    ['a card removed', (work, ids) => work.removeCard(ids[1]!)],
    ['a card created', (work, ids) => ids.push(work.createCard(Object.keys(work.data.boards)[0]!, 'Fourth').id)],
    ['the cards put back after a failed operation', (work, ids) => {
      const held = work.holdCards();
      linked(work, ids[0]!, 'p2', 'b2');
      work.restoreCards(held);
    }],
    ['cards adopted from their files', (work, ids) => work.model.adoptFiles([], [{ ...work.data.tasks[ids[2]!]!, page: 'p2', block: 'b3' }])],
  ])('%s', (_name, change) => {
    const db = new LocalCacheStore(localFake().run);
    const work = new Work(db, 'vault:x:local:', newWorkspaceRecord('P'), new WorkspaceRecords(db, 'vault:x:local:'), null, null);
    const board = work.saveBoard('Board', false).id;
    const ids = ['First', 'Second', 'Third'].map((title) => work.createCard(board, title).id);
    linked(work, ids[1]!, 'p1', 'b2');
    linked(work, ids[2]!, 'p2', 'b1');
    for (const page of ['p1', 'p2']) expect(work.cardsFor(page)).toEqual(walked(work, page));
    change(work, ids);
    for (const page of ['p1', 'p2', 'p3']) expect(work.cardsFor(page)).toEqual(walked(work, page));
  });
});
