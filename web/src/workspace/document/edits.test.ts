import { describe, expect, test } from 'vitest';
import { parseBlocks } from './blocks';
import {
  anchorsOf,
  blockSignature,
  signBlock,
  idsAfterEdit,
  idsAfterEditWithin,
  idsAfterEdits,
  lineDiff,
  matchBlockIds,
  refineEdit,
  restoreLineEndings,
  textEdit,
  textEdits,
  type Change,
} from './edits';
import { random } from '../testing/corpus';
import { isUuid } from '../files/sidefiles';
import { insidePair } from '../files/text';

function apply(text: string, changes: readonly Change[]): string {
  let out = '';
  let at = 0;
  for (const c of changes) {
    out += text.slice(at, c.from) + c.insert;
    at = c.to;
  }
  return out + text.slice(at);
}

/** A change list is sorted, does not overlap, never cuts a surrogate pair and turns a into b. */
function expectValid(a: string, b: string, changes: readonly Change[]): void {
  let last = 0;
  for (const c of changes) {
    expect(c.from).toBeGreaterThanOrEqual(last);
    expect(c.to).toBeGreaterThanOrEqual(c.from);
    expect(insidePair(a, c.from) || insidePair(a, c.to)).toBe(false);
    last = c.to;
  }
  expect(apply(a, changes)).toBe(b);
}

const words = ['a', 'b', 'the', 'cat', '😀', '😃', ' ', '\n', '\r\n', '\r', 'line', 'é', '#', '- [ ] '];
function randomText(rnd: () => number, length: number): string {
  let s = '';
  for (let i = 0; i < length; i++) s += words[Math.floor(rnd() * words.length)];
  return s;
}
function mutate(rnd: () => number, text: string): string {
  const units = Array.from(text);
  for (let n = Math.floor(rnd() * 6); n >= 0; n--) {
    const at = Math.floor(rnd() * (units.length + 1));
    if (rnd() < 0.5) units.splice(at, Math.floor(rnd() * 4));
    else units.splice(at, 0, ...Array.from(randomText(rnd, 1 + Math.floor(rnd() * 3))));
  }
  return units.join('');
}

describe('textEdit', () => {
  test.each([
    ['abc', 'abc', { from: 3, to: 3, insert: '' }],
    ['abc', 'abXc', { from: 2, to: 2, insert: 'X' }],
    ['abc', 'ac', { from: 1, to: 2, insert: '' }],
    ['a😀b', 'a😃b', { from: 1, to: 3, insert: '😃' }],
    ['😀', '\ud83d', { from: 0, to: 2, insert: '\ud83d' }],
    ['x😀', 'y😀', { from: 0, to: 1, insert: 'y' }],
    ['aaa', 'aaaa', { from: 3, to: 3, insert: 'a' }],
  ])('%j to %j', (a, b, want) => {
    expect(textEdit(a, b)).toEqual(want);
  });

  test('in long texts, at and around the stretches compared at once, as a walk by character finds', () => {
    const walk = (a: string, b: string) => {
      let p = 0;
      while (p < Math.min(a.length, b.length) && a[p] === b[p]) p++;
      let s = 0;
      while (s < Math.min(a.length, b.length) - p && a[a.length - 1 - s] === b[b.length - 1 - s]) s++;
      return { from: p, to: a.length - s, insert: b.slice(p, b.length - s) };
    };
    const base = 'the notes of a week '.repeat(5_000);
    for (const at of [0, 1, 255, 256, 257, 767, 768, 4_000, 65_535, 65_536, 99_999, 100_000]) {
      for (const [remove, insert] of [[0, 'X'], [1, ''], [3, 'YZ']] as const) {
        const next = base.slice(0, at) + insert + base.slice(at + remove);
        expect(textEdit(base, next)).toEqual(walk(base, next));
      }
    }
  });
});

