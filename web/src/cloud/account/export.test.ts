// The account export: a cloud project read back from the in-process stand-in into a folder that
// opens as a project, and the feed's refusals on a scripted service.
import { unzipSync, strFromU8 } from 'fflate';
import { afterEach, describe, expect, test } from 'vitest';
import { QuillfenError } from '../../shell/host/errors';
import { PageDoc } from '../../workspace/document/pagedoc';
import { pack } from '../../workspace/export/pack';
import { codeOf } from '../../workspace/testing/codes';
import { standIn } from '../testing/relay';
import { openReplica, type Replica } from '../testing/replica';
import { accountEntries, type AccountExportApi } from './export';

const open: Replica[] = [];
afterEach(async () => {
  for (const r of open.splice(0)) await r.close().catch(() => {});
});

const NEW_ID = '7c3f0d20-6e5f-4d8b-9d21-00000000e001';
const text = (entries: [string, unknown][], path: string): string => {
  const entry = entries.find(([name]) => name === path)?.[1];
  if (entry === undefined) throw new Error(`no ${path}`);
  return typeof entry === 'string' ? entry : strFromU8(entry instanceof Uint8Array ? entry : (entry as { data: Uint8Array }).data);
};

describe('a cloud project from the stand-in', () => {
  test('the profile, then the project folder (new marker, cards but no inbox card, boards, pages with side files) and its metadata', async () => {
    const service = standIn();
    const ann = service.addUser({ email: 'ann@example.com', name: 'Ann', username: 'ann' });
    const project = service.createProject({ name: 'Plans', owner: ann.id });
    const r = await openReplica(service, project.id, { idle: true });
    open.push(r);
    const page = await r.work.createPage('Notes/Plan.md', '# Plan\n\nCall the printer.\n', false);
    const board = r.work.saveBoard('Roadmap');
    const card = r.work.createCard(board.id, 'Call the printer', { priority: 'high' });
    await r.work.flush();
    await r.engine.sync();

    const steps: unknown[] = [];
    const entries = await accountEntries(r.api as unknown as AccountExportApi, { id: ann.id }, () => {}, (step) => steps.push(step), () => NEW_ID);
    const base = `projects/${project.id}/`;
    expect(entries.map(([name]) => name)).toEqual([
      'account.json',
      `${base}.quillfen/project.json`,
      `${base}.quillfen/tasks/${card.id}.json`,
      `${base}.quillfen/boards/${board.id}.json`,
      `${base}Notes/Plan.md`,
      `${base}.quillfen/pages/${page.id}.json`,
      `metadata/${project.id}.json`,
    ]);
    expect(JSON.parse(text(entries, 'account.json'))).toEqual({ name: 'Ann', username: 'ann', email: 'ann@example.com', locale: 'en', preferences: {}, id: ann.id });
    expect(JSON.parse(text(entries, `${base}.quillfen/project.json`))).toEqual({ version: 1, id: NEW_ID });
    expect(text(entries, `${base}Notes/Plan.md`)).toBe('# Plan\n\nCall the printer.\n');
    expect(JSON.parse(text(entries, `${base}.quillfen/tasks/${card.id}.json`))).toMatchObject({ id: card.id, data: { title: 'Call the printer', priority: 'high', boards: [board.id] } });
    const metadata = JSON.parse(text(entries, `metadata/${project.id}.json`));
    expect(metadata.project).toMatchObject({ id: project.id, name: 'Plans' });
    expect(metadata.tasks.map((t: { id: string }) => t.id)).toEqual([card.id]);
    expect(metadata.boards.map((b: { id: string }) => b.id)).toEqual([board.id]);
    expect(steps).toEqual([
      { done: 0, total: 1 },
      { done: 1, total: 1 },
    ]);
    // It packs: the archive holds the same entries.
    const unzipped = unzipSync(new Uint8Array(await pack(entries).arrayBuffer()));
    expect(Object.keys(unzipped)).toEqual(entries.map(([name]) => name));
  });

  test('a sign-out while the feed is read ends the export with denied', async () => {
    const service = standIn();
    const ann = service.addUser({ email: 'ann@example.com' });
    const project = service.createProject({ name: 'Plans', owner: ann.id });
    const r = await openReplica(service, project.id, { idle: true });
    open.push(r);
    let calls = 0;
    const valid = () => {
      if (++calls > 4) throw new QuillfenError('denied');
    };
    expect(await codeOf(() => accountEntries(r.api as unknown as AccountExportApi, { id: ann.id }, valid))).toBe('denied');
  });
});

