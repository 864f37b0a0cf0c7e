import { describe, expect, test, vi } from 'vitest';
import * as Y from 'yjs';
import { QuillfenError } from '../../shell/host/errors';
import { parseBlocks, setCheck } from './blocks';
import { blockSignature, idsAfterEdit, type Change } from './edits';
import { encodeAnchors, itemAnchor, PageDoc, resolveAnchors, type ChangeKind, type LayoutPatch } from './pagedoc';
import { markdownCorpus, random } from '../testing/corpus';
import { isUuid, MAX_ANCHORS, pageFile } from '../files/sidefiles';
import { decodeBase64, encodeBase64 } from '../files/text';

const ids = (doc: PageDoc) => doc.blocks.map((b) => b.id);

/** Sleeps without giving up the thread, so that an undo capture window can pass inside one call. */
function sleep(ms: number): void {
  Atomics.wait(new Int32Array(new SharedArrayBuffer(4)), 0, 0, ms);
}

function type(doc: PageDoc, at: number, insert: string, remove = 0): void {
  const text = doc.text;
  doc.editSource(text, text.slice(0, at) + insert + text.slice(at + remove), [{ from: at, to: at + remove, insert }]);
}

/** The rows are the blocks of the text, and a fresh document rebuilt from the anchors agrees. */
function expectConsistent(doc: PageDoc): void {
  const blocks = parseBlocks(doc.text);
  expect(doc.blocks.map(({ id: _id, ...b }) => b)).toEqual(blocks);
  const list = ids(doc);
  expect(new Set(list).size).toBe(list.length);
  expect(list.every(isUuid)).toBe(true);
  const copy = PageDoc.restore(doc.snapshot());
  expect(copy.text).toBe(doc.text);
  expect(ids(copy)).toEqual(list);
  copy.destroy();
}

function sync(a: PageDoc, b: PageDoc): void {
  const toB = a.snapshot(b.vector);
  const toA = b.snapshot(a.vector);
  b.receive(toB);
  a.receive(toA);
}

function codeOf(run: () => void): string | undefined {
  try {
    run();
  } catch (e) {
    expect(e).toBeInstanceOf(QuillfenError);
    return (e as QuillfenError).code;
  }
  return undefined;
}

describe('opening, snapshots and restoring', () => {
  test.each([
    ['empty', ''],
    ['final line break', 'a\n'],
    ['byte order mark and CRLF', '\ufeff# T\r\n\r\n- [ ] x\r\n'],
    ['lone CR', 'a\rb\r'],
    ['emoji', '😀 one\n😃 two'],
  ])('%s: restore gives the same text and ids', (_name, text) => {
    const doc = PageDoc.open(text);
    expect(doc.text).toBe(text);
    expect(doc.canUndo).toBe(false);
    expectConsistent(doc);
  });

  test('real pages with many blocks', () => {
    const samples = markdownCorpus().filter((s) => s.name.startsWith('README')).slice(0, 40);
    for (const sample of samples) expectConsistent(PageDoc.open(sample.text));
  });

  test(`a page of more than ${MAX_ANCHORS} blocks still has a side file: the first ${MAX_ANCHORS} blocks keep their ids`, () => {
    const lines = Array.from({ length: MAX_ANCHORS + 5 }, (_, k) => `line ${k}`);
    const doc = PageDoc.open(lines.join('\n'));
    expect(doc.rowCount).toBe(MAX_ANCHORS + 5);
    const meta = pageFile(doc.metadata('00000000-0000-4000-8000-000000000001', 'p.md'));
    expect(meta.anchors).toHaveLength(MAX_ANCHORS);
    const again = PageDoc.open(lines.join('\n'), meta);
    expect(again.rowAt(MAX_ANCHORS - 1)!.id).toBe(doc.rowAt(MAX_ANCHORS - 1)!.id);
    expect(again.rowAt(MAX_ANCHORS)!.id).not.toBe(doc.rowAt(MAX_ANCHORS)!.id);
  });

  test('a side file gives back the ids and layout, also after an outside change', () => {
    const doc = PageDoc.open('# Title\n\none\n\ntwo');
    const [title, , one] = ids(doc);
    doc.configure('page', { icon: '*' });
    doc.configure(one!, { width: 40 });
    const meta = doc.metadata('00000000-0000-4000-8000-000000000001', 'p.md');
    expect(meta.anchors.map((a) => a.signature)).toEqual(doc.blocks.map(blockSignature));
    expect(meta.layout).toEqual({ page: { icon: '*' }, [one!]: { width: 40 } });
    const again = PageDoc.open('# Title\n\ntwo\n\none', meta);
    expect(again.block(title!)?.raw).toBe('# Title');
    expect(again.block(one!)?.raw).toBe('one');
    expect(again.meta(one)).toEqual({ width: 40 });
    expect(again.canUndo).toBe(false);
  });

  test('clean keeps text, ids and layout and drops the history', () => {
    const doc = PageDoc.open('a\nb');
    type(doc, 1, 'x');
    doc.configure('page', { toc: true });
    const fresh = doc.clean('00000000-0000-4000-8000-000000000001', 'p.md');
    expect([fresh.text, ids(fresh), fresh.meta()]).toEqual([doc.text, ids(doc), { toc: true }]);
    expect(fresh.canUndo).toBe(false);
    expect(fresh.revision).toBeLessThan(doc.revision);
  });
});