describe('refineEdit', () => {
  test('one changed character in a longer span is one change of one character', () => {
    expect(refineEdit('the cat sat', 'the bat sat')).toEqual([{ from: 4, to: 5, insert: 'b' }]);
  });

  test('offsets count code units even where the parts hold emoji', () => {
    const a = 'a😀b😀c😀d';
    const b = 'a😀X😀c😃d';
    const changes = refineEdit(a, b);
    expectValid(a, b, changes);
    expect(changes).toEqual([
      { from: 3, to: 4, insert: 'X' },
      { from: 7, to: 9, insert: '😃' },
    ]);
  });

  test('a difference beyond the edit-length limit is the single span', () => {
    const rnd = random(3);
    const a = Array.from({ length: 3000 }, () => 'ab'[Math.floor(rnd() * 2)]).join('');
    const b = Array.from({ length: 3000 }, () => 'ab'[Math.floor(rnd() * 2)]).join('');
    expect(refineEdit('<' + a + '>', '<' + b + '>')).toEqual([textEdit('<' + a + '>', '<' + b + '>')]);
  });

  test('random texts with emoji and line breaks', () => {
    const rnd = random(11);
    for (let i = 0; i < 500; i++) {
      const a = randomText(rnd, 30);
      const b = mutate(rnd, a);
      expectValid(a, b, refineEdit(a, b));
    }
  });
});

describe('textEdits', () => {
  test('equal texts need no change', () => {
    expect(textEdits('same', 'same')).toEqual([]);
  });

  test('one line inserted in a 10,000-line page is one pure insertion', () => {
    const lines = Array.from({ length: 10_000 }, (_, i) => `line ${i}`);
    const a = lines.join('\n');
    const b = [...lines.slice(0, 5000), 'new line', ...lines.slice(5000)].join('\n');
    const changes = textEdits(a, b);
    expect(changes).toHaveLength(1);
    expect(changes[0]!.from).toBe(changes[0]!.to);
    expectValid(a, b, changes);
  });

  test('lines edited far apart become small changes', () => {
    const lines = Array.from({ length: 2000 }, (_, i) => `paragraph number ${i} with some words`);
    const a = lines.join('\r\n');
    const edited = [...lines];
    edited[10] = 'paragraph number 10 with more words';
    edited[1500] = 'a new text\r\nover two lines';
    const b = edited.join('\r\n');
    const changes = textEdits(a, b);
    expectValid(a, b, changes);
    expect(changes.reduce((n, c) => n + c.to - c.from + c.insert.length, 0)).toBeLessThan(80);
  });

  test('a huge replacement is split around a stretch both sides share', () => {
    const shared = Array.from({ length: 400 }, (_, i) => `shared ${i};`).join('');
    const a = 'start\n' + 'x'.repeat(20_000) + shared + 'y'.repeat(20_000) + '\nend';
    const b = 'start\n' + 'p'.repeat(20_000) + shared + 'q'.repeat(20_000) + '\nend';
    const changes = textEdits(a, b);
    expectValid(a, b, changes);
    expect(changes).toHaveLength(2);
    expect(changes[1]!.from - changes[0]!.to).toBe(shared.length);
  });

  test('random multi-line texts', () => {
    const rnd = random(5);
    for (let i = 0; i < 300; i++) {
      const a = randomText(rnd, 80) + '\n' + 'z'.repeat(33_000 * (i % 7 === 0 ? 1 : 0));
      let b = mutate(rnd, a);
      if (i % 2) b = b.replace(/line/g, 'line\n');
      expectValid(a, b, textEdits(a, b));
    }
  });
});

/** Ids written as the index of the old row they come from, or "new". */
function origin(rows: { id: string }[], ids: readonly string[]): (number | 'new')[] {
  expect(new Set(ids).size).toBe(ids.length);
  return ids.map((id) => {
    const k = rows.findIndex((r) => r.id === id);
    if (k >= 0) return k;
    expect(isUuid(id)).toBe(true);
    return 'new';
  });
}

function rowsOf(text: string) {
  return parseBlocks(text).map((b, k) => ({ ...b, id: `00000000-0000-4000-8000-${String(k).padStart(12, '0')}` }));
}

