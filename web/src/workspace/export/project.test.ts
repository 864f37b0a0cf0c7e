import { unzipSync } from 'fflate';
import { describe, expect, test } from 'vitest';
import { QuillfenError } from '../../shell/host/errors';
import { formatJsonFile, type PageMetadata } from '../files/sidefiles';
import { exportEntries, exportName, exportWorkspace, type ExportSession, type ExportWork } from './project';
import { pack } from './pack';
import { STREAM_PIECE } from './save';
import { imageRewriter } from './rewrite';

const PROJECT = '0b8c7c1e-5f3a-4d7e-9b1a-2c3d4e5f6a70';
const PAGE_A = '1b8c7c1e-5f3a-4d7e-9b1a-2c3d4e5f6a71';
const PAGE_B = '2b8c7c1e-5f3a-4d7e-9b1a-2c3d4e5f6a72';
const CARD = '3b8c7c1e-5f3a-4d7e-9b1a-2c3d4e5f6a73';
const INBOX = '4b8c7c1e-5f3a-4d7e-9b1a-2c3d4e5f6a74';
const ASSET = '5b8c7c1e-5f3a-4d7e-9b1a-2c3d4e5f6a75';
const BLOCK = '6b8c7c1e-5f3a-4d7e-9b1a-2c3d4e5f6a76';

const WEBP = Uint8Array.from([...'RIFF\0\0\0\0WEBPVP8 '].map((c) => c.charCodeAt(0)));
const PNG = Uint8Array.of(0x89, 0x50, 0x4e, 0x47);
const meta = (id: string, path: string, anchors: PageMetadata['anchors'] = [], layout: PageMetadata['layout'] = {}): PageMetadata => ({
  version: 1,
  id,
  path,
  anchors,
  layout,
});

function fakeWork(over: Partial<{ texts: Record<string, string>; files: Record<string, Uint8Array>; assets: Record<string, unknown>; inbox: boolean; missing: boolean; personal: boolean }> = {}) {
  const texts = over.texts ?? { [PAGE_A]: '# A\n', [PAGE_B]: 'B\n' };
  const paths: Record<string, string> = { [PAGE_A]: 'A.md', [PAGE_B]: 'notes/B.md' };
  const files = over.files ?? { 'img/p.png': PNG };
  const card = (id: string, inbox: boolean) => ({
    id,
    page: null,
    block: null,
    data: { status: 'todo', priority: 'normal', boards: [], due: null, order: 0, title: id, ...(inbox ? { inboxAt: 5, attachments: [ASSET] } : {}) },
  });
  const loads: string[] = [];
  const work = {
    data: { id: PROJECT, name: 'Notes', assets: over.assets ?? {} },
    pages: Object.keys(texts).map((id) => ({ id, path: paths[id]!, shared: false, version: 1, ...(over.missing && id === PAGE_B ? { missing: true } : {}) })),
    boards: [],
    tasks: [card(CARD, false), ...(over.inbox ? [card(INBOX, true)] : [])],
    files: Object.keys(files).map((path) => ({ path, dir: false, size: 1, modified: 0 })),
    isClosed: false,
    closed: false,
    accessSignal: new AbortController().signal,
    user: over.personal ? { id: 'u1', session: null } : null,
    connection: over.personal ? { personal: true, owner: 'u1', account: 'u1' } : null,
    state: 'local',
    openedSession: null,
    load: async (id: string) => {
      loads.push(id);
      return { metadata: (pageId: string, path: string) => meta(pageId, path) };
    },
    text: (id: string) => texts[id]!,
    file: async (path: string) => ({ bytes: files[path]!, type: '' }),
  } as unknown as ExportWork;
  return { work, loads };
}

const names = async (work: ExportWork, attachments: boolean, approved?: string) => (await exportEntries(work, attachments, approved, () => {})).entries.map(([p]) => p);
const codeOf = (run: () => Promise<unknown>) =>
  run().then(
    () => 'passed',
    (e: unknown) => (e instanceof QuillfenError ? e.code : String(e)),
  );

