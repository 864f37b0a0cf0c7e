// Navigation and icons against the real folder store: tabs restored without vanished pages, the
// back history and its bounds, closing the active tab, recent items, and icons that follow a
// file renamed by another program.

import { readFileSync, renameSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterEach, describe, expect, test } from 'vitest';
import { cacheEdit } from '../../store/cache';
import { NAV } from '../../store/cachekeys';
import { findDriver } from '../testing/driver';
import { TestProject } from '../testing/project';
import { unshownReason } from '../files/unshown';
import { isEmoji } from './icons';

const binary = findDriver();
if (!binary) console.warn('nav.driver.test: no quillfen_local_driver in build/*/native; skipping');

function pages(count: number): Record<string, string> {
  return Object.fromEntries(Array.from({ length: count }, (_, k) => [`p${String(k).padStart(3, '0')}.md`, `# ${k}\n`]));
}

describe.skipIf(!binary)('navigation on the real folder store', () => {
  let project: TestProject;
  afterEach(async () => {
    await project?.end();
  });

  test('a cached tab of a page that is gone is dropped at restore; the active tab keeps its place among the rest', async () => {
    project = new TestProject(binary!, pages(3));
    const work = await project.open();
    const [a, c] = ['p000.md', 'p002.md'].map((path) => project.page(work, path));
    const stored = (tabs: unknown[], active: number) => work.db.save([cacheEdit(work.prefix + NAV, { ...work.nav, tabs, active })]);
    await stored([{ kind: 'page', id: a }, { kind: 'page', id: 'no-such-page' }, { kind: 'page', id: c }], 2);
    await work.navigator.restore();
    expect(work.nav.tabs).toEqual([{ kind: 'page', id: a }, { kind: 'page', id: c }]);
    expect(work.nav.active).toBe(1);
    await stored([{ kind: 'page', id: 'no-such-page' }, { kind: 'page', id: c }, { kind: 'board', id: 'gone' }], 0);
    await work.navigator.restore();
    expect(work.nav.tabs).toEqual([{ kind: 'page', id: c }]);
    expect(work.nav.active).toBe(0);
  });

  test('graph entries survive closing and reopening on the desktop too; those of gone pages and ones that are no objects are dropped', async () => {
    project = new TestProject(binary!, pages(2));
    let work = await project.open();
    const a = project.page(work, 'p000.md');
    const camera = { x: 12, y: -3, scale: 1.7 };
    work.nav.graphs = {
      project: { query: 'tag:x', space: 3, camera, rotation: { yaw: 1, pitch: 0.2 }, style: { tags: true } },
      [a]: { depth: 3, space: 2, camera, selected: 'p001' },
      gone: { query: 'q' },
      broken: 'text',
    };
    await work.persistGraphCamera('project', true);
    work = await project.reopen();
    expect(work.nav.graphs).toEqual({
      project: { query: 'tag:x', space: 3, camera, rotation: { yaw: 1, pitch: 0.2 }, style: { tags: true } },
      [a]: { depth: 3, space: 2, camera, selected: 'p001' },
    });
  });

  test('history keeps 100 tabs, recent items 30; closing the active tab goes back in history, not to its neighbour', async () => {
    project = new TestProject(binary!, pages(102));
    const work = await project.open();
    const ids = work.pages.map((page) => page.id);
    for (const id of ids) await work.open({ kind: 'page', id });
    expect(work.earlier).toHaveLength(100);
    expect(work.recentTabs()).toHaveLength(30);
    expect(work.nav.recent.length).toBeLessThanOrEqual(30);

    const [a, b, c] = ids;
    work.navigator.forget();
    work.nav.tabs = [];
    work.nav.active = -1;
    for (const id of [a!, b!, c!, a!]) await work.open({ kind: 'page', id });
    expect(work.nav.active).toBe(0);
    await work.closeTab(0);
    expect(work.active).toEqual({ kind: 'page', id: c });
    expect(work.closedTabs).toEqual([{ kind: 'page', id: a }]);
    expect(work.lastClosed()).toEqual({ kind: 'page', id: a });
    await work.open({ kind: 'page', id: a! }, 'new');
    await work.open(work.adjacent('back')!, 'back');
    expect(work.active).toEqual({ kind: 'page', id: c });
    expect(work.adjacent('forward')).toEqual({ kind: 'page', id: a });
  });

  test('a page file no page can show opens as a file tab, its reason read through the folder', async () => {
    project = new TestProject(binary!, { 'a.md': 'a\n' });
    const bytes = { 'Latin.md': Buffer.from('caf\xe9\n', 'latin1'), 'Zero.md': Buffer.from('a\0b\n') };
    for (const [path, content] of Object.entries(bytes)) writeFileSync(join(project.root, path), content);
    const work = await project.open();
    for (const [path, reason] of [['Latin.md', 'not_utf8'], ['Zero.md', 'nul_byte']] as const) {
      await work.open({ kind: 'page', id: project.page(work, path) });
      expect(work.active).toEqual({ kind: 'file', id: path });
      expect(unshownReason(await work.folder!.read(path).catch((e: unknown) => e))).toBe(reason);
    }
    expect(work.nav.tabs).toEqual([{ kind: 'file', id: 'Latin.md' }, { kind: 'file', id: 'Zero.md' }]);
    await work.flush();
    for (const [path, content] of Object.entries(bytes)) expect(readFileSync(join(project.root, path)).equals(content)).toBe(true);
  });

  test('an icon on a file follows it when another program renames it; recent emoji keep eight', async () => {
    project = new TestProject(binary!, { 'a.md': 'a\n', 'pics/cat.png': 'not really a png', 'pics/dog.png': 'another size of file' });
    const work = await project.open();
    await work.setEmoji({ kind: 'file', id: 'pics/cat.png' }, '🐱');
    await work.setEmoji({ kind: 'folder', id: 'pics' }, '📁');
    renameSync(join(project.root, 'pics/cat.png'), join(project.root, 'pics/kitten.png'));
    await work.reconcileDisk(true);
    expect(work.icon({ kind: 'file', id: 'pics/kitten.png' })).toBe('🐱');
    expect(work.icon({ kind: 'file', id: 'pics/cat.png' })).toBeUndefined();
    expect(work.icon({ kind: 'folder', id: 'pics' })).toBe('📁');

    for (const emoji of ['😀', '😁', '😂', '🤣', '😃', '😄', '😅', '😆', '😉', '😀']) work.rememberEmoji(emoji);
    const recent = (work.nav.decoration as { recent: string[] }).recent;
    expect(recent).toEqual(['😀', '😉', '😆', '😅', '😄', '😃', '🤣', '😂']);
    expect(await work.setEmoji({ kind: 'file', id: 'missing.png' }, '🐱').catch((e: { code: string }) => e.code)).toBe('not_found');
    expect(await work.setEmoji({ kind: 'board', id: 'x' }, 'no').catch((e: { code: string }) => e.code)).toBe('invalid_field');
  });
});

describe('what counts as one emoji', () => {
  test.each([
    ['🐱', true],
    ['❤️', true],
    ['👍🏽', true],
    ['👩‍💻', true],
    ['1️⃣', true],
    ['🇩🇪', true],
    ['🏴󠁧󠁢󠁳󠁣󠁴󠁿', true],
    ['🐱🐶', false],
    ['a', false],
    ['', false],
    ['🇩', false],
    ['👨‍👩‍👧‍👦👨‍👩‍👧‍👦', false],
  ])('%s', (text, expected) => {
    expect(isEmoji(text)).toBe(expected);
  });
});