describe('idsAfterEdit', () => {
  test.each([
    ['typing inside a block', 'ab\ncd', 'aXb\ncd', [0, 1]],
    ['deleting a whole line', 'a\nb\nc', 'a\nc', [0, 2]],
    ['joining two blocks', 'a\nb\nc', 'ab\nc', [0, 2]],
    ['splitting a block', 'abcd\ne', 'ab\ncd\ne', [0, 'new', 1]],
    ['an empty line at a block start', 'a\nb', 'a\n\nb', [0, 'new', 1]],
    ['typing at a block start', 'a\nb', 'a\nXb', [0, 1]],
    ['replacing a whole block', 'a\nb\nc', 'a\nX\nc', [0, 1, 2]],
    ['text with a line break typed at a block start', 'a\nb', 'a\nX\nYb', [0, 1, 'new']],
  ] as const)('%s', (_name, before, after, want) => {
    const rows = rowsOf(before);
    const blocks = parseBlocks(after);
    expect(origin(rows, idsAfterEdit(rows, blocks, textEdit(before, after)))).toEqual(want);
  });

  test('the windowed form gives the ids of the whole rule', () => {
    const rnd = random(9);
    const pieces = ['x', '\n', 'a\n', '\nb', '- [ ] ', ''];
    for (let i = 0; i < 2000; i++) {
      const text = Array.from({ length: 8 }, () => pieces[Math.floor(rnd() * pieces.length)]).join('');
      const rows = rowsOf(text);
      const from = Math.floor(rnd() * (text.length + 1));
      const to = Math.min(text.length, from + Math.floor(rnd() * 4));
      const insert = pieces[Math.floor(rnd() * pieces.length)]!;
      const next = text.slice(0, from) + insert + text.slice(to);
      const blocks = parseBlocks(next);
      const change = textEdit(text, next);
      const delta = next.length - text.length;
      const n = blocks.length;
      const m = rows.length;
      // Leading blocks that are old rows untouched, trailing ones that are old rows moved.
      let lo = 0;
      while (lo < Math.min(n, m) && rows[lo]!.start < change.from && rows[lo]!.raw === blocks[lo]!.raw && rows[lo]!.start === blocks[lo]!.start) lo++;
      let tail = 0;
      while (
        tail < Math.min(n - lo, m - lo) &&
        rows[m - 1 - tail]!.start >= change.to &&
        rows[m - 1 - tail]!.raw === blocks[n - 1 - tail]!.raw &&
        blocks[n - 1 - tail]!.start === rows[m - 1 - tail]!.start + delta
      ) {
        tail++;
      }
      const whole = origin(rows, idsAfterEdit(rows, blocks, change));
      const inside = origin(rows, idsAfterEditWithin(rows, blocks, change, lo, n - tail));
      const kept = Array.from({ length: lo }, (_, k) => k);
      const moved = Array.from({ length: tail }, (_, k) => m - tail + k);
      expect(whole).toEqual([...kept, ...inside, ...moved]);
    }
  });
});

describe('idsAfterEdits', () => {
  test.each([
    ['an inserted line before a block moves its id along', 'a\nb', [{ from: 2, to: 2, insert: 'x\n' }], [0, 'new', 1]],
    ['an insertion without a break stays on the block', 'a\nb', [{ from: 2, to: 2, insert: 'x' }], [0, 1]],
    ['a block deleted whole, another edited', 'a\nb\nc\nd', [{ from: 0, to: 2, insert: '' }, { from: 7, to: 7, insert: "'" }], [1, 2, 3]],
    ['a block whose first characters were replaced', 'ab\nc\nd', [{ from: 0, to: 1, insert: 'X' }, { from: 6, to: 6, insert: '!' }], [0, 1, 2]],
    ['several whole blocks deleted', 'a\nb\nc\nd', [{ from: 0, to: 4, insert: '' }, { from: 6, to: 7, insert: 'D' }], [2, 3]],
    ['a change that starts inside a block', 'ab\ncd\ne', [{ from: 1, to: 4, insert: '' }, { from: 7, to: 7, insert: 'f' }], [0, 2]],
  ] as const)('%s', (_name, before, changes, want) => {
    const rows = rowsOf(before);
    const after = apply(before, changes);
    expect(origin(rows, idsAfterEdits(rows, parseBlocks(after), changes))).toEqual(want);
  });
});

