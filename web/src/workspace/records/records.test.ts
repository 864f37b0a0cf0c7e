import { describe, expect, it } from 'vitest';
import { QuillfenError } from '../../shell/host/errors';
import { LocalCacheStore } from '../../store/local';
import { localFake, type LocalFake } from '../../store/localFake';
import type { CardRecord } from '../files/sidefiles';
import {
  WorkspaceRecords,
  hasUnsentWork,
  newWorkspaceRecord,
  recordStatus,
  storedStatus,
  type OutboxEntry,
  type PageRecord,
  type WorkspaceRecord,
} from './records';

const P = 'vault:g:u:';

function page(i: number): PageRecord {
  return { id: `page-${i}`, path: `Page ${i}.md`, shared: false, version: 0, headingName: `Page ${i}` };
}

function entry(i: number, update = `U${i}`): OutboxEntry {
  return { id: `entry-${i}`, visibility: 1, queued: 1000 + i, change: { kind: 'page', id: `page-${i}`, update } };
}

function project(pages: number, entries = 0): WorkspaceRecord {
  const record = newWorkspaceRecord('Project', 'project-id');
  for (let i = 0; i < pages; i++) record.pages[`page-${i}`] = page(i);
  for (let i = 0; i < entries; i++) record.queue.push(entry(i));
  return record;
}

function card(i: number, title = `Card ${i}`): CardRecord {
  return { id: `card-${i}`, version: 1, versions: {}, page: null, block: null, data: { title, order: i, status: 'todo', priority: 'normal', boards: [], due: null } };
}

function withCards(record: WorkspaceRecord, count: number): WorkspaceRecord {
  for (let i = 0; i < count; i++) record.tasks[`card-${i}`] = card(i);
  return record;
}

function clone<T>(value: T): T {
  return structuredClone(value);
}

interface Setup {
  fake: LocalFake;
  records: WorkspaceRecords;
}

function setup(replica = false): Setup {
  const fake = localFake();
  return { fake, records: new WorkspaceRecords(new LocalCacheStore(fake.run), P, replica) };
}

/** Saves the record and gives the keys the save wrote and deleted. */
async function saved(
  records: WorkspaceRecords,
  record: WorkspaceRecord,
  touched?: ReadonlySet<string>,
  cards?: ReadonlySet<string>,
  entries?: ReadonlySet<OutboxEntry>,
): Promise<{ written: string[]; deleted: string[] }> {
  const prepared = records.prepare(record, touched, cards, entries);
  await records.store.save(prepared.edits);
  prepared.committed();
  const short = (key: string) => key.slice(P.length);
  return {
    written: prepared.edits.filter((edit) => edit.value !== null).map((edit) => short(edit.key)),
    deleted: prepared.edits.filter((edit) => edit.value === null).map((edit) => short(edit.key)),
  };
}

function storedIndex(fake: LocalFake): Record<string, unknown> {
  return JSON.parse(fake.table.get(P + 'index')!) as Record<string, unknown>;
}

function storedJson(fake: LocalFake, key: string): unknown {
  return JSON.parse(fake.table.get(P + key)!);
}

async function reload(fake: LocalFake): Promise<WorkspaceRecord | null> {
  return new WorkspaceRecords(new LocalCacheStore(fake.run), P).load();
}

async function failure(p: Promise<unknown>): Promise<string> {
  try {
    await p;
  } catch (e) {
    if (e instanceof QuillfenError) return e.code;
    throw e;
  }
  throw new Error('expected a rejection');
}

