import { describe, expect, test } from 'vitest';
import { EditorState, TextSelection, type Transaction } from 'prosemirror-state';
import { PageDoc } from '../../workspace/document/pagedoc';
import { textEdit } from '../../workspace/document/edits';
import { markdownCorpus, random } from '../../workspace/testing/corpus';
import { docFor, projectInline } from './projection';
import { rowToRaw, serializeRow } from './serialize';
import { blockSchema } from './schema';
import { docPosition, pageOffset, rowsOf, rowStart } from './positions';
import { setup } from './testkit';
import { applyTransaction, markdownOfRange, mergeRows, pasteAcross, type Caret, type EditContext } from './transactions';
import { changeKind, placeBlocks, splitBlock, indentBlocks, copyBlocksAfter, deleteBlocks, columnPairs } from './structure';
import { toggleFormat } from './format';

/** A page with its rows, and a way to run a view transaction through the page. */
const type = (chars: string) => (s: EditorState) => s.tr.insertText(chars);

describe('typing maps to the smallest page edit', () => {
  test.each([
    ['inside bold', '**ab** c', 1, 'x', '**axb** c'],
    ['inside __bold__', 'p\r\n__ab__ c', 1, 'x', 'p\r\n__axb__ c', 1],
    ['beside a link', '[a](b) c', 1, 'x', '[a](b)x c'],
    ['after an escape', 'a\\*b', 2, 'x', 'a\\*xb'],
    ['in inline code', '`ab`', 1, '*', '`a*b`'],
    ['in a heading', '# T', 1, 'x', '# Tx'],
    ['in a code block, literally', '```\n**a**\n```', 2, 'x', '```\n**xa**\n```'],
  ])('%s', (_name, text, offset, chars, expected, row = 0) => {
    const t = setup(text);
    t.select(t.pos(row, offset));
    const caret = t.run(type(chars))!;
    expect(t.page.text).toBe(expected);
    // The caret follows the typed text in the page.
    expect(t.page.text.slice(0, caret.head).endsWith(chars === '*' ? '*' : chars)).toBe(true);
  });

  test('typing keeps ids, front matter, BOM and CR LF of untouched blocks', () => {
    const text = '\ufeff---\r\na: 1\r\n---\r\n# T\r\n__b__ \\* x\r\n| a |  b |\r\n|---|--|\r\n| 1 | 2 |\r\nend';
    const t = setup(text);
    const ids = t.ids();
    t.select(t.pos(4, 3));
    t.run(type('!'));
    expect(t.page.text).toBe(text + '!');
    expect(t.ids()).toEqual(ids);
  });

  test('"[] " in an empty paragraph makes a check item, caret after the box', () => {
    const t = setup('a\n');
    t.select(t.pos(1, 0));
    const caret = t.run(type('[] '))!;
    expect(t.page.text).toBe('a\n- [ ] ');
    expect(caret.head).toBe(t.page.text.length);
    expect(t.page.blocks[1]!.kind).toBe('check');
  });

  test('bold over half a word is one undo step of its own', () => {
    const t = setup('hello');
    t.select(t.pos(0, 0), t.pos(0, 3));
    t.run((s) => toggleFormat(s, 'bold'));
    expect(t.page.text).toBe('**hel**lo');
    t.page.undo();
    expect(t.page.text).toBe('hello');
  });

  test('marks across blocks keep the block structure', () => {
    const t = setup('ab\ncd');
    const ids = t.ids();
    t.select(t.pos(0, 1), t.pos(1, 1));
    t.run((s) => toggleFormat(s, 'italic'));
    expect(t.page.text).toBe('a*b*\n*c*d');
    expect(t.ids()).toEqual(ids);
  });
});

describe('joins', () => {
  test('Backspace at a row start joins, escaping what would otherwise turn into markup', () => {
    const t = setup('\\*a\nb\\*');
    const b = t.ids()[1];
    t.select(t.pos(1, 0));
    t.run((s) => s.tr.delete(t.pos(0, 2), t.pos(1, 0)));
    expect(t.page.text).toBe('\\*a' + 'b\\*');
    expect(t.ids()).not.toContain(b);
    expect(t.page.blocks[0]!.text).toBe('\\*ab\\*');
  });

  test('joining "*a" and "b*" escapes both stars', () => {
    const t = setup('\\*a\nb\\*');
    t.command((doc) => mergeRows(t.ctx, doc, 0));
    expect(t.page.text).toBe('\\*ab\\*');
    const plain = setup('*a\nb*');
    plain.command((doc) => mergeRows(plain.ctx, doc, 0));
    expect(plain.page.text).toBe('\\*ab\\*');
  });

  test('a join removing a card-linked block is refused', () => {
    const t = setup('a\nb');
    const [, b] = t.ids();
    const guarded = setup('a\nb', [b!]);
    expect(() => guarded.command((doc) => mergeRows({ ...guarded.ctx, linked: (id) => id === guarded.ids()[1] }, doc, 0))).toThrow(
      'confirmDetach',
    );
    expect(guarded.page.text).toBe('a\nb');
    void t;
  });
});

