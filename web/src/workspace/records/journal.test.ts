import { createHash } from 'node:crypto';
import { unzipSync } from 'fflate';
import { afterEach, describe, expect, it } from 'vitest';
import { QuillfenError } from '../../shell/host/errors';
import { formatJsonFile, type BoardRecord } from '../files/sidefiles';
import type { CacheChange } from '../../store/cache';
import {
  RecoveryJournal,
  identityOf,
  inParallel,
  journal,
  portableCopy,
  projectIdOf,
  verify,
  type DraftIdentity,
  type JournalFolder,
  type RecoveryDraft,
  type Write,
} from './journal';
import { LocalCacheStore } from '../../store/local';
import { localFake, type LocalFake } from '../../store/localFake';

const PROJECT = 'a0000000-0000-4000-8000-000000000001';
const OTHER = 'b0000000-0000-4000-8000-000000000002';
const BOARD = 'c0000000-0000-4000-8000-000000000003';
const LIST = 'd0000000-0000-4000-8000-000000000004';
const CARD = 'e0000000-0000-4000-8000-000000000005';
const P = 'vault:g:u:';
const MARKER = '.quillfen/project.json';

const marker = (id: string) => formatJsonFile({ version: 1, id });
const indexEdit = (id = PROJECT, extra: Record<string, unknown> = {}): CacheChange => ({ key: `${P}index`, value: JSON.stringify({ format: 1, id, ...extra }) });

async function failure(p: Promise<unknown> | (() => unknown)): Promise<string> {
  try {
    await (typeof p === 'function' ? p() : p);
  } catch (e) {
    if (e instanceof QuillfenError) return e.code;
    throw e;
  }
  throw new Error('expected a rejection');
}

interface FakeFolder extends JournalFolder {
  commits: { writes: Write[]; cache: CacheChange[] }[];
  restores: { identity: DraftIdentity; changes: CacheChange[] }[];
}

function folder(markerText: string | null): FakeFolder {
  const commits: FakeFolder['commits'] = [];
  const restores: FakeFolder['restores'] = [];
  return {
    commits,
    restores,
    read: async (path) => (path === MARKER && markerText !== null ? { text: markerText } : null),
    commit: async (writes, cache) => void commits.push({ writes, cache }),
    restoreCache: async (identity, changes) => void restores.push({ identity, changes }),
  };
}

function setup(desktop = false): { fake: LocalFake; journal: RecoveryJournal } {
  const fake = localFake();
  return { fake, journal: new RecoveryJournal(new LocalCacheStore(fake.run), P, desktop) };
}

const creating: Write[] = [
  { path: MARKER, expected: null, text: marker(PROJECT) },
  { path: 'Notes.md', expected: null, text: '# Notes\n' },
  { path: 'Old.md', expected: 'hash-old', expectedId: '1:2:3', text: null },
];

