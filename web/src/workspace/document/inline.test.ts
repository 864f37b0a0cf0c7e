import { describe, expect, test } from 'vitest';
import { parseBlocks } from './blocks';
import {
  blockTitle,
  isPaletteColor,
  linkKey,
  linkTargets,
  parseInline,
  resolveLink,
  resolveLinks,
  resolveTarget,
  scanLinks,
  stripInline,
} from './inline';
import { joinPath, pageTitle, parentFolder, relativePath, stripTextExtension } from '../files/paths';
import { markdownCorpus } from '../testing/corpus';

/** Tokens written as name:content, with attributes where they matter. */
function tokens(text: string): string[] {
  return parseInline(text).map((t) => {
    let s = `${t.name}:${text.slice(t.from, t.to)}`;
    if (t.attrs?.target !== undefined) s += ` -> ${t.attrs.target}${t.attrs.wiki ? ' (wiki)' : ''}`;
    if (t.attrs?.color !== undefined) s += ` (${t.attrs.color})`;
    return s;
  });
}

describe('parseInline', () => {
  test.each([
    ['a_b_c', []],
    ['_a_', ['italic:a']],
    ['**a*', []],
    ['**a**', ['bold:a']],
    ['***a***', ['italic:**a**', 'bold:a']],
    ['*a **b** c*', ['italic:a **b** c', 'bold:b']],
    ['~a~', []],
    ['~~a~~', ['strike:a']],
    ['==a==', ['highlight:a']],
    ['* not*', []],
    ['snake_case_name and _x_', ['italic:x']],
    ['**a\nb**', []],
    ['`a `', ['inlineCode:a ']],
    ['`` ` ``', ['inlineCode:`']],
    ['`  `', ['inlineCode:  ']],
    ['`a``', []],
    ['```x``` and `y`', ['inlineCode:x', 'inlineCode:y']],
    ['`*a*`', ['inlineCode:*a*']],
    ['\\*a*', ['escape:*']],
    ['\\a', []],
    ['[[Page|**Alias**]]', ['link:**Alias** -> Page (wiki)', 'bold:Alias']],
    ['[[Page]]', ['link:Page -> Page (wiki)']],
    ['[[Page|]]', []],
    ['![alt](x.png)', []],
    ['[a *b*](x.md "T")', ['link:a *b* -> x.md', 'italic:b']],
    ['[a](<my file.md>)', ['link:a -> my file.md']],
    ['[a](f(1).md)', ['link:a -> f(1).md']],
    ['[a](b c)', []],
    ['[a\\]b](x)', ['link:a\\]b -> x', 'escape:]']],
    ['<span data-color="red">x</span>', ['color:x (red)']],
    ['<span data-color="magenta">x</span>', []],
    ['<mark data-color="blue">x</mark>', ['background:x (blue)']],
    ['<u></u>', []],
    ['<u>a <sup>b</sup></u>', ['underline:a <sup>b</sup>', 'superscript:b']],
    ['<u>a</sub>', []],
    ['x@team', []],
    ['(@team)', ['mention:@team']],
    ['@anna.b-c rest', ['mention:@anna.b-c']],
    ['_see @bob_', ['italic:see @bob', 'mention:@bob']],
    ['@пётр', ['mention:@пётр']],
  ])('%j', (text, want) => {
    expect(tokens(text)).toEqual(want);
  });

  test('tokens are ordered by start, outer first, with markup around content', () => {
    const list = parseInline('**a _b_**');
    expect(list.map((t) => [t.name, t.start, t.from, t.to, t.end])).toEqual([
      ['bold', 0, 2, 7, 9],
      ['italic', 4, 5, 6, 7],
    ]);
  });

  // Shapes whose scans once walked the rest of the line from every bracket, tag or run.
  test.each([
    ['[[[[[a](x)', ['link:[[[[a -> x']],
    ['[[[[[[a]]', ['link:[[[[a -> [[[[a (wiki)']],
    ['[[[[x|a]]', ['link:a -> [[x (wiki)']],
    ['[[[[[[[[', []],
    ['[a](q[b](z)w x', ['link:b -> z']],
    ['[a](f(1) [b](g(2)) "t")', ['link:b -> g(2)']],
    ['[a](<x [b](<y>)', ['link:a -> x [b](<y']],
    ['[a](x "t [b](y "u")', ['link:b -> y']],
    ['[a\\', []],
    ['[a\\\\] [b](c)', ['escape:\\', 'link:b -> c']],
    ['*a*a*a*a', ['italic:a', 'italic:a']],
    ['<u><u><u>x</u></u></u>', ['underline:<u><u>x</u></u>', 'underline:<u>x</u>', 'underline:x']],
    ['<u>_<u> @a_b_ x</u>_</u>', ['underline: @a_b_ x</u>_', 'mention:@a_b', 'italic: x</u>']],
  ])('hostile %j', (text, want) => {
    expect(tokens(text)).toEqual(want);
  });

  test('long hostile lines keep their structure', () => {
    const n = 2000;
    expect(tokens('*a'.repeat(n))).toEqual(Array(n / 2).fill('italic:a'));
    expect(tokens('['.repeat(n) + 'a](x)')).toEqual([`link:${'['.repeat(n - 1)}a -> x`]);
    expect(tokens('[a](' .repeat(n))).toEqual([]);
    const nested = parseInline('<u>'.repeat(n) + 'x' + '</u>'.repeat(n));
    expect(nested.length).toBe(n);
    expect(nested.every((t, k) => t.name === 'underline' && t.start === 3 * k)).toBe(true);
  });
});