describe('anchors written after opening', () => {
  const text = '# Title\n\nfirst paragraph\n\n- one\n- two\n\nlast paragraph';

  // Opening, and what drawing the opened page reads (its rows, side file, caret places, layout)
  // or listening to it, write no entry: each would bring the writing back into the opening.
  test.each<[string, (doc: PageDoc) => unknown]>([
    ['opening', () => undefined],
    ['listening', (d) => d.onChange(() => undefined)],
    ['reading the text and rows', (d) => [d.text, d.blocks, d.rowAt(2), d.block(d.rowAt(2)!.id), d.rowIndexAt(12), d.eol]],
    ['the side file', (d) => d.metadata('00000000-0000-4000-8000-000000000001', 'p.md')],
    ['a caret place and where it stands', (d) => d.locate(d.position(12))],
    ['the layout and the history', (d) => [d.meta(), d.layoutRevision, d.canUndo, d.canRedo, d.revision]],
  ])('%s writes no entry for each block', (_name, read) => {
    const set = vi.spyOn(Y.Map.prototype, 'set');
    try {
      const doc = PageDoc.open(text);
      read(doc);
      doc.destroy();
      expect(set).not.toHaveBeenCalled();
    } finally {
      set.mockRestore();
    }
  });

  // Each reads or changes the replicated document first thing after the opening, and ends as
  // it ends where the anchors were written at once (a snapshot taken first): the same text, the
  // same rows keeping their ids, here and in a copy made from its state.
  const cases: [string, (doc: PageDoc, ids: string[]) => void][] = [
    ['a snapshot', (d) => void d.snapshot()],
    ['the changes since a state vector', (d) => void PageDoc.restore(d.snapshot(PageDoc.open('').vector)).destroy()],
    ['a key, undone', (d) => (type(d, 12, 'x'), d.undo())],
    ['rows rewritten in one step, undone', (d, ids) => (d.replaceRows({ [ids[2]!]: 'first, rewritten' }), d.undo())],
    ['a row moved, undone', (d, ids) => (d.move([ids[4]!], ids[2]!, false), d.undo())],
    ['a layout entry, undone', (d, ids) => (d.configure(ids[2]!, { width: 30 }), d.undo())],
    ['an anchor set', (d, ids) => d.anchor(ids[2]!, d.blocks[2]!.start)],
    ['an outside change', (d) => d.edit(`${text}, longer`, { external: true })],
    ['an outside change, then a key undone', (d) => (d.edit(`# ${text}`, { external: true }), type(d, 3, 'x'), d.undo())],
    [
      "another device's layout received",
      (d) => {
        const other = new Y.Doc();
        other.getMap('layout').set('page', JSON.stringify({ full: true }));
        d.receive(Y.encodeStateAsUpdate(other));
      },
    ],
  ];

  test.each(cases)('%s comes after them', (_name, act) => {
    const shape = (doc: PageDoc, opened: string[]) => [doc.text, ids(doc).map((id) => opened.indexOf(id))];
    const written = PageDoc.open(text);
    written.snapshot();
    const writtenIds = ids(written);
    act(written, writtenIds);
    const doc = PageDoc.open(text);
    const opened = ids(doc);
    act(doc, opened);
    expect(shape(doc, opened)).toEqual(shape(written, writtenIds));
    expectConsistent(doc);
  });

  test('writing them is no change of the page, and the changes after them reach a copy', () => {
    const doc = PageDoc.open(text);
    const heard: ChangeKind[] = [];
    const updates: Uint8Array[] = [];
    doc.onChange((kind, update) => {
      heard.push(kind);
      updates.push(update);
    });
    const revision = doc.revision;
    const copy = PageDoc.restore(doc.snapshot());
    expect([heard, doc.revision]).toEqual([[], revision]);
    type(doc, 12, 'x');
    expect(heard).toEqual(['local']);
    copy.receive(updates[0]!);
    expect([copy.text, ids(copy)]).toEqual([doc.text, ids(doc)]);
  });
});

describe('block identity through edits', () => {
  const cases: [string, string, (doc: PageDoc) => void, (number | 'new')[]][] = [
    ['typing inside a block', 'one\ntwo', (d) => type(d, 1, 'X'), [0, 1]],
    ['splitting a block', 'abcd\ne', (d) => type(d, 2, '\n'), [0, 'new', 1]],
    ['Enter at a block start', 'a\nb', (d) => type(d, 2, '\n'), [0, 'new', 1]],
    ['deleting a line', 'a\nb\nc', (d) => type(d, 2, '', 2), [0, 2]],
    ['joining two blocks', 'a\nb\nc', (d) => type(d, 1, '', 1), [0, 2]],
    ['an outside swap of two paragraphs', 'one\n\ntwo', (d) => d.edit('two\n\none', { external: true }), [2, 1, 0]],
    ['a task box toggled outside', '- [ ] a\nb', (d) => d.edit('- [x] a\nb', { external: true }), [0, 1]],
    ['a task box toggled here', '- [ ] a\nb', (d) => d.replace(d.blocks[0]!.id, setCheck(d.blocks[0]!.raw, true)), [0, 1]],
    [
      'a whole block deleted while another is edited',
      'A\nB\nC\nD',
      (d) => d.editSource(d.text, "B\nC\nD'", [{ from: 0, to: 2, insert: '' }, { from: 7, to: 7, insert: "'" }]),
      [1, 2, 3],
    ],
    [
      'a block whose first characters are replaced',
      'AB\nC\nD',
      (d) => d.editSource(d.text, 'XB\nC\nD!', [{ from: 0, to: 1, insert: 'X' }, { from: 6, to: 6, insert: '!' }]),
      [0, 1, 2],
    ],
  ];

  test.each(cases)('%s', (_name, text, act, want) => {
    const doc = PageDoc.open(text);
    const before = ids(doc);
    act(doc);
    expect(ids(doc).map((id) => (before.includes(id) ? before.indexOf(id) : 'new'))).toEqual(want);
    expectConsistent(doc);
  });
});