describe('saving and loading', () => {
  it('gives null when nothing is stored', async () => {
    expect(await setup().records.load()).toBeNull();
  });

  it.each<[string, number, number, string | null, number, string[]]>([
    ['a small project', 3, 2, null, 1, ['index']],
    ['256 pages inline', 256, 0, null, 1, ['index']],
    ['257 pages in chunks of 128, 128 and 1', 257, 0, null, 3, ['pages:0', 'pages:1', 'pages:2', 'index']],
    ['a body of 4097 characters outside', 1, 1, 'x'.repeat(4097), 2, ['outbox:entry-0', 'index']],
    ['a body of 4096 characters inline', 1, 1, 'x'.repeat(4096), 1, ['index']],
    ['129 entries in groups', 0, 129, null, 4, ['queue:0', 'queue:1', 'index']],
    ['chunks, groups and bodies together', 300, 130, 'y'.repeat(5000), 4, ['outbox:entry-0', 'queue:0', 'queue:1', 'queue:2', 'pages:0', 'pages:1', 'pages:2', 'index']],
  ])('%s', async (_, pages, entries, body, format, written) => {
    const { fake, records } = setup();
    const record = project(pages, entries);
    if (body !== null) (record.queue[0]!.change as { update: string }).update = body;
    const original = clone(record);
    expect((await saved(records, record)).written).toEqual(written);
    expect(storedIndex(fake).format).toBe(format);
    expect(await reload(fake)).toEqual(original);
  });

  it('writes chunks of 128, 128 and 1 and deletes them when the page count falls to 256', async () => {
    const { fake, records } = setup();
    const record = project(257);
    await saved(records, record);
    expect([0, 1, 2].map((k) => (storedJson(fake, `pages:${k}`) as unknown[]).length)).toEqual([128, 128, 1]);
    expect(storedIndex(fake)).toMatchObject({ format: 3, pages: {}, pageCount: 257 });
    delete record.pages['page-256'];
    expect(await saved(records, record)).toEqual({ written: ['index'], deleted: ['pages:0', 'pages:1', 'pages:2'] });
    expect(Object.keys(storedIndex(fake).pages as object)).toHaveLength(256);
  });

  it.each<[string, (record: WorkspaceRecord) => void, string[], string[]]>([
    ['a named page: only its chunk is compared and written', (r) => (r.pages['page-200']!.path = 'Moved.md'), ['page-200'], ['pages:1', 'index']],
    ['an unnamed change is left for a later comparison', (r) => (r.pages['page-200']!.path = 'Moved.md'), ['page-3'], ['index']],
    ['a removed page changes the order: every chunk is compared', (r) => delete r.pages['page-3'], ['page-200'], ['pages:0', 'pages:1', 'pages:2', 'index']],
    ['an added page changes the order: every chunk is compared', (r) => (r.pages['page-999'] = page(999)), [], ['pages:2', 'index']],
    [
      'a page removed and one added: as many pages, another order, every chunk is compared',
      (r) => {
        delete r.pages['page-3'];
        r.pages['page-999'] = page(999);
      },
      ['page-999'],
      ['pages:0', 'pages:1', 'pages:2', 'index'],
    ],
    [
      'pages named in the first and the last chunk: those two are written',
      (r) => {
        r.pages['page-127']!.path = 'First.md';
        r.pages['page-256']!.path = 'Last.md';
      },
      ['page-127', 'page-256'],
      ['pages:0', 'pages:2', 'index'],
    ],
  ])('with the changed pages named, %s', async (_, change, touched, written) => {
    const { fake, records } = setup();
    const record = project(300);
    await saved(records, record);
    change(record);
    expect((await saved(records, record, new Set(touched))).written).toEqual(written);
    // A save that compares all pages catches up with whatever was left.
    await saved(records, record);
    expect(await reload(fake)).toEqual(record);
  });

  it('keeps a body outside once it was, even when it shrinks, and deletes it with its entry', async () => {
    const { fake, records } = setup();
    const record = project(1, 2);
    record.queue[0]!.change = { kind: 'page', id: 'page-0', update: 'x'.repeat(4097) };
    await saved(records, record);
    record.queue[0]!.change = { kind: 'page', id: 'page-0', update: 'short' };
    expect((await saved(records, record)).written).toEqual(['outbox:entry-0', 'index']);
    expect(fake.table.get(P + 'outbox:entry-0')).toBe('short');
    expect(storedIndex(fake).format).toBe(2);
    // An unchanged body is not written again.
    expect((await saved(records, record)).written).toEqual(['index']);
    record.queue.shift();
    expect(await saved(records, record)).toEqual({ written: ['index'], deleted: ['outbox:entry-0'] });
    expect(storedIndex(fake).format).toBe(1);
  });

  it('groups 129 entries: one inline, slots 0 to 63 and 64 to 127', async () => {
    const { fake, records } = setup();
    await saved(records, project(0, 129));
    const index = storedIndex(fake);
    expect(index).toMatchObject({ format: 4, queueStart: 0, queueCount: 129 });
    expect(index.queue).toEqual([entry(0)]);
    const groups = [0, 1].map((g) => storedJson(fake, `queue:${g}`) as { start: number; items: OutboxEntry[] });
    expect(groups.map((group) => [group.start, group.items.length, group.items[0]!.id])).toEqual([
      [0, 64, 'entry-1'],
      [64, 64, 'entry-65'],
    ]);
  });

  it('rewrites only the first group when the head is sent', async () => {
    const { fake, records } = setup();
    const record = project(0, 200);
    await saved(records, record);
    record.queue.shift();
    expect(await saved(records, record)).toEqual({ written: ['queue:0', 'index'], deleted: [] });
    expect(storedIndex(fake)).toMatchObject({ queueStart: 1, queueCount: 199 });
    expect((storedJson(fake, 'queue:0') as { start: number }).start).toBe(1);
    expect(await reload(fake)).toEqual(record);
    // Draining the queue below the grouping threshold deletes every group.
    record.queue.splice(0, 100);
    expect(await saved(records, record)).toEqual({ written: ['index'], deleted: ['queue:0', 'queue:1', 'queue:2', 'queue:3'] });
  });

  it.each<[string, (record: WorkspaceRecord) => void, string[]]>([
    ['nothing', () => {}, ['index']],
    ['only a heading name', (record) => void (record.pages['page-3']!.headingName = 'Other'), ['index']],
    ['a path in the second chunk', (record) => void (record.pages['page-200']!.path = 'Moved.md'), ['pages:1', 'index']],
    ['a review mark', (record) => void (record.pages['page-0']!.review = {}), ['pages:0', 'index']],
    ['the sync engine marking a grouped entry', (record) => void (record.queue[70]!.deletedCard = { card: {} }), ['queue:1', 'index']],
    ['an attempt of a grouped entry', (record) => void (record.queue[5]!.attempted = true), ['queue:0', 'index']],
  ])('a save after changing %s writes only what changed', async (_, change, written) => {
    const { fake, records } = setup();
    const record = project(300, 130);
    await saved(records, record);
    change(record);
    expect((await saved(records, record)).written).toEqual(written);
    const loaded = await reload(fake);
    // A heading name is derived again from the page when the project opens.
    for (const stored of Object.values(loaded!.pages)) stored.headingName = record.pages[stored.id]!.headingName;
    expect(loaded).toEqual(record);
  });

  const cardEntry = (i: number): OutboxEntry => ({
    id: `entry-${i}`,
    visibility: 1,
    queued: 1000 + i,
    change: { kind: 'task', id: `card-${i}`, patch: { title: `Card ${i}`, labels: ['a'] }, expected: { title: 1 } },
  });
  const change = (record: WorkspaceRecord, at: number) => record.queue[at]!.change as unknown as { patch: { title: string; labels: string[] }; expected: Record<string, number> };

  // Entries change in place at every depth; a save that took an entry changed so for the one it
  // wrote before would lose the change. Named, the entries changed in place are given (by their
  // place before the change): entries taken out or put in need no name.
  type InPlace = [string, (record: WorkspaceRecord) => void, number[], string[], string[]];
  const inPlace: InPlace[] = [
    ['a member of the entry replaced', (record) => void (record.queue[70]!.visibility = 2), [70], ['queue:1', 'index'], []],
    ['a member of the entry added', (record) => void (record.queue[70]!.attempted = true), [70], ['queue:1', 'index'], []],
    ['a member of the entry deleted', (record) => void delete record.queue[140]!.attempted, [140], ['queue:2', 'index'], []],
    ['the entry marked attempted and a value inside its change replaced', (record) => void ((record.queue[70]!.attempted = true), (change(record, 70).patch.title = 'Renamed')), [70], ['queue:1', 'index'], []],
    ['the entry marked attempted and given another member first', (record) => void ((record.queue[70]!.deletedCard = { card: {} }), (record.queue[70]!.attempted = true)), [70], ['queue:1', 'index'], []],
    ['the entry marked attempted again after its mark was taken', (record) => void (delete record.queue[140]!.attempted, (record.queue[140]!.attempted = true)), [140], ['index'], []],
    ['the entry given an attempt that is not true', (record) => void (record.queue[70]!.attempted = 'yes' as unknown as boolean), [70], ['queue:1', 'index'], []],
    ['a member of its change replaced', (record) => void (change(record, 70).expected = { title: 4 }), [70], ['queue:1', 'index'], []],
    ['a value inside its change', (record) => void (change(record, 70).patch.title = 'Renamed'), [70], ['queue:1', 'index'], []],
    ['a version inside its change added', (record) => void (change(record, 3).expected.labels = 2), [3], ['queue:0', 'index'], []],
    ['an element inside its change', (record) => void (change(record, 70).patch.labels[0] = 'b'), [70], ['queue:1', 'index'], []],
    ['an entry taken from the middle', (record) => void record.queue.splice(70, 1), [], ['queue:1', 'queue:2', 'index'], []],
    ['an entry put in the middle', (record) => void record.queue.splice(70, 0, cardEntry(500)), [], ['queue:1', 'queue:2', 'index'], []],
    ['an entry replaced by another', (record) => void (record.queue[70] = cardEntry(500)), [], ['queue:1', 'index'], []],
    ['the last entry taken', (record) => void record.queue.pop(), [], ['queue:2', 'index'], []],
    ['the last group emptied', (record) => void record.queue.splice(129), [], ['index'], ['queue:2']],
    ['an entry replaced by an equal copy', (record) => void (record.queue[70] = clone(record.queue[70]!)), [], ['index'], []],
  ];
  it.each(
    inPlace.flatMap(([name, edit, named, written, deleted]) => [
      ['compared', name, edit, null, written, deleted] as const,
      ['named', name, edit, named, written, deleted] as const,
    ]),
  )('%s: a save after %s in a grouped queue stores it', async (_, _name, edit, named, written, deleted) => {
    const { fake, records } = setup();
    const record = newWorkspaceRecord('Project', 'project-id');
    for (let i = 0; i < 150; i++) record.queue.push(cardEntry(i));
    record.queue[140]!.attempted = true;
    await saved(records, record);
    // The second save finds every entry as written.
    expect(await saved(records, record)).toEqual({ written: ['index'], deleted: [] });
    const names = named === null ? undefined : new Set(named.map((at) => record.queue[at]!));
    edit(record);
    expect(await saved(records, record, undefined, undefined, names)).toEqual({ written, deleted });
    expect(await reload(fake)).toEqual(record);
    // And once stored, unchanged again.
    expect(await saved(records, record)).toEqual({ written: ['index'], deleted: [] });
  });

  /** 150 card entries stored, then a run of them (60 to 99) marked attempted, not yet saved. */
  async function marking() {
    const { fake, records } = setup();
    const record = newWorkspaceRecord('Project', 'project-id');
    for (let i = 0; i < 150; i++) record.queue.push(cardEntry(i));
    await saved(records, record);
    const run = new Set(record.queue.slice(60, 100));
    for (const entry of run) entry.attempted = true;
    return { fake, records, record, run };
  }

  // Entries a run marked since they were written keep their texts with the member added; what
  // changes after that save must still be seen, at every depth.
  const afterMarks: [string, (record: WorkspaceRecord) => void, string[]][] = [
    ['nothing', () => {}, ['index']],
    ['its attempt taken back', (record) => void delete record.queue[70]!.attempted, ['queue:1', 'index']],
    ['its attempt set to false', (record) => void (record.queue[70]!.attempted = false), ['queue:1', 'index']],
    ['a member added after its attempt', (record) => void (record.queue[70]!.deletedCard = { card: {} }), ['queue:1', 'index']],
    ['a value inside its change replaced', (record) => void (change(record, 70).patch.title = 'Renamed'), ['queue:1', 'index']],
    ['its attempt taken back and given again', (record) => void (delete record.queue[70]!.attempted, (record.queue[70]!.attempted = true)), ['index']],
    ['its attempt taken back, then a member added and its attempt given again', (record) => void (delete record.queue[70]!.attempted, (record.queue[70]!.deletedCard = { card: {} }), (record.queue[70]!.attempted = true)), ['queue:1', 'index']],
  ];
  it.each(
    afterMarks.flatMap(([name, edit, written]) => [
      ['compared', name, edit, false, written] as const,
      ['named', name, edit, true, written] as const,
    ]),
  )('%s: a save after a stored run of marks and %s stores it', async (_, _name, edit, named, written) => {
    const { fake, records, record, run } = await marking();
    expect(await saved(records, record, undefined, undefined, run)).toEqual({ written: ['queue:0', 'queue:1', 'index'], deleted: [] });
    expect(await saved(records, record)).toEqual({ written: ['index'], deleted: [] });
    edit(record);
    expect(await saved(records, record, undefined, undefined, named ? new Set([record.queue[70]!]) : undefined)).toEqual({ written, deleted: [] });
    expect(await reload(fake)).toEqual(record);
    expect(await saved(records, record)).toEqual({ written: ['index'], deleted: [] });
  });

  it('writes a run of marks again after a prepared save of them that was never stored', async () => {
    const { fake, records, record, run } = await marking();
    records.prepare(record, undefined, undefined, run);
    expect(await saved(records, record, undefined, undefined, run)).toEqual({ written: ['queue:0', 'queue:1', 'index'], deleted: [] });
    expect(await reload(fake)).toEqual(record);
  });

  // A drain: runs of heads marked (named), sent one by one (unnamed), entries further back edited
  // in place between saves (named or not), a big body moved outside. Every stored group must be
  // exactly the text of its entries now, whatever parts of it were written before.
  type DrainStep = [string, (record: WorkspaceRecord) => OutboxEntry[] | null];
  const drainSteps: DrainStep[] = [
    ['a run of 32 marked', (record) => record.queue.slice(0, 32).map((entry) => ((entry.attempted = true), entry))],
    ['the first 20 sent', (record) => (record.queue.splice(0, 20), [])],
    ['one sent, one further back renamed', (record) => (record.queue.shift(), (change(record, 50).patch.title = 'Now'), [record.queue[50]!])],
    ['the rest of the run sent', (record) => (record.queue.splice(0, 11), [])],
    ['the first of a group edited, unnamed', (record) => ((change(record, 64 - 31).expected = { title: 9 }), null)],
    ['an entry of a kept part replaced by another', (record) => ((record.queue[3] = cardEntry(900)), [])],
    ['an element deep in a change, named', (record) => ((change(record, 2).patch.labels[0] = 'z'), [record.queue[2]!])],
    ['a page entry with a body too big to keep inline', (record) => (record.queue.splice(4, 0, { id: 'entry-big', visibility: 1, queued: 5, change: { kind: 'page', id: 'page-big', update: 'B'.repeat(5000) } }), [])],
    ['a run marked after it', (record) => record.queue.slice(0, 32).map((entry) => ((entry.attempted = true), entry))],
    ['the first sent, a run marked with one of it renamed', (record) => (record.queue.shift(), (change(record, 40).patch.title = 'Marked'), record.queue.slice(32, 64).map((entry) => ((entry.attempted = true), entry)))],
    ['a run marked, unnamed, one of it with a new member before its mark', (record) => ((record.queue[70]!.deletedCard = { card: {} }), record.queue.slice(64, 96).forEach((entry) => (entry.attempted = true)), null)],
    ['nothing', () => []],
  ];
  it('keeps every outbox group exactly the text of its entries through a drain', async () => {
    const { fake, records } = setup();
    const record = newWorkspaceRecord('Project', 'project-id');
    for (let i = 0; i < 300; i++) record.queue.push(cardEntry(i));
    await saved(records, record);
    for (const [name, step] of drainSteps) {
      const named = step(record);
      await saved(records, record, undefined, undefined, named === null ? undefined : new Set(named));
      const index = storedIndex(fake) as { queueStart: number; queueCount: number };
      const keys = [...fake.table.keys()].filter((key) => key.startsWith(P + 'queue:')).sort((a, b) => Number(a.split(':').pop()) - Number(b.split(':').pop()));
      let at = 1;
      for (const key of keys) {
        const text = fake.table.get(key)!;
        const group = JSON.parse(text) as { start: number; items: unknown[] };
        expect(group.start - index.queueStart, name).toBe(at - 1);
        const items = record.queue.slice(at, at + group.items.length).map((entry) => (entry.change.kind === 'page' && entry.id === 'entry-big' ? { ...entry, change: { ...entry.change, update: '' } } : entry));
        expect(text, `${name}: ${key}`).toBe(JSON.stringify({ start: group.start, items }));
        at += group.items.length;
      }
      expect(at, name).toBe(record.queue.length);
      expect(await reload(fake), name).toEqual(record);
    }
  });

  it('writes the same parts again after a prepared save that was never stored', async () => {
    const { records } = setup();
    const record = project(300);
    await saved(records, record);
    record.pages['page-0']!.path = 'A.md';
    records.prepare(record);
    expect((await saved(records, record)).written).toEqual(['pages:0', 'index']);
  });

  it('takes the memory of what is stored from a load', async () => {
    const { fake, records } = setup();
    await saved(records, project(300, 130));
    const again = new WorkspaceRecords(new LocalCacheStore(fake.run), P);
    const record = (await again.load())!;
    record.queue.shift();
    delete record.pages['page-299'];
    delete record.pages['page-298'];
    expect(await saved(again, record)).toEqual({ written: ['queue:0', 'pages:2', 'index'], deleted: [] });
  });

  it('refuses a page entry without an update body', async () => {
    const { records } = setup();
    const record = project(0, 1);
    (record.queue[0]!.change as { update: string }).update = '';
    expect(() => records.prepare(record)).toThrow(new QuillfenError('storage'));
  });

  it('marks a browser replica with its status whenever it changes', async () => {
    const { fake, records } = setup(true);
    const record = project(1);
    expect((await saved(records, record)).written).toEqual(['index', 'pending']);
    expect(fake.table.get(P + 'pending')).toBe('"synced"');
    expect((await saved(records, record)).written).toEqual(['index']);
    record.queue.push(entry(0));
    await saved(records, record);
    expect(fake.table.get(P + 'pending')).toBe('"queued"');
    expect(await setup().records.prepare(record).edits.map((edit) => edit.key)).toEqual([P + 'index']);
  });
});

