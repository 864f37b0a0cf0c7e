import { describe, expect, test } from 'vitest';
import { Slice, type Node } from 'prosemirror-model';
import { parseBlocks } from '../../workspace/document/blocks';
import { markdownCorpus } from '../../workspace/testing/corpus';
import { MARK_LIMIT, projectInline, rowFor } from './projection';
import { blockSchema } from './schema';
import { rowToRaw, serializeRow } from './serialize';

const s = blockSchema;

/** A one-row document for `text` of `kind`, edited by `edit`, serialised against its projection. */
function edited(text: string, edit: (row: Node) => Node, kind = 'paragraph'): string {
  const projection = projectInline(text, kind);
  const row = rowFor({ id: 'a', kind, prefix: '', suffix: '', text });
  return serializeRow(edit(row), projection).source;
}

function insertAt(offset: number, chars: string) {
  return (row: Node) => {
    const doc = oneRow(row);
    const $pos = doc.resolve(2 + offset);
    const marks = $pos.marks();
    const inserted = new Slice(s.node('row', null, [s.text(chars, marks)]).content, 0, 0);
    return doc.replace(2 + offset, 2 + offset, inserted).child(0).child(0);
  };
}

/** A document of one chunk holding the row: its text starts at position 2. */
const oneRow = (row: Node) => s.node('doc', null, [s.node('chunk', null, [row])]);

function deleteRange(from: number, to: number) {
  return (row: Node) => oneRow(row).replace(2 + from, 2 + to, Slice.empty).child(0).child(0);
}

function markRange(from: number, to: number, name: string, attrs?: Record<string, unknown>) {
  return (row: Node) => {
    const mark = s.marks[name]!.create(attrs);
    const parts: Node[] = [];
    let pos = 0;
    row.forEach((child) => {
      const t = child.text!;
      for (let k = 0; k < t.length; k++) {
        const inside = pos + k >= from && pos + k < to;
        parts.push(s.text(t[k]!, inside ? mark.addToSet(child.marks) : child.marks));
      }
      pos += t.length;
    });
    return s.node('row', row.attrs, parts);
  };
}

