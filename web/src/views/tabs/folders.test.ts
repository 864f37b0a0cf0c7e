import { describe, expect, test } from 'vitest';
import { folderContents, type BrowseSource } from './folders';

function source(pages: string[], files: string[] = [], more: Partial<BrowseSource> = {}): BrowseSource {
  return {
    // `$` marks a shared page, `!` a hidden one (missing, under review or in conflict).
    pages: pages.map((spec, i) => {
      const shared = spec.startsWith('$');
      const hidden = spec.endsWith('!');
      const path = spec.replace(/^\$/, '').replace(/!$/, '');
      return { id: `p${i}`, path, title: path.slice(path.lastIndexOf('/') + 1).replace(/\.(md|txt)$/, ''), shared, hidden };
    }),
    files: files.map((path) => ({ path: path.replace(/\/$/, ''), dir: path.endsWith('/'), shared: false })),
    known: [],
    offerKnown: true,
    shownFile: (path) => /\.canvas$/.test(path),
    skipped: new Set(),
    shared: false,
    locale: 'en',
    ...more,
  };
}

const list = (src: BrowseSource, folder: string) => folderContents(src, folder).entries.map((e) => (e.kind === 'folder' ? `${e.title}/` : e.title));

describe('the folder browser', () => {
  test.each([
    ['folders first, then items by title, numbers in order', ['b.md', 'Page 10.md', 'Page 9.md', 'z/x.md', 'a/y.md'], [], '', ['a/', 'z/', 'b', 'Page 9', 'Page 10']],
    ['only the side of the current item', ['mine.md', '$ours.md', '$deep/shared.md'], [], '', ['mine']],
    ['hidden pages and the sub-folders only they lead to are left out', ['ok.md', 'gone/x.md!'], [], '', ['ok']],
    ['files that are not pages follow the tree’s attachment rule', ['p.md'], ['board.canvas', 'photo.png', 'notes.txt'], '', ['board.canvas', 'p']],
    ['a folder’s own items', ['n/a.md', 'n/sub/b.md', 'other.md'], [], 'n', ['sub/', 'a']],
    ['an empty known folder is offered on the private side', ['a.md'], ['empty/'], '', ['empty/', 'a']],
  ])('%s', (_name, pages, files, folder, want) => {
    expect(list(source(pages, files, { known: files.filter((f) => f.endsWith('/')).map((f) => f.slice(0, -1)) }), folder)).toEqual(want);
  });

  test('known folders are not offered on the shared side', () => {
    expect(list(source(['$a.md'], ['empty/'], { known: ['empty'], offerKnown: false, shared: true }), '')).toEqual(['a']);
  });

  test('items under a skipped folder are left out', () => {
    expect(list(source(['a.md', 'big/b.md', 'big/c/d.md'], [], { skipped: new Set(['big']) }), '')).toEqual(['a']);
  });

  test.each([
    ['the page named like the folder', ['Plan.md', 'Plan/Step.md'], 'Plan', 'Plan.md'],
    ['none for a text page', ['Plan.txt', 'Plan/Step.md'], 'Plan', null],
    ['none on the other side', ['$Plan.md', 'Plan/Step.md'], 'Plan', null],
    ['none at the root', ['Plan.md'], '', null],
  ])('parent page: %s', (_name, pages, folder, want) => {
    expect(folderContents(source(pages), folder).parent?.path ?? null).toBe(want);
  });
});