describe('cards in entries of their own', () => {
  const cardKeys = (fake: LocalFake) => [...fake.table.keys()].filter((key) => key.startsWith(P + 'card:')).map((key) => key.slice(P.length)).sort();

  it.each<[string, number, number, number]>([
    // name, pages, outbox entries, format of the index
    ['pages inline', 3, 0, 5],
    ['pages in chunks, outbox in groups, a body outside', 300, 130, 5],
  ])('keeps 129 cards one per entry with %s and reads them back', async (_, pages, entries, format) => {
    const { fake, records } = setup();
    const record = withCards(project(pages, entries), 129);
    if (entries > 0) (record.queue[0]!.change as { update: string }).update = 'z'.repeat(5000);
    const { written } = await saved(records, record);
    expect(written.filter((key) => key.startsWith('card:'))).toHaveLength(129);
    const index = storedIndex(fake);
    expect(index).toMatchObject({ format, tasks: {}, taskCount: 129 });
    expect(await reload(fake)).toEqual(record);
  });

  it('keeps 128 cards inline', async () => {
    const { fake, records } = setup();
    await saved(records, withCards(project(3), 128));
    expect(storedIndex(fake).format).toBe(1);
    expect(cardKeys(fake)).toEqual([]);
  });

  // Named, the cards put, removed or changed in place are given; a new map of cards (put back
  // by a failed operation) is compared whole all the same.
  it.each<[string, (record: WorkspaceRecord) => void, string[], string[], string[]]>([
    ['one card changed', (record) => void (record.tasks['card-7'] = card(7, 'Moved')), ['card-7'], ['card:card-7', 'index'], []],
    ['one card added', (record) => void (record.tasks['card-500'] = card(500)), ['card-500'], ['card:card-500', 'index'], []],
    ['one card removed', (record) => void delete record.tasks['card-7'], ['card-7'], ['index'], ['card:card-7']],
    ['an equal record made anew (read again from its file)', (record) => void (record.tasks['card-7'] = card(7)), ['card-7'], ['index'], []],
    ['a page changed, no card', (record) => void (record.pages['page-0']!.icon = 'x'), [], ['index'], []],
    [
      'the versions of a card set in place, as a sync reply does',
      (record) => {
        const held = record.tasks['card-7'] as { versions: Record<string, number>; version: number };
        held.versions = { title: 2 };
        held.version = 2;
      },
      ['card-7'],
      ['card:card-7', 'index'],
      [],
    ],
    [
      'a new map of cards, one of them changed, one gone',
      (record) => {
        const { 'card-3': _gone, ...rest } = record.tasks;
        record.tasks = { ...rest, 'card-8': card(8, 'Put back') };
      },
      [],
      ['card:card-8', 'index'],
      ['card:card-3'],
    ],
  ])('%s: writes only what changed', async (_, change, named, written, deleted) => {
    for (const names of [undefined, new Set(named)]) {
      const { fake, records } = setup();
      const record = withCards(project(3), 200);
      await saved(records, record);
      change(record);
      expect(await saved(records, record, undefined, names)).toEqual({ written, deleted });
      expect(await reload(fake)).toEqual(record);
      // The count kept from the names is the count of cards.
      expect(storedIndex(fake).taskCount).toBe(Object.keys(record.tasks).length);
    }
  });

  // A card's entry is compared with the record it was written from as it was then: a record
  // made anew is written only when it differs from that, whatever was changed in place since.
  type Step = 'save' | 'versions set in place' | 'made anew' | 'made anew as at first' | 'retitled';
  const step = (record: WorkspaceRecord, name: Exclude<Step, 'save'>) => {
    const held = record.tasks['card-7']!;
    if (name === 'versions set in place') Object.assign(held, { versions: { title: 2 }, version: 2 });
    else if (name === 'made anew') record.tasks['card-7'] = clone(held);
    else if (name === 'made anew as at first') record.tasks['card-7'] = card(7);
    else record.tasks['card-7'] = card(7, 'Retitled');
  };
  it.each<[string, boolean, Step[], boolean]>([
    // name, loaded from the store, steps after the first save, the last save writes the card
    ['made anew, the same', false, ['made anew'], false],
    ['loaded, made anew, the same', true, ['made anew'], false],
    ['loaded, retitled', true, ['retitled'], true],
    ['its versions set in place', false, ['versions set in place'], true],
    ['its versions set in place and saved, then made anew, the same', false, ['versions set in place', 'save', 'made anew'], false],
    ['its versions set in place and saved, then made anew as at first', false, ['versions set in place', 'save', 'made anew as at first'], true],
    ['its versions set in place, then made anew, the same, before a save', false, ['versions set in place', 'made anew'], true],
    ['loaded, its versions set in place, then made anew, the same, before a save', true, ['versions set in place', 'made anew'], true],
    ['retitled and saved, then made anew as at first', false, ['retitled', 'save', 'made anew as at first'], true],
  ])('a card %s', async (_, loaded, steps, written) => {
    for (const named of [false, true]) {
      const first = setup();
      let record = withCards(project(3), 200);
      await saved(first.records, record);
      let records = first.records;
      if (loaded) {
        records = new WorkspaceRecords(new LocalCacheStore(first.fake.run), P);
        record = (await records.load())!;
      }
      const names = () => (named ? new Set(['card-7']) : undefined);
      for (const name of steps) {
        if (name === 'save') await saved(records, record, undefined, names());
        else step(record, name);
      }
      expect((await saved(records, record, undefined, names())).written).toEqual(written ? ['card:card-7', 'index'] : ['index']);
      expect(await reload(first.fake)).toEqual(record);
    }
  });

  it('moves the cards of a one-record index to their entries with the next save', async () => {
    const record = withCards(project(3), 200);
    const fake = localFake([[P + 'index', JSON.stringify(record)]]);
    const records = new WorkspaceRecords(new LocalCacheStore(fake.run), P);
    const loaded = (await records.load())!;
    expect(loaded).toEqual(record);
    const { written } = await saved(records, loaded);
    expect(written.filter((key) => key.startsWith('card:'))).toHaveLength(200);
    expect(storedIndex(fake)).toMatchObject({ format: 5, taskCount: 200, tasks: {} });
    expect(await reload(fake)).toEqual(record);
  });

  it('takes the cards back inline and deletes their entries when they fall to 128', async () => {
    const { fake, records } = setup();
    const record = withCards(project(3), 129);
    await saved(records, record);
    delete record.tasks['card-0'];
    const { deleted } = await saved(records, record);
    expect(deleted).toHaveLength(129);
    expect(cardKeys(fake)).toEqual([]);
    expect(storedIndex(fake)).toMatchObject({ format: 1 });
    expect(await reload(fake)).toEqual(record);
  });

  it('takes the memory of the stored cards from a load', async () => {
    const { fake, records } = setup();
    await saved(records, withCards(project(3), 200));
    const again = new WorkspaceRecords(new LocalCacheStore(fake.run), P);
    const loaded = (await again.load())!;
    loaded.tasks['card-3'] = card(3, 'Edited');
    expect((await saved(again, loaded)).written).toEqual(['card:card-3', 'index']);
  });

  it('writes the same card again after a prepared save that was never stored', async () => {
    const { records } = setup();
    const record = withCards(project(3), 200);
    await saved(records, record);
    record.tasks['card-9'] = card(9, 'Lost');
    records.prepare(record);
    expect((await saved(records, record)).written).toEqual(['card:card-9', 'index']);
  });

  type Damage = (table: Map<string, string>) => void;
  it.each<[string, Damage]>([
    ['a missing card entry', (table) => void table.delete(P + 'card:card-3')],
    ['a card entry too many', (table) => void table.set(P + 'card:card-999', JSON.stringify(card(999)))],
    ['a card entry of another id', (table) => void table.set(P + 'card:card-3', JSON.stringify(card(4)))],
    ['a card entry that is no JSON', (table) => void table.set(P + 'card:card-3', '{')],
    ['cards both inline and in entries', (table) => {
      const index = JSON.parse(table.get(P + 'index')!) as WorkspaceRecord;
      index.tasks = { 'card-3': card(3) };
      table.set(P + 'index', JSON.stringify(index));
    }],
  ])('refuses %s', async (_, damage) => {
    const { fake, records } = setup();
    await saved(records, withCards(project(3), 200));
    damage(fake.table);
    expect(await failure(reload(fake))).toBe('storage');
  });
});

