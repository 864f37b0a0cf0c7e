import { zipSync } from 'fflate';
import { describe, expect, test } from 'vitest';
import { NotionError } from '../imports/errors';
import { cleanPath } from './clean';
import { csvToTable } from './csv';
import { parseNotion, rewriteLinks } from './parse';

const ID = '0123456789abcdef0123456789abcdef';
const UUID = '01234567-89ab-cdef-0123-456789abcdef';
const enc = (s: string) => new TextEncoder().encode(s);
const file = (name: string, body: string | Uint8Array) => new File([typeof body === 'string' ? body : (body as Uint8Array<ArrayBuffer>)], name);

async function outcome(run: () => unknown): Promise<unknown> {
  try {
    return await run();
  } catch (e) {
    if (!(e instanceof NotionError)) throw e;
    return [e.reason, e.path, e.row].filter((x) => x !== undefined && x !== '').join(':');
  }
}

describe('cleaning names', () => {
  test.each([
    [`Project ${ID}.md`, true, 'Project.md'],
    [`Tasks ${ID}_all.csv`, true, 'Tasks_all.md'],
    [`Tasks ${ID}.csv`, true, 'Tasks.md'],
    [`${ID}.md`, true, `${ID}.md`],
    [`Notes ${UUID}/Page ${ID}.md`, true, 'Notes/Page.md'],
    [`Project ${ID}.md`, false, `Project ${ID}.md`],
    [`Tasks ${ID}.csv`, false, `Tasks ${ID}.md`],
    [`Img ${ID}/photo.png`, true, 'Img/photo.png'],
  ])('%s (strip %s) → %s', (path, strip, result) => expect(cleanPath(path, strip)).toBe(result));
});

describe('csvToTable', () => {
  test.each<[string, string, string]>([
    ['a header and one record', 'a,b\n1,2', '| a | b |\n| --- | --- |\n| 1 | 2 |'],
    ['a one-column CSV has two columns', 'a\n1\n', '| a |  |\n| --- | --- |\n| 1 |  |\n'],
    ['bars and Markdown are escaped', 'a,b\n"x|y",*z*\n', '| a | b |\n| --- | --- |\n| x\\|y | \\*z\\* |\n'],
    ['a line break in a cell', 'a,b\r\n"one\r\ntwo",2\r\n', '| a | b |\r\n| --- | --- |\r\n| one ↵ two | 2 |\r\n'],
    ['the byte order mark is kept', '\ufeffa,b\n1,2', '\ufeff| a | b |\n| --- | --- |\n| 1 | 2 |'],
    ['three cells after a two-cell header', 'a,b\n1,2\n1,2,3\n', 'csv:t.csv:3'],
    ['a missing closing quote', 'a,b\n"1,2\n', 'csv:t.csv:2'],
    ['a quote inside a cell', 'a,b\n1"x,2\n', 'csv:t.csv:2'],
    ['nothing after the mark', '\ufeff', 'csv:t.csv:1'],
    ['512 cells in a record', `${Array(512).fill('x').join(',')}\n`, 'limit:t.csv'],
    ['a NUL', 'a\n\0', 'encoding:t.csv'],
  ])('%s', async (_, text, result) => {
    const got = await outcome(() => csvToTable(text, 't.csv'));
    expect(got).toBe(result);
  });
});

describe('rewriting links among the exported files', () => {
  const mappings = [
    { path: 'Home.md', source: `Home ${ID}.md` },
    { path: 'Notes/Ideas.md', source: `Notes ${ID}/Ideas ${ID}.md` },
    { path: 'Notes/img.png', source: `Notes ${ID}/img.png` },
    { path: 'A/Same.md', source: 'A/Same.md' },
    { path: 'B/Same.md', source: 'B/Same.md' },
  ];
  const page = (text: string) => ({ path: 'Home.md', source: `Home ${ID}.md`, text });
  test.each<[string, string, unknown]>([
    ['a percent-encoded Markdown link', `[i](Notes%20${ID}/Ideas%20${ID}.md)`, { text: '[i](Notes/Ideas.md)', unresolved: 0 }],
    ['an image beside a page', `![x](Notes%20${ID}/img.png)`, { text: '![x](Notes/img.png)', unresolved: 0 }],
    ['a link outside the export stays and counts', '[x](Missing.md)', { text: '[x](Missing.md)', unresolved: 1 }],
    ['an address stays', '[x](https://example.com/a.md)', { text: '[x](https://example.com/a.md)', unresolved: 0 }],
    ['a link that leaves the import', '[x](../../etc/x.md)', 'escape'],
    ['a bare wiki name shared by two pages resolves to neither', '[[Same]]', { text: '[[Same]]', unresolved: 1 }],
  ])('%s', async (_, text, result) => {
    const got = await outcome(() => rewriteLinks(page(text), mappings));
    expect(got).toEqual(result === 'escape' ? `escape:Home ${ID}.md` : result);
  });

  test('a bare name that two cleaned files share is qualified', () => {
    expect(rewriteLinks({ path: 'A/P.md', source: 'A/P.md', text: '[x](Same.md)' }, mappings)).toEqual({ text: '[x](./Same.md)', unresolved: 0 });
  });
});

