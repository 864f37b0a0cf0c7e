import { describe, expect, test } from 'vitest';
import {
  blockAt,
  blockTemplate,
  checkState,
  kindPrefixes,
  lineEnding,
  parseBlocks,
  listOf,
  reparseBlocks,
  reparseRegion,
  setCheck,
  splitLines,
  type Block,
  type BlockKind,
} from './blocks';
import { markdownCorpus, random, variants } from '../testing/corpus';

function rebuild(text: string, blocks: readonly Block[]): string {
  return (text.startsWith('\ufeff') ? '\ufeff' : '') + blocks.map((b) => b.raw + b.eol).join('');
}

/** Every structural promise of a block list, reported as the first broken one. */
function brokenInvariant(text: string, blocks: readonly Block[]): string | undefined {
  if (blocks.length === 0) return 'no block';
  if (rebuild(text, blocks) !== text) return 'text does not rebuild';
  let pos = text.startsWith('\ufeff') ? 1 : 0;
  for (const [k, b] of blocks.entries()) {
    if (b.start !== pos) return `block ${k} does not start where the one before ended`;
    if (text.slice(b.start, b.end) !== b.raw) return `block ${k} raw is not its text range`;
    if (b.prefix + b.text + b.suffix !== b.raw) return `block ${k}: prefix + text + suffix is not raw`;
    if (k < blocks.length - 1 && b.eol === '') return `block ${k} has no line break but is not last`;
    pos = b.end + b.eol.length;
  }
  if (blocks[blocks.length - 1]!.eol !== '') return 'last block has a line break';
  return undefined;
}

describe('real Markdown', () => {
  const corpus = markdownCorpus();

  test('the corpus holds every CommonMark example and a README sample', () => {
    expect(corpus.filter((s) => s.name.startsWith('CommonMark example')).length).toBe(652);
    expect(corpus.length).toBeGreaterThan(652 + 50);
  });

  test('every sample in every line-break variant rebuilds byte for byte', () => {
    const failures: string[] = [];
    for (const sample of corpus) {
      for (const variant of variants(sample.text)) {
        const blocks = parseBlocks(variant.text);
        const broken = brokenInvariant(variant.text, blocks);
        if (broken) failures.push(`${sample.name} (${variant.name}): ${broken}`);
        const lines = splitLines(variant.text);
        if ((variant.text.startsWith('\ufeff') ? '\ufeff' : '') + lines.map((l) => l.raw + l.eol).join('') !== variant.text) {
          failures.push(`${sample.name} (${variant.name}): lines do not rebuild`);
        }
      }
    }
    expect(failures.slice(0, 10)).toEqual([]);
  });

  test('reparsing after an edit gives the blocks of a full parse', () => {
    const rnd = random(7);
    const failures: string[] = [];
    const pieces = ['\n', 'x', '---\n', '```\n', '</details>\n', '| a | b |\n', '|---|---|\n', '<details><summary>s</summary>\n', '\r\n', ''];
    for (const sample of corpus.filter((_, k) => k % 3 === 0)) {
      let text = sample.text;
      let blocks = parseBlocks(text);
      for (let round = 0; round < 6; round++) {
        const from = Math.floor(rnd() * (text.length + 1));
        const to = Math.min(text.length, from + Math.floor(rnd() * 12));
        const insert = pieces[Math.floor(rnd() * pieces.length)]!;
        const next = text.slice(0, from) + insert + text.slice(to);
        const got = reparseBlocks(blocks, next, { from, to, insert });
        const want = parseBlocks(next);
        if (JSON.stringify(got) !== JSON.stringify(want)) {
          failures.push(`${sample.name}: ${JSON.stringify({ from, to, insert })}`);
          break;
        }
        text = next;
        blocks = got;
      }
    }
    expect(failures).toEqual([]);
  });
});