describe('new file identifiers after a commit', () => {
  it.each<[string, number, string[]]>([
    ['inline pages rewrite the index', 3, ['index']],
    ['chunked pages rewrite the chunks that hold the pages', 300, ['pages:0', 'pages:1']],
  ])('%s', async (_, pages, rewritten) => {
    const { fake, records } = setup();
    const record = project(pages);
    const prepared = records.prepare(record);
    await records.store.save(prepared.edits);
    const before = fake.sent.length;
    await prepared.installed(new Map([['Page 2.md', 'id-2'], ['Page 130.md', 'id-130'], ['Elsewhere.md', 'id-x']]));
    prepared.committed();
    const saves = fake.sent.slice(before);
    expect(saves.map((command) => (command.changes as { key: string }[]).map((change) => change.key.slice(P.length)))).toEqual([rewritten]);
    expect(record.pages['page-2']!.fileId).toBe('id-2');
    const loaded = await reload(fake);
    expect(loaded!.pages['page-130']?.fileId ?? null).toBe(pages > 130 ? 'id-130' : null);
    expect(loaded!.pages['page-2']!.fileId).toBe('id-2');
    // The memory holds the identifiers too: the next save has nothing new to write.
    expect((await saved(records, record)).written).toEqual(['index']);
  });

  it('stores nothing for an empty map', async () => {
    const { fake, records } = setup();
    const prepared = records.prepare(project(1));
    const before = fake.sent.length;
    await prepared.installed(new Map());
    expect(fake.sent.length).toBe(before);
  });
});

