import { describe, expect, it } from 'vitest';
import { PageDoc } from '../../workspace/document/pagedoc';
import { writeSourceEdit, type SourceWork } from './source';

/** A page whose first item is linked to a card; the document's own box may lag behind the card. */
function setUp(docText: string, status: 'todo' | 'done', writable = true) {
  const doc = PageDoc.open(docText);
  const block = doc.rowAt(0)!.id;
  const task = { id: 'card', block, data: { status } };
  const changed: [string, string][] = [];
  const work = {
    readOnly: false,
    canWritePage: () => writable,
    cardsFor: () => [task],
    // The workspace's text shows the card's box.
    text: () => doc.text.replace(/^- \[[ x]\]/, status === 'done' ? '- [x]' : '- [ ]'),
    changeCard: (t: { id: string }, patch: { status: string }) => {
      changed.push([t.id, patch.status]);
      task.data.status = patch.status as 'todo' | 'done';
      return patch;
    },
  } as unknown as SourceWork;
  type Range = { from: number; to: number; insert: string };
  const type = (edit: (text: string) => Range | Range[]) => {
    const base = work.text('p');
    const ranges = [edit(base)].flat();
    let after = base;
    for (const r of [...ranges].reverse()) after = after.slice(0, r.from) + r.insert + after.slice(r.to);
    writeSourceEdit(work, { id: 'p' }, doc, after, base, ranges);
  };
  return { doc, work, changed, type };
}

describe('source writes with card-linked boxes', () => {
  it.each<[string, string, 'todo' | 'done', (t: string) => { from: number; to: number; insert: string } | { from: number; to: number; insert: string }[], string, [string, string][]]>([
    ['typing elsewhere leaves a card with a stale box alone', '- [x] a\n- [ ] b', 'todo', (t) => ({ from: t.length, to: t.length, insert: '!' }), '- [x] a\n- [ ] b!', []],
    ['rewriting a stale box the card shows moves the card', '- [x] a\nb', 'todo', () => ({ from: 3, to: 4, insert: 'x' }), '- [x] a\nb', [['card', 'done']]],
    ['a block added above and the box checked: the card found by its row', '- [x] a', 'todo', () => [{ from: 0, to: 0, insert: 'new\n' }, { from: 3, to: 4, insert: 'x' }], 'new\n- [x] a', [['card', 'done']]],
    ['a block added above, the box kept, changes no card', '- [x] a', 'todo', () => ({ from: 0, to: 0, insert: 'new\n' }), 'new\n- [x] a', []],
  ])('%s', (_name, text, status, edit, after, changed) => {
    const t = setUp(text, status);
    t.type(edit);
    expect(t.doc.text).toBe(after);
    expect(t.changed).toEqual(changed);
  });

  it.each([
    ['read_only', false, (base: string) => base],
    ['stale_edit', true, () => 'something else'],
  ])('refuses with %s and writes nothing', (code, writable, baseOf) => {
    const t = setUp('- [ ] a', 'todo', writable);
    const base = baseOf(t.work.text('p'));
    expect(() => writeSourceEdit(t.work, { id: 'p' }, t.doc, base + '!', base, [{ from: base.length, to: base.length, insert: '!' }])).toThrow(code);
    expect(t.doc.text).toBe('- [ ] a');
  });
});
