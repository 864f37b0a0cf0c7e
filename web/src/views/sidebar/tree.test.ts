import { describe, expect, it } from 'vitest';
import { buildForest, TreeModel, visibleRows, type TreePage, type TreeSource, type TreeFile } from './tree';

// One line per tree: pages as `path` (title from the file name) or `path=Title`, with markers
// `!` missing, `!+` missing but kept, `~` not branchable; `$path` shared pages.

function page(spec: string, index: number): TreePage {
  const shared = spec.startsWith('$');
  let body = shared ? spec.slice(1) : spec;
  const missing = body.endsWith('!') || body.endsWith('!+');
  const keep = body.endsWith('!+');
  const branchable = !body.endsWith('~');
  body = body.replace(/(!\+|!|~)$/, '');
  const [path, title] = body.split('=') as [string, string | undefined];
  const name = path.slice(path.lastIndexOf('/') + 1).replace(/\.(md|markdown|txt)$/, '');
  return { id: `p${index}`, path, title: title ?? name, scope: shared ? 'shared' : 'private', missing, keep, branchable };
}

function source(pages: string[], more: Partial<TreeSource> & { listing?: (string | TreeFile)[] } = {}): TreeSource {
  const files = (more.listing ?? []).map((f) =>
    typeof f === 'string' ? { path: f.replace(/\/$/, ''), dir: f.endsWith('/'), scope: 'private' as const, empty: f.endsWith('/') ? false : undefined } : f,
  );
  return {
    pages: pages.map(page),
    files,
    folders: [],
    newPageScope: () => 'private',
    sort: 'asc',
    fileOrder: {},
    visits: {},
    localAttachments: false,
    isMedia: (path) => /\.(png|jpg|mp3)$/.test(path),
    locale: 'en',
    ...more,
  };
}

// Every row shown with every folder expanded: indentation by level, folders with a slash.
function outline(src: TreeSource, scope: 'private' | 'shared' = 'private'): string[] {
  const forest = buildForest(src);
  const all = new Set<string>();
  for (const row of forest.rows.values()) if (row.opens) all.add(row.opens);
  return visibleRows(forest.scopes[scope], all).map((row) => '  '.repeat(row.level - 1) + row.title + (row.kind === 'folder' ? '/' : ''));
}

