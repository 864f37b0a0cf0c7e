import { ChangeSet, Text } from '@codemirror/state';
import { describe, expect, it } from 'vitest';
import { random } from '../../workspace/testing/corpus';
import { SourceText, sourceChangeMapper } from './mapper';

const BOM = '\uFEFF';

/** A reference mapping that walks the page text from its start. */
function walkToPage(page: string, offset: number): number {
  let at = page.startsWith(BOM) ? 1 : 0;
  for (let seen = 0; seen < offset; seen++) at += page.startsWith('\r\n', at) ? 2 : 1;
  return at;
}

function edit(page: string, eol: string, spec: { from: number; to?: number; insert?: string }[]) {
  const source = SourceText.from(page);
  const changes = ChangeSet.of(spec, source.editorLength);
  const result = sourceChangeMapper(source, eol, changes);
  const editor = changes.apply(Text.of(source.editorText.split('\n'))).toString();
  return { ...result, editor, text: result.after.text };
}

const pages = {
  lf: 'one\ntwo\nthree',
  crlf: 'one\r\ntwo\r\nthree',
  cr: 'one\rtwo\rthree',
  mixed: 'one\r\ntwo\nthree\rfour',
};

describe('SourceText', () => {
  it.each(Object.entries(pages))('%s: the editor text folds line ends, and offsets map both ways', (_, body) => {
    for (const page of [body, BOM + body]) {
      const source = SourceText.from(page);
      expect(source.editorText).toBe(body.replace(/\r\n?/g, '\n'));
      expect(source.editorLength).toBe(source.editorText.length);
      for (let k = 0; k <= source.editorLength; k++) {
        expect(source.toPage(k)).toBe(walkToPage(page, k));
        expect(source.toEditor(source.toPage(k))).toBe(k);
      }
    }
  });

  it('maps a page offset inside the mark or a CR LF pair to its start', () => {
    const source = SourceText.from(BOM + 'a\r\nb');
    expect([0, 1, 2, 3, 4, 5].map((p) => source.toEditor(p))).toEqual([0, 0, 1, 1, 2, 3]);
  });

  it('refuses an offset past the text', () => {
    expect(() => SourceText.from('ab').toPage(3)).toThrow('stale_edit');
    expect(() => SourceText.from('ab').toPage(-1)).toThrow('stale_edit');
  });
});

