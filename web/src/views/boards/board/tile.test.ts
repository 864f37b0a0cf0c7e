// Tile faces are made once per card record and kept across renders while nothing they show
// changed, so a long column redraws only the tiles that did.

import { describe, expect, test } from 'vitest';
import { LocalCacheStore } from '../../../store/local';
import { localFake } from '../../../store/localFake';
import { PageDoc } from '../../../workspace/document/pagedoc';
import { newWorkspaceRecord, WorkspaceRecords } from '../../../workspace/records/records';
import { Work } from '../../../workspace/work/work';
import { keptScope, tileFace, tileScope } from './tile';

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

  test('a linked card follows its page text; the same text keeps its face', () => {
    const { doc, linked, scope } = setup();
    const held = scope();
    const face = tileFace(held, linked);
    expect(face.name).toBe('Call the printer');
    expect(tileFace(held, linked)).toBe(face);
    doc.edit('# Notes\n\n- [ ] Call the framer\n');
    expect(tileFace(held, linked).name).toBe('Call the framer');
  });
});