describe('merging', () => {
  test('two documents that insert a block at one place converge and keep both ids', () => {
    const a = PageDoc.open('first\nlast');
    const b = PageDoc.restore(a.snapshot());
    const [first, last] = ids(a);
    type(a, 6, 'from a\n');
    type(b, 6, 'from b\n');
    const fromA = a.blocks[1]!.id;
    const fromB = b.blocks[1]!.id;
    sync(a, b);
    expect(a.text).toBe(b.text);
    expect(a.text).toMatch(/^first\n(from a\nfrom b|from b\nfrom a)\nlast$/);
    expect(ids(a)).toEqual(ids(b));
    expect(new Set(ids(a))).toEqual(new Set([first, last, fromA, fromB]));
    expect(a.conflicts).toEqual([]);
    expectConsistent(a);
  });

  test('two anchors on one block give it a new id and list both as conflicts', () => {
    const a = PageDoc.open('x\ny');
    const b = PageDoc.restore(a.snapshot());
    const [x, y] = ids(a);
    type(a, 1, '', 1);
    type(b, 2, 'z');
    sync(a, b);
    for (const doc of [a, b]) {
      expect(doc.text).toBe('xzy');
      expect([x, y]).not.toContain(doc.blocks[0]!.id);
      expect([...doc.conflicts].sort()).toEqual([x, y].sort());
    }
    // The next edit settles the block on one anchor again.
    type(a, 3, '!');
    expect(a.conflicts).toEqual([]);
    expectConsistent(a);
  });

  test('anchors that name no block are listed, then dropped by the next edit', () => {
    const doc = PageDoc.open('a\nb');
    const other = new Y.Doc();
    Y.applyUpdate(other, decodeBase64(doc.snapshot()));
    other.getMap('anchors').set('not-a-uuid', 'AAAA');
    other.getMap('anchors').set('00000000-0000-4000-8000-00000000000f', 'no base64');
    doc.receive(Y.encodeStateAsUpdate(other, decodeBase64(doc.vector)));
    expect([...doc.conflicts].sort()).toEqual(['00000000-0000-4000-8000-00000000000f', 'not-a-uuid']);
    type(doc, 1, 'x');
    expect(doc.conflicts).toEqual([]);
    expect(PageDoc.restore(doc.snapshot()).conflicts).toEqual([]);
    expectConsistent(doc);
  });

  test('text that arrived with NUL from elsewhere is refused on the next edit', () => {
    const doc = PageDoc.open('a\nb');
    const other = PageDoc.restore(doc.snapshot());
    const raw = new Y.Doc();
    Y.applyUpdate(raw, decodeBase64(other.snapshot()));
    raw.getText('markdown').insert(3, '\0');
    doc.receive(Y.encodeStateAsUpdate(raw));
    expect(doc.text).toBe('a\nb\0');
    expect(codeOf(() => type(doc, 0, 'x'))).toBe('unsupported');
  });

  test('remote updates are not undone', () => {
    const a = PageDoc.open('one\ntwo');
    const b = PageDoc.restore(a.snapshot());
    type(a, 3, ' more');
    b.receive(a.snapshot(b.vector));
    expect(b.canUndo).toBe(false);
    type(b, b.text.length, '!');
    b.undo();
    expect(b.text).toBe('one more\ntwo');
    expect(b.canUndo).toBe(false);
  });

  // Whether the document took anything from an update it received.
  test.each([
    ['a whole state it already holds', false, (a: PageDoc) => a.snapshot()],
    ['inserted text', true, (a: PageDoc, b: PageDoc) => (type(a, 3, ' more'), a.snapshot(b.vector))],
    // A deletion adds no item: the state vector stays as it was.
    [
      'a deletion alone',
      true,
      (a: PageDoc) => {
        const raw = new Y.Doc();
        Y.applyUpdate(raw, decodeBase64(a.snapshot()));
        const vector = Y.encodeStateVector(raw);
        raw.getText('markdown').delete(0, 2);
        expect(Y.encodeStateVector(raw)).toEqual(vector);
        return Y.encodeStateAsUpdate(raw);
      },
    ],
    // Kept to be applied once what it builds on comes.
    [
      'an update whose base is still missing',
      true,
      (a: PageDoc, b: PageDoc) => {
        type(a, 3, ' more');
        const between = a.vector;
        type(a, 0, '>');
        expect(b.vector).not.toBe(between);
        return a.snapshot(between);
      },
    ],
  ] as const)('a document receiving %s: changed %s', (_, changed, update) => {
    const a = PageDoc.open('one\ntwo');
    const b = PageDoc.restore(a.snapshot());
    const before = b.text;
    expect(b.receive(update(a, b))).toBe(changed);
    if (!changed) expect(b.text).toBe(before);
  });

  test('every change reports its kind', () => {
    const a = PageDoc.open('a');
    const b = PageDoc.restore(a.snapshot());
    const kinds: ChangeKind[] = [];
    const stop = b.onChange((kind, update) => {
      kinds.push(kind);
      expect(update).toBeInstanceOf(Uint8Array);
    });
    type(b, 1, 'b');
    b.edit('abc', { external: true });
    b.undo();
    type(a, 0, '>');
    b.receive(a.snapshot(b.vector));
    stop();
    type(b, 0, 'gone');
    expect(kinds).toEqual(['local', 'disk', 'undo', 'remote']);
  });
});