describe('sourceChangeMapper', () => {
  it.each([
    // page, line end, editor change, page text after
    ['typing in a CR LF page', 'a\r\nb', '\r\n', { from: 3, insert: 'x' }, 'a\r\nbx'],
    ['Enter in a CR LF page writes CR LF', 'a\r\nb', '\r\n', { from: 1, insert: '\n' }, 'a\r\n\r\nb'],
    ['Enter in a CR page writes CR', 'a\rb', '\r', { from: 3, insert: '\n' }, 'a\rb\r'],
    ['Enter keeps the neighbours of a mixed page', 'a\r\nb\nc\rd', '\r\n', { from: 3, insert: '\nz' }, 'a\r\nb\r\nz\nc\rd'],
    ['Backspace over a CR LF removes the pair', 'a\r\nb', '\r\n', { from: 1, to: 2 }, 'ab'],
    ['Backspace over a lone CR', 'a\rb', '\r', { from: 1, to: 2 }, 'ab'],
    ['deleting across two line ends', 'a\r\nb\nc', '\r\n', { from: 0, to: 4 }, 'c'],
    ['typing at the start writes after the mark', BOM + 'a\r\nb', '\r\n', { from: 0, insert: 'x' }, BOM + 'xa\r\nb'],
    ['select all and type keeps the mark', BOM + 'a\r\nb\rc', '\r\n', { from: 0, to: 5, insert: 'new' }, BOM + 'new'],
    ['a paste of several lines takes the page line end', BOM + 'ab', '\r\n', { from: 1, insert: '1\n2\n3' }, BOM + 'a1\r\n2\r\n3b'],
    ['a lone CR brought next to an LF becomes CR LF, keeping both lines', 'a\rX\nb', '\r', { from: 2, to: 3 }, 'a\r\n\nb'],
    ['an LF typed after a lone CR keeps the CR its own line', 'a\rb', '\n', { from: 2, insert: '\n' }, 'a\r\n\nb'],
    ['an LF page maps by identity plus the mark', BOM + 'a\nb', '\n', { from: 2, to: 3, insert: 'c\n' }, BOM + 'a\nc\n'],
  ] as const)('%s', (_, page, eol, change, after) => {
    const result = edit(page, eol, [change]);
    expect(result.text).toBe(after);
    expect(result.after.editorText).toBe(result.editor);
  });

  it('gives the ranges in page offsets of the last known text, ascending', () => {
    const result = edit('a\r\nb\r\nc', '\r\n', [{ from: 0, to: 1, insert: 'A' }, { from: 4, insert: '\n' }]);
    expect(result.ranges).toEqual([
      { from: 0, to: 1, insert: 'A' },
      { from: 6, to: 6, insert: '\r\n' },
    ]);
  });

  it.each([
    ['NUL', 'a\0b'],
    ['a lone surrogate', 'a\uD800'],
  ])('refuses %s in inserted text as unsupported', (_, insert) => {
    expect(() => edit('ab', '\n', [{ from: 1, insert }])).toThrow('unsupported');
  });

  it('refuses a change set made for another text', () => {
    const source = SourceText.from('a\r\nb');
    expect(() => sourceChangeMapper(source, '\r\n', ChangeSet.of([{ from: 0, insert: 'x' }], 5))).toThrow('stale_edit');
  });

  it('maps an own change through the deferred page changes, so neither is lost', () => {
    // The editor still shows "ab|"; meanwhile the page gained "X" at the start (deferred).
    const shown = 'a\r\nb';
    const page = 'X' + shown;
    const deferred = ChangeSet.of([{ from: 0, insert: 'X' }], 3);
    const own = ChangeSet.of([{ from: 3, insert: 'です' }], 3);
    const result = sourceChangeMapper(SourceText.from(page), '\r\n', own, deferred);
    expect(result.after.text).toBe('Xa\r\nbです');
    expect(result.ranges).toEqual([{ from: 5, to: 5, insert: 'です' }]);
    // The deferred set now applies to the editor's text after its own change.
    expect(result.deferred!.apply(Text.of(['a', 'bです'])).toString()).toBe('Xa\nbです');
  });

  it('keeps every byte in a seeded random run over mixed line ends and a mark', () => {
    const next = random(18);
    const pick = <T,>(list: readonly T[]) => list[Math.floor(next() * list.length)]!;
    const pieces = ['a', 'bc', ' ', '\n', '\r\n', '\r', 'é'];
    let page = BOM + Array.from({ length: 40 }, () => pick(pieces)).join('');
    let source = SourceText.from(page);
    let editor = source.editorText;
    for (let round = 0; round < 600; round++) {
      const length = source.editorLength;
      const from = Math.floor(next() * (length + 1));
      const to = Math.min(length, from + Math.floor(next() * 4));
      const insert = pick(['', 'x', '\n', 'y\nz', '\n\n']);
      const eol = pick(['\n', '\r\n', '\r']);
      const changes = ChangeSet.of([{ from, to, insert }], length);
      const after = sourceChangeMapper(source, eol, changes).after.text;
      editor = editor.slice(0, from) + insert + editor.slice(to);
      // Outside the range found by walking nothing moves; inside stands the insert with the
      // page's line end (and an LF where a lone CR met an LF).
      const a = walkToPage(page, from);
      const b = walkToPage(page, to);
      const tail = page.length - b;
      expect(after.slice(0, a)).toBe(page.slice(0, a));
      expect(after.slice(after.length - tail)).toBe(page.slice(b));
      const written = insert.replaceAll('\n', eol);
      expect([written, '\n' + written, written + '\n']).toContain(after.slice(a, after.length - tail));
      // The page reads back as the editor's text, and the kept break index agrees with a fresh one.
      const fresh = SourceText.from(after);
      expect(fresh.editorText).toBe(editor);
      source = sourceChangeMapper(source, eol, changes).after;
      for (const k of [0, from, Math.floor(length / 2), source.editorLength]) if (k <= fresh.editorLength) expect(source.toPage(k)).toBe(fresh.toPage(k));
      page = after;
    }
    expect(page.startsWith(BOM)).toBe(true);
  });

  it('typing runs in one place, then another: the pending shift maps as a fresh index does', () => {
    const next = random(7);
    let page = 'a\r\nbb\r\nccc\nd\r\ne\r\nf'.repeat(6);
    let source = SourceText.from(page);
    let caret = 5;
    for (let round = 0; round < 300; round++) {
      // Mostly the next key at the caret; now and then a jump, a deletion or an Enter.
      const jump = next() < 0.1;
      if (jump) caret = Math.floor(next() * (source.editorLength + 1));
      const remove = next() < 0.15 && caret > 0 ? 1 : 0;
      const insert = remove ? '' : next() < 0.1 ? '\n' : 'k';
      const changes = ChangeSet.of([{ from: caret - remove, to: caret, insert }], source.editorLength);
      source = sourceChangeMapper(source, '\r\n', changes).after;
      caret = caret - remove + insert.length;
      page = source.text;
      const fresh = SourceText.from(page);
      for (let k = 0; k <= fresh.editorLength; k += 7) expect(source.toPage(k)).toBe(fresh.toPage(k));
      for (let k = 0; k <= page.length; k += 5) expect(source.toEditor(k)).toBe(fresh.toEditor(k));
    }
  });
});