describe('identity rules', () => {
  it.each<[string, string, string | null]>([
    ['a marker', marker(PROJECT), PROJECT],
    ['an empty text', '', null],
    ['no JSON', '{', null],
    ['another version', JSON.stringify({ version: 2, id: PROJECT }), null],
    ['an id that is no UUID', JSON.stringify({ version: 1, id: 'p' }), null],
    ['an extra member', JSON.stringify({ version: 1, id: PROJECT, name: 'x' }), null],
  ])('projectIdOf %s', async (_, text, id) => {
    if (id === null) expect(await failure(() => projectIdOf(text))).toBe('folder_replaced');
    else expect(projectIdOf(text)).toBe(id);
  });

  it.each<[string, string, Write[], boolean | null]>([
    ['a change that creates the marker', PROJECT, creating, true],
    ['a change without marker', PROJECT, creating.slice(1), false],
    ['two marker writes', PROJECT, [creating[0]!, creating[0]!], null],
    ['a marker write that replaces a file', PROJECT, [{ ...creating[0]!, expected: 'h' }], null],
    ['a marker write with an identity check', PROJECT, [{ ...creating[0]!, expectedId: '1:2:3' }], null],
    ['a marker deletion', PROJECT, [{ path: MARKER, text: null }], null],
    ['a marker of another project', OTHER, creating, null],
    ['no project', '', creating.slice(1), null],
  ])('identityOf %s', async (_, project, writes, initial) => {
    if (initial === null) expect(await failure(() => identityOf(project, writes))).toBe('folder_replaced');
    else expect(identityOf(project, writes)).toEqual({ project, initial });
  });

  it.each<[string, DraftIdentity, string | null, boolean]>([
    ['a new marker, folder without marker', { project: PROJECT, initial: true }, null, true],
    ['a new marker, folder of another project', { project: PROJECT, initial: true }, marker(OTHER), false],
    ['a new marker, folder of the project', { project: PROJECT, initial: true }, marker(PROJECT), true],
    ['no new marker, folder without marker', { project: PROJECT, initial: false }, null, false],
    ['no new marker, folder of the project', { project: PROJECT, initial: false }, marker(PROJECT), true],
    ['a damaged marker', { project: PROJECT, initial: false }, '{', false],
    ['no project', { project: '', initial: true }, null, false],
  ])('verify: %s', async (_, identity, markerText, passes) => {
    const check = verify(folder(markerText), identity);
    if (passes) await check;
    else expect(await failure(check)).toBe('folder_replaced');
  });

  it.each<[string, CacheChange[], string | null]>([
    ['one index edit', [indexEdit(), { key: `${P}nav`, value: '{}' }], PROJECT],
    ['an index deletion beside it', [{ key: `${P}index`, value: null }, indexEdit()], PROJECT],
    ['no index edit', [{ key: `${P}nav`, value: '{}' }], null],
    ['two index edits', [indexEdit(), indexEdit()], null],
    ['another prefix', [{ ...indexEdit(), key: 'vault:h:u:index' }], null],
    ['no JSON', [{ key: `${P}index`, value: '{' }], null],
    ['an empty id', [indexEdit('')], null],
  ])('the index edit with %s', async (_, edits, id) => {
    const { journal: records } = setup();
    if (id === null) expect(await failure(() => records.index(edits))).toBe('folder_replaced');
    else expect(records.index(edits).id).toBe(id);
  });
});

describe('saving and reading a record', () => {
  const edits: CacheChange[] = [
    indexEdit(),
    { key: `${P}d:page`, value: '{"state":"AA=="}' },
    { key: `${P}nav`, value: null },
    { key: `${P}recovery:4`, value: 'old slot' },
    { key: `${P}recovery`, value: null },
  ];

  it('keeps texts in slots, writes first, and leaves out its own keys', async () => {
    const { fake, journal: records } = setup();
    await records.save({ writes: creating, edits }, { project: PROJECT, initial: true });
    expect(JSON.parse(fake.table.get(`${P}recovery`)!)).toEqual({
      format: 2,
      identity: { project: PROJECT, initial: true },
      writes: [
        { path: MARKER, expected: null, expectedId: null, text: 0 },
        { path: 'Notes.md', expected: null, expectedId: null, text: 1 },
        { path: 'Old.md', expected: 'hash-old', expectedId: '1:2:3', text: null },
      ],
      edits: [
        { key: `${P}index`, value: 2 },
        { key: `${P}d:page`, value: 3 },
        { key: `${P}nav`, value: null },
      ],
    });
    expect([0, 1, 2, 3].map((n) => fake.table.get(`${P}recovery:${n}`))).toEqual([marker(PROJECT), '# Notes\n', edits[0]!.value, edits[1]!.value]);
    expect(await records.load()).toEqual({
      writes: creating.map((write) => ({ expectedId: null, ...write })),
      edits: edits.slice(0, 3),
    });
    expect(await records.readIntent(true)).toMatchObject({ edits: [edits[0]] });
  });

  it('replaces an earlier record, slots and all', async () => {
    const { fake, journal: records } = setup();
    const pages = (n: number): Write[] => Array.from({ length: n }, (_, i) => ({ path: `P${i}.md`, text: `${i}` }));
    await records.save({ writes: pages(9), edits: [indexEdit()] }, { project: PROJECT, initial: false });
    await records.save({ writes: pages(2), edits: [indexEdit()] }, { project: PROJECT, initial: false });
    const slots = [...fake.table.keys()].filter((key) => key.startsWith(`${P}recovery:`)).sort();
    expect(slots).toEqual([`${P}recovery:0`, `${P}recovery:1`, `${P}recovery:2`]);
    // The whole record is one store command.
    expect(fake.sent.filter((command) => command.kind === 'store')).toHaveLength(2);
    expect(await records.clear()).toEqual([...slots, `${P}recovery`].map((key) => ({ key, value: null })));
  });

  it('reads an older record with its texts inline', async () => {
    const { fake, journal: records } = setup();
    const stored = { writes: creating, edits: [indexEdit()] };
    fake.table.set(`${P}recovery`, JSON.stringify(stored));
    expect(await records.load()).toEqual(stored);
    expect(await records.identity(folder(null))).toEqual({ project: PROJECT, initial: true });
  });

  it.each<[string, (fake: LocalFake) => void, string]>([
    ['a missing slot', (fake) => void fake.table.delete(`${P}recovery:1`), 'storage'],
    ['a slot number that is no integer', (fake) => rewrite(fake, (header) => void (header.writes[1]!.text = 1.5)), 'storage'],
    ['a negative slot number', (fake) => rewrite(fake, (header) => void (header.writes[1]!.text = -1)), 'storage'],
    ['a slot number given as text', (fake) => rewrite(fake, (header) => void (header.writes[1]!.text = '1')), 'storage'],
    ['a header that is no JSON', (fake) => void fake.table.set(`${P}recovery`, '{'), 'storage'],
    ['a header without writes', (fake) => rewrite(fake, (header) => void delete (header as StoredHeader).writes), 'storage'],
    ['an unknown format', (fake) => rewrite(fake, (header) => void (header.format = 3)), 'upgrade_required'],
  ])('refuses %s', async (_, damage, code) => {
    const { fake, journal: records } = setup();
    await records.save({ writes: creating, edits: [indexEdit()] }, { project: PROJECT, initial: true });
    damage(fake);
    expect(await failure(records.load())).toBe(code);
  });
});