describe('undo', () => {
  test('typing within the capture window is one step; a pause starts the next', () => {
    const doc = PageDoc.open('a\nb');
    const before = ids(doc);
    type(doc, 1, '1');
    type(doc, 2, '2');
    type(doc, 3, '3');
    sleep(600);
    type(doc, 4, '4');
    doc.undo();
    expect(doc.text).toBe('a123\nb');
    doc.undo();
    expect(doc.text).toBe('a\nb');
    expect(ids(doc)).toEqual(before);
    expect(doc.canUndo).toBe(false);
    doc.redo();
    expect(doc.text).toBe('a123\nb');
    expect(doc.canRedo).toBe(true);
  });

  test('a composition is one step however long it takes', () => {
    const doc = PageDoc.open('x');
    doc.boundary();
    doc.compositionInput(() => {
      type(doc, 1, 'k');
      sleep(600);
      type(doc, 2, 'a');
      sleep(600);
      type(doc, 2, 'y', 1);
    });
    type(doc, 0, '>');
    doc.boundary();
    doc.undo();
    expect(doc.text).toBe('x');
  });

  test('undo brings a deleted block back with its id, here and on other devices', () => {
    const doc = PageDoc.open('a\nb\nc');
    const twin = PageDoc.restore(doc.snapshot());
    const before = ids(doc);
    type(doc, 2, '', 2);
    doc.undo();
    expect(doc.text).toBe('a\nb\nc');
    expect(ids(doc)).toEqual(before);
    expectConsistent(doc);
    sync(doc, twin);
    expect(ids(twin)).toEqual(before);
    doc.redo();
    expect(ids(doc)).toEqual([before[0], before[2]]);
    doc.undo();
    expect(ids(doc)).toEqual(before);
    expectConsistent(doc);
    expect(doc.canRedo).toBe(true);
  });

  test('undo and redo patch the rows they touch: the rows, ids and conflicts a rebuild from the anchors gives, the rows before kept as they were', () => {
    const rnd = random(26);
    const lines = Array.from({ length: 400 }, (_, k) => (k % 9 === 0 ? `## Part ${k}` : k % 4 === 0 ? `- [ ] task ${k}` : `Line ${k} with *marks*`));
    const doc = PageDoc.open(lines.join('\n') + '\n');
    let steps = 0;
    let kept = 0;
    for (let step = 0; step < 300; step++) {
      const rows = doc.blocks;
      const row = rows[3 + Math.floor(rnd() * (rows.length - 3))]!;
      const r = rnd();
      if (r < 0.3) type(doc, row.end, 'xyz'.slice(0, 1 + Math.floor(rnd() * 3)));
      else if (r < 0.4) type(doc, row.start + Math.floor(rnd() * (row.raw.length + 1)), '\n');
      else if (r < 0.5) type(doc, row.start, '', Math.min(doc.text.length - row.start, Math.floor(rnd() * 80)));
      else if (r < 0.55) type(doc, row.start, 'pasted\n\n- one\n- two\n');
      else if (r < 0.6) doc.move([row.id], rows[3 + Math.floor(rnd() * (rows.length - 3))]!.id, rnd() < 0.5);
      else if (r < 0.7) doc.boundary();
      else {
        const before = doc.text;
        const first = doc.blocks[0];
        if (r < 0.88) doc.undo();
        else doc.redo();
        if (doc.text === before) continue;
        steps++;
        if (doc.blocks[0] === first) kept++;
        expectConsistent(doc);
        const copy = PageDoc.restore(doc.snapshot());
        expect(doc.conflicts).toEqual(copy.conflicts);
        copy.destroy();
      }
    }
    expect(steps).toBeGreaterThan(40);
    expect(kept).toBe(steps);
  });

  test('the rows a change replaced are told for its revision; the others are the rows that were there', () => {
    const rnd = random(7);
    const doc = PageDoc.open(Array.from({ length: 120 }, (_, k) => (k % 7 === 0 ? `# H${k}` : `- item ${k}`)).join('\n'));
    const seen = (rows: readonly { id: string; raw: string; kind: string }[]) => rows.map((r) => `${r.id} ${r.kind} ${r.raw}`);
    let told = 0;
    for (let step = 0; step < 300; step++) {
      const before = seen(doc.blocks);
      const revision = doc.revision;
      const rows = doc.blocks;
      const row = rows[Math.floor(rnd() * rows.length)]!;
      const r = rnd();
      if (r < 0.35) type(doc, row.end, 'ab'.slice(0, 1 + Math.floor(rnd() * 2)));
      else if (r < 0.45) type(doc, row.start + Math.floor(rnd() * (row.raw.length + 1)), '\n');
      else if (r < 0.55) type(doc, row.start, '', Math.min(doc.text.length - row.start, Math.floor(rnd() * 40)));
      else if (r < 0.6) doc.move([row.id], rows[Math.floor(rnd() * rows.length)]!.id, rnd() < 0.5);
      else if (r < 0.65) doc.configure(row.id, { tint: 'red' });
      else if (r < 0.7) doc.edit(doc.text.replace('item', 'thing'), { external: true });
      else if (r < 0.75) doc.boundary();
      else if (r < 0.9) doc.undo();
      else doc.redo();
      if (doc.revision === revision) continue;
      expect(doc.rowsChangedAt(revision)).toBeNull();
      const change = doc.rowsChangedAt(doc.revision);
      if (!change) continue;
      told++;
      const after = seen(doc.blocks);
      expect(after.length).toBe(before.length - change.count + change.added);
      expect(after.slice(0, change.from)).toEqual(before.slice(0, change.from));
      expect(after.slice(change.from + change.added)).toEqual(before.slice(change.from + change.count));
    }
    expect(told).toBeGreaterThan(150);
  });

  test('loading and outside changes are never undone', () => {
    const doc = PageDoc.open('a');
    doc.edit('b', { external: true });
    expect(doc.canUndo).toBe(false);
  });

  test('boundary ends a step', () => {
    const doc = PageDoc.open('');
    type(doc, 0, 'a');
    doc.boundary();
    type(doc, 1, 'b');
    doc.undo();
    expect(doc.text).toBe('a');
  });
});

