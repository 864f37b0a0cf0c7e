// A titled card's checklists: their edits and limits, the point a write checks, multi-line
// paste, copying a checklist to another card and moving an item into a card of its own.

import { describe, expect, test } from 'vitest';
import { LocalCacheStore } from '../../../../store/local';
import { localFake } from '../../../../store/localFake';
import { QuillfenError } from '../../../../shell/host/errors';
import { newWorkspaceRecord, WorkspaceRecords } from '../../../../workspace/records/records';
import type { BoardRecord } from '../../../../workspace/cards/cards';
import { columnCards } from '../../../../workspace/cards/order';
import { Work } from '../../../../workspace/work/work';
import { checklistPoint, copyChecklist, copyTargets, editChecklists, itemToCard, listsOf, pasteItems, saveChecklists, writeChecklists, type Checklist, type ChecklistEdit } from './model';

const LIST_A = '00000000-0000-4000-8000-0000000000a1';
const uuid = (n: number) => `00000000-0000-4000-8000-${String(n).padStart(12, '0')}`;

function counter(start = 900): () => string {
  let n = start;
  return () => uuid(n++);
}

function lists(...shape: number[]): Checklist[] {
  let n = 100;
  return shape.map((count, k) => ({ id: uuid(k + 1), name: `List ${k + 1}`, items: Array.from({ length: count }, (_, i) => ({ id: uuid(n++), text: `item ${i + 1}`, checked: false })) }));
}

function code(run: () => unknown): string {
  try {
    run();
  } catch (e) {
    if (e instanceof QuillfenError) return e.code;
    throw e;
  }
  return 'passed';
}