describe('stripInline and blockTitle', () => {
  test.each([
    ['plain text', 'plain text'],
    ['**Bold** text', 'Bold text'],
    ['see [the page](a.md) and [[B|bee]]', 'see the page and bee'],
    ['\\*not\\* emphasis', '*not* emphasis'],
    ['a `code` b', 'a code b'],
    ['hi @anna', 'hi @anna'],
    ['2 * 3 = 6', '2 * 3 = 6'],
  ])('stripInline(%j)', (text, want) => {
    expect(stripInline(text)).toBe(want);
  });

  const titleOf = (text: string) => blockTitle(parseBlocks(text)[0]!);
  test.each([
    ['```\n  **first** line\nsecond\n```', '**first** line'],
    ['**Bold** text', 'Bold text'],
    ['# *Title*  ', 'Title'],
    ['![a **b**](x.png)', 'a b'],
    ['![[diagram.png|300]]', 'diagram.png'],
    ['[Report](files/r.pdf)', 'Report'],
    ['<div **x**>', '<div **x**>'],
  ])('blockTitle(%j)', (text, want) => {
    expect(titleOf(text)).toBe(want);
  });

  test('a title is cut to 500 code units without ending inside a surrogate pair', () => {
    expect(titleOf('x'.repeat(600))).toHaveLength(500);
    expect(titleOf('x'.repeat(499) + '😀 more')).toBe('x'.repeat(499));
  });
});