describe('failures leave the document unchanged', () => {
  const page = '---\nt: 1\n---\n- [ ] task\n😀 smile\nlast';
  const block = (d: PageDoc, k: number) => d.blocks[k]!.id;
  const cases: [string, (d: PageDoc) => void, string][] = [
    ['NUL in the text', (d) => d.edit(d.text + '\0'), 'unsupported'],
    ['a lone surrogate', (d) => d.edit(d.text + '\ud800'), 'unsupported'],
    ['NUL through a block', (d) => d.replace(block(d, 2), 'a\0'), 'unsupported'],
    ['NUL through a change set', (d) => d.editSource(d.text, d.text + '\0', [{ from: d.text.length, to: d.text.length, insert: '\0' }]), 'unsupported'],
    ['a base of another length', (d) => d.editSource(d.text + 'x', d.text, []), 'stale_edit'],
    ['a base that differs outside task boxes', (d) => d.editSource(d.text.replace('smile', 'smirk'), d.text, []), 'stale_edit'],
    ['a change inside a surrogate pair', (d) => d.editSource(d.text, d.text.replace('😀', '\ud83dX\ude00'), [{ from: 24, to: 24, insert: 'X' }]), 'stale_edit'],
    ['changes that do not give the next text', (d) => d.editSource(d.text, d.text + 'y', [{ from: 0, to: 0, insert: 'x' }]), 'stale_edit'],
    ['changes out of order', (d) => d.editSource(d.text, 'x' + d.text + 'y', [{ from: 5, to: 5, insert: 'y' }, { from: 0, to: 0, insert: 'x' }]), 'stale_edit'],
    ['a span that does not fit', (d) => d.edit(d.text + 'x', { span: { from: 0, to: 0, insert: 'x' } }), 'stale_edit'],
    ['ranges that do not give the raw', (d) => d.replaceRanges(block(d, 1), '- [ ] tusk', [{ from: 0, to: 0, insert: 'x' }]), 'stale_edit'],
    ['an unknown block', (d) => d.replace('00000000-0000-4000-8000-000000000009', 'x'), 'missing_block'],
    ['ids of the wrong number', (d) => d.edit('a', { ids: [] }), 'ambiguous_block'],
    ['repeated ids', (d) => d.edit('a\nb', { ids: [block(d, 0), block(d, 0)] }), 'ambiguous_block'],
    ['ids that are not UUIDs', (d) => d.edit('a', { ids: ['nope'] }), 'invalid_metadata'],
    ['rows that change the structure', (d) => d.replaceRows(new Map([[block(d, 2), 'two\nlines']])), 'structure_changed'],
    ['moving the front matter', (d) => d.move([block(d, 0)], block(d, 3), true), 'frontmatter'],
    ['moving above the front matter', (d) => d.move([block(d, 3)], block(d, 0), false), 'frontmatter'],
    ['moving rows that are not one run', (d) => d.move([block(d, 1), block(d, 3)], block(d, 0), true), 'ambiguous_block'],
    ['moving before an unknown block', (d) => d.move([block(d, 1)], '00000000-0000-4000-8000-000000000009', true), 'missing_block'],
    ['a layout key that is no UUID', (d) => d.configure('nope', { toc: true }), 'invalid_metadata'],
    ['an invalid layout member', (d) => d.configure('page', { width: 5 }), 'invalid_metadata'],
    ['text ids that are no UUIDs', (d) => d.compose({ page: { toc: true } }, { text: 'x', ids: ['nope'] }), 'invalid_metadata'],
    [
      'a layout entry over 64 KiB',
      (d) => d.configure('page', { props: Object.fromEntries(Array.from({ length: 70 }, (_, i) => [`k${i}`, 'v'.repeat(1000)])) }),
      'too_large',
    ],
  ];

  test.each(cases)('%s', (_name, act, code) => {
    const doc = PageDoc.open(page);
    const before = [doc.text, ids(doc), doc.revision, doc.canUndo];
    expect(codeOf(() => act(doc))).toBe(code);
    expect([doc.text, ids(doc), doc.revision, doc.canUndo]).toEqual(before);
  });

  test('opening a text with NUL is refused', () => {
    expect(codeOf(() => PageDoc.open('a\0b'))).toBe('unsupported');
  });
});