describe('projectInline', () => {
  test('bold: visible text, marks and the two biases of a position after the content', () => {
    const p = projectInline('**a** b', 'paragraph');
    expect(p.text).toBe('a b');
    expect(p.nodes.map((n) => [n.text, n.marks.map((m) => m.type.name)])).toEqual([
      ['a', ['bold']],
      [' b', []],
    ]);
    expect(p.raw(1, 1)).toBe(5);
    expect(p.raw(1, 0)).toBe(3);
    expect(p.view(5)).toBe(1);
  });

  test('escapes stay literal and are listed', () => {
    const p = projectInline('\\*x\\*', 'paragraph');
    expect(p.text).toBe('*x*');
    expect(p.nodes.every((n) => n.marks.length === 0)).toBe(true);
    expect(p.escapes).toEqual([0, 2]);
    // The caret never lands between a backslash and its character.
    expect(p.raw(0, 1)).toBe(0);
    expect(p.raw(2, 0)).toBe(3);
  });

  test.each([
    ['code', '**a**'],
    ['table', '| **a** |'],
    ['frontmatter', 'x: *y*'],
  ])('a %s block shows its text literally', (kind, text) => {
    const p = projectInline(text, kind);
    expect(p.text).toBe(text);
    expect(p.nodes.length).toBe(1);
    expect(p.nodes[0]!.marks).toEqual([]);
  });

  test('links carry their target and kind', () => {
    const p = projectInline('[[Page]] and [t](http://x "y")', 'paragraph');
    expect(p.text).toBe('Page and t');
    expect(p.spans.map((x) => [x.name, x.mark.attrs.target, x.mark.attrs.wiki, x.open, x.close])).toEqual([
      ['link', 'Page', true, '[[', ']]'],
      ['link', 'http://x', false, '[', '](http://x "y")'],
    ]);
  });

  test('over the corpus, every visible character maps to its source character and back', () => {
    let rows = 0;
    for (const sample of markdownCorpus()) {
      for (const block of parseBlocks(sample.text)) {
        const p = projectInline(block.text, block.kind);
        if (p.spans.length === 0 && p.escapes.length === 0) continue;
        rows++;
        const escaped = new Set(p.escapes);
        for (let v = 0; v <= p.text.length; v++) {
          const after = p.raw(v, 1);
          const before = p.raw(v, 0);
          expect([p.view(after), p.view(before)]).toEqual([v, v]);
          if (v === p.text.length) continue;
          expect(p.source[escaped.has(v) ? after + 1 : after]).toBe(p.text[v]);
          if (escaped.has(v)) expect(p.source[after]).toBe('\\');
        }
      }
    }
    expect(rows).toBeGreaterThan(200);
  });

  test('CR LF inside a block is LF in the row', () => {
    expect(projectInline('a\r\nb\rc', 'code').text).toBe('a\nb\nc');
  });

  const runs = (text: string) =>
    projectInline(text, 'paragraph').nodes.map((n) => [n.text, n.marks.map((m) => m.type.name + (m.attrs.color ? `:${m.attrs.color}` : ''))]);

  test.each([
    // Nested marks of one type are one mark; the innermost of a type decides its attributes.
    ['<u><u><u>x</u>y</u>z</u>', [['xyz', ['underline']]]],
    ['<span data-color="red">a<span data-color="blue">b</span>c</span>', [['a', ['color:red']], ['b', ['color:blue']], ['c', ['color:red']]]],
    ['*a _b **c** d_ e*', [['a b ', ['italic']], ['c', ['bold', 'italic']], [' d e', ['italic']]]],
    ['******a******', [['a', ['bold']]]],
    ['==a ~~b~~== c', [['a ', ['highlight']], ['b', ['strike', 'highlight']], [' c', []]]],
  ])('runs of %j', (text, want) => {
    expect(runs(text)).toEqual(want);
  });

  test('deeply nested and long runs of marks keep one run per change of marks', () => {
    const n = MARK_LIMIT / 2;
    const nested = projectInline('<u>a'.repeat(n) + '</u>'.repeat(n), 'paragraph');
    expect(nested.nodes.map((x) => [x.text!.length, x.marks.length])).toEqual([[n, 1]]);
    expect(nested.spans.length).toBe(n);
    const joined = projectInline('**'.repeat(n) + 'x' + '**'.repeat(n), 'paragraph');
    expect(joined.spans).toHaveLength(1);
    expect(joined.spans[0]!.open).toBe('**'.repeat(n));
    const italics = projectInline('*a'.repeat(n), 'paragraph');
    expect(italics.text === 'a'.repeat(n)).toBe(true);
    expect(italics.nodes.map((x) => x.marks.length).join('')).toBe('10'.repeat(n / 2));
    expect(italics.spans).toHaveLength(n / 2);
  });

  test('a row of more marks than the limit shows its Markdown, and typing in it writes what is typed', () => {
    const text = '*a'.repeat(2 * MARK_LIMIT + 2);
    const p = projectInline(text, 'paragraph');
    expect(p.text === text).toBe(true);
    expect(p.spans).toEqual([]);
    expect(p.nodes).toHaveLength(1);
    expect(edited(text, insertAt(text.length, '*x')) === text + '*x').toBe(true);
    expect(projectInline('*a'.repeat(2 * MARK_LIMIT), 'paragraph').spans).toHaveLength(MARK_LIMIT);
  });
});

