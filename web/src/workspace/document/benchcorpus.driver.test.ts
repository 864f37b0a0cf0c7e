// The benchmarks' corpus (bench_make_corpus, built beside the driver) stands for a project the
// program saved: every page's side file is the one the program writes for that page, byte for
// byte, blank lines and the empty last line included. A corpus whose files the program would
// write otherwise measures a project no user has (every opening draws new ids, and an export
// never finds a side file it can take as it is).

import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { afterAll, describe, expect, test } from 'vitest';
import { formatJsonFile, metadataPath, parsePageFile } from '../files/sidefiles';
import { findDriver } from '../testing/driver';
import { PageDoc } from './pagedoc';

const driver = findDriver();
if (!driver) console.warn('benchcorpus.driver.test: no quillfen_local_driver in build/*/native; skipping');

const PAGES = 150;

describe.skipIf(!driver)('the benchmarks’ corpus', () => {
  const tool = join(dirname(dirname(driver ?? '')), 'bench', 'bench_make_corpus');
  const temp = mkdtempSync(join(tmpdir(), 'qf-corpus-'));
  afterAll(() => rmSync(temp, { recursive: true, force: true }));

  test.each([
    ['plain', []],
    ['tags, code and images', ['--tags', '--code', '--images']],
    ['page properties', ['--props']],
    ['a page linked from every page', ['--hub']],
    ['cards linked to check lines', ['--cards']],
  ])('%s: each page’s side file is the one the program writes for it', (name, options) => {
    expect(existsSync(tool), `${tool} is built with the driver`).toBe(true);
    const dir = join(temp, name);
    execFileSync(tool, [...options, dir, String(PAGES)]);
    const files = readdirSync(join(dir, '.quillfen/pages'));
    expect(files).toHaveLength(PAGES);
    for (const file of files) {
      const path = `.quillfen/pages/${file}`;
      const side = readFileSync(join(dir, path), 'utf8');
      const metadata = parsePageFile({ path, text: side });
      expect(metadataPath('pages', metadata.id)).toBe(path);
      const doc = PageDoc.open(readFileSync(join(dir, metadata.path), 'utf8'), metadata);
      const written = formatJsonFile(doc.metadata(metadata.id, metadata.path));
      doc.destroy();
      expect([metadata.path, written]).toEqual([metadata.path, side]);
    }
  });
});
