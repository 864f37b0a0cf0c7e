// Notion imports against the real folder store: one commit of pages and media, links joined
// with the project's own pages, and a failed commit that leaves no byte behind.

import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { zipSync } from 'fflate';
import { afterEach, describe, expect, test } from 'vitest';
import { NotionError } from '../imports/errors';
import { findDriver } from '../testing/driver';
import { codeOf, TestProject } from '../testing/project';
import { expectedOf, folderProblem, importNotion, planNotion } from './install';
import { parseNotion, type NotionPlan } from './parse';

const binary = findDriver();
const ID = '0123456789abcdef0123456789abcdef';
const enc = (s: string) => new TextEncoder().encode(s);
const PNG = Uint8Array.of(0x89, 0x50, 0x4e, 0x47, 1, 2, 3);
const planOf = (pages: [string, string][], assets: [string, Uint8Array][] = []): NotionPlan => ({
  pages: pages.map(([path, text]) => ({ path, text })),
  assets: assets.map(([path, bytes]) => ({ path, bytes })),
  warnings: [],
  csv: 0,
  skipped: 0,
});
async function reasonOf(run: () => Promise<unknown>): Promise<string> {
  try {
    await run();
  } catch (e) {
    if (e instanceof NotionError) return `${e.reason}:${e.path}`;
    throw e;
  }
  return 'passed';
}
const exportZip = () =>
  new File(
    [
      zipSync({
        [`Home ${ID}.md`]: enc(`# Home\n\nSee [[Ideas]] and [pic](Home%20${ID}/pic.png)\n`),
        [`Home ${ID}/pic.png`]: PNG,
        [`Ideas ${ID}.md`]: enc('# Ideas\n'),
      }) as Uint8Array<ArrayBuffer>,
    ],
    'export.zip',
  );

describe.skipIf(!binary)('importing a Notion export', () => {
  let project: TestProject;
  afterEach(() => project?.end());

  test('pages and media in one commit; a wiki link the project’s own Ideas.md would capture is made ./Ideas', async () => {
    project = new TestProject(binary!, { 'Ideas.md': '# Mine\n' });
    const work = await project.open();
    const parsed = await parseNotion([exportZip()], { locale: 'en' });
    expect(folderProblem(work, 'Notion', parsed)).toBeNull();
    expect(folderProblem(work, 'ideas.md', parsed)).toBe('taken');
    expect(folderProblem(work, 'a/b', parsed)).toBe('name');
    const { plan } = await planNotion(work, parsed, 'Notion');
    expect(plan.pages.find((p) => p.path === 'Home.md')!.text).toBe('# Home\n\nSee [[./Ideas]] and [pic](Home/pic.png)\n');
    const commits = await project.commitsOf(() => importNotion(work, parsed, 'Notion', expectedOf(work)));
    const paths = commits.flatMap((c) => c.commit.writes.map((w) => w.path));
    expect(paths).toEqual(expect.arrayContaining(['Notion/Home.md', 'Notion/Ideas.md', 'Notion/Home/pic.png']));
    expect(commits.filter((c) => c.commit.writes.some((w) => w.path.startsWith('Notion/')))).toHaveLength(1);
    expect(project.read('Notion/Home.md')).toBe('# Home\n\nSee [[./Ideas]] and [pic](Home/pic.png)\n');
    expect(new Uint8Array(readFileSync(join(project.root, 'Notion/Home/pic.png')))).toEqual(PNG);
    expect(await codeOf(() => importNotion(work, parsed, 'Notion', expectedOf(work)))).toBe('already_exists');
  });

  test('a failure in the commit leaves no byte; the reopened project finishes the import', async () => {
    project = new TestProject(binary!, { 'a.md': '# A\n' });
    const work = await project.open();
    const parsed = await parseNotion([exportZip()], { locale: 'en' });
    await project.host.fault('journal.after-intent', 'throw');
    expect(await codeOf(() => importNotion(work, parsed, 'Notion', expectedOf(work)))).toBe('storage');
    expect(project.exists('Notion')).toBe(false);
    await project.reopen();
    expect(project.read('Notion/Ideas.md')).toBe('# Ideas\n');
    expect(new Uint8Array(readFileSync(join(project.root, 'Notion/Home/pic.png')))).toEqual(PNG);
  });

  // The preview takes the parse's plan as checked; the import must check whatever it is given.
  test.each<[string, NotionPlan, string]>([
    ['two pages with one key', planOf([['Notes.md', '# A\n'], ['notes.md', '# B\n']]), 'collision:notes.md'],
    ['a NUL in a page', planOf([['Notes.md', 'a\0b']]), 'encoding:Notes.md'],
    ['a medium that is not one', planOf([['Notes.md', '# A\n']], [['Notes/run.sh', PNG]]), 'path:Notes/run.sh'],
    ['no pages', planOf([], [['pic.png', PNG]]), 'empty:'],
  ])('a plan failing its checks is refused by the import with nothing written: %s', async (_, plan, reason) => {
    project = new TestProject(binary!, { 'a.md': '# A\n' });
    const work = await project.open();
    const commits = await project.commitsOf(async () => expect(await reasonOf(() => importNotion(work, plan, 'Notion', expectedOf(work)))).toBe(reason));
    expect(commits).toEqual([]);
    expect(project.exists('Notion')).toBe(false);
  });

  test('a changed audience is refused before anything is written', async () => {
    project = new TestProject(binary!, { 'a.md': '# A\n' });
    const work = await project.open();
    const parsed = await parseNotion([exportZip()], { locale: 'en' });
    expect(await codeOf(() => importNotion(work, parsed, 'Notion', { ...expectedOf(work), access: -1 }))).toBe('audience_changed');
    expect(project.exists('Notion')).toBe(false);
  });
});
