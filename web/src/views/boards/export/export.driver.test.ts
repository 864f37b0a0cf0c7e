// The export against the real folder store: a card, board or project file changed on disk after
// the plan was made stops the file's verify with metadata_changed, an unreadable one with its own code;
// the project's files stay as they were. Untouched files let the export through.

import { rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterEach, describe, expect, test } from 'vitest';
import { metadataPath, projectMarkerPath } from '../../../workspace/files/sidefiles';
import { findDriver, until } from '../../../workspace/testing/driver';
import { codeOf, TestProject } from '../../../workspace/testing/project';
import { prepareBoardExport } from './export';

const binary = findDriver();
if (!binary) console.warn('export.driver.test: no quillfen_local_driver in build/*/native; skipping');

type Change = (project: TestProject, paths: { card: string; other: string; board: string }) => void;

const cases: [string, Change, string | null][] = [
  ['nothing changed', () => undefined, null],
  ['a card file rewritten', (p, { card }) => p.write(card, p.read(card).replace('"Card"', '"Changed"')), 'metadata_changed'],
  ['the last card file deleted', (p, { other }) => rmSync(join(p.root, other)), 'metadata_changed'],
  ['the board file rewritten', (p, { board }) => p.write(board, p.read(board).replace('"Plan"', '"Other"')), 'metadata_changed'],
  ['the project marker rewritten', (p) => p.write(projectMarkerPath, p.read(projectMarkerPath).replace('"version"', '"version" ')), 'metadata_changed'],
  ['a card file no longer text', (p, { card }) => writeFileSync(join(p.root, card), Buffer.from([0xff, 0xfe, 0x00])), 'unsupported'],
];

describe.skipIf(!binary)('a board export on the real folder store', () => {
  let project: TestProject;
  afterEach(async () => {
    await project?.end();
  });

  test.each(cases)('%s after preparing: %s', async (_, change, code) => {
    project = new TestProject(binary!, { 'a.md': 'a\n' });
    const work = await project.open();
    const board = work.saveBoard('Plan', false);
    const card = work.createCard(board.id, 'Card');
    const other = work.createCard(board.id, 'Other');
    await work.flush();
    await until(() => !work.busy, 8000, 'the save');
    const plan = await prepareBoardExport(work, board.id, 'en', false, () => true);
    const paths = { card: metadataPath('tasks', card.id), other: metadataPath('tasks', other.id), board: metadataPath('boards', board.id) };
    change(project, paths);
    const before = project.exists(paths.card) ? project.read(paths.card) : null;
    const commits = await project.commitsOf(async () => {
      // The file may be handed over before the disk check ends; its verify is what holds it back.
      const verified = async () => {
        const file = await plan.file('json', false);
        await file.verify();
        return file.name;
      };
      if (code === null) expect(await verified()).toBe('Plan.json');
      else expect(await codeOf(verified)).toBe(code);
    });
    expect(commits).toHaveLength(0);
    expect(project.exists(paths.card) ? project.read(paths.card) : null).toBe(before);
  });
});