describe('rebuilds', () => {
  test('a former last row followed by a new row gets the page line end', () => {
    const t = setup('x\r\nlast');
    t.select(t.pos(1, 4));
    t.run((s) => s.tr.insert(s.doc.content.size, blockSchema.node('row', null, [blockSchema.text('new')])));
    expect(t.page.text).toBe('x\r\nlast\r\nnew');
  });

  test('a byte order mark survives a full rebuild', () => {
    const t = setup('\ufeffa\r\nb\r\nc');
    t.select(t.pos(0, 1), t.pos(2, 0));
    t.run((s) => s.tr.deleteSelection());
    expect(t.page.text).toBe('\ufeffac');
  });

  test('deleting a range that removes a linked block is refused', () => {
    const t = setup('a\nb\nc');
    const ids = t.ids();
    const guarded: EditContext = { page: t.page, linked: (id) => id === ids[1] };
    const before = t.state.doc;
    t.select(t.pos(0, 1), t.pos(2, 0));
    const tr = t.state.tr.deleteSelection();
    expect(() => applyTransaction(guarded, before, tr.doc, { head: tr.selection.head, anchor: tr.selection.head })).toThrow(
      'confirmDetach',
    );
    expect(t.page.text).toBe('a\nb\nc');
  });
});

describe('splitBlock', () => {
  test.each([
    ['Enter inside a paragraph', 'ab', 0, 1, 'a\nb'],
    ['Enter at the start of "3. x"', '3. x', 0, 0, '3. \n4. x'],
    ['Enter inside "- [x] done"', '- [x] done', 0, 4, '- [x] done\n- [ ] '],
    ['Enter in an empty list item', '- a\n- ', 1, 0, '- a\n'],
    ['Enter in a code block', '```\nab\n```', 0, 1, '```\na\nb\n```'],
    ['Enter in bold', '**ab**', 0, 1, '**a**\n**b**'],
    ['Enter at the start of a quote', '> q', 0, 0, '> \n> q'],
    // An open fence is closed, so what follows stays its own blocks.
    ['Enter after an open fence', 'a\n```', 1, 3, 'a\n```\n\n```'],
    ['Enter after an open fence with a language', '```js\n\nafter', 0, 5, '```js\n\n```\n\nafter'],
    ['Enter after an open tilde fence, CR LF', 'a\r\n~~~~', 1, 4, 'a\r\n~~~~\r\n\r\n~~~~'],
    ['Enter inside an open fence line', '```js', 0, 2, '``\n`js'],
    ['Enter below an open fence', '```\nx', 0, 5, '```\nx\n'],
  ])('%s', (_name, text, row, offset, expected) => {
    const t = setup(text);
    const p = t.pos(row, offset);
    t.command((doc) => splitBlock(t.ctx, doc, p, p));
    expect(t.page.text).toBe(expected);
  });

  test('typing "```" and Enter makes a code block with the caret on its empty line', () => {
    const t = setup('# T\n\n\n\nafter');
    t.select(t.pos(1, 0));
    for (const c of '```') t.run(type(c));
    const p = t.state.selection.head;
    const caret = t.command((doc) => splitBlock(t.ctx, doc, p, p));
    expect(t.page.text).toBe('# T\n```\n\n```\n\n\nafter');
    expect(t.page.blocks.map((b) => b.kind)).toEqual(['h1', 'code', 'paragraph', 'paragraph', 'paragraph']);
    expect(caret).toEqual({ head: 8, anchor: 8 });
  });

  test('Ctrl+Enter makes a new block after any block', () => {
    const t = setup('---\nx');
    t.command((doc) => splitBlock(t.ctx, doc, t.pos(0, 0), t.pos(0, 0), true));
    expect(t.page.text).toBe('---\n\nx');
  });

  test('the new block below a split is a new identity, the first keeps its own', () => {
    const t = setup('ab');
    const [a] = t.ids();
    const p = t.pos(0, 1);
    t.command((doc) => splitBlock(t.ctx, doc, p, p));
    expect(t.ids()[0]).toBe(a);
    expect(t.ids()[1]).not.toBe(a);
  });
});

