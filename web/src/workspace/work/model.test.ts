// The one write path of the workspace record: what each write marks, that a write redraws once
// however many records it changes, that a change from the cloud is never queued back, and that
// a page record, an outbox entry or a card changed anywhere in a large project is stored by the
// next save.

import { describe, expect, test } from 'vitest';
import { LocalCacheStore } from '../../store/local';
import { localFake } from '../../store/localFake';
import { newNavState, newWorkspaceRecord, WorkspaceRecords, type OutboxChange, type OutboxEntry, type PageRecord, type WorkspaceRecord } from '../records/records';
import type { CardRecord } from '../files/sidefiles';
import { Model, type ModelHost } from './model';
import { Work } from './work';

function model(): { model: Model; calls: string[] } {
  const calls: string[] = [];
  const nav = newNavState();
  const host: ModelHost = {
    mark: (kind, id) => calls.push(`mark ${kind}:${id}`),
    touch: (id) => calls.push(`touch ${id}`),
    touchCard: (id) => calls.push(`touch card ${id}`),
    entries: () => {},
    changed: (scope) => calls.push(scope ? `changed ${scope}` : 'changed'),
    queue: (change) => calls.push(`queue ${change.kind}:${change.id}`),
    nav: () => nav,
    persistNav: (now) => calls.push(now ? 'store navigation now' : 'store navigation soon'),
    render: () => calls.push('render'),
  };
  const data = newWorkspaceRecord('P', 'project');
  data.pages.p = { id: 'p', path: 'a.md', shared: false, version: 0, icon: '🙂' };
  data.comments = { c1: { id: 'c1', page: 'p' }, c2: { id: 'c2', task: 't' }, c3: { id: 'c3', page: 'q' } };
  return { model: new Model(data, host), calls };
}

const card: CardRecord = { id: 't', page: null, block: null, version: 0, versions: {}, data: { title: 'T', boards: [], status: 'todo', order: 0 } as unknown as CardRecord['data'] };
const change: OutboxChange = { kind: 'page', id: 'p', update: 'AA==' };

describe('the page state counter', () => {
  test.each<[string, (m: Model) => void, boolean]>([
    ['a new page record', (m) => m.addPage('disk', { id: 'n', path: 'n.md', shared: false, version: 0 }), true],
    ['a removed page', (m) => m.removePage('user', 'p'), true],
    ['a page moved', (m) => m.page('user', m.data.pages.p!, { path: 'b.md' }), true],
    ['a page given its file', (m) => m.page('disk', m.data.pages.p!, { fileId: 'f1' }, 'later'), true],
    ['a page missing', (m) => m.page('disk', m.data.pages.p!, { missing: true }), true],
    ['a page under review', (m) => m.page('remote', m.data.pages.p!, { review: {} }), true],
    ['a page shared', (m) => m.page('user', m.data.pages.p!, { shared: true }), true],
    ['a conflict', (m) => m.conflict('disk', 'p', { page: 'p', base: '', draft: 'x', disk: null, reason: 'file_removed' }), true],
    ['the cloud link', (m) => m.link('user', { id: 'c', account: 'u', visibility: 1, role: 3 } as never, []), true],
    ['file identities installed in place', (m) => m.filesInstalled(), true],
    ['a heading name, an icon, a version', (m) => m.page('disk', m.data.pages.p!, { headingName: 'A', icon: '⭐', version: 3 }, 'later'), false],
    ['fields that hold what they are given', (m) => m.page('disk', m.data.pages.p!, { path: 'a.md', review: undefined }), false],
    ['settling a conflict that is not there', (m) => m.conflict('user', 'p', undefined), false],
    ['a page whose document changed', (m) => m.pageChanged('user', 'p', 'text'), false],
    ['a card', (m) => m.card('user', card), false],
  ])('%s', (_name, write, moves) => {
    const { model: m } = model();
    const before = m.pageStateVersion;
    write(m);
    expect(m.pageStateVersion !== before).toBe(moves);
  });
});