interface StoredHeader {
  format?: unknown;
  identity?: unknown;
  writes?: { text: unknown }[];
}

function rewrite(fake: LocalFake, change: (header: StoredHeader & { writes: { text: unknown }[] }) => void): void {
  const header = JSON.parse(fake.table.get(`${P}recovery`)!) as StoredHeader & { writes: { text: unknown }[] };
  change(header);
  fake.table.set(`${P}recovery`, JSON.stringify(header));
}

describe('the stored identity', () => {
  it.each<[string, DraftIdentity | undefined, Write[], string | null, string | undefined, DraftIdentity | string]>([
    ['as stored', { project: PROJECT, initial: true }, creating, null, undefined, { project: PROJECT, initial: true }],
    ['computed when the header has none', undefined, creating, null, PROJECT, { project: PROJECT, initial: true }],
    ['computed without marker write', undefined, creating.slice(1), marker(PROJECT), undefined, { project: PROJECT, initial: false }],
    ['another expected project', { project: PROJECT, initial: true }, creating, null, OTHER, 'folder_replaced'],
    ['a folder of another project', { project: PROJECT, initial: false }, creating.slice(1), marker(OTHER), undefined, 'folder_replaced'],
    ['initial while the first write is no marker', { project: PROJECT, initial: true }, creating.slice(1), null, undefined, 'folder_replaced'],
    ['not initial while the first write is the marker', { project: PROJECT, initial: false }, creating, marker(PROJECT), undefined, 'folder_replaced'],
    ['a malformed identity', { project: PROJECT } as DraftIdentity, creating, null, undefined, 'folder_replaced'],
  ])('%s', async (_, identity, writes, markerText, expected, result) => {
    const { fake, journal: records } = setup();
    await records.save({ writes, edits: [indexEdit()] }, identity!);
    if (identity === undefined) rewrite(fake, (header) => void delete header.identity);
    const found = records.identity(folder(markerText), expected);
    if (typeof result === 'string') expect(await failure(found)).toBe(result);
    else expect(await found).toEqual(result);
  });

  it('is nothing without a record', async () => {
    expect(await setup().journal.identity(folder(null), PROJECT)).toBeNull();
  });
});