describe('reparse', () => {
  const lines = [
    'para', '', '---', '...', '```', '````', '~~~', '| a | b |', '|---|---|', 'x | y',
    '<details><summary>S</summary>', '</details>', '# h', '- [ ] t', '> q', '<div>',
  ];
  test('matches a full parse on generated pages with tricky lines', () => {
    const rnd = random(42);
    const failures: string[] = [];
    for (let page = 0; page < 300; page++) {
      const count = 6 + Math.floor(rnd() * 20);
      let text = Array.from({ length: count }, () => lines[Math.floor(rnd() * lines.length)]).join('\n');
      let blocks = parseBlocks(text);
      for (let round = 0; round < 8; round++) {
        const starts = [0, ...[...text.matchAll(/\n/g)].map((m) => m.index + 1)];
        const from = rnd() < 0.7 ? starts[Math.floor(rnd() * starts.length)]! : Math.floor(rnd() * (text.length + 1));
        const to = rnd() < 0.5 ? from : Math.min(text.length, from + Math.floor(rnd() * 8));
        const insert = rnd() < 0.8 ? lines[Math.floor(rnd() * lines.length)] + '\n' : '|';
        const next = text.slice(0, from) + insert + text.slice(to);
        const { kept, tail } = reparseRegion(listOf(blocks), next, { from, to, insert });
        const got = reparseBlocks(blocks, next, { from, to, insert });
        const want = parseBlocks(next);
        if (JSON.stringify(got) !== JSON.stringify(want)) {
          failures.push(JSON.stringify({ text, from, to, insert }));
          break;
        }
        // What it reports as kept and moved is exactly the old blocks.
        for (let k = 0; k < kept; k++) expect(got[k]).toBe(blocks[k]);
        for (let k = 1; k <= tail; k++) expect(got[got.length - k]!.raw).toBe(blocks[blocks.length - k]!.raw);
        text = next;
        blocks = got;
      }
    }
    expect(failures.slice(0, 3)).toEqual([]);
  });

  const paras = Array.from({ length: 40 }, (_, k) => `para ${k}`).join('\n\n') + '\n';
  test.each([
    ['a letter typed at the very start breaks the front matter', `---\ntitle: a\n---\n# Head\n\n${paras}`, 0, 0, 'x'],
    ['a blank line before the front matter', `---\ntitle: a\n---\n# Head\n\n${paras}`, 0, 0, '\n'],
    ['a byte order mark put first', `# Head\n\n${paras}`, 0, 0, '\ufeff'],
    ['the byte order mark taken away', `\ufeff# Head\n\n${paras}`, 0, 1, ''],
    ['a letter in the first heading', `# Head\n\n${paras}`, 3, 3, 'y'],
    ['a line break in the first heading', `# Head\n\n${paras}`, 3, 3, '\n'],
  ])('%s: a full parse, the blocks after it reused', (_name, text, from, to, insert) => {
    const next = text.slice(0, from) + insert + text.slice(to);
    const blocks = parseBlocks(text);
    expect(reparseBlocks(blocks, next, { from, to, insert })).toEqual(parseBlocks(next));
    // A key in a page's first lines reads those lines again, not the whole page.
    expect(reparseRegion(listOf(blocks), next, { from, to, insert }).tail).toBeGreaterThan(70);
  });

  test.each([
    ['a closing line far below turns an earlier summary line into a toggle', '<details><summary>S</summary>\na\nb\nc\nd\ne\n', 12, '</details>\n'],
    ['a second "---" line makes an unclosed first line front matter', '---\na\nb\nc\nd\ne\n', 8, '---\n'],
    ['a delimiter row makes the two lines above a table', 'p\nq\nr\na | b\nc | d\ns\nt\n', 12, '-|-\n'],
  ])('%s', (_name, text, at, insert) => {
    const next = text.slice(0, at) + insert + text.slice(at);
    expect(reparseBlocks(parseBlocks(text), next, { from: at, to: at, insert })).toEqual(parseBlocks(next));
  });
});

interface Expect {
  kind: BlockKind;
  prefix?: string;
  text?: string;
  suffix?: string;
}