describe('project export entries', () => {
  test.each([
    ['without attachments', false, {}, ['.quillfen/project.json', 'A.md', `.quillfen/pages/${PAGE_A}.json`, 'notes/B.md', `.quillfen/pages/${PAGE_B}.json`, `.quillfen/tasks/${CARD}.json`]],
    ['with attachments: media stored after the marker', true, {}, ['.quillfen/project.json', 'img/p.png', 'A.md', `.quillfen/pages/${PAGE_A}.json`, 'notes/B.md', `.quillfen/pages/${PAGE_B}.json`, `.quillfen/tasks/${CARD}.json`]],
    ['a missing page is left out', false, { missing: true }, ['.quillfen/project.json', 'A.md', `.quillfen/pages/${PAGE_A}.json`, `.quillfen/tasks/${CARD}.json`]],
  ] as const)('%s', async (_, attachments, over, expected) => {
    expect(await names(fakeWork(over).work, attachments)).toEqual(expected);
  });

  test('media are stored, text deflated; the marker names the project', async () => {
    const { entries } = await exportEntries(fakeWork().work, true, undefined, () => {});
    expect(entries[1]).toEqual(['img/p.png', { data: PNG, level: 0 }]);
    const unpacked = unzipSync(new Uint8Array(await pack(entries).arrayBuffer()));
    expect(new TextDecoder().decode(unpacked['.quillfen/project.json'])).toBe(`{\n  "version": 1,\n  "id": "${PROJECT}"\n}\n`);
  });

  test('Inbox cards and, unapproved, their files stay out; approval takes them in; a changed set is stale', async () => {
    const assets = { [ASSET]: { path: 'private.png', version: 1 } };
    const files = { 'img/p.png': PNG, 'private.png': PNG };
    const { work } = fakeWork({ inbox: true, personal: true, assets, files });
    const unapproved = await names(work, true);
    expect(unapproved).not.toContain('private.png');
    expect(unapproved).not.toContain(`.quillfen/tasks/${INBOX}.json`);
    const stamp = JSON.stringify([[ASSET, 1, 'private.png', null, null]]);
    expect(await names(work, true, stamp)).toContain('private.png');
    expect(await codeOf(() => names(work, true, JSON.stringify([[ASSET, 0, 'private.png', null, null]])))).toBe('stale_edit');
    // Inbox files belong only in the owner's personal cloud project.
    expect(await codeOf(() => names(fakeWork({ inbox: true, assets, files }).work, true))).toBe('denied');
  });

  test('an Inbox attachment arriving after the set was read fails the export with stale_edit', async () => {
    const assets: Record<string, unknown> = { [ASSET]: { path: 'private.png', version: 1 } };
    const { work } = fakeWork({ inbox: true, personal: true, assets, files: { 'private.png': PNG } });
    const stamp = JSON.stringify([[ASSET, 1, 'private.png', null, null]]);
    const { check } = await exportEntries(work, true, stamp, () => {});
    (assets[ASSET] as { version: number }).version = 2;
    expect(await codeOf(async () => check())).toBe('stale_edit');
  });

  test('a converted file on an existing page path fails with file_exists; a closed workspace with denied', async () => {
    const assets = { [ASSET]: { path: 'A.png', sourcePath: 'A.png', storedPath: 'A.md', version: 1 } };
    // Its new name is the asset's stored path, which a page holds already.
    const { work } = fakeWork({ assets, files: { 'A.png': WEBP } });
    expect(await codeOf(() => names(work, true))).toBe('file_exists');
    const closed = { ...fakeWork().work, isClosed: true } as ExportWork;
    const valid = () => {
      if (closed.isClosed) throw new QuillfenError('denied');
    };
    expect(await codeOf(() => exportEntries(closed, false, undefined, valid))).toBe('denied');
  });

  test('a converted image is written under its .webp name and the links follow it', async () => {
    const assets = { [ASSET]: { path: 'img/My Photo.png', sourcePath: 'img/My Photo.png', version: 1 } };
    const texts = { [PAGE_A]: '![](img/My%20Photo.png)\n\n[[My Photo.png|alt]]\n' };
    const { work } = fakeWork({ texts, assets, files: { 'img/My Photo.png': WEBP } });
    const { entries } = await exportEntries(work, true, undefined, () => {});
    expect(entries.map(([p]) => p)).toContain('img/My Photo.webp');
    expect(entries.find(([p]) => p === 'A.md')![1]).toBe('![](img/My%20Photo.webp)\n\n[[img/My Photo.webp|alt]]\n');
  });

  test('pages read in passing: one a conversion touches gets its side file made anew, the others keep the file read', async () => {
    const assets = { [ASSET]: { path: 'img/My Photo.png', sourcePath: 'img/My Photo.png', version: 1 } };
    const texts: Record<string, string> = { [PAGE_A]: '![](img/My%20Photo.png)\n', [PAGE_B]: 'B\n' };
    const { work } = fakeWork({ texts, assets, files: { 'img/My Photo.png': WEBP } });
    const layouts: Record<string, PageMetadata['layout']> = { [PAGE_A]: { page: { cover: 'img/My Photo.png' } }, [PAGE_B]: { page: { icon: 'B' } } };
    const read = (id: string, path: string) => {
      const metadata = meta(id, path, [], layouts[id]);
      return { text: texts[id]!, metadata, file: formatJsonFile(metadata) };
    };
    (work as { passingRead: ExportWork['passingRead'] }).passingRead = async (list) => list.map((page) => read(page.id, page.path));
    const { entries } = await exportEntries(work, true, undefined, () => {});
    const entry = (path: string) => entries.find(([p]) => p === path)![1] as string;
    expect(entry('A.md')).toBe('![](img/My%20Photo.webp)\n');
    expect(JSON.parse(entry(`.quillfen/pages/${PAGE_A}.json`)).layout.page.cover).toBe('img/My Photo.webp');
    expect(entry(`.quillfen/pages/${PAGE_B}.json`)).toBe(read(PAGE_B, 'notes/B.md').file);
  });

  test.each([
    ['Notes', 'Notes.zip'],
    ['Notes.', 'Quillfen.zip'],
    ['a/b', 'Quillfen.zip'],
    ['Проект', 'Проект.zip'],
  ])('the file of project %j is %j', (name, file) => {
    expect(exportName(name)).toBe(file);
  });
});