describe('checklist edits', () => {
  test.each([
    ['a checklist named with 120 characters', lists(), { kind: 'add', name: 'x'.repeat(120) }, 'passed'],
    ['a checklist named with 121 characters', lists(), { kind: 'add', name: 'x'.repeat(121) }, 'invalid_name'],
    ['a checklist named with 120 emoji (240 UTF-16 units)', lists(), { kind: 'add', name: '🙂'.repeat(120) }, 'passed'],
    ['a checklist named with 121 emoji', lists(), { kind: 'add', name: '🙂'.repeat(121) }, 'invalid_name'],
    ['a blank name', lists(), { kind: 'add', name: '  ' }, 'invalid_name'],
    ['a name with a control character', lists(), { kind: 'add', name: 'a\u0001b' }, 'invalid_name'],
    ['the 21st checklist', lists(...Array(20).fill(0)), { kind: 'add', name: 'one more' }, 'checklist_limit'],
    ['an item of 1,024 characters', lists(0), { kind: 'add', parent: uuid(1), text: 'x'.repeat(1024) }, 'passed'],
    ['an item of 1,025 characters', lists(0), { kind: 'add', parent: uuid(1), text: 'x'.repeat(1025) }, 'invalid_field'],
    ['the 300th item over all checklists', lists(150, 149), { kind: 'add', parent: uuid(1), text: 'last' }, 'passed'],
    ['the 301st item over all checklists', lists(150, 150), { kind: 'add', parent: uuid(2), text: 'one more' }, 'checklist_item_limit'],
    ['an item in a checklist that is gone', lists(1), { kind: 'add', parent: uuid(9), text: 'x' }, 'stale_edit'],
    ['renaming what is gone', lists(1), { kind: 'rename', id: uuid(9), text: 'x' }, 'stale_edit'],
  ] as const)('%s: %s', (_name, before, edit, expected) => {
    expect(code(() => editChecklists(before, edit, counter()))).toBe(expected);
  });

  test('all checklists together stay within 48,000 bytes of JSON', () => {
    const bytes = (value: unknown) => new TextEncoder().encode(JSON.stringify(value)).length;
    // Items of 800 bytes until less than one more item's room is left.
    let base = lists(0);
    while (bytes(base) < 47_000) base = editChecklists(base, { kind: 'add', parent: uuid(1), text: 'я'.repeat(400) }, counter(base[0]!.items.length + 1000)).next;
    const room = 48_000 - bytes(editChecklists(base, { kind: 'add', parent: uuid(1), text: 'a' }, counter()).next);
    const fits = 'a'.repeat(room + 1);
    expect(bytes(editChecklists(base, { kind: 'add', parent: uuid(1), text: fits }, counter()).next)).toBe(48_000);
    expect(code(() => editChecklists(base, { kind: 'add', parent: uuid(1), text: `${fits}a` }, counter()))).toBe('too_large');
  });

  test.each([
    ['to index 0 of another checklist puts it first there', { id: uuid(100), index: 0, to: uuid(2) }, [['item 2'], ['item 1', 'item 1', 'item 2']], 'passed'],
    ['to the end of another checklist', { id: uuid(100), index: 2, to: uuid(2) }, [['item 2'], ['item 1', 'item 2', 'item 1']], 'passed'],
    ['within its own checklist up to the item count minus one', { id: uuid(100), index: 1 }, [['item 2', 'item 1'], ['item 1', 'item 2']], 'passed'],
    ['within its own checklist to the item count', { id: uuid(100), index: 2 }, null, 'stale_edit'],
    ['past the end of another checklist', { id: uuid(100), index: 3, to: uuid(2) }, null, 'stale_edit'],
    ['a checklist to the front', { id: uuid(2), index: 0 }, [['item 1', 'item 2'], ['item 1', 'item 2']], 'passed'],
  ])('moving an item %s', (_name, move, expected, outcome) => {
    let next: Checklist[] = [];
    expect(code(() => (next = editChecklists(lists(2, 2), { kind: 'move', ...move }, counter()).next))).toBe(outcome);
    if (expected && move.id !== uuid(2)) expect(next.map((list) => list.items.map((item) => item.text))).toEqual(expected);
    if (move.id === uuid(2) && outcome === 'passed') expect(next.map((list) => list.id)).toEqual([uuid(2), uuid(1)]);
  });

  test('toggle, rename and delete', () => {
    let next = editChecklists(lists(2), { kind: 'toggle', id: uuid(100) }).next;
    expect(next[0]!.items[0]!.checked).toBe(true);
    next = editChecklists(next, { kind: 'rename', id: uuid(101), text: '  second  ' }).next;
    expect(next[0]!.items[1]!.text).toBe('second');
    next = editChecklists(next, { kind: 'delete', id: uuid(1) }).next;
    expect(next).toEqual([]);
  });
});