// A service scripted answer by answer, for what the stand-in does not do on request.
const USER = '7c3f0d20-6e5f-4d8b-9d21-00000000a001';
const PROJECT = '7c3f0d20-6e5f-4d8b-9d21-00000000b001';
const PAGE = '7c3f0d20-6e5f-4d8b-9d21-00000000c001';
const CARD = '7c3f0d20-6e5f-4d8b-9d21-00000000d001';
const ASSET = '7c3f0d20-6e5f-4d8b-9d21-00000000f001';
const state = (body: string) => PageDoc.open(body).snapshot();

function scripted(over: Partial<AccountExportApi> & { feed?: unknown[]; project?: Record<string, unknown> } = {}): AccountExportApi {
  const feed = over.feed ?? [{ project: { id: PROJECT, version: 1 }, cursor: 1, more: false, pages: [], comments: [] }];
  return {
    me: async () => ({ id: USER, name: 'Ann', avatar: 'a1' }),
    profileImage: async () => new Blob([new Uint8Array([137, 80, 78, 71])], { type: 'image/png' }),
    projects: async () => [{ id: PROJECT, name: 'Plans', ...over.project }],
    changes: async (_project, cursor) => feed.find((answer) => (answer as { after?: number }).after === cursor || (cursor === 0 && !(answer as { after?: number }).after)),
    assets: async () => new Blob([new Uint8Array(3)]),
    ...over,
  };
}

const inboxCard = { id: CARD, version: 1, data: { title: 'Mine', inboxAt: 1_796_000_000_000 } };

describe('the feed as the export reads it', () => {
  test.each([
    ['an inbox card outside the personal project', scripted({ feed: [{ project: { id: PROJECT, version: 1 }, cursor: 1, more: false, pages: [], comments: [], tasks: [inboxCard] }] }), 'denied'],
    ['an asset whose download has another size', scripted({ feed: [{ project: { id: PROJECT, version: 1 }, cursor: 1, more: false, pages: [], comments: [], assets: [{ id: ASSET, version: 1, path: 'img/a.png', size: 4 }] }] }), 'invalid_response'],
    [
      'an avatar that fails other than by absence',
      scripted({
        profileImage: async () => {
          throw new QuillfenError('unexpected', 500);
        },
      }),
      'unexpected',
    ],
    ['the signed-in account is another', scripted({ me: async () => ({ id: 'someone-else' }) }), 'denied'],
    ['a project id that is no single name', scripted({ projects: async () => [{ id: '../x', name: 'X' }] }), 'invalid_response'],
  ])('%s', async (_name, api, code) => {
    expect(await codeOf(() => accountEntries(api, { id: USER }, () => {}))).toBe(code);
  });

  test('an inbox card of the personal project goes only into the metadata; a missing avatar is left out; a page deleted later is not written', async () => {
    const api = scripted({
      project: { personal: true, owner: USER },
      profileImage: async () => {
        throw new QuillfenError('not_found', 404);
      },
      feed: [
        { project: { id: PROJECT, version: 2 }, cursor: 1, more: true, pages: [{ id: PAGE, version: 1, path: 'Gone.md', state: state('# Gone\n') }], comments: [], tasks: [inboxCard] },
        { after: 1, project: { id: PROJECT, version: 2 }, cursor: 2, more: false, pages: [{ id: PAGE, version: 2, deleted: true }], comments: [] },
      ],
    });
    const entries = await accountEntries(api, { id: USER }, () => {}, undefined, () => NEW_ID);
    expect(entries.map(([name]) => name)).toEqual(['account.json', `projects/${PROJECT}/.quillfen/project.json`, `metadata/${PROJECT}.json`]);
    expect(JSON.parse(text(entries, `metadata/${PROJECT}.json`)).tasks.map((t: { id: string }) => t.id)).toEqual([CARD]);
  });
});
