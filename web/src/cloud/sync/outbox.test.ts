import { describe, expect, test } from 'vitest';
import type { OutboxEntry } from '../../workspace/records/records';
import { checkChanges } from './changes';
import { checkCommandReply, checkTransferGroups, importBatch } from './outbox';

const ID = '0b5c7e7e-4a43-4f6e-9a65-3b0c6a2f1d10';
const OTHER = '5a0f9e1c-2b7d-4c1e-8f3a-6d2e9b4c7a11';

const entry = (change: Record<string, unknown>, extra: Partial<OutboxEntry> = {}): OutboxEntry =>
  ({ id: `e-${Math.random()}`, visibility: 1, queued: 0, change, ...extra }) as OutboxEntry;
const page = (id: string, extra: Record<string, unknown> = {}) => entry({ kind: 'page', id, update: 'AAA=', path: `${id}.md`, ...extra });

describe('checkCommandReply', () => {
  const task = entry({ kind: 'task', id: ID, page: 'p', block: 'b' });
  const yes = (reply: unknown, e: OutboxEntry) => expect(checkCommandReply(reply, e)).toEqual(reply);
  const no = (reply: unknown, e: OutboxEntry) => expect(() => checkCommandReply(reply, e)).toThrow(/^invalid_response$/);

  test.each([
    [{ version: 1 }, page('a')],
    [{ id: ID, versions: { title: 2 }, version: 5 }, task],
    [{ id: OTHER, existing: true, version: 5 }, task],
  ])('accepts %j', (reply, e) => yes(reply, e));

  test.each([
    [{ version: 0 }, page('a')],
    [{ version: 1.5 }, page('a')],
    [{ version: 2 ** 53 }, page('a')],
    [{ version: 1, id: ID }, page('a')],
    [{ version: 1, existing: false }, page('a')],
    [null, page('a')],
    [{ id: ID, version: 5 }, task],
    [{ id: ID, versions: [1], version: 5 }, task],
    [{ id: ID, versions: { title: -1 }, version: 5 }, task],
    [{ id: OTHER, versions: {}, version: 5 }, task],
    [{ id: ID, existing: true, version: 5 }, task],
    [{ id: 'x', existing: true, version: 5 }, task],
    [{ id: OTHER, existing: true, version: 5 }, entry({ kind: 'task', id: ID, page: null, block: null })],
  ])('refuses %j', (reply, e) => no(reply, e));
});

describe('importBatch', () => {
  const pages = (n: number) => Array.from({ length: n }, (_, k) => page(`p${k}`));

  test.each([
    [7, 7],
    [8, 8],
    [40, 32],
  ])('%i new pages give a batch of %i', (n, size) => {
    expect(importBatch(pages(n))).toHaveLength(size);
  });

  test.each([
    ['an edit without a path', page('x', { path: undefined })],
    ['a move', page('x', { expected: 3 })],
    ['checkbox changes', page('x', { checks: ['b'] })],
    ['a page already taken', page('p0')],
    ['a board', entry({ kind: 'board', id: 'b' })],
  ])('stops at %s', (_, stop) => {
    expect(importBatch([...pages(3), stop, ...pages(2)]).map((c) => c.change.id)).toEqual(['p0', 'p1', 'p2']);
  });

  test('stops before the batch would pass about 2 MiB', () => {
    const big = (id: string) => page(id, { update: 'A'.repeat(700_000) });
    expect(importBatch([big('a'), big('b'), big('c'), big('d')])).toHaveLength(2);
  });

  test('sends only the page fields', () => {
    const [command] = importBatch([page('a', { extra: 1 })]);
    expect(command!.change).toEqual({ kind: 'page', id: 'a', path: 'a.md', update: 'AAA=' });
  });
});

describe('transfer groups', () => {
  const group = (kinds: string[], tweak: (members: OutboxEntry[]) => void = () => {}) => {
    const members = kinds.map((kind, index) => entry({ kind, id: `c${index}` }, { id: `g${index}` }));
    members.forEach((m, index) => (m.transfer = { first: 'g0', index, size: kinds.length }));
    tweak(members);
    return members;
  };

  test('a whole group passes', () => {
    expect(() => checkTransferGroups([page('a'), ...group(['board', 'task', 'task', 'board'])])).not.toThrow();
  });

  test.each<[string, (m: OutboxEntry[]) => void]>([
    ['a member out of place', (m) => (m[1]!.transfer = { first: 'g0', index: 2, size: 3 })],
    ['another first', (m) => (m[2]!.transfer = { first: 'x', index: 2, size: 3 })],
    ['another audience', (m) => (m[1]!.visibility = 2)],
    ['one attempted alone', (m) => (m[1]!.attempted = true)],
    ['a card at the end', (m) => (m[2]!.change = { kind: 'task', id: 'c2' })],
    ['a repeated change id', (m) => (m[1]!.change = { kind: 'task', id: 'c0' })],
    ['a group longer than the queue', (m) => m.pop()],
  ])('%s is a damaged record', (_, tweak) => {
    expect(() => checkTransferGroups(group(['board', 'task', 'board'], tweak))).toThrow(/^storage$/);
  });
});

