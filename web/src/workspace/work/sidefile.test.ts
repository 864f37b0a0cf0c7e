import { describe, expect, test, vi } from 'vitest';
import { anchorsOf } from '../document/edits';
import { PageDoc } from '../document/pagedoc';
import { random } from '../testing/corpus';
import { formatJsonFile, pageFile, type PageMetadata } from '../files/sidefiles';

// Counted: each entry a build writes anew is formatted once.
vi.mock('../files/sidefiles', async (original) => {
  const module = await original<typeof import('../files/sidefiles')>();
  return { ...module, formatJsonFile: vi.fn(module.formatJsonFile) };
});
import { PageFiles } from './sidefile';
import { Slices } from './slices';

const PAGE = '0b4c9d3e-6f7a-4b1c-8d2e-3f4a5b6c7d8e';

function startText(): string {
  const out = ['# Journal'];
  for (let k = 0; k < 300; k++) out.push(k % 9 === 0 ? `## Day ${k}` : k % 4 === 0 ? `- [ ] task ${k}` : `Note ${k} with *a mark* and "quotes"\\ here.`);
  return out.join('\n\n') + '\n';
}

const scratch = (content: PageMetadata) => formatJsonFile(pageFile(content));

/** Builds the side file as a save does and holds it to the one built from scratch; null: nothing to write. */
async function buildChecked(files: PageFiles, content: PageMetadata, last: PageMetadata | undefined, lastText: string | null) {
  const built = await files.build(content, last, lastText !== null);
  const expected = scratch(content);
  if (built === null) {
    expect(lastText).toBe(expected);
    return null;
  }
  expect(built.text).toBe(expected);
  expect(built.checked).toEqual(pageFile(content));
  return built;
}

