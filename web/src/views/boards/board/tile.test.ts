// Tile faces are made once per card record and kept across renders while nothing they show
// changed, so a long column redraws only the tiles that did.

import { describe, expect, test } from 'vitest';
import { LocalCacheStore } from '../../../store/local';
import { localFake } from '../../../store/localFake';
import { PageDoc } from '../../../workspace/document/pagedoc';
import { newWorkspaceRecord, WorkspaceRecords } from '../../../workspace/records/records';
import { Work } from '../../../workspace/work/work';
import { keptScope, tileFace, tileScope } from './tile';

const COVER = '00000000-0000-4000-8000-0000000000c1';

/** A cloud card with a WebP attachment. */
function cloudSetup() {
  const db = new LocalCacheStore(localFake().run);
  const data = newWorkspaceRecord('P', '3f2504e0-4f89-41d3-9a0c-0305e82c3301');
  data.connection = { id: data.id, account: 'me', visibility: 1, role: 3 };
  data.people = [{ id: 'me', name: 'Ann Lee', role: 3 }];
  data.scopes = [{ folder: '', name: '' }];
  const work = new Work(db, 'account:me:p:p1:', data, new WorkspaceRecords(db, 'account:me:p:p1:'), { id: 'me', session: 's' }, null);
  const board = work.saveBoard('Shared', true);
  const made = work.createCard(board.id, 'Poster', {});
  work.model.asset('remote', COVER, { id: COVER, path: 'Attachments/poster.webp', size: 10, version: 1, digest: 'a' });
  const card = { ...made, data: { ...made.data, attachments: [COVER], assignee: 'me', members: ['gone'] } };
  work.data.tasks[card.id] = card;
  const scope = () => tileScope(work, work.data.boards[board.id]!, Date.UTC(2030, 0, 1), 'en', 'Today');
  return { work, card, scope };
}

function setup() {
  const db = new LocalCacheStore(localFake().run);
  const work = new Work(db, 'vault:x:local:', newWorkspaceRecord('P'), new WorkspaceRecords(db, 'vault:x:local:'), null, null);
  const board = work.saveBoard('Work', false);
  const card = work.createCard(board.id, 'Plan', { due: '2030-04-02' });
  const doc = PageDoc.open('# Notes\n\n- [ ] Call the printer\n');
  work.addPage({ id: '00000000-0000-4000-8000-0000000000e1', path: 'Notes.md', shared: false, version: 0 }, doc);
  const row = doc.blocks.find((block) => block.kind === 'check')!;
  const linked = work.bind('00000000-0000-4000-8000-0000000000e1', row.id, [board.id]);
  const scope = (now = Date.UTC(2030, 0, 1)) => tileScope(work, work.data.boards[board.id]!, now, 'en', 'Today');
  return { work, board, card, doc, linked, scope };
}

describe('tile faces', () => {
  test('kept for the same record and an unchanged scope; made again for a new record', () => {
    const { work, card, scope } = setup();
    const first = scope();
    const face = tileFace(first, card);
    const kept = keptScope(first, scope());
    expect([kept, tileFace(kept, card)]).toEqual([first, face]);
    expect(tileFace(kept, card)).toBe(face);
    work.changeCard(card, { title: 'Plan it' });
    expect(tileFace(kept, work.data.tasks[card.id]!).name).toBe('Plan it');
  });

  test.each<[string, Record<string, unknown>, boolean]>([
    ['another open status', { status: 'doing' }, true],
    ['another order', { order: 9000 }, true],
    ['a value the tile does not show', { start: '2030-04-01' }, true],
    ['completed', { status: 'done' }, false],
    ['another priority', { priority: 'high' }, false],
    ['another due date', { due: '2030-04-03' }, false],
  ])('a new record after %s keeps the face object: %s', (_name, patch, kept) => {
    const { work, card, scope } = setup();
    const at = scope();
    const face = tileFace(at, card);
    work.changeCard(card, patch);
    const next = work.data.tasks[card.id]!;
    expect(next).not.toBe(card);
    expect(tileFace(at, next) === face).toBe(kept);
  });

  test.each([
    ['another minute', (s: ReturnType<typeof setup>) => s.scope(Date.UTC(2030, 0, 1, 0, 1))],
    ['a new comment', (s: ReturnType<typeof setup>) => ((s.work.data.comments.k = { id: 'k', task: s.card.id }), s.scope())],
    ['a renamed board', (s: ReturnType<typeof setup>) => (s.work.saveBoard('Other', false, s.work.data.boards[s.board.id]), s.scope())],
  ])('a new scope after %s', (_name, change) => {
    const s = setup();
    const first = s.scope();
    expect(keptScope(first, change(s))).not.toBe(first);
  });

  test.each<[string, boolean, (s: ReturnType<typeof cloudSetup>) => void]>([
    ['another file of the project', true, (s) => void s.work.attachFile('Attachments/notes.pdf', new Uint8Array([1]), true)],
    ['a new version of its cover', false, (s) => s.work.model.asset('remote', COVER, { id: COVER, path: 'Attachments/poster.webp', size: 12, version: 2, digest: 'b' })],
  ])('a new scope after %s keeps the face object while it reads the same: %s', async (_name, kept, change) => {
    const s = cloudSetup();
    const first = s.scope();
    const face = tileFace(first, s.card);
    change(s);
    await Promise.resolve();
    const next = keptScope(first, s.scope());
    expect(next).not.toBe(first);
    expect(tileFace(next, s.card) === face).toBe(kept);
  });

  test('a linked card follows its page text; the same text keeps its face', () => {
    const { doc, linked, scope } = setup();
    const held = scope();
    const face = tileFace(held, linked);
    expect(face.name).toBe('Call the printer');
    expect(tileFace(held, linked)).toBe(face);
    doc.edit('# Notes\n\n- [ ] Call the framer\n');
    expect(tileFace(held, linked).name).toBe('Call the framer');
  });

  test('a cover follows its file’s record while the card’s stays; a person whose access ended has no name', () => {
    const own = cloudSetup();
    const at = own.scope();
    const face = tileFace(at, own.card);
    expect([face.cover?.id, face.cover?.version]).toEqual([COVER, 1]);
    expect(face.people).toEqual([
      { id: 'me', name: 'Ann Lee' },
      { id: 'gone', name: null },
    ]);
    // The card's record is the same; the file's new version still reaches the tile.
    own.work.model.asset('remote', COVER, { id: COVER, path: 'Attachments/poster.webp', size: 12, version: 2, digest: 'b' });
    expect(tileFace(keptScope(at, own.scope()), own.card).cover?.version).toBe(2);

  });
});
