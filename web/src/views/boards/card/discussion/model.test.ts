// The discussion of a cloud card: the comment limits at send, mentions while typing, and what a
// send or a resolve is refused for once the card or the comment changed.

import { describe, expect, test } from 'vitest';
import { LocalCacheStore } from '../../../../store/local';
import { localFake } from '../../../../store/localFake';
import { newWorkspaceRecord, WorkspaceRecords } from '../../../../workspace/records/records';
import { Work } from '../../../../workspace/work/work';
import { canComment, cardComments, commentAuthor, discussionPoint, insertMention, mentionAt, mentionOptions, resolveShown, sendComment } from './model';
import { codeOf } from '../../../../workspace/testing/codes';

function cloudWork(role = 3) {
  const db = new LocalCacheStore(localFake().run);
  const data = newWorkspaceRecord('P', '3f2504e0-4f89-41d3-9a0c-0305e82c3301');
  data.connection = { id: data.id, account: 'me', visibility: 1, role: 3 };
  data.people = [{ id: 'me', name: 'Me', role: 3 }, { id: 'ann', name: 'Ann Lee', role: 2 }];
  const work = new Work(db, 'account:me:p:p1:', data, new WorkspaceRecords(db, 'account:me:p:p1:'), { id: 'me', session: 's' }, null);
  const board = work.saveBoard('Shared', true);
  const card = work.createCard(board.id, 'Talked about', {});
  work.data.queue.length = 0;
  work.data.connection!.role = role;
  return { work, board, card: () => work.data.tasks[card.id]! };
}

describe('sending a comment', () => {
  test.each([
    ['10,000 ASCII characters', 'a'.repeat(10_000), 'passed'],
    ['10,001 ASCII characters', 'a'.repeat(10_001), 'invalid_comment'],
    ['5,000 two-byte letters (10,000 bytes)', 'ж'.repeat(5_000), 'passed'],
    ['5,001 two-byte letters', 'ж'.repeat(5_001), 'invalid_comment'],
    ['only spaces', '   ', 'invalid_comment'],
    ['a NUL', 'a\u0000b', 'invalid_comment'],
    ['a lone surrogate', 'a\ud800', 'invalid_comment'],
  ])('%s: %s', async (_, body, expected) => {
    const { work, card } = cloudWork();
    expect(await codeOf(() => sendComment(work, discussionPoint(work, card()), body))).toBe(expected);
    if (expected === 'passed') expect(cardComments(work, card().id, false).map((c) => c.body)).toEqual([body]);
  });

  test('a changed title or audience keeps the text unsent; role 1 may not write', async () => {
    const { work, card } = cloudWork();
    const point = discussionPoint(work, card());
    work.changeCard(card(), { title: 'Renamed' });
    expect(await codeOf(() => sendComment(work, point, 'hi'))).toBe('stale_edit');
    const again = discussionPoint(work, card());
    work.accessVersion++;
    expect(await codeOf(() => sendComment(work, again, 'hi'))).toBe('audience_changed');
    expect(cardComments(work, card().id, true)).toEqual([]);
    work.data.connection!.role = 1;
    expect(canComment(work, card())).toBe(false);
    expect(await codeOf(() => sendComment(work, discussionPoint(work, card()), 'hi'))).toBe('denied');
  });

  test('resolved comments hide unless asked for; resolving a changed comment is stale', async () => {
    const { work, card } = cloudWork();
    await sendComment(work, discussionPoint(work, card()), 'first');
    const [shown] = cardComments(work, card().id, false);
    await resolveShown(work, shown!, true);
    expect(cardComments(work, card().id, false)).toEqual([]);
    expect(cardComments(work, card().id, true)).toMatchObject([{ body: 'first', resolved: true }]);
    expect(await codeOf(() => resolveShown(work, shown!, true))).toBe('stale_edit');
    expect([commentAuthor(work, 'ann'), commentAuthor(work, 'someone')]).toEqual([{ name: 'Ann Lee' }, { guest: true }]);
  });
});

describe('mentions', () => {
  test.each([
    ['hello @an', 9, { from: 6, to: 9, query: 'an' }],
    ['@Le', 3, { from: 0, to: 3, query: 'Le' }],
    ['mail me@an', 10, null],
    ['hello @', 7, null],
    ['hello @an more', 9, { from: 6, to: 9, query: 'an' }],
  ])('%j with the caret at %i', (text, caret, expected) => {
    expect(mentionAt(text, caret)).toEqual(expected);
  });

  test('a chosen name replaces the letters and is followed by a space; one past the limit is not offered', () => {
    const people = [{ id: 'ann', name: 'Ann Lee' }, { id: 'bo', name: 'Bo' }];
    expect(mentionOptions(people, 'le', 'en').map((p) => p.id)).toEqual(['ann']);
    const text = 'ping @an now';
    expect(insertMention(text, mentionAt(text, 8)!, 'Ann Lee')).toEqual({ text: 'ping @Ann Lee  now', caret: 14 });
    const long = `${'a'.repeat(9_990)} @an`;
    expect(insertMention(long, mentionAt(long, long.length)!, 'Ann')).not.toBeNull();
    expect(insertMention(long, mentionAt(long, long.length)!, 'Ann Leeeeee')).toBeNull();
  });
});