describe('block kinds', () => {
  const cases: [string, string, Expect[]][] = [
    ['empty text', '', [{ kind: 'paragraph', prefix: '', text: '', suffix: '' }]],
    ['front matter closed by "---"', '---\na: 1\n---\nx', [{ kind: 'frontmatter', text: '---\na: 1\n---' }, { kind: 'paragraph' }]],
    ['front matter closed by "..."', '---\na: 1\n...\nx', [{ kind: 'frontmatter', text: '---\na: 1\n...' }, { kind: 'paragraph' }]],
    ['unclosed "---" first line is a rule', '---\na', [{ kind: 'rule', prefix: '---', text: '' }, { kind: 'paragraph' }]],
    ['later "---" is a rule', 'a\n---\nb\n---', [{ kind: 'paragraph' }, { kind: 'rule' }, { kind: 'paragraph' }, { kind: 'rule' }]],
    ['fenced code', '```js\nx\ny\n```', [{ kind: 'code', prefix: '```js\n', text: 'x\ny', suffix: '\n```' }]],
    ['fence with CRLF', '```\r\nx\r\n```', [{ kind: 'code', prefix: '```\r\n', text: 'x', suffix: '\r\n```' }]],
    ['empty fence', '```\n```', [{ kind: 'code', prefix: '```\n', text: '', suffix: '```' }]],
    ['four backticks are not closed by three', '````\nx\n```\ny', [{ kind: 'raw', text: '````\nx\n```\ny' }]],
    ['backticks are not closed by tildes', '```\nx\n~~~', [{ kind: 'raw' }]],
    ['tildes closed by a longer run with trailing blanks', '  ~~~\nx\n~~~~ \t\nz', [{ kind: 'code', text: 'x', suffix: '\n~~~~ \t' }, { kind: 'paragraph' }]],
    ['a fence indented by four spaces is no fence', '    ```\n    x', [{ kind: 'paragraph' }, { kind: 'paragraph' }]],
    ['an unclosed fence takes the rest of the page', 'a\n```\nb\n# c\n', [{ kind: 'paragraph' }, { kind: 'raw', text: '```\nb\n# c\n' }]],
    ['table', 'a | b\n--- | ---\n1 | 2\n3 | 4\nafter', [{ kind: 'table', text: 'a | b\n--- | ---\n1 | 2\n3 | 4' }, { kind: 'paragraph' }]],
    ['aligned delimiter row with outer pipes', '| a | b |\n|:---|---:|', [{ kind: 'table' }]],
    ['one-cell delimiter row is no table', 'a | b\n|---|', [{ kind: 'paragraph' }, { kind: 'paragraph' }]],
    ['a pipe line over "---" is a paragraph and a rule', 'a | b\n---', [{ kind: 'paragraph' }, { kind: 'rule' }]],
    ['a table line wins over a heading', '# a | b\n-|-', [{ kind: 'table' }]],
    ['hash tag', '#tag', [{ kind: 'paragraph', text: '#tag' }]],
    ['seven hashes', '####### x', [{ kind: 'paragraph' }]],
    ['heading with a tab', '#\tTitle', [{ kind: 'h1', prefix: '#\t', text: 'Title' }]],
    ['heading keeps all blanks in its prefix', '###  \t x', [{ kind: 'h3', prefix: '###  \t ', text: 'x' }]],
    ['indented heading is a paragraph', ' # x', [{ kind: 'paragraph' }]],
    ['check', '- [x] done', [{ kind: 'check', prefix: '- [x] ', text: 'done' }]],
    ['check with nothing after the box', '  * [ ]', [{ kind: 'check', prefix: '  * [ ]', text: '' }]],
    ['box without a blank after it', '- [x]done', [{ kind: 'bullet', prefix: '- ', text: '[x]done' }]],
    ['dash without blank', '-item', [{ kind: 'paragraph' }]],
    ['empty bullet', '- ', [{ kind: 'bullet', prefix: '- ', text: '' }]],
    ['number at the end of a line', '1.', [{ kind: 'paragraph' }]],
    ['ten digits', '1234567890. x', [{ kind: 'paragraph' }]],
    ['number with a parenthesis', '3) x', [{ kind: 'number', prefix: '3) ', text: 'x' }]],
    ['nine digits', '123456789. x', [{ kind: 'number' }]],
    ['note', '> [!TIP] hint', [{ kind: 'note', prefix: '> [!TIP] ', text: 'hint' }]],
    ['quote without space', '>quote', [{ kind: 'quote', prefix: '>', text: 'quote' }]],
    ['spaced stars are a bullet', '* * *', [{ kind: 'bullet', prefix: '* ', text: '* *' }]],
    ['three stars', '***', [{ kind: 'rule', prefix: '***', text: '' }]],
    ['indented underscores', '   ___', [{ kind: 'rule' }]],
    ['image link', '![](a.png)', [{ kind: 'image', prefix: '', text: '![](a.png)' }]],
    ['image link with trailing blanks', '![a b](<x y.png>)  ', [{ kind: 'image' }]],
    ['wiki embed with width', '![[pic.png|300]]', [{ kind: 'image' }]],
    ['wiki embed followed by text', '![[pic.png]] x', [{ kind: 'paragraph' }]],
    ['attachment', '[report](files/report.pdf)', [{ kind: 'attachment' }]],
    ['mail link', '[me](mailto:a@b.c)', [{ kind: 'paragraph' }]],
    ['fragment link', '[jump](#part)', [{ kind: 'paragraph' }]],
    ['underline tag', '<u>word</u>', [{ kind: 'paragraph' }]],
    ['colour tag', '<span data-color="red">w</span>', [{ kind: 'paragraph' }]],
    ['colour tag with another colour', '<span data-color="magenta">w</span>', [{ kind: 'raw' }]],
    ['plain span', '<span>word</span>', [{ kind: 'raw' }]],
    ['div', '<div>', [{ kind: 'raw' }]],
    ['footnote definition', '[^1]: note', [{ kind: 'raw' }]],
    ['indented reference definition', '  [a]: http://x', [{ kind: 'raw' }]],
    ['toggle', '<details><summary>A &amp; B</summary>\nin\nside\n</DETAILS>', [{ kind: 'toggle', prefix: '<details><summary>A &amp; B</summary>\n', text: 'in\nside', suffix: '\n</DETAILS>' }]],
    ['empty toggle', '<details><summary>S</summary>\n</details>', [{ kind: 'toggle', text: '', suffix: '</details>' }]],
    ['toggles do not nest', '<details><summary>a</summary>\n<details><summary>b</summary>\n</details>\n</details>', [{ kind: 'toggle' }, { kind: 'raw', text: '</details>' }]],
    ['summary line without closing', '<details><summary>S</summary>\nx', [{ kind: 'raw' }, { kind: 'paragraph' }]],
    ['line separator does not break a line', 'a\u2028# b', [{ kind: 'paragraph', text: 'a\u2028# b' }]],
  ];

  test.each(cases)('%s', (_name, text, expected) => {
    const blocks = parseBlocks(text);
    expect(blocks.map((b, k) => ({ ...pick(b, expected[k]) }))).toEqual(expected);
  });

  function pick(block: Block, shape: Expect | undefined): Partial<Block> {
    const out: Partial<Block> = { kind: block.kind };
    for (const key of ['prefix', 'text', 'suffix'] as const) if (shape && key in shape) out[key] = block[key];
    return out;
  }

  test('line breaks of every kind end lines, the last block has none', () => {
    const blocks = parseBlocks('a\r\nb\rc\n');
    expect(blocks.map((b) => [b.kind, b.raw, b.eol])).toEqual([
      ['paragraph', 'a', '\r\n'],
      ['paragraph', 'b', '\r'],
      ['paragraph', 'c', '\n'],
      ['paragraph', '', ''],
    ]);
  });

  test('the byte order mark belongs to no block', () => {
    const blocks = parseBlocks('\ufeff---\nt: 1\n---\nx');
    expect(blocks[0]).toMatchObject({ start: 1, kind: 'frontmatter' });
    expect(splitLines('\ufeff')).toEqual([{ start: 1, end: 1, raw: '', eol: '' }]);
  });
});