describe('what a write marks', () => {
  test.each<[string, (m: Model) => void, string[]]>([
    ['a new page record is stored with the record', (m) => m.addPage('disk', { id: 'n', path: 'n.md', shared: false, version: 0 }), ['touch n', 'changed']],
    ['a changed field of a page record', (m) => m.page('disk', m.data.pages.p!, { fileId: 'f1' }), ['touch p', 'changed']],
    ['fields that hold what they are given change nothing', (m) => m.page('disk', m.data.pages.p!, { path: 'a.md', icon: '🙂', review: undefined }), []],
    ['a removed field', (m) => m.page('user', m.data.pages.p!, { icon: undefined }), ['touch p', 'changed']],
    ['a page whose document changed: its file, side file and cache entry', (m) => m.pageChanged('user', 'p', 'text'), ['mark pages:p', 'changed text']],
    ['a removed page, its comments with it', (m) => m.removePage('user', 'p'), ['mark pages:p', 'changed']],
    ['a card', (m) => m.card('user', card), ['mark tasks:t', 'changed']],
    ['a removed card, its comments with it', (m) => m.removeCard('user', 't'), ['mark tasks:t', 'changed']],
    ['a board', (m) => m.board('user', { id: 'b', version: 0, data: { name: 'B', fields: [], columns: {} } } as never), ['mark boards:b', 'changed']],
    ['a conflict: only a redraw, the record holds it', (m) => m.conflict('disk', 'p', { page: 'p', base: '', draft: 'x', disk: null, reason: 'file_removed' }), ['changed']],
    ['settling a conflict that is not there', (m) => m.conflict('user', 'p', undefined), []],
    ['removing trash that is not there', (m) => m.trash('user', 'trashIntents', undefined), []],
    ['a change for the cloud project', (m) => m.queue('user', change), ['queue page:p', 'changed']],
    ['a change from the cloud project is not sent back', (m) => m.queue('remote', change), []],
    ['an empty list transfer', (m) => m.transfer('user', 0), []],
    ['a write the caller redraws itself', (m) => m.page('disk', m.data.pages.p!, { seen: { size: 1, modified: 2 } }, 'later'), ['touch p']],
    ['navigation stored with the save its write leads to', (m) => m.nav('user', (nav) => (nav.expanded = ['a'])), ['changed']],
    ['navigation stored at once', (m) => m.nav('user', (nav) => (nav.cardWatches = {}), 'now'), ['store navigation now', 'render']],
    ['navigation stored shortly, redrawn at once', (m) => m.nav('user', (nav) => (nav.expanded = ['a']), 'shown'), ['store navigation soon', 'render']],
    ['navigation stored shortly, nothing redrawn', (m) => m.nav('user', (nav) => (nav.cardSeen = {}), 'soon'), ['store navigation soon']],
    ['navigation the caller stores', (m) => m.nav('user', (nav) => (nav.cardRules = {}), 'later'), []],
  ])('%s', (_name, write, expected) => {
    const { model: m, calls } = model();
    write(m);
    expect(calls).toEqual(expected);
  });

  test('a list transfer groups the entries queued since it began, and only those', () => {
    const { model: m, calls } = model();
    const entry = (id: string) => ({ id, visibility: 1, change: { kind: 'board' as const, id: 'b', data: {}, expected: 0 }, queued: 0 });
    m.data.queue.push(entry('e1'), entry('e2'), entry('e3'));
    m.transfer('user', 1);
    expect(m.data.queue.map((queued) => queued.transfer)).toEqual([undefined, { first: 'e2', index: 0, size: 2 }, { first: 'e2', index: 1, size: 2 }]);
    expect(calls).toEqual(['changed']);
  });

  test('removing a page or a card takes their comments, and only theirs', () => {
    const { model: m } = model();
    m.removePage('user', 'p');
    m.removeCard('user', 't');
    expect(Object.keys(m.data.comments)).toEqual(['c3']);
  });

  test('the tree moves with pages added, removed, moved and missing, and folders; heading names with theirs', () => {
    const { model: m } = model();
    const page = m.data.pages.p!;
    const steps: [() => void, number, number][] = [
      [() => m.page('disk', page, { fileId: 'x', icon: undefined }), 0, 0],
      [() => m.page('disk', page, { path: 'b.md' }), 1, 0],
      [() => m.page('disk', page, { missing: true }), 1, 0],
      [() => m.page('disk', page, { headingName: 'Title' }), 0, 1],
      [() => m.addPage('user', { id: 'n', path: 'n.md', shared: false, version: 0 }), 1, 0],
      [() => m.removePage('user', 'n'), 1, 0],
      [() => m.addFolder('user', 'notes'), 1, 0],
    ];
    for (const [write, tree, names] of steps) {
      const before = [m.treeVersion, m.headingNamesVersion];
      write();
      expect([m.treeVersion - before[0]!, m.headingNamesVersion - before[1]!]).toEqual([tree, names]);
    }
  });
});

describe('one write', () => {
  test('many records, one redraw; a write inside it joins it with its source', () => {
    const { model: m, calls } = model();
    const sources: (string | null)[] = [];
    m.write('remote', () => {
      m.card('user', card);
      m.pageChanged('user', 'p');
      m.queue('user', change);
      sources.push(m.source);
    });
    sources.push(m.source);
    expect(calls).toEqual(['mark tasks:t', 'mark pages:p', 'changed']);
    expect(sources).toEqual(['remote', null]);
  });

  test('a write that fails halfway redraws what it changed before it failed', () => {
    const { model: m, calls } = model();
    expect(() =>
      m.write('user', () => {
        m.card('user', card);
        throw new Error('step');
      }),
    ).toThrow('step');
    expect(calls).toEqual(['mark tasks:t', 'changed']);
    expect(m.source).toBeNull();
  });

  test('a write that changes nothing does not redraw', () => {
    const { model: m, calls } = model();
    expect(m.write('user', () => 7)).toBe(7);
    expect(calls).toEqual([]);
  });
});

