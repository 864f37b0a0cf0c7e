// A long page's saves with the hashes of its texts made on the hash worker write what saves that
// hash in the window write: the bytes of the text on disk, each save one commit (the store takes
// the patches only when their hashes name the texts they make), and the cached document naming
// the text written by the SHA-256 of its bytes. Skipped when no testing build of the driver is
// at hand.

import { createHash } from 'node:crypto';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterEach, describe, expect, test, vi } from 'vitest';
import { docKey } from '../../store/cachekeys';
import { HASH_RUN } from '../files/text';
import { answered, fakeHashWorker, given, type FakeHashWorker } from '../testing/hashworker';
import { findDriver, until } from '../testing/driver';
import { TestProject } from '../testing/project';
import type { Work } from './work';

const binary = findDriver();
if (!binary) console.warn('savehash.driver.test: no quillfen_local_driver in build/*/native; skipping');

/** Whether the worker gives hashes; when not, it answers each call with a failure and the window hashes. */
let answering = true;
const workers: FakeHashWorker[] = [];
// The window's one hasher makes its worker with the first long text hashed.
vi.stubGlobal('Worker', function StandIn() {
  const worker = fakeHashWorker(() => (answering ? answered : async (call) => ({ id: call.id, error: 'no digest here' })));
  workers.push(worker);
  return worker;
});

const sha256 = (bytes: Uint8Array) => createHash('sha256').update(bytes).digest('hex');

describe.skipIf(!binary)('a long page saved with its hashes made on the worker', () => {
  let project: TestProject;
  afterEach(async () => {
    await project?.end();
  });

  const pages: [string, (k: number) => string][] = [
    ['plain ASCII', (k) => `Paragraph ${k}: a line of the page.\n\n`],
    ['two-, three- and four-byte characters after a byte order mark', (k) => `${k === 0 ? '\uFEFF' : ''}Paragraph ${k}: слово, 語, \u{1F600}.\n\n`],
    ['CR LF line ends', (k) => `Paragraph ${k}: a line of the page.\r\n\r\n`],
  ];
  const ways: [string, boolean][] = [
    ['on the worker', true],
    ['in the window', false],
  ];
  test.each(pages.flatMap(([name, paragraph]) => ways.map(([way, away]) => [name, way, paragraph, away] as const)))('%s, hashed %s', async (_name, _way, paragraph, away) => {
    answering = away;
    let text = '';
    for (let k = 0; text.length < 2 * HASH_RUN; k++) text += paragraph(k);
    const eol = text.includes('\r\n') ? '\r\n' : '\n';
    project = new TestProject(binary!, { 'index.md': '# Index\n', 'long.md': text });
    const work = await project.open();
    const id = project.page(work, 'long.md');
    const doc = await work.load(id);
    doc.edit(`${text}first${eol}`);
    await work.flush();
    await new Promise((resolve) => setTimeout(resolve, 400));
    await until(() => !work.busy && work.scanner.idle, 8000, 'the scans');
    const edits: [string, (now: string) => string][] = [
      ['a line typed at the end', (now) => `${now}typed${eol}`],
      ['a word changed in the middle', (now) => now.replace('Paragraph 700:', 'Paragraph 700, edited:')],
      ['a paragraph added at the start', (now) => `New start${eol}${eol}${now}`],
    ];
    for (const [name, change] of edits) {
      const asked = workers.flatMap((worker) => worker.calls).length;
      doc.edit(change(work.text(id)));
      const commits = await project.commitsOf(() => work.flush());
      expect(commits, name).toHaveLength(1);
      for (const write of commits[0]!.commit.writes) expect(write.patch, `${name}: ${write.path}`).toBeDefined();
      const bytes = readFileSync(join(project.root, 'long.md'));
      expect(bytes.equals(Buffer.from(work.text(id), 'utf8')), name).toBe(true);
      const cached = JSON.parse((await work.db.get(work.prefix + docKey(id)))!) as { baseHash?: string };
      expect(cached.baseHash, name).toBe(sha256(bytes));
      // On the worker, the page and its side file went as their changes, a few lines each, once
      // the worker held each (the side file of the session's first save is built whole and goes
      // without a hash: the worker is first given it at the save after that one).
      const { whole, parts } = given(workers.flatMap((worker) => worker.calls).slice(asked));
      if (!away || name === edits[0]![0]) continue;
      expect(whole, name).toEqual([]);
      expect(parts.length, name).toBeGreaterThanOrEqual(2);
      for (const part of parts) expect(part.length, name).toBeLessThan(2000);
    }
  });
});