describe('drafts of the folder store', () => {
  it.each<[string, RecoveryDraft, string | undefined, string | null, DraftIdentity | string]>([
    ['with an identity', { writes: creating, reason: 'io', identity: { project: PROJECT, initial: true } }, PROJECT, null, { project: PROJECT, initial: true }],
    ['named by its marker write', { writes: creating, reason: 'io' }, undefined, null, { project: PROJECT, initial: true }],
    ['without marker write or identity', { writes: creating.slice(1), reason: 'io' }, undefined, marker(PROJECT), 'folder_replaced'],
    ['of another project than expected', { writes: creating, reason: 'io' }, OTHER, null, 'folder_replaced'],
    ['whose identity disagrees on the marker', { writes: creating, reason: 'io', identity: { project: PROJECT, initial: false } }, undefined, null, 'folder_replaced'],
    ['for a folder of another project', { writes: creating.slice(1), reason: 'io', identity: { project: PROJECT, initial: false } }, undefined, marker(OTHER), 'folder_replaced'],
  ])('%s', async (_, draft, expected, markerText, result) => {
    const found = journal(folder(markerText), draft, expected);
    if (typeof result === 'string') expect(await failure(found)).toBe(result);
    else expect(await found).toEqual(result);
  });
});

describe('review', () => {
  const boards = { [BOARD]: { id: BOARD, version: 0, data: { name: 'B', fields: [], columns: {} } } };

  async function saved() {
    const s = setup();
    await s.journal.save({ writes: creating, edits: [indexEdit(PROJECT, { boards }), { key: `${P}nav`, value: '{}' }] }, { project: PROJECT, initial: true });
    return s;
  }

  it('gives identity, writes and boards, checking in between', async () => {
    const { journal: records } = await saved();
    let checks = 0;
    const draft: RecoveryDraft = { writes: creating.map((write) => ({ ...write })), reason: 'io' };
    delete draft.writes[0]!.expectedId;
    const review = await records.reviewed(folder(null), PROJECT, draft, () => void checks++);
    expect(review).toEqual({ identity: { project: PROJECT, initial: true }, writes: creating.map((write) => ({ expectedId: null, ...write })), boards });
    expect(checks).toBe(2);
  });

  it.each<[string, (fake: LocalFake) => void, RecoveryDraft | undefined, string]>([
    ['a draft with another text', () => {}, { writes: [creating[0]!, { ...creating[1]!, text: 'other' }, creating[2]!], reason: 'io' }, 'stale_edit'],
    ['a draft with one write less', () => {}, { writes: creating.slice(0, 2), reason: 'io' }, 'stale_edit'],
    ['an index of another project', (fake) => void fake.table.set(`${P}recovery:2`, indexEdit(OTHER).value!), undefined, 'folder_replaced'],
  ])('refuses %s', async (_, damage, draft, code) => {
    const { fake, journal: records } = await saved();
    damage(fake);
    expect(await failure(records.reviewed(folder(null), PROJECT, draft, () => {}))).toBe(code);
  });

  it('fails with stale_edit when the record goes away during the review', async () => {
    const { fake, journal: records } = await saved();
    const check = () => void fake.table.delete(`${P}recovery`);
    expect(await failure(records.reviewed(folder(null), PROJECT, undefined, check))).toBe('stale_edit');
  });

  it('passes on a failed check', async () => {
    const { journal: records } = await saved();
    const check = () => {
      throw new QuillfenError('denied');
    };
    expect(await failure(records.reviewed(folder(null), PROJECT, undefined, check))).toBe('denied');
  });

  it('has nothing to review without a record', async () => {
    expect(await setup().journal.reviewed(folder(null), PROJECT, undefined, () => {})).toBeNull();
  });
});