describe('the tree row model', () => {
  const cases: [name: string, src: TreeSource, rows: string[], scope?: 'private' | 'shared'][] = [
    ['folders first, then pages by title', source(['b.md', 'A/x.md', 'a.md=Zed', 'c.md=apple']), ['A/', '  x', 'apple', 'b', 'Zed']],
    ['numbers sort as numbers', source(['n10.md', 'n9.md', 'N1.md']), ['N1', 'n9', 'n10']],
    ['desc reverses names but keeps folders first', source(['a.md', 'b.md', 'A/x.md', 'B/y.md'], { sort: 'desc' }), ['B/', '  y', 'A/', '  x', 'b', 'a']],
    [
      'recently opened: newest visit first, then by file name',
      source(['a.md=Z', 'b.md=Y', 'c.md=X', 'F/d.md'], { sort: 'recentlyOpened', visits: { p1: 5, p2: 9 } }),
      ['F/', '  d', 'X', 'Y', 'Z'],
    ],
    [
      'manual: stored keys first in stored order, the rest sorted',
      source(['a.md', 'b.md', 'c.md', 'd.md'], { sort: 'manual', fileOrder: { 'private:': ['page:p2', 'page:gone', 'page:p0'] } }),
      ['c', 'a', 'b', 'd'],
    ],
    [
      'the stored order of one folder does not leak into another',
      source(['F/a.md', 'F/b.md', 'a.md', 'b.md'], { sort: 'manual', fileOrder: { 'private:F': ['page:p1'] } }),
      ['F/', '  b', '  a', 'a', 'b'],
    ],
    ['manual order is ignored under a by-name sort', source(['a.md', 'b.md'], { fileOrder: { 'private:': ['page:p1'] } }), ['a', 'b']],
    ['a branch heads the pages of its folder', source(['X.md', 'X/a.md', 'X/b.md', 'y.md']), ['X', '  a', '  b', 'y']],
    ['a .markdown page heads a branch too', source(['X.markdown', 'X/a.md']), ['X', '  a']],
    ['a .txt page heads no branch', source(['X.txt', 'X/a.md']), ['X/', '  a', 'X']],
    ['two claimants: no branch', source(['X.md', 'X.markdown', 'X/a.md']), ['X/', '  a', 'X', 'X']],
    ['an unbranchable page heads no branch', source(['X.md~', 'X/a.md']), ['X/', '  a', 'X']],
    ['a missing page heads no branch', source(['X.md!+', 'X/a.md']), ['X/', '  a', 'X']],
    [
      'the folder row stays for what the branch does not show',
      source(['X.md', 'X/a.md', 'X/Sub/b.md']),
      ['X/', '  Sub/', '    b', 'X', '  a'],
    ],
    ['branches nest', source(['X.md', 'X/Y.md', 'X/Y/z.md']), ['X', '  Y', '    z']],
    ['a branch needs the folder on the same side', source(['X.md', '$X/a.md']), ['X'], 'private'],
    ['shared pages go to the shared tree', source(['a.md', '$S/b.md']), ['S/', '  b'], 'shared'],
    ['missing pages are left out unless kept', source(['a.md!', 'b.md!+', 'c.md']), ['b', 'c']],
    [
      'files: canvas always, media only with local attachments, other files never',
      source(['a.md'], { listing: ['board.canvas', 'pic.png', 'notes.docx', 'a.md'] }),
      ['a', 'board.canvas'],
    ],
    [
      'local attachments show media files',
      source([], { localAttachments: true, listing: ['pic.png', 'M/song.mp3', 'x.md'] }),
      ['M/', '  song.mp3', 'pic.png'],
    ],
    ['a cloud asset always shows', source([], { listing: [{ path: 'S/f.pdf', dir: false, scope: 'shared', asset: true }] }), ['S/', '  f.pdf'], 'shared'],
    [
      'empty known folders show where a new page would go',
      source(['a.md'], { folders: ['E', 'E/deep', 'Full', 'Busy'], listing: ['Full/', 'Busy/', 'Busy/x.md'], newPageScope: (f) => (f.startsWith('E') ? 'private' : 'shared') }),
      ['E/', '  deep/', 'a'],
    ],
    ['a known folder holding a shown item of another scope shows only there', source(['$K/a.md'], { folders: ['K'] }), [], 'private'],
  ];
  it.each(cases)('%s', (_name, src, rows, scope) => {
    expect(outline(src, scope)).toEqual(rows);
  });

  it('caps the drawn depth at 7 and keeps the true level', () => {
    const deep = 'a/b/c/d/e/f/g/h/i/page.md';
    const forest = buildForest(source([deep]));
    const leaf = forest.rows.get('page:p0')!;
    expect([leaf.level, leaf.depth]).toEqual([10, 7]);
    expect(forest.rows.get('folder:a/b')!.depth).toBe(1);
  });

  it('gives each row its place among its siblings and its parents', () => {
    const forest = buildForest(source(['X.md', 'X/a.md', 'X/b.md', 'F/c.md']));
    const b = forest.rows.get('page:p2')!;
    expect([b.setsize, b.posinset, b.parent, b.parentPage, b.folder]).toEqual([2, 2, 'page:p0', 'p0', 'X']);
    expect(forest.rows.get('page:p3')!.parent).toBe('folder:F');
  });

  it('walks only through expanded folders', () => {
    const forest = buildForest(source(['A/B/x.md', 'A/y.md', 'z.md']));
    const keys = (expanded: string[]) => visibleRows(forest.scopes.private, new Set(expanded)).map((row) => row.key);
    expect(keys([])).toEqual(['folder:A', 'page:p2']);
    expect(keys(['A'])).toEqual(['folder:A', 'folder:A/B', 'page:p1', 'page:p2']);
    expect(keys(['A/B'])).toEqual(['folder:A', 'page:p2']);
  });
});

describe('TreeModel', () => {
  it('rebuilds only when an input changes and keeps the visible rows while nothing changed', () => {
    const model = new TreeModel();
    const src = source(['A/x.md', 'y.md']);
    let calls = 0;
    const make = () => {
      calls++;
      return src;
    };
    const expanded = ['A'];
    const first = model.build([1, 1, 'asc'], make);
    const rows = model.visible(first.scopes.private, expanded);
    // Renders of the window with the same tree, names and order.
    for (let i = 0; i < 5; i++) {
      const again = model.build([1, 1, 'asc'], make);
      expect(again).toBe(first);
      expect(model.visible(again.scopes.private, expanded)).toBe(rows);
    }
    expect(calls).toBe(1);
    expect(model.visible(first.scopes.private, [])).not.toBe(rows);
    model.build([2, 1, 'asc'], make);
    expect([calls, model.builds]).toEqual([2, 2]);
  });

  it('builds 10,000 pages in 166 folders without a scan per folder', () => {
    const pages: string[] = [];
    for (let i = 0; i < 10_000; i++) pages.push(`F${i % 166}/page ${i}.md`);
    const forest = buildForest(source(pages));
    expect(forest.scopes.private).toHaveLength(166);
    expect(forest.rows.size).toBe(10_166);
  });
});