describe('image rewriting', () => {
  const conversions = [{ type: 'image/webp', path: 'img/My Photo.webp', source: 'img/My Photo.png' }];
  const media = ['img/My Photo.webp', 'other/My Photo.webp'];
  const rewrite = imageRewriter(['A.md', 'sub/Deep.md'], media, conversions);
  test.each([
    ['a Markdown link with %20', 'A.md', '![](img/My%20Photo.png)', '![](img/My%20Photo.webp)'],
    ['an angle-bracket link keeps its spaces', 'A.md', '![](<img/My Photo.png>)', '![](<img/My Photo.webp>)'],
    ['a title and a fragment stay', 'A.md', '![x](img/My%20Photo.png "t")', '![x](img/My%20Photo.webp "t")'],
    ['from a folder the path climbs', 'sub/Deep.md', '![](../img/My%20Photo.png)', '![](../img/My%20Photo.webp)'],
    ['a wiki link keeps its label', 'A.md', '[[img/My Photo.png|alt]]', '[[img/My Photo.webp|alt]]'],
    ['a link to another file is left alone', 'A.md', '![](img/Other.png)', '![](img/Other.png)'],
    ['an address is left alone', 'A.md', '![](https://example.com/img/My%20Photo.png)', '![](https://example.com/img/My%20Photo.png)'],
    ['code is left alone', 'A.md', '`![](img/My%20Photo.png)`', '`![](img/My%20Photo.png)`'],
  ])('%s', (_, path, text, expected) => {
    expect(rewrite(path, `${text}\n`, meta(PAGE_A, path)).text).toBe(`${expected}\n`);
  });

  test('covers follow the conversion and block signatures match the new text', () => {
    const before = meta(PAGE_A, 'A.md', [{ id: BLOCK, signature: 'old' }, { id: PAGE_B, signature: '0:0:0' }], { [BLOCK]: { cover: 'IMG/my photo.png' } });
    const out = rewrite('A.md', '![](img/My%20Photo.png)\n', before);
    expect(out.metadata.layout[BLOCK]!.cover).toBe('img/My Photo.webp');
    expect(out.metadata.anchors[0]!.signature).not.toBe('old');
  });

  test('without a conversion that counts, pages pass unchanged', () => {
    const none = imageRewriter(['A.md'], ['a.png'], [{ type: 'image/png', path: 'a.webp', source: 'a.png' }]);
    const page = meta(PAGE_A, 'A.md');
    expect(none('A.md', '![](a.png)\n', page)).toEqual({ text: '![](a.png)\n', metadata: page });
  });
});

describe('exportWorkspace', () => {
  test('the archive goes to the picked file in pieces as it is made, and they join to the archive pack makes', async () => {
    // A first page that barely compresses: its entry alone is more than a piece.
    let seed = 7;
    const noise = (n: number) => Array.from({ length: n }, () => String.fromCharCode(33 + ((seed = (seed * 48271) % 2147483647) % 90))).join('');
    const { work } = fakeWork({ texts: { [PAGE_A]: noise(1.6 * STREAM_PIECE), [PAGE_B]: 'B\n' } });
    const events: string[] = [];
    const sent: Buffer[] = [];
    const load = work.load.bind(work);
    work.load = (id: string) => {
      events.push(`load ${id}`);
      return load(id);
    };
    const session: ExportSession = {
      desktop: true,
      user: null,
      host: {
        folders: {
          invoke: async <T,>(_name: string, args?: Record<string, unknown>): Promise<T> => {
            const call = args?.command as { kind: string; data?: string };
            events.push(call.kind);
            if (call.kind === 'appendExport') sent.push(Buffer.from(call.data!, 'base64'));
            return ({ pickExport: 'T1', appendExport: null, finishExport: true } as Record<string, unknown>)[call.kind] as T;
          },
        },
      },
    };
    expect(await exportWorkspace(session, work, false)).toBe(true);
    const whole = Buffer.from(await pack((await exportEntries(work, false, undefined, () => {})).entries).arrayBuffer());
    expect(Buffer.concat(sent).equals(whole)).toBe(true);
    // The first page's bytes are on their way before the next page is read.
    const order = events.slice(0, events.indexOf('finishExport') + 1);
    expect(order[0]).toBe('pickExport');
    expect(order.indexOf('appendExport')).toBeLessThan(order.indexOf(`load ${PAGE_B}`));
    expect(order.at(-1)).toBe('finishExport');
  });
});