describe('single-block operations', () => {
  const blocks = parseBlocks('ab\r\ncd\nef');
  test.each([
    [0, 0],
    [2, 0],
    [3, 0],
    [4, 1],
    [100, 2],
    [-5, 0],
  ])('blockAt(%i) is %i', (offset, index) => {
    expect(blockAt(blocks, offset)).toBe(index);
  });

  test.each([
    ['- [X] a', true, '- [X] a'],
    ['- [X] a', false, '- [ ] a'],
    ['  + [ ]\tb', true, '  + [x]\tb'],
    ['- [ ]', true, '- [x]'],
    ['plain', true, 'plain'],
    ['- [x]done', false, '- [x]done'],
  ])('setCheck(%j, %s)', (raw, checked, want) => {
    expect(setCheck(raw, checked)).toBe(want);
  });

  test.each([
    ['- [x] a', true],
    ['* [X] a', true],
    ['- [ ] a', false],
    ['- [\t] a', false],
    ['- a', undefined],
  ])('checkState(%j)', (raw, state) => {
    expect(checkState({ raw })).toBe(state);
  });

  test.each([
    ['code', '\r\n', '```\r\nx < y\r\n```'],
    ['toggle', '\n', '<details><summary>x &lt; y</summary>\n\n</details>'],
    ['table', '\n', '| x < y |   |\n| --- | --- |\n|   |   |'],
    ['rule', '\n', '---'],
    ['check', '\n', '- [ ] x < y'],
    ['paragraph', '\n', 'x < y'],
    ['image', '\n', 'x < y'],
  ] as [BlockKind, string, string][])('blockTemplate as %s', (kind, eol, want) => {
    expect(blockTemplate({ text: 'x < y' }, kind, eol)).toBe(want);
  });

  test('templates escape what their markup uses', () => {
    expect(blockTemplate({ text: 'a & <b>' }, 'toggle')).toContain('<summary>a &amp; &lt;b&gt;</summary>');
    expect(blockTemplate({ text: 'a|b' }, 'table').split('\n')[0]).toBe('| a\\|b |   |');
  });

  test('a block made from its default prefix parses as that kind', () => {
    for (const [kind, prefix] of Object.entries(kindPrefixes)) {
      if (kind === 'paragraph') continue;
      const block = parseBlocks(prefix + (kind === 'rule' ? '' : 'x'))[0]!;
      expect([kind, block.kind]).toEqual([kind, kind]);
    }
  });

  test.each([
    ['a\r\nb\nc', '\r\n'],
    ['a\rb\r\n', '\r'],
    ['abc', '\n'],
    ['a\nb\r\n', '\n'],
    ['ab\r', '\r'],
    ['ab\r\n', '\r\n'],
  ])('lineEnding(%j)', (text, eol) => {
    expect(lineEnding(text)).toBe(eol);
  });
});