describe('signatures and matching', () => {
  test('signature values', () => {
    expect(blockSignature({ raw: '' })).toBe('0:ztntfp:45h');
    // FNV-1a of "a" is e40c292c; the second hash is 5381 * 33 ^ 97.
    expect(blockSignature({ raw: 'a' })).toBe(`1:${(0xe40c292c).toString(36)}:${(177604).toString(36)}`);
    expect(blockSignature({ raw: '- [x] a' })).toBe(blockSignature({ raw: '- [ ] a' }));
    expect(blockSignature({ raw: '  * [X] a' })).toBe(blockSignature({ raw: '  * [ ] a' }));
    expect(blockSignature({ raw: 'x - [x] a' })).not.toBe(blockSignature({ raw: 'x - [ ] a' }));
    expect(blockSignature({ raw: '😀'.repeat(1000) })).toMatch(/^2000:[0-9a-z]+:[0-9a-z]+$/);
  });

  test('a long block signed with the memo gives the plain signature after each kind of edit', () => {
    const long = 'words of a long line '.repeat(20_000);
    const memo = { entries: new Map() };
    const versions = [
      long,
      long + 'typed at the end',
      long.slice(0, 200_000) + 'in the middle' + long.slice(200_000),
      'at the start ' + long,
      long.slice(0, 300_000),
      '- [x] ' + long,
      '- [ ] ' + long,
      long.slice(0, 300_000) + 'x'.repeat(65_536 * 2),
      'short',
      long,
    ];
    for (const raw of versions) expect(signBlock({ raw }, memo)).toBe(blockSignature({ raw }));
  });

  test.each([
    ['unchanged', 'a\nb\nc', 'a\nb\nc', [0, 1, 2]],
    ['two unique paragraphs swapped', 'one\n\ntwo', 'two\n\none', [2, 1, 0]],
    ['a task box checked', '- [ ] a\nb', '- [x] a\nb', [0, 1]],
    ['one block edited in place between unchanged ones', 'a\nb\nc', 'a\nB\nc', [0, 1, 2]],
    ['an edited first block beside an unchanged one', 'a\nb', 'A\nb', [0, 1]],
    ['both blocks edited', 'a\nb', 'A\nB', ['new', 'new']],
    ['repeated blank lines keep ids when their neighbours agree', 'a\n\nb\n\nc', 'a\n\nb\n\nc\nd', [0, 1, 2, 3, 4, 'new']],
    ['repeated blank lines lose ids when neighbours differ', 'a\n\nb\n\nc', 'x\n\nb\n\ny', ['new', 'new', 2, 'new', 'new']],
    ['a block inserted', 'a\nb', 'a\nnew\nb', [0, 'new', 1]],
    ['blocks edited between kept ones beside repeated blank lines', 'h\n\nf\n\nw\n\np', 'h\n\nF\n\nW\n\np', [0, 1, 2, 3, 4, 5, 6]],
    ['a run of another length between kept ones', 'h\n\nf\n\np', 'h\n\nf1\nf2\n\np', [0, 'new', 'new', 'new', 'new', 4]],
  ] as const)('%s', (_name, before, after, want) => {
    const rows = rowsOf(before);
    expect(origin(rows, matchBlockIds(anchorsOf(rows), parseBlocks(after)))).toEqual(want);
  });
});

describe('line operations', () => {
  test('lineDiff marks lines, and gives up on huge texts', () => {
    expect(lineDiff('a\nb\nc', 'a\nc\nd').map((p) => [p.added, p.removed, p.value])).toEqual([
      [false, false, ['a']],
      [false, true, ['b']],
      [false, false, ['c']],
      [true, false, ['d']],
    ]);
    const big = 'x'.repeat(600_000);
    expect(lineDiff(big, big + 'y')).toEqual([
      { value: [big], count: 1, added: false, removed: true },
      { value: [big + 'y'], count: 1, added: true, removed: false },
    ]);
  });

  test.each([
    ['unchanged text keeps every break', 'a\r\nb\rc\n', 'a\nb\nc\n', 'a\r\nb\rc\n'],
    ['a CRLF page keeps CRLF on new lines too', 'a\r\nb\r\nc', 'a\nnew\nb\nc\nend', 'a\r\nnew\r\nb\r\nc\r\nend'],
    ['a page without breaks', 'a', 'a\nb', 'a\nb'],
    ['lone CR', 'a\rb', 'a\rb'.replace('\r', '\n') + '\nc', 'a\rb\rc'],
    ['mixed breaks follow their lines', 'a\r\nb\nc\rd', 'a\nb\nX\nc\nd', 'a\r\nb\nX\r\nc\rd'],
    ['mixed breaks with a removed line', 'a\r\nb\nc\rd', 'a\nc\nd', 'a\r\nc\rd'],
  ])('restoreLineEndings: %s', (_name, stored, edited, want) => {
    expect(restoreLineEndings(stored, edited)).toBe(want);
  });
});