describe('strict load', () => {
  type Damage = (table: Map<string, string>) => void;

  const json = (table: Map<string, string>, key: string) => JSON.parse(table.get(P + key)!) as Record<string, unknown> & unknown[];
  const put = (table: Map<string, string>, key: string, value: unknown) => table.set(P + key, JSON.stringify(value));
  const editIndex = (change: (index: Record<string, unknown>) => void): Damage => (table) => {
    const index = json(table, 'index');
    change(index);
    put(table, 'index', index);
  };
  const editGroup = (group: number, change: (value: { start: number; items: OutboxEntry[] }) => void): Damage => (table) => {
    const value = json(table, `queue:${group}`) as unknown as { start: number; items: OutboxEntry[] };
    change(value);
    put(table, `queue:${group}`, value);
  };

  it.each<[string, Damage, string]>([
    ['format 6', editIndex((index) => void (index.format = 6)), 'upgrade_required'],
    ['no format', editIndex((index) => void delete index.format), 'upgrade_required'],
    ['an index that is no JSON', (table) => void table.set(P + 'index', '{'), 'storage'],
    ['an index that is a list', (table) => put(table, 'index', []), 'storage'],
    ['a missing chunk', (table) => void table.delete(P + 'pages:1'), 'storage'],
    ['a chunk one record short', (table) => put(table, 'pages:0', json(table, 'pages:0').slice(1)), 'storage'],
    ['a page count one too high', editIndex((index) => void (index.pageCount = 301)), 'storage'],
    ['a page count that is no integer', editIndex((index) => void (index.pageCount = 1.5)), 'storage'],
    ['a page count above ten million', editIndex((index) => void (index.pageCount = 10_000_001)), 'storage'],
    ['pages both inline and in chunks', editIndex((index) => void (index.pages = { a: page(0) })), 'storage'],
    [
      'a page id seen twice',
      (table) => {
        const chunk = json(table, 'pages:2');
        chunk[0] = page(0);
        put(table, 'pages:2', chunk);
      },
      'storage',
    ],
    [
      'a page id __proto__',
      (table) => {
        const chunk = json(table, 'pages:2');
        chunk[0] = { ...page(0), id: '__proto__' };
        put(table, 'pages:2', chunk);
      },
      'storage',
    ],
    ['a group whose start disagrees', editGroup(0, (group) => void (group.start = 1)), 'storage'],
    ['a group one entry short', editGroup(1, (group) => void group.items.pop()), 'storage'],
    ['a missing group', (table) => void table.delete(P + 'queue:2'), 'storage'],
    ['a queue count of 1', editIndex((index) => void (index.queueCount = 1)), 'storage'],
    ['a queue count one too high', editIndex((index) => void (index.queueCount = 131)), 'storage'],
    ['a negative queue start', editIndex((index) => void (index.queueStart = -1)), 'storage'],
    ['a queue start beyond safe integers', editIndex((index) => void (index.queueStart = 2 ** 53)), 'storage'],
    ['two entries inline', editIndex((index) => void (index.queue as unknown[]).push(entry(500))), 'storage'],
    ['an entry id seen twice', editGroup(1, (group) => void (group.items[3] = entry(1))), 'storage'],
    ['an entry that is no object', editGroup(1, (group) => void ((group.items as unknown[])[3] = 7)), 'storage'],
    ['a missing update body', (table) => void table.delete(P + 'outbox:entry-0'), 'storage'],
  ])('refuses %s', async (_, damage, code) => {
    const { fake, records } = setup();
    const record = project(300, 130);
    (record.queue[0]!.change as { update: string }).update = 'z'.repeat(5000);
    await saved(records, record);
    damage(fake.table);
    expect(await failure(reload(fake))).toBe(code);
  });
});