describe('block operations', () => {
  test('replace and replaceRanges keep ids while the block count stays', () => {
    const doc = PageDoc.open('one\ntwo\nthree');
    const before = ids(doc);
    doc.replace(before[1]!, '2');
    doc.replaceRanges(before[2]!, 'THREE!', [
      { from: 0, to: 5, insert: 'THREE' },
      { from: 5, to: 5, insert: '!' },
    ]);
    expect(doc.text).toBe('one\n2\nTHREE!');
    expect(ids(doc)).toEqual(before);
    doc.replace(before[1]!, '2\n2b');
    expect(ids(doc).slice(0, 2)).toEqual(before.slice(0, 2));
    expect(doc.blocks).toHaveLength(4);
    expectConsistent(doc);
  });

  test('replaceRows changes several rows in one undo step', () => {
    const doc = PageDoc.open('a\r\nb\r\nc');
    const [a, , c] = ids(doc);
    doc.replaceRows({ [a!]: '# a', [c!]: 'see' });
    expect(doc.text).toBe('# a\r\nb\r\nsee');
    doc.undo();
    expect(doc.text).toBe('a\r\nb\r\nc');
  });

  test('arrange rewrites the page from rows', () => {
    const doc = PageDoc.open('\ufeffa\r\nb\nc');
    const [a, b, c] = ids(doc);
    doc.arrange([
      { id: c!, raw: 'c' },
      { id: a!, raw: 'a' },
      { id: b!, raw: 'b' },
    ]);
    expect(doc.text).toBe('\ufeffc\r\na\nb');
    expect(ids(doc)).toEqual([c, a, b]);
    doc.arrange([]);
    expect(doc.text).toBe('\ufeff');
    expect(doc.blocks).toHaveLength(1);
    doc.undo();
    expect(doc.text).toBe('\ufeffc\r\na\nb');
    expectConsistent(doc);
  });

  test.each([
    ['the last block to the top', 'a\nb\nc', [2], 0, false, 'c\na\nb'],
    ['a run to the end', 'a\nb\nc\nd', [0, 1], 3, true, 'c\nd\na\nb'],
    ['a block down one place', 'a\r\nb\r\nc', [0], 1, true, 'b\r\na\r\nc'],
    ['the last block of a page ending in a break', 'a\nb\n', [1], 0, false, 'b\na\n'],
  ])('move %s', (_name, text, run, target, after, want) => {
    const doc = PageDoc.open(text);
    const before = ids(doc);
    doc.move(run.map((k) => before[k]!), before[target]!, after);
    expect(doc.text).toBe(want);
    expect(doc.blocks.map((b) => [b.raw, before.indexOf(b.id)]).sort()).toEqual(
      parseBlocks(text).map((b, k) => [b.raw, k]).sort(),
    );
    expectConsistent(doc);
    doc.undo();
    expect([doc.text, ids(doc)]).toEqual([text, before]);
  });

  test('several changes at once, the last one a final line break', () => {
    const doc = PageDoc.open('a\nb');
    doc.editSource('a\nb', 'xa\nb\n', [
      { from: 0, to: 0, insert: 'x' },
      { from: 3, to: 3, insert: '\n' },
    ]);
    expect(doc.text).toBe('xa\nb\n');
    expectConsistent(doc);
  });

  test('a span that cuts a surrogate pair is widened to the whole character', () => {
    const doc = PageDoc.open('a😀b');
    doc.edit('a😃b', { span: { from: 2, to: 3, insert: '\ude03' } });
    expect(doc.text).toBe('a😃b');
    expectConsistent(doc);
  });

  test('a move to its own place does nothing', () => {
    const doc = PageDoc.open('a\nb');
    const revision = doc.revision;
    doc.move([doc.blocks[0]!.id], doc.blocks[1]!.id, false);
    expect(doc.revision).toBe(revision);
  });

  test('a source change keeps task boxes toggled meanwhile', () => {
    const doc = PageDoc.open('- [x] a\nb');
    const base = '- [ ] a\nb';
    doc.editSource(base, '- [ ] a\nbc', [{ from: 9, to: 9, insert: 'c' }]);
    expect(doc.text).toBe('- [x] a\nbc');
    doc.editSource('- [ ] a\nbc', '- [ ] ab\nbc', [{ from: 0, to: 7, insert: '- [ ] ab' }]);
    expect(doc.text).toBe('- [x] ab\nbc');
  });
});

