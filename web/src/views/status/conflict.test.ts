import { describe, expect, it } from 'vitest';
import { PageDoc } from '../../workspace/document/pagedoc';
import type { FileConflict } from '../../workspace/work/work';
import { blocksOf, diffRows, fieldText, keptText, LINE_CHARS, lineDiff, mergedText, orphans, resolveRequest, type Keep } from './conflict';

const conflict: FileConflict = { page: 'p', base: 'a\n', draft: 'mine\n', disk: 'theirs\n', reason: 'conflict' };

describe('what each way out asks of the workspace', () => {
  const card = { id: 'c1', block: 'b1' };
  it.each<[string, Keep, string, { id: string; block: string }[], Record<string, number>, object]>([
    ['keep mine', 'mine', '', [], {}, { choice: 'draft' }],
    ['on disk', 'disk', '', [], {}, { choice: 'disk' }],
    ['merge manually', 'manual', 'merged\n', [], {}, { choice: 'manual', manual: 'merged\n' }],
    ['an empty manual merge is still sent as text', 'manual', '', [], {}, { choice: 'manual', manual: '' }],
    ['a card given a line', 'disk', '', [card], { c1: 2 }, { choice: 'disk', blocks: { c1: 2 } }],
    ['picks for cards that kept their block are not sent', 'mine', '', [], { c1: 0 }, { choice: 'draft' }],
  ])('%s', (_, keep, manual, lost, picks, want) => {
    expect(resolveRequest(keep, manual, lost, picks)).toEqual(want);
  });

  it('refuses with ambiguous_block while a card that lost its block has no line', () => {
    expect(() => resolveRequest('disk', '', [card, { id: 'c2', block: 'b2' }], { c1: 0 })).toThrow('ambiguous_block');
  });

  it.each<[Keep, string | null]>([
    ['mine', 'mine\n'],
    ['disk', 'theirs\n'],
    ['manual', 'typed\n'],
  ])('%s keeps its own text', (keep, want) => {
    expect(keptText(conflict, keep, 'typed\n')).toBe(want);
  });

  it('keeps nothing on disk when the file is gone', () => {
    expect(keptText({ ...conflict, disk: null, reason: 'file_removed' }, 'disk', '')).toBeNull();
  });
});

describe('the merged text keeps the page\'s byte order mark and line ends', () => {
  const crlf = '\ufeff# Plan\r\n\r\nmine\r\n';

  it('shows the field without the mark, with "\\n" line ends', () => {
    expect(fieldText(crlf)).toBe('# Plan\n\nmine\n');
    expect(fieldText('a\rb\r\nc')).toBe('a\nb\nc');
  });

  it.each<[string, string, string, string]>([
    ['an edited field of a CR LF page with a mark', '# Plan\n\nmerged\n', crlf, '\ufeff# Plan\r\n\r\nmerged\r\n'],
    ['an untouched field is the draft, mixed line ends and all', '# Plan\n\nmine\n\nmore\n', '# Plan\r\n\nmine\r\n\nmore\n', '# Plan\r\n\nmine\r\n\nmore\n'],
    ['a page of lone CR line ends', 'a\nb\n', 'x\ry\r', 'a\rb\r'],
    ['a page of "\\n" line ends takes the field as it is', 'a\r\nb\n', 'x\n', 'a\r\nb\n'],
    ['a mark typed into the field is not doubled', '\ufeffnew\n', crlf, '\ufeffnew\r\n'],
    ['a page without a mark gets none', 'new\n', 'old\r\n', 'new\r\n'],
  ])('%s', (_, field, draft, want) => {
    expect(mergedText(field, draft)).toBe(want);
  });

  it('is what Merge manually keeps', () => {
    expect(keptText({ ...conflict, draft: crlf }, 'manual', '# Plan\n\nboth\n')).toBe('\ufeff# Plan\r\n\r\nboth\r\n');
  });
});

describe('cards whose line the kept text no longer holds', () => {
  const draft = '# Plan\n\nBuy milk\n\nCall the bank\n';
  const doc = PageDoc.open(draft);
  const idOf = (raw: string) => doc.blocks.find((row) => row.raw === raw)!.id;
  const [milk, bank] = [idOf('Buy milk'), idOf('Call the bank')];
  const metadata = doc.metadata('p', 'Plan.md');
  doc.destroy();
  const cards = [
    { id: 'milk', block: milk! },
    { id: 'bank', block: bank! },
  ];

  it('finds none when the kept text still has every linked block', () => {
    const { ids } = blocksOf(`Intro\n\n${draft}\nA new line\n`, metadata);
    expect(orphans(cards, ids)).toEqual([]);
  });

  it('finds the card whose line was rewritten and moved, and offers every written line', () => {
    const disk = '# Plan\n\nCall the bank\n\nSell the car\n';
    const { ids, lines } = blocksOf(disk, metadata);
    expect(orphans(cards, ids).map((card) => card.id)).toEqual(['milk']);
    expect(lines).toEqual([
      { index: 0, line: 1, text: '# Plan' },
      { index: 2, line: 3, text: 'Call the bank' },
      { index: 4, line: 5, text: 'Sell the car' },
    ]);
  });

  it('counts CR LF and lone CR line ends and shows only the first characters of a long line', () => {
    const long = 'x'.repeat(300);
    const { lines } = blocksOf(`one\r\n\r\n${long}\r\rthree\r`, null);
    expect(lines.map((line) => line.line)).toEqual([1, 3, 5]);
    expect(lines[1]!.text).toHaveLength(LINE_CHARS);
  });

  it('a card without a block always needs a line', () => {
    expect(orphans([{ id: 'loose', block: null }], ['b'])).toHaveLength(1);
  });

  it('offers nothing for a text the page cannot hold', () => {
    expect(blocksOf('bad\u0000text', null)).toEqual({ ids: [], lines: [] });
  });
});

describe('the line diff of my version against the disk', () => {
  it('marks lines only in mine as removed and lines only on disk as added', async () => {
    expect(await lineDiff('same\nmine\n', 'same\ntheirs\n')).toEqual([
      { kind: ' ', text: 'same' },
      { kind: '-', text: 'mine' },
      { kind: '+', text: 'theirs' },
    ]);
  });

  it('folds long unchanged runs between changes to three lines each side', () => {
    const lines = Array.from({ length: 20 }, (_, k) => `line ${k}`);
    const rows = diffRows([
      { value: 'first\n', removed: true },
      { value: lines.join('\n') + '\n' },
      { value: 'last\n', added: true },
    ])!;
    expect(rows.map((row) => row.kind).join('')).toBe('-   …   +');
    expect(rows[1]!.text).toBe('line 0');
    expect(rows[7]!.text).toBe('line 19');
  });

  it('gives up rather than hold the window when the texts are large and different', async () => {
    const many = (tag: string) => Array.from({ length: 40_000 }, (_, k) => `${tag} ${k * 7919 % 40_000}`).join('\n');
    expect(await lineDiff(many('a'), many('b'), 1)).toBeNull();
  });
});