describe('serializeRow', () => {
  test.each([
    ['typing inside bold keeps the delimiters', '**ab** c', insertAt(1, 'x'), '**axb** c'],
    ['typing inside __bold__ keeps underscores', '__ab__ c', insertAt(1, 'x'), '__axb__ c'],
    ['typing at the end of bold extends it', '**ab** c', insertAt(2, 'x'), '**abx** c'],
    ['typing plain text beside bold', 'x **ab**', insertAt(1, 'y'), 'xy **ab**'],
    ['typing after an escape keeps it', 'a\\*b', insertAt(3, 'c'), 'a\\*bc'],
    ['a star typed inside bold is escaped', '**ab**', insertAt(1, '*'), '**a\\*b**'],
    ['a bracket typed inside a link label is escaped', '[ab](x)', insertAt(1, ']'), '[a\\]b](x)'],
    ['deleting the whole bold content drops its delimiters', 'a **b** c', deleteRange(2, 3), 'a  c'],
    ['typing into a wiki link label writes the label form', '[[Page]]', insertAt(3, 'x'), '[[Page|Pagxe]]'],
    ['typing at the end of a link does not extend it', '[[Page]]', insertAt(4, 's'), '[[Page]]s'],
    ['half a word made bold', 'hello', markRange(0, 3, 'bold'), '**hel**lo'],
    ['italic inside a word writes asterisks', 'hello', markRange(1, 3, 'italic'), 'h*el*lo'],
    ['italic starting with a space writes underscores', 'a bc', markRange(1, 3, 'italic'), 'a* b*c'],
    ['italic starting with a space between words', 'a b c', markRange(1, 3, 'italic'), 'a_ b_ c'],
    ['underline as an element', 'ab', markRange(0, 1, 'underline'), '<u>a</u>b'],
    ['text colour as a span', 'ab', markRange(0, 1, 'color', { color: 'red' }), '<span data-color="red">a</span>b'],
    ['a new link', 'go here', markRange(3, 7, 'link', { target: 'a b.md' }), 'go [here](<a b.md>)'],
    ['inline code with a backtick inside', 'a`b', markRange(0, 3, 'inlineCode'), '``a`b``'],
    ['inline code ending in a backtick is padded', 'a`', markRange(0, 2, 'inlineCode'), '`` a` ``'],
  ])('%s', (_name, text, edit, expected) => {
    expect(edited(text, edit)).toBe(expected);
  });

  // Rows of thousands of spans: each keeps its own delimiters, whatever was typed around them.
  test.each([
    ['*a'.repeat(2000), insertAt(2000, 'x'), '*a'.repeat(2000) + 'x'],
    ['*a'.repeat(2000), insertAt(1, 'x'), '*ax*' + '*a'.repeat(1999).slice(1)],
    ['[[a]] '.repeat(1000), insertAt(1, 'x'), '[[a]]x ' + '[[a]] '.repeat(999)],
    ['`*` '.repeat(1000), insertAt(0, '*'), '`**` ' + '`*` '.repeat(999)],
    // Nested tags of one kind are one mark in the row: an edited row writes it once.
    ['<u>a'.repeat(500) + '</u>'.repeat(500), insertAt(500, 'b'), '<u>' + 'a'.repeat(500) + 'b</u>'],
  ])('a long row %#', (text, edit, expected) => {
    expect(edited(text, edit) === expected).toBe(true);
  });

  test('an untouched row is its source byte for byte', () => {
    for (const text of ['__a__ *b* `c` [d](e "f") ==g== ~~h~~ \\*', '<u>x</u> <span data-color="red">y</span>']) {
      expect(edited(text, (row) => row)).toBe(text);
    }
  });

  test('a range serialises its part with a map into it', () => {
    const text = 'a **bc** d';
    const row = rowFor({ id: 'a', kind: 'paragraph', prefix: '', suffix: '', text });
    const out = serializeRow(row, projectInline(text, 'paragraph'), { from: 3, to: 6 });
    expect(out.source).toBe('**c** d');
    expect(out.map(4, 1)).toBe(5);
    expect(out.map(4, 0)).toBe(3);
  });
});

describe('rowToRaw', () => {
  const para = { kind: 'paragraph', prefix: '', suffix: '' };
  test.each([
    ['[] ', para, null, '- [ ] '],
    ['[ ] ', para, null, '- [ ] '],
    ['  [x] ', para, null, '  - [x] '],
    ['[]  ', para, null, '[]  '],
    ['a\nb', para, null, 'a\r\nb'],
    ['[] a', { kind: 'bullet', prefix: '- ', suffix: '' }, { raw: '- a', text: 'a' }, '- [ ] a'],
    ['x', { kind: 'code', prefix: '```\r\n', suffix: '```' }, { raw: '```\r\n```', text: '' }, '```\r\nx\r\n```'],
  ])('%j', (source, row, old, expected) => {
    expect(rowToRaw(source, row, old, '\r\n')).toBe(expected);
  });

  test('an unchanged source is the old raw, line ends and all', () => {
    const [block] = parseBlocks('```\na\r\nb\n```');
    expect(rowToRaw('a\nb', block!, block!, '\n')).toBe(block!.raw);
    expect(rowToRaw('a\nb\nc', block!, block!, '\n')).toBe('```\na\r\nb\r\nc\n```');
  });
});