describe('checkChanges', () => {
  const answer = (over: Record<string, unknown> = {}) => ({
    project: { id: ID, version: 10, visibility: 1, role: 4 },
    cursor: 10,
    more: false,
    pages: [],
    comments: [],
    ...over,
  });
  const good = { id: 'p', path: 'a/b.md', version: 3, state: 'AAA=' };

  test('a whole answer passes, its page state decoded', () => {
    const checked = checkChanges(answer({ pages: [good] }), ID, 0);
    expect(checked.pages[0]).toMatchObject({ id: 'p', path: 'a/b.md', deleted: false });
    expect([...checked.pages[0]!.state!]).toEqual([0, 0]);
  });

  test.each<[string, Record<string, unknown>, number]>([
    ['another project', { project: { id: OTHER, version: 10 } }, 0],
    ['a cursor behind the request', { cursor: 4 }, 5],
    ['a cursor past the version', { cursor: 11 }, 0],
    ['more at the end', { more: true }, 0],
    ['no more short of the end', { cursor: 5 }, 0],
    ['more without progress', { cursor: 5, more: true }, 5],
    ['no page list', { pages: undefined }, 0],
    ['no comment list', { comments: null }, 0],
    ['a board that is no object', { boards: [1] }, 0],
    ['a path under the project folder', { pages: [{ ...good, path: '.quillfen/x.md' }] }, 0],
    ['a path leaving the project', { pages: [{ ...good, path: '../x.md' }] }, 0],
    ['a state that is not strict base64', { pages: [{ ...good, state: 'AAA' }] }, 0],
    ['a page without a state', { pages: [{ ...good, state: undefined }] }, 0],
    ['a negative version', { pages: [{ ...good, version: -1 }] }, 0],
  ])('%s is refused', (_, over, after) => {
    expect(() => checkChanges(answer(over), ID, after)).toThrow(/^invalid_response$/);
  });

  const B = 'c7a1e0b2-9d3f-4e5a-8b6c-1f2e3d4c5b6a';
  const board = { id: B, version: 2, data: { name: 'Plans', fields: [], columns: {} } };
  const card = { id: OTHER, version: 3, page: null, block: null, versions: { title: 1 }, data: { title: 'Call', boards: [B], order: 1024 } };
  const comment = { id: B, version: 4, task: OTHER, body: 'Hi', author: 'u', resolved: false };
  const asset = { id: B, version: 5, path: 'Files/a.webp', source_path: 'Files/a.png', size: 10 };

  test('boards, cards, comments and assets pass, a card completed by the fields it starts with', () => {
    const checked = checkChanges(answer({ boards: [board], tasks: [card], comments: [comment], assets: [asset] }), ID, 0);
    expect(checked.boards[0]).toMatchObject({ id: B, deleted: false, data: board.data });
    expect(checked.tasks[0]!.data).toEqual({ status: 'todo', priority: 'normal', assignee: null, due: null, title: 'Call', boards: [B], order: 1024 });
    expect(checked.comments[0]).toMatchObject({ task: OTHER, page: null, block: null, body: 'Hi', resolved: false });
    expect(checked.assets[0]).toMatchObject({ path: 'Files/a.webp', sourcePath: 'Files/a.png', size: 10 });
  });

  test.each<[string, Record<string, unknown>]>([
    ['a board id that is no UUID', { boards: [{ ...board, id: 'b' }] }],
    ['board data the board file refuses', { boards: [{ ...board, data: { name: '', fields: [], columns: {} } }] }],
    ['a board with an extra data member', { boards: [{ ...board, data: { ...board.data, script: 'x' } }] }],
    ['a card without a title or page', { tasks: [{ ...card, data: { boards: [B] } }] }],
    ['a card with a page and no block', { tasks: [{ ...card, page: ID }] }],
    ['a card with a bad status', { tasks: [{ ...card, data: { ...card.data, status: 'lost' } }] }],
    ['a card with a key of a board it is not on', { tasks: [{ ...card, data: { ...card.data, [`list:${ID}`]: B } }] }],
    ['card versions that are a list', { tasks: [{ ...card, versions: [1] }] }],
    ['card members that are no list of ids', { tasks: [{ ...card, data: { ...card.data, members: 'all' } }] }],
    ['a comment on both a card and a page', { comments: [{ ...comment, page: ID, block: ID }] }],
    ['a comment with a body that is no text', { comments: [{ ...comment, body: 5 }] }],
    ['an asset under the project folder', { assets: [{ ...asset, path: '.quillfen/a.png' }] }],
    ['an asset from a path outside the project', { assets: [{ ...asset, source_path: '../a.png' }] }],
    ['an asset with a negative size', { assets: [{ ...asset, size: -1 }] }],
  ])('%s is refused', (_, over) => {
    expect(() => checkChanges(answer(over), ID, 0)).toThrow(/^invalid_response$/);
  });

  test('a card keeps the order of its fields: those it starts with first, where they stand, then the rest as sent', () => {
    const sent = { ...card, data: { title: 'Call', order: 7, members: ['u2'], [`list:${B}`]: B, status: 'doing', boards: [B], assignee: 'u1' } };
    const checked = checkChanges(answer({ tasks: [sent], boards: [{ ...board, data: { ...board.data, lists: [{ id: B, name: 'Now' }] } }] }), ID, 0);
    expect(JSON.stringify(checked.tasks[0]!.data)).toBe(
      JSON.stringify({ status: 'doing', priority: 'normal', assignee: 'u1', due: null, boards: [B], order: 7, title: 'Call', members: ['u2'], [`list:${B}`]: B }),
    );
  });

  test('a card data member named __proto__ is a member like any other, and refused', () => {
    const sent = JSON.parse(`{"id":"${OTHER}","version":3,"page":null,"block":null,"data":{"title":"Call","boards":[],"order":1,"__proto__":{"status":"done"}}}`) as Record<string, unknown>;
    expect(() => checkChanges(answer({ tasks: [sent] }), ID, 0)).toThrow(/^invalid_response$/);
    expect(({} as { status?: unknown }).status).toBeUndefined();
  });

  test('a deleted page needs neither path nor state', () => {
    expect(checkChanges(answer({ pages: [{ id: 'p', version: 2, deleted: true }] }), ID, 0).pages[0]).toMatchObject({ deleted: true, state: null });
  });
});