describe('structure commands', () => {
  test('kind changes keep the text and are one undo step', () => {
    const t = setup('x\n- y');
    const [x] = t.ids();
    changeKind(t.ctx, x!, 'h2');
    expect(t.page.text).toBe('## x\n- y');
    expect(() => changeKind(t.ctx, x!, 'rule')).toThrow('structure_changed');
    t.page.undo();
    expect(t.page.text).toBe('x\n- y');
  });

  test('moving front matter or above it is refused', () => {
    const t = setup('---\na: 1\n---\nb\nc');
    const [fm, , c] = t.ids();
    expect(() => placeBlocks(t.ctx, [fm!], c!, 'after')).toThrow('frontmatter');
    expect(() => placeBlocks(t.ctx, [c!], fm!, 'before')).toThrow('frontmatter');
  });

  test('a block dragged beside another pairs them; moving either later dissolves it', () => {
    const t = setup('a\nb\nc');
    const [a, b, c] = t.ids();
    placeBlocks(t.ctx, [c!], a!, 'right');
    expect(t.page.blocks.map((x) => x.text)).toEqual(['a', 'c', 'b']);
    expect(t.page.meta(a!)).toEqual({ pair: c, width: 50 });
    placeBlocks(t.ctx, [a!], b!, 'after');
    expect(t.page.meta(a!)).toEqual({});
  });

  // Rows a to f; each case names its entries by row letter: [left, right, width].
  test.each([
    ['one pair, its width as set', [['b', 'c', 30]], 'b|c:30'],
    ['no width given counts as half', [['a', 'b', undefined]], 'a|b:50'],
    ['an entry naming a block that does not follow it', [['a', 'c', 50]], ''],
    ['an entry naming the block before it', [['c', 'b', 50]], ''],
    ['the last row names none after it', [['f', 'a', 50]], ''],
    ['a chain: the right of a pair is the left of none', [['a', 'b', 50], ['b', 'c', 40]], 'a|b:50'],
    ['a chain from its middle on', [['b', 'c', 50], ['c', 'd', 40], ['d', 'e', 60]], 'b|c:50 d|e:60'],
    ['pairs in page order, whatever order their entries came in', [['e', 'f', 50], ['a', 'b', 50]], 'a|b:50 e|f:50'],
  ] as const)('columns: %s', (_name, entries, expected) => {
    const t = setup('a\nb\nc\nd\ne\nf');
    const id = Object.fromEntries(t.ids().map((row, k) => ['abcdef'[k]!, row!]));
    for (const [left, right, width] of entries) t.page.configure(id[left]!, width === undefined ? { pair: id[right]! } : { pair: id[right]!, width });
    const letter = (row: string) => Object.keys(id).find((key) => id[key] === row);
    expect(columnPairs(t.page).map((p) => `${letter(p.left)}|${letter(p.right)}:${p.width}`).join(' ')).toBe(expected);
  });

  test('columns follow the rows: a pair parted by a row between, and joined again by its undo', () => {
    const t = setup('a\nb\nc');
    const [a, b, c] = t.ids();
    t.page.configure(a!, { pair: c!, width: 50 });
    expect(columnPairs(t.page)).toEqual([]);
    t.page.boundary();
    t.page.edit('a\nc');
    expect(columnPairs(t.page)).toEqual([{ left: a, right: c, width: 50 }]);
    t.page.undo();
    expect(t.page.blocks.map((row) => row.id)).toEqual([a, b, c]);
    expect(columnPairs(t.page)).toEqual([]);
    t.page.redo();
    expect(columnPairs(t.page)).toEqual([{ left: a, right: c, width: 50 }]);
    // The left block removed, then brought back with its entry.
    t.page.boundary();
    t.page.edit('c');
    expect(columnPairs(t.page)).toEqual([]);
    t.page.undo();
    expect(columnPairs(t.page)).toEqual([{ left: a, right: c, width: 50 }]);
  });

  test('indent stops at 28 leading spaces; outdent takes one tab or up to two spaces', () => {
    const deep = ' '.repeat(28) + '- a';
    const t = setup(`${deep}\n\t- b\n - c\np`);
    indentBlocks(t.ctx, t.ids(), false);
    expect(t.page.text).toBe(`${deep}\n  \t- b\n   - c\np`);
    indentBlocks(t.ctx, t.ids(), true);
    indentBlocks(t.ctx, t.ids(), true);
    expect(t.page.text).toBe(`${' '.repeat(24)}- a\n- b\n- c\np`);
  });

  test('duplicate and delete', () => {
    const t = setup('a\nb');
    const [a, b] = t.ids();
    const [copy] = copyBlocksAfter(t.ctx, [a!], b!);
    expect(t.page.text).toBe('a\nb\na');
    expect(t.ids()).toEqual([a, b, copy]);
    deleteBlocks(t.ctx, [a!, b!, copy!], a!);
    expect(t.page.text).toBe('');
    expect(t.page.rowCount).toBe(1);
  });
});

