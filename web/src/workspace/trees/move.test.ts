import { describe, expect, test } from 'vitest';
import { resolveLinks } from '../document/inline';
import { rewriteForMove } from './move';

function codeOf(fn: () => unknown): string | null {
  try {
    fn();
    return null;
  } catch (e) {
    return (e as { code?: string }).code ?? String(e);
  }
}

describe('rewriteForMove', () => {
  const pages = ['a/Hub.md', 'a/Hub/Child.md', 'a/Stay.md', 'Top.md'];
  const moves = new Map([
    ['a/Hub.md', 'b/Hub.md'],
    ['a/Hub/Child.md', 'b/Hub/Child.md'],
  ]);
  const files = new Map([['a/pic.png', 'a/pic.png']]);
  const run = (text: string, from: string) =>
    rewriteForMove({ text, from, to: moves.get(from) ?? from, moves, resolveOld: resolveLinks(pages), resolveNew: resolveLinks(pages.map((path) => moves.get(path) ?? path)), files });
  test.each<[string, string, string, string | number]>([
    ['a relative link in the moved page to a page that stays', 'a/Hub.md', 'see [s](Stay.md)\n', 'see [s](../a/Stay.md)\n'],
    ['a link from a page that stays to the moved page', 'a/Stay.md', 'see [h](Hub.md)\n', 'see [h](../b/Hub.md)\n'],
    ['a bare wiki link whose name stays unique is left alone', 'a/Stay.md', 'see [[Hub]]\n', 'see [[Hub]]\n'],
    ['a wiki path into the moved branch', 'Top.md', 'see [[a/Hub/Child]]\n', 'see [[b/Hub/Child.md]]\n'],
    ['a link between moved pages keeps working untouched', 'a/Hub/Child.md', 'up [u](../Hub.md)\n', 'up [u](../Hub.md)\n'],
    ['a file link from the moved page follows the file', 'a/Hub.md', '![p](pic.png)\n', '![p](../a/pic.png)\n'],
    ['file: in a moving page is left alone', 'a/Hub.md', '[f](file:///etc/passwd) [g](ftp://x/y) [d](data:text/plain,hi)\n', '[f](file:///etc/passwd) [g](ftp://x/y) [d](data:text/plain,hi)\n'],
    ['network paths are left alone', 'a/Hub.md', '[n](//host/share)\n', '[n](//host/share)\n'],
    ['a target leaving the root from a moving page', 'a/Hub.md', '[x](../../up.md)\n', 'bad_path'],
    ['a hidden segment from a moving page', 'a/Hub.md', '[x](.secret/x.md)\n', 'bad_path'],
    ['the same targets from a page that stays are left alone', 'a/Stay.md', '[x](../../up.md) [y](.secret/x.md)\n', '[x](../../up.md) [y](.secret/x.md)\n'],
    ['a dangling link in a page moving to another folder', 'a/Hub.md', '[[Nowhere]]\n', 'not_found'],
  ])('%s', (_name, from, text, want) => {
    if (want === 'bad_path' || want === 'not_found') expect(codeOf(() => run(text, from))).toBe(want);
    else expect(run(text, from).text).toBe(want);
  });

  // A shared page's rewritten links may point only where the cloud's readers can follow.
  describe('in a shared page', () => {
    const cloud = new Set(['b/Hub.md', 'b/Hub/Child.md', 'a/Stay.md', 'a/pic.png']);
    const reachable = (path: string) => cloud.has(path);
    const shared = (text: string, from: string, reach: (path: string, file: boolean) => boolean = reachable) =>
      rewriteForMove({ text, from, to: moves.get(from) ?? from, moves, resolveOld: resolveLinks(pages), resolveNew: resolveLinks(pages.map((path) => moves.get(path) ?? path)), files, reachable: reach });
    const privately = (path: string) => cloud.has(path) && path !== 'a/Stay.md';
    const local = (path: string) => path !== 'a/pic.png';
    test.each<[string, string, string, ((path: string, file: boolean) => boolean) | undefined, string]>([
      ['a link to a shared page', 'a/Hub.md', 'see [s](Stay.md)\n', undefined, 'see [s](../a/Stay.md)\n'],
      ['a link to a cloud file', 'a/Hub.md', '![p](pic.png)\n', undefined, '![p](../a/pic.png)\n'],
      ['a link into the moved pages from a shared page that stays', 'a/Stay.md', 'see [h](Hub.md)\n', undefined, 'see [h](../b/Hub.md)\n'],
      ['a link to a private page', 'a/Hub.md', 'see [s](Stay.md)\n', privately, 'scope_boundary'],
      ['a link to a file the cloud does not hold', 'a/Hub.md', '![p](pic.png)\n', local, 'scope_boundary'],
      ['a link that keeps working is not rewritten, so not asked', 'a/Hub/Child.md', 'up [u](../Hub.md)\n', () => false, 'up [u](../Hub.md)\n'],
    ])('%s', (_name, from, text, reach, want) => {
      if (want === 'scope_boundary') expect(codeOf(() => shared(text, from, reach))).toBe(want);
      else expect(shared(text, from, reach).text).toBe(want);
    });
  });
});