describe('parseNotion', () => {
  const inner = zipSync({
    [`Home ${ID}.md`]: enc(`# Home\n\nSee [Ideas](Notes%20${ID}/Ideas%20${ID}.md) and [out](Other.md)\n`),
    [`Notes ${ID}/Ideas ${ID}.md`]: enc('# Ideas\n\n![pic](photo.png)\n'),
    [`Notes ${ID}/photo.png`]: Uint8Array.of(0x89, 0x50, 0x4e, 0x47),
    [`Tasks ${ID}_all.csv`]: enc('\ufeffName,Done\r\n"Buy, milk",Yes\r\n'),
    'notes.txt': enc('x'),
  });
  const outer = zipSync({ [`Export-${UUID}-Part-1.zip`]: inner });

  test('a nested Part ZIP and a loose page: pages, media, tables, links and warnings', async () => {
    const seen: number[] = [];
    const plan = await parseNotion([file('export.zip', outer), file('Loose.md', '# Loose\n')], { locale: 'en', progress: (n) => seen.push(n) });
    expect(plan.pages.map((p) => p.path).sort()).toEqual(['Home.md', 'Loose.md', 'Notes/Ideas.md', 'Tasks_all.md']);
    expect(plan.assets.map((a) => a.path)).toEqual(['Notes/photo.png']);
    expect(plan.pages.find((p) => p.path === 'Home.md')!.text).toContain('[Ideas](Notes/Ideas.md)');
    expect(plan.pages.find((p) => p.path === 'Tasks_all.md')!.text).toBe('\ufeff| Name | Done |\r\n| --- | --- |\r\n| Buy, milk | Yes |\r\n');
    expect(plan.csv).toBe(1);
    expect(plan.skipped).toBe(1);
    expect(plan.warnings).toEqual([
      expect.stringMatching(/^CSV → Markdown tables: 1\./),
      'Unsupported files will be skipped: 1. notes.txt',
      'Unresolved links: 1. Check these after importing.',
    ]);
    expect(seen.at(-1)).toBeGreaterThan(0);
  });

  test.each<[string, () => File[], string]>([
    ['no files', () => [], 'input'],
    ['another kind of file', () => [file('a.txt', 'x')], 'input:a.txt'],
    ['an unsafe file name', () => [file('con.md', 'x')], 'path:con.md'],
    ['a ZIP four deep', () => [file('d.zip', zipSync({ 'a.zip': zipSync({ 'b.zip': zipSync({ 'c.zip': zipSync({ 'p.md': enc('x') }) }) }) }))], 'limit:c.zip'],
    ['two files that both become Notes.md', () => [file('n.zip', zipSync({ [`Notes ${ID}.md`]: enc('a'), [`Notes ${ID.replace('0', '1')}.md`]: enc('b') }))], `collision:Notes.md`],
    ['an HTML export', () => [file('h.zip', zipSync({ 'a.html': enc('<p>') }))], 'empty'],
    ['a page that is not UTF-8', () => [file('p.md', Uint8Array.of(0xff))], 'encoding:p.md'],
    ['a zip-slip entry', () => [file('s.zip', zipSync({ '../x.md': enc('x') }))], 'path:../x.md'],
  ])('%s', async (_, files, result) => expect(await outcome(() => parseNotion(files(), { locale: 'en' }))).toBe(result));

  test('a cancelled read ends with the abort error', async () => {
    await expect(parseNotion([file('export.zip', outer)], { signal: AbortSignal.abort() })).rejects.toMatchObject({ name: 'AbortError' });
  });
});
