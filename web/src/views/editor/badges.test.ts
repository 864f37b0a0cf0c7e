// @vitest-environment jsdom
import { afterEach, describe, expect, test } from 'vitest';
import { PageDoc } from '../../workspace/document/pagedoc';
import { BlockEditor, type EditorProps } from './BlockEditor';
import { badgeChanges, badgeKey } from './badges';
import type { Description } from './rowview';

describe('which rows draw their badges again', () => {
  const drawn = (entries: Record<string, Description>) => new Map(Object.entries(entries).map(([id, d]) => [id, badgeKey(d)]));
  const cases: [string, Record<string, Description>, string[], Record<string, Description>, string[]][] = [
    ['a first comment on a row', {}, ['a'], { a: { comments: 1 } }, ['a']],
    ['nothing changed: none', { a: { comments: 1 }, b: { task: 't1' } }, ['a', 'b'], { a: { comments: 1 }, b: { task: 't1' } }, []],
    ['one count of two changed: that row', { a: { comments: 1 }, b: { comments: 3 } }, ['a', 'b'], { a: { comments: 2 }, b: { comments: 3 } }, ['a']],
    ['the last comment resolved: the row is no longer named, its badge goes', { a: { comments: 1 }, b: { comments: 1 } }, ['b'], { b: { comments: 1 } }, ['a']],
    ['named but without badges, never drawn with any: none', {}, ['a'], {}, []],
    ['a cursor moved within its row', { a: { cursor: { name: 'Ann', offset: 1 } } }, ['a'], { a: { cursor: { name: 'Ann', offset: 4 } } }, ['a']],
    ['a card done on a row that also has comments', { a: { task: 't1', hint: 'To do', comments: 2 } }, ['a'], { a: { task: 't1', hint: 'Done', checked: true, comments: 2 } }, ['a']],
    ['named twice: drawn once', {}, ['a', 'a'], { a: { comments: 1 } }, ['a']],
  ];
  test.each(cases)('%s', (_, before, named, now, changed) => {
    const out = badgeChanges(drawn(before), named, (id) => badgeKey(now[id]));
    expect(out.changed.sort()).toEqual(changed);
    // What is kept to compare against next time: the named rows that show badges now.
    expect(Object.fromEntries(out.next)).toEqual(Object.fromEntries(drawn(now)));
  });
});

describe('a badge beside a row', () => {
  const editors: BlockEditor[] = [];
  afterEach(() => {
    for (const e of editors.splice(0)) e.destroy();
    document.body.replaceChildren();
  });

  function mount(rows: number) {
    const page = PageDoc.open(Array.from({ length: rows }, (_, k) => `row ${k}`).join('\n\n'));
    const descriptions = new Map<string, Description>();
    let asked = 0;
    const props: EditorProps = { doc: page, readOnly: false, onError: (c) => expect.fail(c), describe: (id) => descriptions.get(id), decoratedBlocks: [] };
    const host = document.createElement('div');
    document.body.append(host);
    const editor = new BlockEditor(host, () => props);
    editors.push(editor);
    const id = (k: number) => page.blocks.find((b) => b.text === `row ${k}`)!.id;
    const row = (k: number) => host.querySelector(`[data-block="${id(k)}"]`)!;
    return {
      editor,
      row,
      /** Until every row is built: those past the first screen come after the first frame. */
      built: () => new Promise<void>((resolve) => editor.view.dom.addEventListener('quillfen:rows-built', () => resolve(), { once: true })),
      /** The host's descriptions replaced, as the page view hands them over. */
      describe(next: Record<number, Description>) {
        descriptions.clear();
        for (const [k, d] of Object.entries(next)) descriptions.set(id(Number(k)), d);
        asked = 0;
        props.describe = (block) => {
          asked++;
          return descriptions.get(block);
        };
        props.decoratedBlocks = [...descriptions.keys()];
        // Which rows the redraw touches.
        const watch = new MutationObserver(() => {});
        watch.observe(host, { subtree: true, childList: true, attributes: true, characterData: true });
        editor.redescribe();
        const touched = new Set<string>();
        for (const r of watch.takeRecords()) {
          const block = (r.target instanceof Element ? r.target : r.target.parentElement)?.closest('[data-block]');
          touched.add(block instanceof HTMLElement ? block.dataset.block! : 'outside a row');
        }
        watch.disconnect();
        // The host is asked about the rows it names and those drawn again, not about every row.
        expect(asked).toBeLessThanOrEqual(2 * (descriptions.size + 1));
        return [...touched];
      },
      badge: (k: number) => {
        const b = row(k).querySelector<HTMLButtonElement>('.block-aside .comment-badge');
        return b ? { text: b.textContent, label: b.getAttribute('aria-label'), action: b.dataset.action } : null;
      },
    };
  }

  test('a comment on a row draws its badge there, without the block changing, and no other row', async () => {
    const t = mount(300);
    await t.built();
    expect(t.badge(120)).toBeNull();
    expect(t.describe({ 120: { comments: 1 } })).toEqual([t.row(120).getAttribute('data-block')]);
    expect(t.badge(120)).toEqual({ text: '1', label: 'Discussion: 1', action: 'comment' });
    // A second comment on another row leaves the first row as it is.
    expect(t.describe({ 120: { comments: 1 }, 7: { comments: 2 } })).toEqual([t.row(7).getAttribute('data-block')]);
    expect(t.badge(7)?.text).toBe('2');
    // Resolved: the badge goes, the card badge of the other row stays as drawn.
    expect(t.describe({ 7: { comments: 2, task: 'card-1' } }).sort()).toEqual([t.row(7).getAttribute('data-block'), t.row(120).getAttribute('data-block')].sort());
    expect(t.badge(120)).toBeNull();
    expect(t.row(7).querySelector('.task-badge')?.getAttribute('data-task')).toBe('card-1');
    expect(t.describe({ 7: { comments: 2, task: 'card-1' } })).toEqual([]);
  });
});