describe('replay', () => {
  const edits = [indexEdit(), { key: `${P}nav`, value: '{}' }];

  it('commits the writes together with the edits and the removal of the record', async () => {
    const { journal: records } = setup();
    await records.save({ writes: creating, edits }, { project: PROJECT, initial: true });
    const target = folder(null);
    const record = (await records.load())!;
    await records.restore(target, { project: PROJECT, initial: true }, record);
    expect(target.commits).toHaveLength(1);
    expect(target.commits[0]!.writes).toEqual(record.writes);
    const cleared = ['recovery:0', 'recovery:1', 'recovery:2', 'recovery:3', 'recovery'].map((key) => ({ key: P + key, value: null }));
    expect(target.commits[0]!.cache).toEqual([...edits, ...cleared]);
  });

  it.each<[string, boolean]>([
    ['in a browser through the store', false],
    ['on the desktop through the folder store', true],
  ])('restores a change without writes %s', async (_, desktop) => {
    const { fake, journal: records } = setup(desktop);
    await records.save({ writes: [], edits }, { project: PROJECT, initial: false });
    const target = folder(marker(PROJECT));
    await records.restore(target, { project: PROJECT, initial: false }, (await records.load())!);
    expect(target.commits).toEqual([]);
    if (desktop) {
      expect(target.restores).toHaveLength(1);
      expect(fake.table.has(`${P}recovery`)).toBe(true);
    } else {
      expect(target.restores).toEqual([]);
      expect([...fake.table.keys()].sort()).toEqual([`${P}index`, `${P}nav`]);
    }
  });

  it.each<[string, DraftIdentity, string | null]>([
    ['a folder of another project', { project: PROJECT, initial: false }, marker(OTHER)],
    ['an identity of another project', { project: OTHER, initial: true }, null],
    ['an identity that disagrees on the marker', { project: PROJECT, initial: false }, marker(PROJECT)],
  ])('replays nothing into %s', async (_, identity, markerText) => {
    const { fake, journal: records } = setup();
    await records.save({ writes: creating, edits }, { project: PROJECT, initial: true });
    const target = folder(markerText);
    expect(await failure(records.restore(target, identity, (await records.load())!))).toBe('folder_replaced');
    expect(target.commits).toEqual([]);
    expect(fake.table.has(`${P}recovery`)).toBe(true);
  });
});

describe('inParallel', () => {
  it('runs 16 at a time and keeps the order', async () => {
    let running = 0;
    let most = 0;
    const results = await inParallel(40, async (i) => {
      running++;
      most = Math.max(most, running);
      await new Promise((resolve) => setTimeout(resolve, 40 - i));
      running--;
      return i;
    });
    expect(results).toEqual(Array.from({ length: 40 }, (_, i) => i));
    expect(most).toBe(16);
  });
});