describe('checklists on a card', () => {
  function workWith() {
    const db = new LocalCacheStore(localFake().run);
    const work = new Work(db, 'vault:x:local:', newWorkspaceRecord('P'), new WorkspaceRecords(db, 'vault:x:local:'), null, null);
    const made = work.saveBoard('Work', false);
    work.data.boards[made.id] = { ...made, data: { ...made.data, lists: [{ id: LIST_A, name: 'Now' }] } };
    const board: BoardRecord = work.data.boards[made.id]!;
    const card = work.createCard(board.id, 'Trip', { [`list:${board.id}`]: LIST_A, checklists: lists(3) });
    const after = work.createCard(board.id, 'After', { [`list:${board.id}`]: LIST_A });
    return { work, board, card, after };
  }

  test('a save undoes when the card is as it left it, and not once it changed again', () => {
    const { work, card } = workWith();
    const { next } = editChecklists(listsOf(card), { kind: 'toggle', id: uuid(100) });
    const saved = saveChecklists(work, checklistPoint(work, card), uuid(100), next);
    expect(listsOf(work.data.tasks[card.id]!)[0]!.items[0]!.checked).toBe(true);
    saved.undo();
    expect(listsOf(work.data.tasks[card.id]!)[0]!.items[0]!.checked).toBe(false);
    const again = saveChecklists(work, checklistPoint(work, work.data.tasks[card.id]!), uuid(100), next);
    work.changeCard(work.data.tasks[card.id]!, { checklists: lists(1) });
    expect(code(() => again.undo())).toBe('stale_edit');
  });

  test.each([
    ['the checklists changed', (work: Work, id: string) => work.changeCard(work.data.tasks[id]!, { checklists: lists(1) }), 'stale_edit'],
    ['the access changed', (work: Work) => (work.accessVersion += 1), 'audience_changed'],
    ['the title changed is no concern', (work: Work, id: string) => work.changeCard(work.data.tasks[id]!, { title: 'Journey' }), 'passed'],
  ])('a write is refused when %s', (_name, change, expected) => {
    const { work, card } = workWith();
    const point = checklistPoint(work, card);
    change(work, card.id);
    const { next } = editChecklists(listsOf(work.data.tasks[card.id]!), { kind: 'add', name: 'New' });
    expect(code(() => saveChecklists(work, point, 'x', next))).toBe(expected);
  });

  test.each<[string, (work: Work, id: string) => void, ChecklistEdit, string]>([
    ['as shown', () => {}, { kind: 'toggle', id: uuid(100) }, 'passed'],
    ['whose checklists changed since it was shown', (work, id) => work.changeCard(work.data.tasks[id]!, { checklists: lists(2) }), { kind: 'toggle', id: uuid(100) }, 'stale_edit'],
    ['retitled since it was shown', (work, id) => work.changeCard(work.data.tasks[id]!, { title: 'Journey' }), { kind: 'toggle', id: uuid(100) }, 'passed'],
    ['with an edit the limits refuse', () => {}, { kind: 'rename', id: uuid(100), text: 'x'.repeat(1025) }, 'invalid_field'],
  ])('an edit written to the card %s', (_name, change, edit, expected) => {
    const { work, card } = workWith();
    const shown = work.data.tasks[card.id]!;
    change(work, card.id);
    const held = listsOf(work.data.tasks[card.id]!);
    let saved: ReturnType<typeof writeChecklists> | null = null;
    expect(code(() => (saved = writeChecklists(work, shown, edit)))).toBe(expected);
    if (!saved) {
      expect(listsOf(work.data.tasks[card.id]!)).toEqual(held);
      return;
    }
    expect(listsOf(work.data.tasks[card.id]!)[0]!.items[0]!.checked).toBe(true);
    (saved as ReturnType<typeof writeChecklists>).undo();
    expect(listsOf(work.data.tasks[card.id]!)).toEqual(held);
  });

  test.each([
    ['lines split at every kind of break, blank ones dropped', 'one\r\ntwo\rthree\u2028four\u2029five\n\n  six  ', ['one', 'two', 'three', 'four', 'five', 'six'], null],
    ['no line with text', ' \n \n', [], 'invalid_field'],
    ['a line too long', `ok\n${'x'.repeat(1025)}`, ['ok', 'x'.repeat(1025)], 'invalid_field'],
  ])('pasting %s', (_name, text, lines, issue) => {
    const { work, card } = workWith();
    const preview = pasteItems(work, checklistPoint(work, card), uuid(1), text);
    expect([preview.lines, preview.issue]).toEqual([lines, issue]);
    if (!issue) {
      preview.install();
      expect(listsOf(work.data.tasks[card.id]!)[0]!.items.map((item) => item.text)).toEqual(['item 1', 'item 2', 'item 3', ...lines]);
    }
  });

  test('pasting five lines with room for four is refused as a whole', () => {
    const { work, card } = workWith();
    work.changeCard(work.data.tasks[card.id]!, { checklists: lists(150, 146) });
    const preview = pasteItems(work, checklistPoint(work, work.data.tasks[card.id]!), uuid(1), 'a\nb\nc\nd\ne');
    expect(preview.issue).toBe('checklist_item_limit');
    expect(code(() => preview.install())).toBe('checklist_item_limit');
    expect(listsOf(work.data.tasks[card.id]!).flatMap((list) => list.items)).toHaveLength(296);
  });

  test('a copy goes onto another card with new ids, every item unchecked; its undo takes it off again', () => {
    const { work, board, card, after } = workWith();
    const checked = editChecklists(listsOf(card), { kind: 'toggle', id: uuid(100) }).next;
    saveChecklists(work, checklistPoint(work, card), uuid(100), checked);
    const source = work.data.tasks[card.id]!;
    expect(copyTargets(work, source, board.id, 'en').map((target) => target.data.title)).toEqual(['Trip', 'After']);
    const { undo } = copyChecklist(work, checklistPoint(work, source), uuid(1), board.id, after.id).install();
    const copied = listsOf(work.data.tasks[after.id]!);
    expect(copied.map((list) => [list.name, list.items.map((item) => [item.text, item.checked])])).toEqual([['List 1', [['item 1', false], ['item 2', false], ['item 3', false]]]]);
    const ids = new Set(listsOf(source).flatMap((list) => [list.id, ...list.items.map((item) => item.id)]));
    expect(copied.flatMap((list) => [list.id, ...list.items.map((item) => item.id)]).some((id) => ids.has(id))).toBe(false);
    undo();
    expect(listsOf(work.data.tasks[after.id]!)).toEqual([]);
  });

  test('an item becomes a card right after its card in the list; its undo restores the item and deletes the card', () => {
    const { work, board, card, after } = workWith();
    const moved = itemToCard(work, checklistPoint(work, card), uuid(101), board.id);
    expect(listsOf(work.data.tasks[card.id]!)[0]!.items.map((item) => item.text)).toEqual(['item 1', 'item 3']);
    expect(columnCards(work.data.boards[board.id]!, work.tasks, 'lists', LIST_A).map((held) => held.data.title)).toEqual(['Trip', 'item 2', 'After']);
    moved.undo();
    expect(listsOf(work.data.tasks[card.id]!)[0]!.items.map((item) => item.text)).toEqual(['item 1', 'item 2', 'item 3']);
    expect(work.data.tasks[moved.card.id]).toBeUndefined();
    void after;
  });

  test('an undo never deletes a new card edited since', () => {
    const { work, board, card } = workWith();
    const moved = itemToCard(work, checklistPoint(work, card), uuid(101), board.id);
    work.changeCard(work.data.tasks[moved.card.id]!, { priority: 'high' });
    expect(code(() => moved.undo())).toBe('stale_edit');
    expect(work.data.tasks[moved.card.id]).toBeDefined();
  });

  test.each([
    ['a checked item', (work: Work, id: string) => saveChecklists(work, checklistPoint(work, work.data.tasks[id]!), uuid(101), editChecklists(listsOf(work.data.tasks[id]!), { kind: 'toggle', id: uuid(101) }).next), 'stale_edit'],
    ['an item over 500 characters', (work: Work, id: string) => saveChecklists(work, checklistPoint(work, work.data.tasks[id]!), uuid(101), editChecklists(listsOf(work.data.tasks[id]!), { kind: 'rename', id: uuid(101), text: 'x'.repeat(501) }).next), 'card_title_limit'],
  ])('moving %s to a card is refused', (_name, prepare, expected) => {
    const { work, board, card } = workWith();
    prepare(work, card.id);
    expect(code(() => itemToCard(work, checklistPoint(work, work.data.tasks[card.id]!), uuid(101), board.id))).toBe(expected);
  });

  test('a board whose rule archives new cards takes no item', async () => {
    const { work, board, card } = workWith();
    work.nav.cardRules = { [board.id]: [{ id: uuid(700), enabled: true, when: { kind: 'created' }, then: { kind: 'archive' } }] };
    expect(code(() => itemToCard(work, checklistPoint(work, card), uuid(101), board.id))).toBe('checklist_auto_archive');
  });
});