describe('ranges', () => {
  test('pasting lines across blocks', () => {
    const t = setup('ab\r\n**cd**');
    t.command((doc) => pasteAcross(t.ctx, doc, t.pos(0, 1), t.pos(1, 1), 'X\nY'));
    expect(t.page.text).toBe('aX\r\nY**d**');
  });

  test('Markdown of a range: whole rows with their prefixes', () => {
    const t = setup('# T\n- **a** b\nc');
    expect(markdownOfRange(t.page, t.state.doc, t.pos(0, 0), t.pos(1, 1))).toBe('# T\n**a**');
    expect(markdownOfRange(t.page, t.state.doc, t.pos(0, 0), t.pos(2, 1))).toBe('# T\n- **a** b\nc');
  });

  test('positions map to page offsets and back', () => {
    const t = setup('x\r\n**a** b');
    const doc = t.state.doc;
    expect(pageOffset(t.page, doc, t.pos(1, 1), 1)).toBe(3 + 5);
    expect(pageOffset(t.page, doc, t.pos(1, 1), 0)).toBe(3 + 3);
    expect(docPosition(t.page, doc, 3 + 5)).toBe(t.pos(1, 1));
  });
});

describe('corpus', () => {
  const samples = markdownCorpus();

  test('every block of every sample comes back byte for byte from its row', () => {
    for (const sample of samples) {
      const page = PageDoc.open(sample.text);
      const doc = docFor(page.blocks);
      page.blocks.forEach((block, k) => {
        // A row made afresh from the same content, with no cached projection.
        const row = rowsOf(doc).child(k);
        const fresh = row.copy(row.content);
        const ser = serializeRow(fresh, projectInline(block.text, block.kind));
        expect(rowToRaw(ser.source, block, block, page.eol), `${sample.name} block ${k}`).toBe(block.raw);
      });
    }
  });

  test('a letter typed into visible text changes only that block, exactly there', () => {
    const rnd = random(17);
    let checked = 0;
    for (const sample of samples.flatMap((x) => [x, x, x])) {
      const page = PageDoc.open(sample.text);
      const state = EditorState.create({ doc: docFor(page.blocks), schema: blockSchema });
      const k = Math.floor(rnd() * page.rowCount);
      const row = rowsOf(state.doc).child(k);
      const block = page.rowAt(k)!;
      if (row.content.size === 0 || block.kind === 'frontmatter') continue;
      const v = Math.floor(rnd() * (row.content.size + 1));
      const pos = rowStart(state.doc, k) + 1 + v;
      const tr = state.apply(state.tr.setSelection(TextSelection.create(state.doc, pos))).tr.insertText('Z');
      const before = page.blocks;
      try {
        applyTransaction({ page }, state.doc, tr.doc, { head: tr.selection.head, anchor: tr.selection.anchor });
      } catch (e) {
        throw new Error(`${sample.name}: ${String(e)}`);
      }
      const after = page.blocks;
      const label = `${sample.name}: row ${k} ${JSON.stringify(block.raw)} -> ${JSON.stringify(page.rowAt(k)?.raw)}`;
      if (after.length === before.length) {
        before.forEach((b, j) => {
          if (j !== k) expect(after[j]!.raw, label).toBe(b.raw);
        });
        const text = row.textContent;
        const change = textEdit(block.raw, after[k]!.raw);
        expect(change.insert, label).toContain('Z');
        // A typed letter may turn literal text into markup ("====" into a highlight) or a line
        // into another kind; where it does not, the row shows exactly the typed text.
        const now = projectInline(after[k]!.text, after[k]!.kind);
        const shape = (p: typeof now) => p.spans.map((x) => x.name + x.open + x.close).join() + p.escapes.length;
        if (after[k]!.kind === block.kind && shape(now) === shape(projectInline(block.text, block.kind))) expect(projectInline(after[k]!.text, after[k]!.kind).text, label).toBe(text.slice(0, v) + 'Z' + text.slice(v));
      }
      checked++;
    }
    expect(checked).toBeGreaterThan(100);
  });
});