describe('a page side file patched from the blocks that changed', () => {
  test.each([1, 2, 3, 4])('equals the one built from scratch, byte for byte, over a seeded series of edits (seed %i)', async (seed) => {
    const next = random(seed);
    const pick = (n: number) => Math.floor(next() * n);
    const doc = PageDoc.open(startText());
    const files = new PageFiles();
    let path = 'Journal.md';
    /** What the folder holds: the content the workspace keeps after a landed write, and its text. */
    let last: PageMetadata | undefined;
    let lastText: string | null = null;
    let patched = 0;
    let based = 0;
    for (let step = 0; step < 240; step++) {
      const op = pick(12);
      const k = pick(doc.rowCount);
      const row = doc.rowAt(k)!;
      const text = doc.text;
      if (op <= 3) doc.replace(row.id, row.raw + 'abcdefgh'[pick(8)]);
      else if (op === 4) doc.edit(text.slice(0, row.start) + `New block ${step}\n\n` + text.slice(row.start));
      else if (op === 5 && doc.rowCount > 20) doc.edit(text.slice(0, row.start) + text.slice(doc.rowAt(k + 1)?.start ?? row.end));
      else if (op === 6) doc.undo();
      else if (op === 7) doc.redo();
      else if (op === 8) {
        // Changed outside the program, in two places at once.
        const other = doc.rowAt(pick(doc.rowCount))!;
        const [a, b] = row.start < other.start ? [row, other] : [other, row];
        doc.edit(text.slice(0, a.start) + `Outside ${step}\n\n` + text.slice(a.start, b.end) + ' (edited)' + text.slice(b.end), { external: true });
      } else if (op === 9) {
        const kind = pick(4);
        if (kind === 0) doc.configure(row.id, null);
        else if (kind === 1) doc.configure(row.id, { props: { note: `two\nlines ${step}`, 'canvas.1': '{"x":1}' } });
        else doc.configure(row.id, { tint: (['red', 'blue', 'green'] as const)[pick(3)] });
      }
      else if (op === 10) doc.configure('page', { icon: ['📓', '🗒️', '📔'][pick(3)] });
      else if (step % 5 === 0) path = `Journal ${step}.md`;
      // A save: what is written must be what a build from scratch writes.
      if (pick(3) !== 0) continue;
      const content = doc.metadata(PAGE, path);
      const built = await buildChecked(files, content, last, lastText);
      if (built === null) continue;
      // A base is what the folder holds: the save sends the file as its change of that text.
      if (built.base !== undefined) {
        expect(built.base).toBe(lastText);
        based++;
      }
      patched++;
      const landed = pick(6);
      if (landed === 0) continue; // refused: the folder keeps the old file
      if (landed === 1) {
        // Read back from the folder: the workspace holds the parsed file, not the built object.
        last = pageFile(JSON.parse(built.text) as PageMetadata);
      } else last = built.checked;
      lastText = built.text;
    }
    expect(patched).toBeGreaterThan(20);
    expect(based).toBeGreaterThan(5);
  });

  test.each([5, 6, 7])('of a canvas, entry by entry, equals the one built from scratch over a seeded series of moves, cards and connections (seed %i)', async (seed) => {
    const next = random(seed);
    const pick = (n: number) => Math.floor(next() * n);
    const doc = PageDoc.open(Array.from({ length: 400 }, (_, k) => `Card ${k}`).join('\n\n') + '\n');
    const place = (x: number) => ({ props: { 'canvas.1': JSON.stringify({ x, y: 2 * x, width: 300, height: 200 }) } });
    const card = () => doc.rowAt(pick(doc.rowCount))!.id;
    let edges = 0;
    const connect = (): [string, { props: Record<string, string> }] => [
      `00000000-0000-4000-8000-${(++edges).toString(16).padStart(12, '0')}`,
      { props: { 'canvas.edge': JSON.stringify({ edge: { id: `e${edges}`, fromNode: card(), toNode: card() }, order: edges }) } },
    ];
    doc.compose(new Map([...doc.blocks.map((row, k) => [row.id, place(k)] as const), ...Array.from({ length: 300 }, connect)]));
    const files = new PageFiles();
    let path = 'Canvas.md';
    let last: PageMetadata | undefined;
    let lastText: string | null = null;
    let saves = 0;
    for (let step = 0; step < 200; step++) {
      const op = pick(10);
      const text = doc.text;
      const row = doc.rowAt(pick(doc.rowCount))!;
      if (op <= 2) doc.compose(new Map([[card(), place(1000 + step)]]));
      else if (op === 3) doc.compose(new Map(Array.from({ length: 6 }, () => [card(), place(step)] as const)));
      else if (op === 4) doc.compose(new Map([connect()]));
      else if (op === 5) doc.compose(new Map([[`00000000-0000-4000-8000-${(1 + pick(edges)).toString(16).padStart(12, '0')}`, null]]));
      else if (op === 6) doc.configure(row.id, pick(2) ? null : { tint: 'red' });
      else if (op === 7) doc.edit(text.slice(0, row.start) + `New card ${step}\n\n` + text.slice(row.start));
      else if (op === 8) doc.undo();
      else if (step % 7 === 0) path = `Canvas ${step}.md`;
      else doc.redo();
      if (pick(2) !== 0) continue;
      const content = doc.metadata(PAGE, path);
      // What the document gives is what a document made afresh of its state gives.
      expect(formatJsonFile(content)).toBe(formatJsonFile(PageDoc.restore(doc.snapshot()).metadata(PAGE, path)));
      const built = await buildChecked(files, content, last, lastText);
      if (built === null) continue;
      saves++;
      const landed = pick(6);
      if (landed === 0) continue;
      last = landed === 1 ? pageFile(JSON.parse(built.text) as PageMetadata) : built.checked;
      lastText = built.text;
    }
    expect(saves).toBeGreaterThan(40);
  });

  const typed = (doc: PageDoc, k: number) => doc.replace(doc.rowAt(k)!.id, doc.rowAt(k)!.raw + ' typed');
  const SIX = '# A\n# B\n# C\n# D\n# E\n# F';
  // The anchors' commas sit between entries: the changes at either end of the list, then a key
  // in its last entry, each patched from the file before.
  test.each<[string, string, (doc: PageDoc) => void]>([
    ['the last block typed into', SIX, (doc) => typed(doc, doc.rowCount - 1)],
    ['the last block removed', SIX, (doc) => doc.edit(doc.text.slice(0, doc.rowAt(doc.rowCount - 1)!.start - 1))],
    ['a block added after the last', SIX, (doc) => doc.edit(doc.text + '\n# G')],
    ['the first block typed into', SIX, (doc) => typed(doc, 0)],
    ['the first block removed', SIX, (doc) => doc.edit(doc.text.slice(doc.rowAt(1)!.start))],
    ['every block after the first removed', SIX, (doc) => doc.edit(doc.text.slice(0, doc.rowAt(1)!.start - 1))],
    ['every block removed', SIX, (doc) => doc.edit('')],
    ['the last block moved to the top', SIX, (doc) => doc.move([doc.rowAt(doc.rowCount - 1)!.id], doc.rowAt(0)!.id, false)],
    ['the only block typed into', '# A', (doc) => typed(doc, 0)],
    ['a block added to an empty page', '', (doc) => doc.edit('# A')],
  ])('%s, then the last block typed into: each file equals the one built from scratch', async (_, text, change) => {
    const doc = PageDoc.open(text);
    const files = new PageFiles();
    let last = (await buildChecked(files, doc.metadata(PAGE, 'Ends.md'), undefined, null))!;
    for (const step of [change, (page: PageDoc) => (page.rowCount > 0 ? typed(page, page.rowCount - 1) : page.edit('# Z'))]) {
      step(doc);
      last = (await buildChecked(files, doc.metadata(PAGE, 'Ends.md'), last.checked, last.text))!;
      expect(last).not.toBeNull();
    }
  });

  test('a page of no blocks, and the empty layout, are written as from scratch', async () => {
    const files = new PageFiles();
    const empty: PageMetadata = { version: 1, id: PAGE, path: 'Empty.md', anchors: [], layout: {} };
    const first = (await files.build(empty, undefined, false))!;
    expect(first.text).toBe(scratch(empty));
    const doc = PageDoc.open('One\n\nTwo\n');
    const full = doc.metadata(PAGE, 'Empty.md');
    expect((await files.build(full, first.checked, true))!.text).toBe(scratch(full));
  });

  test.each([
    ['an anchor id twice', (m: PageMetadata) => ({ ...m, anchors: [...m.anchors.slice(0, 3), { ...m.anchors[1]!, signature: '1:x:y' }, ...m.anchors.slice(4)] })],
    ['an anchor id that is no identifier', (m: PageMetadata) => ({ ...m, anchors: [...m.anchors.slice(0, 3), { id: 'nope', signature: '1:x:y' }, ...m.anchors.slice(4)] })],
    ['a layout entry out of bounds', (m: PageMetadata) => ({ ...m, layout: { ...m.layout, page: { width: 5 } } })],
  ] as const)('refuses %s as a build from scratch would, and builds afresh after', async (_, spoil) => {
    const doc = PageDoc.open('A\n\nB\n\nC\n\nD\n\nE\n');
    const files = new PageFiles();
    const good = doc.metadata(PAGE, 'Page.md');
    const written = (await files.build(good, undefined, false))!;
    const bad = spoil(good) as PageMetadata;
    expect(() => pageFile(bad)).toThrow('invalid_metadata');
    await expect(files.build(bad, written.checked, true)).rejects.toThrow('invalid_metadata');
    doc.replace(doc.rowAt(2)!.id, 'C changed');
    const after = doc.metadata(PAGE, 'Page.md');
    expect((await files.build(after, written.checked, true))!.text).toBe(scratch(after));
  });
});

