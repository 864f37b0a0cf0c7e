// Moving paragraphs between two pages on the real folder store: one journaled commit for both,
// a crash at each commit step leaving both pages before or both after (replay included), an
// outside change refused before anything is written, and Undo as one commit too.

import { afterEach, describe, expect, test } from 'vitest';
import { findDriver, until } from '../../workspace/testing/driver';
import { codeOf, TestProject } from '../../workspace/testing/project';
import { planBlockMove } from './move';

const binary = findDriver();
if (!binary) console.warn('move.driver.test: no quillfen_local_driver in build/*/native; skipping');

const SOURCE = '# From\n\nKeep this.\n\nMove one.\n\nMove two.\n\nStay too.\n';
const TARGET = '# To\n\nLast line.\n';

describe.skipIf(!binary)('moving paragraphs to another page', () => {
  let project: TestProject;
  afterEach(async () => {
    await project?.end();
  });

  const setUp = async () => {
    project = new TestProject(binary!, { 'From.md': SOURCE, 'To.md': TARGET });
    const work = await project.open();
    const from = project.page(work, 'From.md');
    const to = project.page(work, 'To.md');
    const doc = await work.load(from);
    await work.load(to);
    const run = doc.blocks.slice(4, 7).map((b) => b.id);
    expect(doc.blocks.slice(4, 7).map((b) => b.raw)).toEqual(['Move one.', '', 'Move two.']);
    return { work, from, to, run };
  };

  test('refuses a blank line in the run, and a run with a link', async () => {
    const { work, from, run } = await setUp();
    expect(await codeOf(() => planBlockMove(work, from, run, () => true))).toBe('invalid_line');
    const doc = work.docs.get(from)!;
    doc.edit(doc.text.replace('Move one.', 'Move [[one]].'));
    const single = doc.blocks.filter((b) => b.raw.startsWith('Move')).map((b) => b.id);
    expect(await codeOf(() => planBlockMove(work, from, single.slice(0, 1), () => true))).toBe('invalid_line');
  });

  test('one commit writes both pages; Undo is one commit back; neither page history holds the move', async () => {
    const { work, from, to } = await setUp();
    const doc = work.docs.get(from)!;
    const rows = doc.blocks;
    const plan = planBlockMove(work, from, [rows[4]!.id], () => true);
    expect(plan.choices('').map((c) => c.path)).toEqual(['To.md']);
    const preview = await plan.preview(to);
    expect(preview.tail).toBe('');
    let undo: (() => Promise<void>) | undefined;
    const sent = await project.commitsOf(async () => {
      undo = await preview.commit();
    });
    const moving = sent.filter((c) => c.commit.writes.some((w) => w.path === 'From.md' || w.path === 'To.md'));
    expect(moving).toHaveLength(1);
    expect(moving[0]!.commit.writes.map((w) => w.path)).toEqual(expect.arrayContaining(['From.md', 'To.md']));
    expect(project.read('From.md')).toBe('# From\n\nKeep this.\n\n\nMove two.\n\nStay too.\n');
    expect(project.read('To.md')).toBe('# To\n\nLast line.\nMove one.\n');
    // The moved block keeps its identity in the target page.
    expect(work.docs.get(to)!.block(rows[4]!.id)?.raw).toBe('Move one.');
    expect(work.docs.get(from)!.canUndo).toBe(false);
    expect(work.docs.get(to)!.canUndo).toBe(false);
    const back = await project.commitsOf(() => undo!());
    expect(back.filter((c) => c.commit.writes.some((w) => w.path === 'From.md'))).toHaveLength(1);
    expect(project.read('From.md')).toBe(SOURCE);
    expect(project.read('To.md')).toBe(TARGET);
  });

  test('a change to the target on disk after the preview is refused with io and writes nothing', async () => {
    const { work, from, to } = await setUp();
    const rows = work.docs.get(from)!.blocks;
    const preview = await planBlockMove(work, from, [rows[4]!.id], () => true).preview(to);
    project.write('To.md', '# To\n\nChanged outside.\n');
    expect(await codeOf(() => preview.commit())).toBe('io');
    expect(project.read('From.md')).toBe(SOURCE);
    expect(project.read('To.md')).toBe('# To\n\nChanged outside.\n');
    await until(() => !work.busy, 8000, 'the scan');
  });

  // The move checks every page for references to the moved blocks, so every page must be in
  // memory: a small project is not preloaded, a large one is over the document budget.
  test.each([
    ['one other page never opened', 1],
    ['more pages than the document budget keeps', 70],
  ])('the move loads every page it checks: %s', async (_, others) => {
    const files: Record<string, string> = { 'From.md': SOURCE, 'To.md': TARGET };
    for (let k = 0; k < others; k++) files[`other/Page ${k}.md`] = `# Page ${k}\n\nText ${k}.\n`;
    project = new TestProject(binary!, files);
    const work = await project.open();
    const from = project.page(work, 'From.md');
    const rows = (await work.load(from)).blocks;
    const preview = await planBlockMove(work, from, [rows[4]!.id], () => true).preview(project.page(work, 'To.md'));
    expect(await codeOf(() => preview.commit())).toBe('passed');
    expect(project.read('From.md')).toBe('# From\n\nKeep this.\n\n\nMove two.\n\nStay too.\n');
    expect(project.read('To.md')).toBe('# To\n\nLast line.\nMove one.\n');
    expect(project.read('other/Page 0.md')).toBe('# Page 0\n\nText 0.\n');
  });

  test.each(['journal.after-intent', 'journal.after-file', 'storage.write_atomic.before_swap', 'journal.before-clear'])(
    'a crash at %s leaves both pages before or both after, replay included',
    async (point) => {
      const { work, from, to } = await setUp();
      const rows = work.docs.get(from)!.blocks;
      const preview = await planBlockMove(work, from, [rows[4]!.id], () => true).preview(to);
      await project.host.fault(point, 'exit');
      const outcome = await codeOf(() => preview.commit());
      expect(await project.host.gone()).toBe(99);
      expect(outcome).not.toBe('passed');
      const reopened = await project.reopen();
      await until(() => !reopened.busy, 8000, 'the replay');
      const state = [project.read('From.md'), project.read('To.md')];
      const before = [SOURCE, TARGET];
      const after = ['# From\n\nKeep this.\n\n\nMove two.\n\nStay too.\n', '# To\n\nLast line.\nMove one.\n'];
      expect([before, after]).toContainEqual(state);
    },
  );
});
