// Side files another program changed while the project was open, against the real folder store:
// the scan stops saving with metadata_changed, and "Try again" takes the folder's version with the
// unsaved changes of this program put back over it, so the user goes on without reopening.

import { rmSync } from 'node:fs';
import { join } from 'node:path';
import { afterEach, describe, expect, test } from 'vitest';
import { formatJsonFile, metadataPath } from '../files/sidefiles';
import { findDriver } from '../testing/driver';
import { TestProject } from '../testing/project';
import type { CardRecord } from '../files/sidefiles';
import type { Work } from './work';

const binary = findDriver();
if (!binary) console.warn('outside.driver.test: no quillfen_local_driver in build/*/native; skipping');

type Json = Record<string, unknown> & { data: Record<string, unknown> };

describe.skipIf(!binary)('side files changed by another program', () => {
  let project: TestProject;
  afterEach(async () => {
    await project?.end();
  });

  /** A project with one board and one saved card. */
  async function withCard(): Promise<{ work: Work; card: CardRecord; path: string }> {
    project = new TestProject(binary!, { 'index.md': '# Index\n' });
    const work = await project.open();
    const board = work.saveBoard('Plans', false);
    const card = work.createCard(board.id, 'Write the report');
    await work.flush();
    return { work, card, path: metadataPath('tasks', card.id) };
  }

  const fileOf = (path: string) => JSON.parse(project.read(path)) as Json;
  const writeJson = (path: string, value: unknown) => project.write(path, formatJsonFile(value));

  /** The scan finds the outside change: the project stops saving until the user tries again. */
  async function scanFails(work: Work): Promise<void> {
    await work.reconcileDisk(true).catch(() => undefined);
    expect(work.error).toBe('metadata_changed');
    expect(work.readOnly).toBe(true);
  }

  /** "Try again": nothing is left in the error state, and a later full scan finds nothing. */
  async function tryAgain(work: Work): Promise<void> {
    await work.retry();
    expect(work.error).toBeNull();
    expect(work.readOnly).toBe(false);
    await work.reconcileDisk(true);
    expect(work.error).toBeNull();
  }

  test.each([
    {
      name: 'another key changed outside than here: both changes saved',
      outside: (file: Json) => ({ ...file, data: { ...file.data, title: 'Write the summary' } }),
      ours: { description: 'Two pages at most.' },
      title: 'Write the summary',
      description: 'Two pages at most.',
    },
    {
      name: 'the same key changed outside and here: this program’s value, the latest of the user, stays',
      outside: (file: Json) => ({ ...file, data: { ...file.data, title: 'Their title' } }),
      ours: { title: 'My title' },
      title: 'My title',
      description: undefined,
    },
    {
      name: 'changed outside, nothing unsaved here: the folder’s version is taken as it is',
      outside: (file: Json) => ({ ...file, data: { ...file.data, title: 'Write the summary', priority: 'high' } }),
      ours: null,
      title: 'Write the summary',
      description: undefined,
    },
  ])('a card file: $name', async ({ outside, ours, title, description }) => {
    const { work, card, path } = await withCard();
    work.beginCardStage();
    if (ours) work.changeCard(card, ours);
    writeJson(path, outside(fileOf(path)));
    const written = project.read(path);
    await scanFails(work);
    work.finishCardStage();
    await tryAgain(work);
    const file = fileOf(path);
    expect(file.data.title).toBe(title);
    expect(file.data.description).toBe(description);
    expect(work.data.tasks[card.id]!.data).toMatchObject({ title, ...(description ? { description } : {}) });
    if (!ours) {
      expect(project.read(path)).toBe(written);
      expect(work.data.tasks[card.id]!.data.priority).toBe('high');
    }
  });

  test.each([
    ['nothing unsaved here: the card goes', false],
    ['a change unsaved here: the card is written again with it', true],
  ])('a card file removed outside, %s', async (_name, changed) => {
    const { work, card, path } = await withCard();
    work.beginCardStage();
    if (changed) work.changeCard(card, { description: 'Still wanted.' });
    rmSync(join(project.root, path));
    await scanFails(work);
    work.finishCardStage();
    await tryAgain(work);
    expect(project.exists(path)).toBe(changed);
    expect(work.data.tasks[card.id] !== undefined).toBe(changed);
    if (changed) expect(fileOf(path).data).toMatchObject({ title: 'Write the report', description: 'Still wanted.' });
  });

  test('a card file added outside joins the project', async () => {
    const { work, path } = await withCard();
    const id = '00000000-0000-4000-8000-0000000000c2';
    const added = metadataPath('tasks', id);
    writeJson(added, { ...fileOf(path), id, data: { ...fileOf(path).data, title: 'Added elsewhere' } });
    const bytes = project.read(added);
    await scanFails(work);
    await tryAgain(work);
    expect(work.data.tasks[id]!.data.title).toBe('Added elsewhere');
    expect(project.read(added)).toBe(bytes);
  });

  test('a loaded page’s side file changed outside: its layout taken, the unsaved text and block ids kept', async () => {
    project = new TestProject(binary!, { 'index.md': '# Index\n', 'a.md': '# A\n\nfirst\n' });
    const work = await project.open();
    const id = project.page(work, 'a.md');
    const doc = await work.load(id);
    doc.edit('# A\n\nfirst\n\nsecond\n');
    await work.flush();
    const side = metadataPath('pages', id);
    const blocks = doc.blocks.map((row) => row.id);

    work.beginCardStage();
    doc.edit('# A\n\nfirst\n\nsecond\n\nthird, not saved yet\n');
    const file = JSON.parse(project.read(side)) as { layout: Record<string, Record<string, unknown>> };
    writeJson(side, { ...file, layout: { ...file.layout, page: { ...file.layout.page, icon: '🌲' } } });
    await scanFails(work);
    work.finishCardStage();
    await tryAgain(work);

    expect(project.read('a.md')).toBe('# A\n\nfirst\n\nsecond\n\nthird, not saved yet\n');
    const saved = JSON.parse(project.read(side)) as { layout: { page?: { icon?: string } }; anchors: { id: string }[] };
    expect(saved.layout.page?.icon).toBe('🌲');
    // The blocks saved before keep their ids (the page's blank end moved below the new lines).
    expect(saved.anchors.map((anchor) => anchor.id)).toEqual(work.docs.get(id)!.blocks.map((row) => row.id));
    expect(saved.anchors.map((anchor) => anchor.id).slice(0, blocks.length - 1)).toEqual(blocks.slice(0, -1));
    expect(work.data.pages[id]!.icon).toBe('🌲');
  });

  test('an unloaded page’s side file changed outside: the page record follows it', async () => {
    project = new TestProject(binary!, { 'index.md': '# Index\n', 'a.md': '# A\n' });
    let work = await project.open();
    const id = project.page(work, 'a.md');
    (await work.load(id)).configure('page', { icon: '📁' });
    await work.flush();
    work = await project.reopen();
    work.documents.budget = { documents: 0, units: 0 };
    work.documents.trim();
    expect(work.docs.has(id)).toBe(false);
    const side = metadataPath('pages', id);
    const file = JSON.parse(project.read(side)) as { layout: Record<string, Record<string, unknown>> };
    writeJson(side, { ...file, layout: { ...file.layout, page: { ...file.layout.page, icon: '🌲' } } });
    await scanFails(work);
    await tryAgain(work);
    expect(work.data.pages[id]!.icon).toBe('🌲');
    expect(JSON.parse(project.read(side)).layout.page.icon).toBe('🌲');
  });
});
