import { describe, expect, test } from 'vitest';
import { PageDoc } from '../../workspace/document/pagedoc';
import { dropEditors, Kept, KEPT_EDITORS } from './kept';

/** An editor that records what was done to it. */
class Editor {
  detached = 0;
  destroyed = 0;
  constructor(readonly name: string) {}
  detach(): void {
    this.detached++;
  }
  destroy(): void {
    this.destroyed++;
  }
}

const pages = (n: number) => Array.from({ length: n }, (_, k) => PageDoc.open(`# Page ${k}\n`));

describe('the editors kept while their tabs live', () => {
  // [case, limit, what is kept in turn (page index, editor name), the editors then destroyed, the pages whose editor is still kept]
  test.each<[string, number, [number, string][], string[], number[]]>([
    ['up to the limit: all kept, none destroyed', 3, [[0, 'a'], [1, 'b'], [2, 'c']], [], [0, 1, 2]],
    ['past the limit: the oldest destroyed', 3, [[0, 'a'], [1, 'b'], [2, 'c'], [3, 'd']], ['a'], [1, 2, 3]],
    ['a page kept again is the newest: the next oldest goes', 3, [[0, 'a'], [1, 'b'], [2, 'c'], [0, 'a'], [3, 'd']], ['b'], [0, 2, 3]],
    ["a page's other editor kept in its place: the one before destroyed", 3, [[0, 'a'], [1, 'b'], [0, 'a2']], ['a'], [0, 1]],
    ['the default limit', KEPT_EDITORS, Array.from({ length: KEPT_EDITORS + 2 }, (_, k): [number, string] => [k, `e${k}`]), ['e0', 'e1'], Array.from({ length: KEPT_EDITORS }, (_, k) => k + 2)],
  ])('%s', (_, limit, steps, destroyed, held) => {
    const docs = pages(6);
    const kept = new Kept<Editor>(limit);
    const made = new Map<string, Editor>();
    for (const [page, name] of steps) {
      const editor = made.get(name) ?? new Editor(name);
      made.set(name, editor);
      kept.keep(docs[page]!, editor);
    }
    // Each keep leaves the editor's mount; none is destroyed twice.
    for (const editor of made.values()) expect(editor.detached).toBe(steps.filter(([, name]) => name === editor.name).length);
    expect([...made.values()].filter((e) => e.destroyed > 0).map((e) => e.name)).toEqual(destroyed);
    expect([...made.values()].every((e) => e.destroyed <= 1)).toBe(true);
    const taken = docs.map((doc) => kept.take(doc));
    expect(taken.flatMap((e, k) => (e ? [k] : []))).toEqual(held);
    // Taken, an editor is its caller's: not destroyed, and not held any more.
    expect(taken.every((e) => !e || e.destroyed === 0)).toBe(true);
    expect(docs.every((doc) => kept.take(doc) === undefined)).toBe(true);
  });

  test("a tab closed destroys its page's kept editors of every kind; those of open tabs stay", () => {
    const [open, closed] = pages(2) as [PageDoc, PageDoc];
    const blocks = new Kept<Editor>();
    const sources = new Kept<Editor>();
    const editors = { openBlocks: new Editor('b1'), closedBlocks: new Editor('b2'), openSource: new Editor('s1'), closedSource: new Editor('s2') };
    blocks.keep(open, editors.openBlocks);
    blocks.keep(closed, editors.closedBlocks);
    sources.keep(open, editors.openSource);
    sources.keep(closed, editors.closedSource);
    dropEditors((doc) => doc === closed);
    expect(Object.fromEntries(Object.entries(editors).map(([k, e]) => [k, e.destroyed]))).toEqual({ openBlocks: 0, closedBlocks: 1, openSource: 0, closedSource: 1 });
    expect([blocks.take(closed), sources.take(closed)]).toEqual([undefined, undefined]);
    expect([blocks.take(open), sources.take(open)]).toEqual([editors.openBlocks, editors.openSource]);
  });
});