describe('saving what the model wrote', () => {
  test('in a project of many pages, a page record changed by any write is stored by the next save', async () => {
    const fake = localFake();
    const db = new LocalCacheStore(fake.run);
    const prefix = 'vault:f:local:';
    const data = newWorkspaceRecord('P', 'project');
    for (let k = 0; k < 600; k++) data.pages[`p${k}`] = { id: `p${k}`, path: `${k}.md`, shared: false, version: 0 };
    const records = new WorkspaceRecords(db, prefix);
    await records.save(data);
    const work = new Work(db, prefix, data, records, null, null);
    // Each save after the first compares only the pages it was told of.
    for (let save = 0; save < 3; save++) {
      work.changed();
      await work.flush();
    }
    const page = work.data.pages.p500!;
    work.model.page('disk', page, { fileId: 'moved' }, 'later');
    work.model.page('user', work.data.pages.p7!, { icon: '📎' });
    await work.flush();
    const stored = (await new WorkspaceRecords(db, prefix).load())!;
    expect(stored.pages.p500).toEqual<PageRecord>({ id: 'p500', path: '500.md', shared: false, version: 0, fileId: 'moved' });
    expect(stored.pages.p7?.icon).toBe('📎');
  });
});

describe('saving what changed in place in a cloud project', () => {
  const entry = (k: number): OutboxEntry => ({ id: `e${k}`, visibility: 1, queued: k, change: { kind: 'task', id: `c${k}`, patch: { title: `Card ${k}` }, expected: {} } });
  const card = (k: number): CardRecord => ({ id: `c${k}`, version: 1, versions: {}, page: null, block: null, data: { title: `Card ${k}`, order: k, status: 'todo', priority: 'normal', boards: [], due: null } });
  const stored = (s: WorkspaceRecord, k: number) => (s.queue[k]!.change as unknown as { patch: { title: string } }).patch;
  const patch = (work: Work, k: number) => (work.data.queue[k]!.change as unknown as { patch: Record<string, unknown> }).patch;

  // Long outboxes and many cards are compared only where the writes say they changed; a change
  // no write named is compared in full. Each case must reach the cache.
  test.each<[string, (work: Work) => unknown, (stored: WorkspaceRecord) => unknown, unknown]>([
    ['an entry changed by a write that names nothing', (work) => work.applyRemote(() => void (patch(work, 150).title = 'Raw')), (s) => stored(s, 150), { title: 'Raw' }],
    ['an entry changed by a write that names it', (work) => work.applyRemote(() => void (work.data.queue[150]!.attempted = true), [work.data.queue[150]!]), (s) => s.queue[150]!.attempted, true],
    [
      'an unnamed change beside a named one',
      (work) => {
        work.applyRemote(() => void (patch(work, 90).title = 'Raw'));
        work.applyRemote(() => void (work.data.queue[150]!.attempted = true), [work.data.queue[150]!]);
      },
      (s) => [stored(s, 90).title, s.queue[150]!.attempted],
      ['Raw', true],
    ],
    ['an entry changed beside the model', (work) => void (patch(work, 150).title = 'Outside'), (s) => stored(s, 150), { title: 'Outside' }],
    [
      'a board edit merged into the last entry, stored before',
      async (work) => {
        work.model.queue('user', { kind: 'board', id: 'b', data: { title: 'One' } });
        await work.flush();
        work.model.queue('user', { kind: 'board', id: 'b', data: { title: 'Two' } });
      },
      (s) => s.queue.at(-1)!.change,
      { kind: 'board', id: 'b', data: { title: 'Two' } },
    ],
    [
      'the versions of a card set in place by a reply',
      (work) =>
        work.applyRemote(() => {
          const held = work.data.tasks.c150 as { versions: Record<string, number>; version: number };
          held.versions = { title: 2 };
          held.version = 2;
          work.cardVersionsChanged('c150');
        }, []),
      (s) => [s.tasks.c150!.version, s.tasks.c150!.versions],
      [2, { title: 2 }],
    ],
    ['a card adopted from its file', (work) => work.model.adoptFiles([], [{ ...card(150), data: { ...card(150).data, title: 'From disk' } }]), (s) => s.tasks.c150!.data.title, 'From disk'],
  ])('%s', async (_, change, read, expected) => {
    const db = new LocalCacheStore(localFake().run);
    const prefix = 'account:me:p:p1:';
    const data = newWorkspaceRecord('P', 'project');
    data.connection = { id: 'project', account: 'me', visibility: 1, role: 3 };
    for (let k = 0; k < 200; k++) {
      data.queue.push(entry(k));
      data.tasks[`c${k}`] = card(k);
    }
    const records = new WorkspaceRecords(db, prefix);
    await records.save(data);
    const work = new Work(db, prefix, data, records, { id: 'me', session: 's' }, null);
    // Saves that find everything as written, after writes that name what they changed.
    for (let save = 0; save < 2; save++) {
      work.applyRemote(() => {}, []);
      work.changed();
      await work.flush();
    }
    await change(work);
    work.changed();
    await work.flush();
    expect(read((await new WorkspaceRecords(db, prefix).load())!)).toEqual(expected);
  });
});