describe('scanLinks', () => {
  test('finds links with their offsets, and skips code, front matter, raw blocks and comments', () => {
    const text = [
      '---',
      'link: [[fm]]',
      '---',
      'See [[a]] and [x](a/b.md#top) and ![img](p.png).',
      '```',
      '[[code]]',
      '```',
      '<div>[[raw]]</div>',
      'a `[[span]]` b <!-- [[c1]]',
      '[[c2]] --> [[after]]',
      '\\[[escaped]]',
    ].join('\n');
    const links = scanLinks(text);
    expect(links.map((l) => [l.value, l.path, l.wiki, l.image])).toEqual([
      ['a', 'a', true, false],
      ['a/b.md#top', 'a/b.md', false, false],
      ['p.png', 'p.png', false, true],
      ['after', 'after', true, false],
    ]);
    for (const l of links) {
      expect(text.slice(l.from, l.to)).toBe(l.value);
      expect(text[l.start]).toMatch(/[[!]/);
    }
    expect(text.slice(links[1]!.start, links[1]!.end)).toBe('[x](a/b.md#top)');
  });

  test.each([
    ['[a](<b c.md> "t")', 'b c.md'],
    ['[a]( b.md  )', 'b.md'],
    ['[a](f(1).md)', 'f(1).md'],
    ['[a](b.md \'t\')', 'b.md'],
    ['[a](b.md (t))', 'b.md'],
    ['[a](my page.md)', 'my page.md'],
    ['[a](b\\).md)', 'b\\).md'],
    ['[a](b<c)', undefined],
    ['[a]()', undefined],
    ['[[]]', undefined],
    ['[a] (b)', undefined],
    ['[[x|alias#h]]', 'x|alias#h'],
  ])('destination of %j', (text, want) => {
    expect(scanLinks(text)[0]?.value).toBe(want);
  });

  test('linkTargets leaves out images and external addresses', () => {
    expect(linkTargets('[a](x.md) [b](https://e.org) [c](//host/p) ![d](p.png) [[w]] [m](MAILTO:a@b)')).toEqual([
      'x.md',
      'w',
    ]);
  });

  test('every occurrence in real Markdown names its own text range', () => {
    for (const sample of markdownCorpus()) {
      let end = -1;
      for (const l of scanLinks(sample.text)) {
        expect(l.start).toBeGreaterThanOrEqual(end);
        expect(sample.text.slice(l.from, l.to)).toBe(l.value);
        end = l.end;
      }
    }
  });

  test('long lines of unmatched brackets stay fast', () => {
    const text = '[' .repeat(50_000) + '](' + '('.repeat(50_000);
    const started = performance.now();
    expect(scanLinks(text)).toEqual([]);
    parseInline('`'.repeat(3) + ' x'.repeat(50_000));
    // Generous: quadratic work on these inputs takes minutes.
    expect(performance.now() - started).toBeLessThan(5000);
  });
});

describe('paths', () => {
  test.each([
    ['notes/a.md', '../b.md', 'b.md'],
    ['a.md', '../b.md', undefined],
    ['a.md', '%ZZ', undefined],
    ['a.md', '.hidden/x.md', undefined],
    ['a.md', 'my%20page.md', 'my page.md'],
    ['x/y/a.md', './c/../d.md', 'x/y/d.md'],
    ['a.md', '/etc/passwd', undefined],
    ['a.md', 'c:/x.md', undefined],
    ['a.md', 'a\\b.md', undefined],
    ['a.md', '%0a.md', undefined],
    ['a.md', '.', undefined],
  ])('resolveTarget(%j, %j)', (from, target, want) => {
    expect(resolveTarget(from, target)).toBe(want);
  });

  test.each([
    ['a/b/page.md', 'a/c/x.md', '../c/x.md'],
    ['page.md', 'a/x.md', 'a/x.md'],
    ['a/page.md', 'a/x.md', 'x.md'],
    ['a/b/page.md', 'x.md', '../../x.md'],
  ])('relativePath(%j, %j)', (from, to, want) => {
    expect(relativePath(from, to)).toBe(want);
    expect(resolveTarget(from, want)).toBe(to);
  });

  test('small path helpers', () => {
    expect(stripTextExtension('a/b.MarkDown')).toBe('a/b');
    expect(stripTextExtension('a/b.pdf')).toBe('a/b.pdf');
    expect(pageTitle('a/My Page.md')).toBe('My Page');
    expect(parentFolder('a/b/c.md')).toBe('a/b');
    expect(parentFolder('c.md')).toBe('');
    expect(joinPath('', 'a', '', 'b.md')).toBe('a/b.md');
    expect(linkKey('A/Cafe\u0301.MD')).toBe('a/caf\u00e9');
    expect(isPaletteColor('teal')).toBe(true);
    expect(isPaletteColor('Teal')).toBe(false);
  });
});

describe('resolveLinks', () => {
  const pages = ['a/Note.md', 'b/note.md', 'c/Only.md', 'c/deep/Plan.md', 'Top.md', 'x/Top.txt'];
  const resolve = resolveLinks(pages);
  test.each([
    ['z.md', 'Note', ['a/Note.md', 'b/note.md']],
    ['z.md', 'a/Note', ['a/Note.md']],
    ['z.md', 'only', ['c/Only.md']],
    ['a/p.md', 'ONLY.md#part', ['c/Only.md']],
    ['c/p.md', 'deep/Plan', ['c/deep/Plan.md']],
    ['q/r.md', 'deep/Plan.md', ['c/deep/Plan.md']],
    ['q/r.md', 'eep/Plan.md', []],
    ['z.md', 'Top', ['Top.md', 'x/Top.txt']],
    ['z.md', 'missing', []],
    ['z.md', '#heading', ['z.md']],
    ['z.md', '../../x.md', []],
  ])('from %j, %j', (from, target, want) => {
    expect(resolve(from, target)).toEqual(want);
  });

  // Written and page paths in either Unicode form and any case; a target names the page by its
  // path from the linking page's folder, percent-encoded or not.
  const spelled = resolveLinks(['Café/Résumé.md', 'Other/résumé.md', 'ΟΔΟΣ/Σημείωση.md', 'Άλλο/Σημείωση.md', 'Notes/My Note.md', 'kelvin.md', 'a/b/Leaf.md', 'c/Leaf.md']);
  test.each([
    ['Cafe\u0301/sub/x.md', '../Re\u0301sume\u0301.md', ['Café/Résumé.md']],
    ['Café/x.md', 'R%C3%A9SUM%C3%A9', ['Café/Résumé.md', 'Other/résumé.md']],
    ['Other/x.md', './RÉSUMÉ.md', ['Other/résumé.md']],
    ['ΟΔΟΣ/a.md', './ΣΗΜΕΊΩΣΗ.md', ['ΟΔΟΣ/Σημείωση.md']],
    ['z.md', 'οδος/σημείωση', ['ΟΔΟΣ/Σημείωση.md']],
    ['Notes/x.md', 'My%20Note.md', ['Notes/My Note.md']],
    ['Notes/x.md', 'My%2', []],
    ['z.md', '\u212Aelvin', ['kelvin.md']],
    ['a/b/x.md', 'Leaf', ['a/b/Leaf.md', 'c/Leaf.md']],
    ['a/b/x.md', '../../c/leaf.MD', ['c/Leaf.md']],
    ['a/x.md', 'b/./Leaf.md', ['a/b/Leaf.md']],
    ['a/x.md', '../../c/Leaf.md', []],
    ['a/x.md', 'b/.hidden/Leaf.md', []],
    ['a/x.md', 'b:Leaf', []],
  ])('from %j, %j', (from, target, want) => {
    expect(spelled(from, target)).toEqual(want);
  });

  // One resolver answers each target once per folder it keeps: the same target written from
  // pages at other depths and in other folders must answer as a resolver seeing it first does.
  test('a target written from many pages answers as if each were its first', () => {
    const paths = ['a/Note.md', 'a/b/Note.md', 'b/Note.md', 'a/b/c/Plan.md', 'Plan.md', 'x/Plan.md', 'Top.md', 'a/Top.md', 'Only.md', 'a/Solo.md'];
    const froms = ['z.md', 'a/p.md', 'a/b/p.md', 'a/b/c/p.md', 'b/p.md', 'x/y/p.md', 'a/q.md', '/lead.md', 'a//p.md'];
    const targets = ['Note', 'Note.md', './Note.md', '../Note.md', '../../Note.md', 'b/Note', '../b/Note.md', 'c/Plan', '../c/Plan.md',
      'Plan', '../Plan.md', '../../Plan', '..', '../x/../Top.md', 'Top', '%2E%2E/Top', 'a%2FTop', '#part', 'Top.md#part', '../.hidden/Top',
      '../Only', 'Solo', '../Solo.md', '../a/Solo.md', 'a/Solo'];
    const shared = resolveLinks(paths);
    const asked: [string, string, string[]][] = [];
    const wanted: [string, string, string[]][] = [];
    for (const target of targets) {
      for (const from of froms) {
        asked.push([from, target, shared(from, target)]);
        wanted.push([from, target, resolveLinks(paths)(from, target)]);
      }
    }
    expect(asked).toEqual(wanted);
    // The same target names a page from one depth and nothing from others.
    expect(['z.md', 'a/p.md', 'a/b/p.md'].map((from) => shared(from, '../a/Solo.md'))).toEqual([[], ['a/Solo.md'], []]);
    // Answers are the caller's own.
    shared('z.md', 'Top').push('changed');
    expect(shared('z.md', 'Top')).toEqual(['Top.md', 'a/Top.md']);
  });

  test('a single page is found by name from anywhere', () => {
    expect(resolveLink(['a/Note.md'], 'deep/in/here.md', 'note')).toEqual(['a/Note.md']);
  });
});