describe('the side file of a long page, built in slices', () => {
  /** Slices that hand the thread back after every run and do `meanwhile` in each pause. */
  const everyRun = (meanwhile: () => void) => new Slices(0, async () => meanwhile());

  function longText(rows: number): string {
    const out = ['# Long'];
    for (let k = 0; k < rows; k++) out.push(k % 7 === 0 ? `- [x] done ${k}` : k % 5 === 0 ? `## Part ${k}` : `Line ${k} with "quotes" and \\ a slash`);
    return out.join('\n\n') + '\n';
  }

  test('equals the build from scratch of its moment, byte for byte, though the page is typed into between slices', async () => {
    const doc = PageDoc.open(longText(3000));
    let k = 0;
    const slices = everyRun(() => {
      k++;
      const row = doc.rowAt((k * 37) % doc.rowCount)!;
      if (k % 4 === 0) doc.edit(doc.text.slice(0, row.start) + `Inserted ${k}\n\n` + doc.text.slice(row.start));
      else doc.replace(row.id, row.raw + ' typed');
    });
    // Signed in slices while rows change: what it holds never stands for a row's newer text.
    await doc.prepareAnchors(slices);
    expect(k).toBeGreaterThan(10);
    const content = doc.metadata(PAGE, 'Long.md');
    expect(content.anchors).toEqual(anchorsOf(doc.blocks));
    const expected = scratch(content);
    const before = k;
    const files = new PageFiles();
    const built = (await files.build(content, undefined, false, slices))!;
    expect(k - before).toBeGreaterThan(4);
    expect(built.text).toBe(expected);
    expect(built.checked).toEqual(pageFile(content));
    // The next save patches what the slices built.
    const next = doc.metadata(PAGE, 'Long.md');
    expect((await files.build(next, built.checked, true, slices))!.text).toBe(scratch(next));
  });

  test('a file the folder already holds is not written, and what it holds is patched after', async () => {
    const doc = PageDoc.open(longText(2000));
    const content = doc.metadata(PAGE, 'Long.md');
    const onDisk = pageFile(JSON.parse(scratch(content)) as PageMetadata);
    const files = new PageFiles();
    expect(await files.build(content, onDisk, true, everyRun(() => {}))).toBeNull();
    doc.replace(doc.rowAt(1500)!.id, 'Changed far down');
    const next = doc.metadata(PAGE, 'Long.md');
    expect((await files.build(next, onDisk, true))!.text).toBe(scratch(next));
  });

  const none = () => {};
  test.each([
    // Saved after the keys: the undo then changes a row at either end of what was written.
    ['keys typed near the top and the bottom, saved, then undone', (doc: PageDoc) => {
      for (const k of [20, 2980]) doc.replace(doc.rowAt(k)!.id, doc.rowAt(k)!.raw + ' typed');
    }, (doc: PageDoc) => doc.undo()],
    ['rows added near the top and removed near the bottom', none, (doc: PageDoc) => {
      const top = doc.rowAt(30)!;
      doc.edit(doc.text.slice(0, top.start) + 'New one\n\nNew two\n\n' + doc.text.slice(top.start));
      const low = doc.rowAt(2950)!;
      doc.edit(doc.text.slice(0, low.start) + doc.text.slice(doc.rowAt(2953)!.start));
    }],
    ['a row moved from near the bottom to near the top', none, (doc: PageDoc) => doc.move([doc.rowAt(2900)!.id], doc.rowAt(100)!.id, false)],
  ] as const)('after %s, only the changed entries are written again; the file equals the build from scratch', async (_, before, change) => {
    const doc = PageDoc.open(longText(3000));
    const files = new PageFiles();
    before(doc);
    doc.boundary();
    const first = (await files.build(doc.metadata(PAGE, 'Long.md'), undefined, false))!;
    change(doc);
    const content = doc.metadata(PAGE, 'Long.md');
    const format = vi.mocked(formatJsonFile);
    format.mockClear();
    const built = (await files.build(content, first.checked, true))!;
    expect(format.mock.calls.length).toBeLessThan(20);
    expect(built.text).toBe(scratch(content));
    expect(built.checked).toEqual(pageFile(content));
  });

  test('an anchor id twice, far apart, is refused as a build from scratch refuses it', async () => {
    const content = PageDoc.open(longText(2000)).metadata(PAGE, 'Long.md');
    const anchors = [...content.anchors];
    anchors[1900] = { ...anchors[3]!, signature: '1:x:y' };
    const bad = { ...content, anchors };
    expect(() => pageFile(bad)).toThrow('invalid_metadata');
    await expect(new PageFiles().build(bad, undefined, false, everyRun(() => {}))).rejects.toThrow('invalid_metadata');
  });
});