describe('portable copy', () => {
  const board: BoardRecord = {
    id: BOARD,
    version: 3,
    data: { name: 'Plans', fields: [], columns: {}, lists: [{ id: LIST, name: 'Soon' }] },
  };
  const card = (data: Record<string, unknown> = {}) =>
    formatJsonFile({
      id: CARD,
      version: 1,
      page: null,
      block: null,
      data: { status: 'todo', priority: 'normal', boards: [BOARD], due: null, order: 1, title: 'Call', [`list:${BOARD}`]: LIST, ...data },
    });
  const writes: Write[] = [
    { path: 'Notes.md', expected: 'h', text: '# Notes\r\n' },
    { path: 'Gone.md', expected: 'h', text: null },
    { path: `.quillfen/tasks/${CARD}.json`, text: card() },
    { path: 'Pictures/dot.png', text: 'iVBORw0KGgo=' },
    { path: 'Планы/Ёлка.txt', text: 'ёлка\n' },
  ];

  function files(zip: Uint8Array): Record<string, string> {
    return Object.fromEntries(Object.entries(unzipSync(zip)).map(([name, data]) => [name, Buffer.from(data).toString('latin1')]));
  }

  it('holds the texts, the marker and the boards the cards need, in that order', () => {
    const zip = portableCopy(PROJECT, writes, { [BOARD]: board });
    const unpacked = files(zip);
    expect(Object.keys(unpacked)).toEqual([
      'Notes.md',
      `.quillfen/tasks/${CARD}.json`,
      'Pictures/dot.png',
      'Планы/Ёлка.txt',
      MARKER,
      `.quillfen/boards/${BOARD}.json`,
    ]);
    expect(new TextDecoder().decode(unzipSync(zip)['Планы/Ёлка.txt'])).toBe('ёлка\n');
    expect(unpacked['Notes.md']).toBe('# Notes\r\n');
    expect(unpacked['Pictures/dot.png']).toBe('\x89PNG\r\n\x1a\n');
    expect(unpacked[MARKER]).toBe(marker(PROJECT));
    expect(JSON.parse(unpacked[`.quillfen/boards/${BOARD}.json`]!)).toEqual({ id: BOARD, version: 1, data: board.data });
  });

  // A copy the user saved is compared byte for byte with a fresh one, also by a later version
  // of the program: these bytes must never change. (This archive was checked once with an
  // independent ZIP reader: CRCs, names, dates.)
  const GOLDEN = '91b48d9360b2be59b0d468700693e594d843cc94de39e3d40cd0f2856b288383';

  afterEach(() => {
    delete process.env.TZ;
  });

  it('gives the same bytes whatever the time zone', () => {
    const copies = ['Pacific/Kiritimati', 'America/Los_Angeles'].map((zone) => {
      process.env.TZ = zone;
      return portableCopy(PROJECT, writes, { [BOARD]: board });
    });
    expect(new Date(Date.UTC(2000, 0, 1)).getTimezoneOffset()).toBe(480);
    expect(Buffer.from(copies[0]!).equals(Buffer.from(copies[1]!))).toBe(true);
    expect(createHash('sha256').update(copies[0]!).digest('hex')).toBe(GOLDEN);
  });

  it('stores every entry uncompressed, dated 1 January 2000 00:00, without extra fields', () => {
    const zip = portableCopy(PROJECT, writes, new Map([[BOARD, board]]));
    const view = new DataView(zip.buffer, zip.byteOffset, zip.byteLength);
    let at = 0;
    let entries = 0;
    while (view.getUint32(at, true) === 0x04034b50) {
      expect([view.getUint16(at + 8, true), view.getUint16(at + 10, true), view.getUint16(at + 12, true), view.getUint16(at + 28, true)]).toEqual([0, 0, 0x2821, 0]);
      at += 30 + view.getUint16(at + 26, true) + view.getUint32(at + 18, true);
      entries++;
    }
    expect(entries).toBe(6);
  });

  it.each<[string, Write[], Record<string, BoardRecord>, string]>([
    ['paths that differ in letter case', [{ path: 'Notes.md', text: 'a' }, { path: 'notes.MD', text: 'b' }], {}, 'bad_path'],
    ['paths that differ in normal form', [{ path: 'Caf\u00e9.md', text: 'a' }, { path: 'Cafe\u0301.md', text: 'b' }], {}, 'bad_path'],
    ['a path against the project rule', [{ path: 'a/../b.md', text: 'a' }], {}, 'bad_path'],
    ['a text with a lone surrogate', [{ path: 'a.md', text: 'x\ud800' }], {}, 'bad_path'],
    ['a file that is neither page nor media', [{ path: 'tool.exe', text: 'TVo=' }], {}, 'unsupported'],
    ['media that is no base64', [{ path: 'a.png', text: 'not base64!' }], {}, 'unsupported'],
    ['deletions only', [{ path: 'a.md', text: null }], {}, 'recovery'],
    ['a marker of another project', [{ path: MARKER, text: marker(OTHER) }], {}, 'folder_replaced'],
    ['an unknown side file', [{ path: '.quillfen/notes.txt', text: 'x' }], {}, 'invalid_metadata'],
    ['a card whose board is missing', [{ path: `.quillfen/tasks/${CARD}.json`, text: card() }], {}, 'invalid_metadata'],
    ['a card on a list its board lacks', [{ path: `.quillfen/tasks/${CARD}.json`, text: card({ [`list:${BOARD}`]: CARD }) }], { [BOARD]: board }, 'invalid_metadata'],
    ['a board kept under another id', [{ path: `.quillfen/tasks/${CARD}.json`, text: card() }], { [BOARD]: { ...board, id: OTHER } }, 'invalid_metadata'],
    ['a text page over 256 MiB', [{ path: 'a.md', text: 'x'.repeat(268_435_457) }], {}, 'too_large'],
  ])('refuses %s', async (_, given, boards, code) => {
    expect(await failure(() => portableCopy(PROJECT, given, boards))).toBe(code);
  });

  it('keeps a marker write the change makes', () => {
    const zip = portableCopy(PROJECT, [{ path: 'a.md', text: 'a' }, { path: MARKER, text: marker(PROJECT) }], {});
    expect(Object.keys(files(zip))).toEqual(['a.md', MARKER]);
  });
});