describe('layout', () => {
  test('patches lay members over the entry; compose changes text and layout in one step', () => {
    const doc = PageDoc.open('a');
    const id = doc.blocks[0]!.id;
    doc.configure(id, { width: 30, tint: 'red' });
    doc.configure(id, { width: 50, tint: undefined });
    expect(doc.meta(id)).toEqual({ width: 50 });
    doc.configure(id, null);
    expect(doc.meta(id)).toEqual({});
    expect(doc.meta('00000000-0000-4000-8000-000000000009')).toEqual({});
    doc.boundary();
    doc.compose({ page: { full: true } }, { text: 'a\nb' });
    expect([doc.text, doc.meta()]).toEqual(['a\nb', { full: true }]);
    doc.undo();
    expect([doc.text, doc.meta()]).toEqual(['a', {}]);
  });

  // What a document holds once it has written an entry is what another reads from the entry's
  // text: members in the schema's order, −0 read back as 0, props as written, frozen.
  test('an entry read after writing it is the entry its text reads as', () => {
    const doc = PageDoc.open('a\nb');
    const [a, b] = ids(doc);
    const edge = '00000000-0000-4000-8000-0000000000e1';
    const entries: Record<string, LayoutPatch> = {
      [a!]: { props: { 'canvas.1': '{"x":1}', note: 'n' }, width: 40, tint: 'red' },
      [b!]: { coverY: -0, collapsed: true },
      [edge]: { props: { 'canvas.edge': '{"edge":{}}' } },
      page: { full: true, width: 25 },
    };
    doc.compose(entries);
    const other = PageDoc.restore(doc.snapshot());
    for (const key of [a!, b!, edge, 'page']) {
      expect(doc.meta(key)).toStrictEqual(other.meta(key));
      expect(Object.keys(doc.meta(key))).toEqual(Object.keys(other.meta(key)));
      expect(doc.props(key)).toStrictEqual(other.props(key));
      if (doc.props(key)) expect(Object.isFrozen(doc.props(key))).toBe(true);
    }
    expect(Object.is(doc.meta(b!).coverY, 0)).toBe(true);
    // A reader's copy is its own; the held entry stays as written.
    doc.meta(a!).props!.note = 'changed';
    expect(doc.props(a!)?.note).toBe('n');
    other.destroy();
  });

  test('the side file lists the layout of rows in their order, after the page entry', () => {
    const doc = PageDoc.open('a\nb\nc\nd');
    const [a, , c, d] = ids(doc);
    doc.configure(d!, { tint: 'red' });
    doc.configure(a!, { width: 40 });
    doc.configure('page', { full: true });
    doc.configure(c!, { collapsed: true });
    type(doc, 0, 'x\n');
    const meta = doc.metadata(PAGE, 'p.md');
    expect(Object.keys(meta.layout)).toEqual(['page', a, c, d]);
    expect(meta.anchors).toEqual(freshAnchors(doc));
  });

  test('canvas relations between blocks are listed and written; others are not written', () => {
    const doc = PageDoc.open('a\nb');
    const [a, b] = ids(doc);
    const edge = (from: string, to: string) =>
      JSON.stringify({ edge: { id: 'e', fromNode: from, toNode: to }, order: 0 });
    const good = '00000000-0000-4000-8000-00000000000a';
    const dangling = '00000000-0000-4000-8000-00000000000b';
    const broken = '00000000-0000-4000-8000-00000000000c';
    doc.configure(good, { props: { 'canvas.edge': edge(a!, b!) } });
    doc.configure(dangling, { props: { 'canvas.edge': edge(a!, dangling) } });
    doc.configure(broken, { props: { 'canvas.edge': '{oops' } });
    expect(doc.relations.map((r) => [r.id, r.edge === null])).toEqual([
      [good, false],
      [broken, true],
    ]);
    const layout = doc.metadata('00000000-0000-4000-8000-000000000001', 'p.md').layout;
    expect(Object.keys(layout)).toEqual([good]);
    expect(layout[good]).toEqual({ props: { 'canvas.edge': edge(a!, b!) } });
  });

  test('a layout entry read again is the same entry, however the one read before was changed', () => {
    const doc = PageDoc.open('a\nb');
    const [a] = ids(doc);
    doc.configure(a!, { width: 40, props: { k: 'v' } });
    const first = doc.meta(a);
    first.width = 70;
    first.props!.k = 'changed';
    delete first.props;
    expect(doc.meta(a)).toEqual({ width: 40, props: { k: 'v' } });
    doc.configure(a!, { props: { k: 'w' } });
    expect(doc.meta(a)).toEqual({ width: 40, props: { k: 'w' } });
    doc.undo();
    expect(doc.meta(a)).toEqual({ width: 40, props: { k: 'v' } });
    expect(doc.metadata(PAGE, 'p.md').layout[a!]).toEqual({ width: 40, props: { k: 'v' } });
  });

  test('canvas relations are kept while only blocks\' entries change, and follow every other change', () => {
    const doc = PageDoc.open('a\n\nb\n\nc');
    const [a, , b, , c] = ids(doc);
    const edge = (id: string, from: string, to: string) => ({ props: { 'canvas.edge': JSON.stringify({ edge: { id, fromNode: from, toNode: to }, order: 0 }) } });
    const e1 = '00000000-0000-4000-8000-00000000000a';
    const e2 = '00000000-0000-4000-8000-00000000000b';
    const listed = () => doc.relations.map((r) => r.id);
    doc.compose({ [e1]: edge('1', a!, b!), [e2]: edge('2', b!, c!) });
    const first = doc.relations;
    const [r1, r2] = first;
    expect(first.map((r) => r.id)).toEqual([e1, e2]);
    first.pop();
    doc.configure(a!, { props: { 'canvas.1': '{}' } });
    doc.configure('page', { full: true });
    const kept = doc.relations;
    expect(kept).toHaveLength(2);
    expect(kept[0]).toBe(r1);
    expect(kept[1]).toBe(r2);
    doc.configure(e2, null);
    expect(listed()).toEqual([e1]);
    doc.edit('a\n\nc');
    expect(doc.rowIndex(b!)).toBe(-1);
    expect(listed()).toEqual([]);
    doc.undo();
    expect(doc.rowIndex(b!)).toBeGreaterThan(0);
    expect(listed()).toEqual([e1]);
    doc.undo();
    expect(listed()).toEqual([e1, e2]);
  });
});

describe('anchors', () => {
  test('positions follow the text', () => {
    const doc = PageDoc.open('hello world');
    const at = doc.position(6);
    type(doc, 0, '>> ');
    expect(doc.locate(at)).toBe(9);
    expect(doc.locate('not base64!')).toBeUndefined();
    expect(doc.locate(doc.position(1e9))).toBe(doc.text.length);
  });

  test('resolving in one pass gives what resolving one by one gives', () => {
    const rnd = random(21);
    const a = PageDoc.open(Array.from({ length: 120 }, (_, i) => `line ${i}`).join('\n'));
    const b = PageDoc.restore(a.snapshot());
    for (let step = 0; step < 200; step++) {
      const doc = step % 3 ? a : b;
      const text = doc.text;
      const at = Math.floor(rnd() * (text.length + 1));
      if (rnd() < 0.1) doc.undo();
      else if (rnd() < 0.05) doc.redo();
      else type(doc, at, ['x', '\n', 'y\nz', ''][Math.floor(rnd() * 4)]!, Math.min(text.length - at, Math.floor(rnd() * 5)));
      if (step % 25 === 0) sync(a, b);
    }
    sync(a, b);
    const ydoc = new Y.Doc();
    Y.applyUpdate(ydoc, decodeBase64(a.snapshot()));
    const values: unknown[] = [...ydoc.getMap('anchors').values(), 'junk', 42, a.position(3), ''];
    const text = ydoc.getText('markdown');
    expect(values.length).toBeGreaterThan(64);
    expect(resolveAnchors(text, values, true)).toEqual(resolveAnchors(text, values, false));
  });
});

const PAGE = '00000000-0000-4000-8000-000000000001';
const freshAnchors = (doc: PageDoc) => doc.blocks.map((b) => ({ id: b.id, signature: blockSignature(b) }));

