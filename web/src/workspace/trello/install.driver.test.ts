// Trello boards against the real folder store: the files a Workspace ZIP offers, the side
// files an install writes, and the refusals that keep the project unchanged.

import { readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { zipSync } from 'fflate';
import { afterEach, describe, expect, test } from 'vitest';
import { boardFileSchema, cardFileSchema } from '../files/sidefiles';
import { rawZip } from '../imports/testing/rawzip';
import { findDriver } from '../testing/driver';
import { codeOf, TestProject } from '../testing/project';
import { TrelloError } from './errors';
import { installTrello, prepareTrello } from './install';
import { parseTrelloJson, parseTrelloZip } from './read';
import { trelloBoard } from './testing/board';

const binary = findDriver();
const json = (value: unknown, name = 'board.json') => new File([JSON.stringify(value)], name);
const bytes = (value: unknown) => new TextEncoder().encode(JSON.stringify(value));

describe('Trello Workspace ZIPs', () => {
  test('root and boards/ JSON are read; copies of one board and files that are no board are skipped', async () => {
    const zip = zipSync({
      'boards/a.json': bytes(trelloBoard()),
      'boards/b.json': bytes(trelloBoard({ name: 'Copy' })),
      'boards/c.json': bytes({ name: 'no lists' }),
      'boards/d.json': new TextEncoder().encode('{"a":1,"a":2}'),
      'other.json': bytes(trelloBoard({ name: 'Other' }, 'cccccccccccccccccccccccc')),
      'attachments/x.png': new Uint8Array(10),
      'boards/deep/e.json': bytes(trelloBoard()),
    });
    const result = await parseTrelloZip(new File([zip], 'workspace.zip'), 'en');
    expect(result.boards.map((b) => [b.path, b.plan.name])).toEqual([['other.json', 'Other']]);
    expect(result.skipped.map((s) => [s.path, s.error.reason]).sort()).toEqual([
      ['boards/a.json', 'zipDuplicate'],
      ['boards/b.json', 'zipDuplicate'],
      ['boards/c.json', 'zipBoard'],
      ['boards/d.json', 'zipJson'],
    ]);
    expect(result.ignored).toBe(2);
  });

  test.each<[string, Uint8Array, string, string]>([
    ['zip slip', rawZip({ entries: [{ name: '../board.json', data: '{}' }] }), 'workspace.zip', 'zipPath:../board.json'],
    ['encrypted', rawZip({ entries: [{ name: 'board.json', data: '{}', flags: 0x801 }] }), 'workspace.zip', 'zipFormat:board.json'],
    ['case twins', rawZip({ entries: [{ name: 'A.json', data: '{}' }, { name: 'a.json', data: '{}' }] }), 'workspace.zip', 'zipCollision:a.json'],
    ['not a ZIP', new Uint8Array(40), 'workspace.zip', 'zip'],
    ['another extension', zipSync({}), 'workspace.tar', 'zipRead'],
  ])('%s', async (_, zip, name, result) => {
    const error = await parseTrelloZip(new File([zip as Uint8Array<ArrayBuffer>], name), 'en').catch((e: TrelloError) => e);
    expect(error).toBeInstanceOf(TrelloError);
    expect((error as TrelloError).field ? `${(error as TrelloError).reason}:${(error as TrelloError).field}` : (error as TrelloError).reason).toBe(result);
  });
});

describe.skipIf(!binary)('installing a Trello board', () => {
  let project: TestProject;
  afterEach(() => project?.end());

  test('side files pass their schemas: lists, labels, archived cards, checklists, dates; the board opens grouped by lists', async () => {
    project = new TestProject(binary!, { 'a.md': '# A\n' });
    const work = await project.open();
    const plan = await parseTrelloJson(json(trelloBoard()), 'en');
    const prepared = prepareTrello(work, plan, 'Launch');
    const id = await installTrello(work, prepared, () => true);
    const board = JSON.parse(readFileSync(join(project.root, '.quillfen/boards', `${id}.json`), 'utf8'));
    expect(boardFileSchema.safeParse(board).success).toBe(true);
    expect(board.data.lists.map((l: { name: string }) => l.name)).toEqual(['To do', 'Doing']);
    expect(board.data.labels.map((l: { name: string; color: string }) => [l.name, l.color])).toEqual([['Urgent', 'red'], ['Sky', 'teal'], ['Plain', 'gray']]);
    expect(board.data.description).toBe('The launch board');
    const dir = join(project.root, '.quillfen/tasks');
    const cards = readdirSync(dir).map((name) => JSON.parse(readFileSync(join(dir, name), 'utf8')));
    expect(cards.every((card) => cardFileSchema.safeParse(card).success)).toBe(true);
    const byTitle = Object.fromEntries(cards.map((card) => [card.data.title, card.data]));
    expect(byTitle.Plan).toMatchObject({ status: 'done', start: '2024-03-01', due: '2024-03-02', order: 1024, [`list:${id}`]: board.data.lists[0].id });
    expect(byTitle.Ship[`archived:${id}`]).toBe(true);
    expect(byTitle['Write copy'].checklists[0].items.map((i: { text: string }) => i.text)).toEqual(['first', 'second']);
    expect(byTitle['Write copy'][`labels:${id}`]).toEqual([board.data.labels[0].id]);
    expect(work.nav.views[id]).toMatchObject({ view: 'board', group: 'lists' });
    expect(await codeOf(() => installTrello(work, prepared, () => true))).toBe('stale_edit');
    await expect(Promise.resolve().then(() => prepareTrello(work, plan, 'launch'))).rejects.toMatchObject({ reason: 'taken' });
  });

  test('a board file changed on disk after the preview is metadata_changed; nothing is added', async () => {
    project = new TestProject(binary!, { 'a.md': '# A\n' });
    const work = await project.open();
    const first = await installTrello(work, prepareTrello(work, await parseTrelloJson(json(trelloBoard({ name: 'One' })), 'en'), 'One'), () => true);
    const prepared = prepareTrello(work, await parseTrelloJson(json(trelloBoard({ name: 'Two' })), 'en'), 'Two');
    const path = join(project.root, '.quillfen/boards', `${first}.json`);
    writeFileSync(path, readFileSync(path, 'utf8').replace('"One"', '"One by hand"'));
    expect(await codeOf(() => installTrello(work, prepared, () => true))).toBe('metadata_changed');
    expect(work.boards.map((b) => b.data.name)).toEqual(['One']);
    const again = await parseTrelloJson(json(trelloBoard({ name: 'Two' })), 'en');
    expect(await codeOf(() => installTrello(work, prepareTrello(work, again, 'Two'), () => false))).toBe('audience_changed');
  });
});
