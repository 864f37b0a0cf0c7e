import { describe, expect, test } from 'vitest';
import { Slice, type Node } from 'prosemirror-model';
import { parseBlocks } from '../../workspace/document/blocks';
import { projectInline, rowFor } from './projection';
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

  test('CR LF inside a block is LF in the row', () => {
    expect(projectInline('a\r\nb\rc', 'code').text).toBe('a\nb\nc');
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