describe('random editing keeps rows, ids and anchors in step', () => {
  test('against a full parse, the id rule and a rebuild from the anchors', () => {
    const rnd = random(99);
    const pieces = ['x', ' ', '\n', '- [ ] ', '# ', '```\n', '| a | b |\n|---|---|\n', '\r\n', '😀', 'word '];
    const doc = PageDoc.open(markdownCorpus().find((s) => s.name.startsWith('README'))!.text.slice(0, 3000));
    for (let step = 0; step < 400; step++) {
      const text = doc.text;
      const rows = doc.blocks;
      const r = rnd();
      if (r < 0.75) {
        const starts = rows.map((b) => b.start);
        let at = rnd() < 0.3 ? starts[Math.floor(rnd() * starts.length)]! : Math.floor(rnd() * (text.length + 1));
        if (/[\udc00-\udfff]/.test(text[at] ?? '')) at--;
        let remove = rnd() < 0.3 ? Math.floor(rnd() * 6) : 0;
        remove = Math.min(remove, text.length - at);
        if (/[\ud800-\udbff]/.test(text[at + remove - 1] ?? '')) remove++;
        const insert = pieces[Math.floor(rnd() * pieces.length)]!;
        const next = text.slice(0, at) + insert + text.slice(at + remove);
        const change: Change = { from: at, to: at + remove, insert };
        doc.editSource(text, next, [change]);
        // The ids follow the rule for one change, block by block.
        const want = idsAfterEdit(rows, parseBlocks(next), change).map((id) =>
          rows.some((row) => row.id === id) ? id : 'new',
        );
        expect(ids(doc).map((id) => (rows.some((row) => row.id === id) ? id : 'new'))).toEqual(want);
      } else if (r < 0.85) {
        doc.undo();
      } else if (r < 0.9) {
        doc.redo();
      } else if (rows.length > 3) {
        const k = Math.floor(rnd() * (rows.length - 1)) + 1;
        const target = Math.floor(rnd() * rows.length);
        try {
          doc.move([rows[k]!.id], rows[target]!.id, rnd() < 0.5);
        } catch (e) {
          expect(['ambiguous_block', 'frontmatter']).toContain((e as QuillfenError).code);
        }
      }
      if (step % 20 === 0 && doc.conflicts.length === 0) expectConsistent(doc);
      // The side file's anchors, kept from save to save, are those of the rows as they are.
      if (step % 7 === 0) expect(doc.metadata(PAGE, 'p.md').anchors).toEqual(freshAnchors(doc));
    }
    expectConsistent(doc);
  });
});

describe('encoding anchors', () => {
  test.each([
    [0, 0],
    [1, 127],
    [127, 128],
    [128, 16_383],
    [16_384, 2_097_151],
    [2_097_152, 2 ** 31 - 1],
    [2 ** 31, 2 ** 31],
    [2 ** 32 - 1, 2 ** 35 + 5],
    [3_141_592_653, 1_048_575],
  ])('of client %d, clock %d: the library\'s bytes', (client, clock) => {
    const want = encodeBase64(Y.encodeRelativePosition(new Y.RelativePosition(null, 'markdown', Y.createID(client, clock), 0)));
    expect(itemAnchor(client, clock)).toBe(want);
    const back = Y.decodeRelativePosition(decodeBase64(itemAnchor(client, clock)));
    expect([back.item?.client, back.item?.clock, back.assoc]).toEqual([client, clock, 0]);
  });

  test('from the search markers gives what the library gives from the first item', () => {
    const rnd = random(5);
    const doc = new Y.Doc();
    const text = doc.getText('markdown');
    text.insert(0, 'start text\n'.repeat(200));
    for (let step = 0; step < 3000; step++) {
      const at = Math.floor(rnd() * (text.length + 1));
      if (rnd() < 0.3 && at < text.length) text.delete(at, Math.min(3, text.length - at));
      else text.insert(at, rnd() < 0.2 ? '\n' : 'x');
      if (step % 100 === 0) {
        const offsets = Array.from({ length: 30 }, () => Math.floor(rnd() * (text.length + 1))).sort((a, b) => a - b);
        // Inside a transaction, as the page document writes anchors right after its own edits.
        doc.transact(() => {
          text.insert(offsets[0]!, 'y');
          const want = offsets.map((o) =>
            encodeBase64(Y.encodeRelativePosition(Y.createRelativePositionFromTypeIndex(text, o))),
          );
          expect(encodeAnchors(text, offsets)).toEqual(want);
        });
      }
    }
  });
});

describe('indexed row access', () => {
  test('follows typing, splits, joins, undo and outside edits', () => {
    const page = PageDoc.open('# a\n\nb\n\nc');
    const check = () => {
      const blocks = page.blocks;
      expect(page.rowCount).toBe(blocks.length);
      blocks.forEach((row, k) => {
        expect(page.rowAt(k)).toEqual(row);
        expect(page.rowIndex(row.id)).toBe(k);
        expect(page.block(row.id)).toEqual(row);
        expect(page.rowIndexAt(row.start)).toBe(k);
        expect(page.rowIndexAt(row.end)).toBe(k);
      });
      expect(page.rowAt(blocks.length)).toBeUndefined();
      expect(page.rowIndex('nope')).toBe(-1);
    };
    check();
    const b = page.blocks[1]!;
    page.replace(b.id, 'bx');
    check();
    page.edit('# a\n\nb\n\nx\n\nc');
    check();
    page.edit('# a\n\nc');
    check();
    page.undo();
    check();
    page.edit('c\n\n# a\n\nb', { external: true });
    check();
  });
});