describe('status', () => {
  const base = () => project(0);

  it.each<[string, (record: WorkspaceRecord) => void, boolean, string]>([
    ['a quiet project', () => {}, false, 'synced'],
    ['an outbox entry', (record) => void record.queue.push(entry(0)), true, 'queued'],
    ['an upload', (record) => void record.uploads.push({ id: 'u' }), true, 'queued'],
    ['a failed upload', (record) => void record.uploads.push({ id: 'u', error: 'too_large' }), true, 'failed'],
    ['an issue', (record) => void (record.issue = { id: 'e', code: 'denied' }), true, 'failed'],
    ['a conflict', (record) => void (record.conflicts.a = {}), true, 'failed'],
    ['format 4', (record) => void (record.format = 4), true, 'queued'],
  ])('%s', (_, change, unsent, status) => {
    const record = base();
    change(record);
    expect(hasUnsentWork(record)).toBe(unsent);
    expect(recordStatus(record)).toBe(status);
  });

  it('refuses an unknown format', () => {
    expect(() => hasUnsentWork({ ...base(), format: 6 })).toThrow(new QuillfenError('upgrade_required'));
  });

  it.each<[string, [string, string][], string]>([
    ['nothing stored', [], 'synced'],
    ['a pending mark', [['pending', '"failed"'], ['index', JSON.stringify(base())]], 'failed'],
    ['an unknown pending mark falls back to the index', [['pending', '"later"'], ['index', JSON.stringify({ ...base(), format: 4 })]], 'queued'],
    ['a damaged pending mark falls back to the index', [['pending', '"que'], ['index', JSON.stringify(base())]], 'synced'],
    ['only an index', [['index', JSON.stringify({ ...base(), uploads: [{ id: 'u', error: 'x' }] })]], 'failed'],
  ])('stored status with %s', async (_, keys, status) => {
    const fake = localFake(keys.map(([key, value]) => [P + key, value]));
    expect(await storedStatus(new LocalCacheStore(fake.run), P)).toBe(status);
  });
});
