import { describe, expect, test, vi } from 'vitest';
import { QuillfenError } from '../../shell/host/errors';
import { resolveLinks, scanLinks } from '../document/inline';
import {
  GUARD_BRACKETS,
  GUARD_CHARACTERS,
  GUARD_LINES,
  linkGuard,
  linkRewriter,
  linkShift,
  publishHazards,
  type GuardDoc,
  type GuardFile,
  type GuardPage,
  type GuardWork,
} from './integrity';
import type { Scope } from '../files/paths';

describe('linkRewriter', () => {
  const base = ['a.md', 'b.md', 'c.md', 'notes/d.md'];
  // [what, pages before the move, old path, new path, linking page, text, expected text]
  const cases: [string, string[], string, string, string, string, string][] = [
    ['a link to the moved page follows it', base, 'a.md', 'archive/a.md', 'b.md', '[see](a.md)', '[see](archive/a.md)'],
    ['the moved page’s relative link keeps its page', base, 'a.md', 'archive/a.md', 'a.md', '[x](c.md)', '[x](../c.md)'],
    ['a link from a sub-folder', base, 'a.md', 'archive/a.md', 'notes/d.md', '[s](../a.md)', '[s](../archive/a.md)'],
    ['a link to another page stays', base, 'a.md', 'archive/a.md', 'b.md', '[x](c.md) [y](notes/d.md)', '[x](c.md) [y](notes/d.md)'],
    ['letter case of a Markdown target', base, 'a.md', 'archive/a.md', 'b.md', '[s](A.md)', '[s](archive/a.md)'],
    ['an angle-bracket target', base, 'a.md', 'archive/a.md', 'b.md', '[s](<a.md> "title")', '[s](<archive/a.md> "title")'],
    ['a Markdown target keeps its fragment', base, 'a.md', 'archive/a.md', 'b.md', '[s](a.md#top)', '[s](archive/a.md#top)'],
    ['a Markdown target without folder gets no ./', [...base, 'x/c.md'], 'a.md', 'z.md', 'b.md', '[s](a.md)', '[s](z.md)'],
    ['a bare wiki name stays bare', base, 'a.md', 'archive/a.md', 'b.md', '[[a]]', '[[a]]'],
    ['a bare wiki name takes the new name', base, 'a.md', 'archive/e.md', 'b.md', '[[a]] [[A|alias]]', '[[e]] [[e|alias]]'],
    ['a wiki name that another page shares becomes a path', [...base, 'x/e.md'], 'a.md', 'archive/e.md', 'b.md', '[[a]]', '[[archive/e]]'],
    ['a shared name in the same folder becomes ./name', [...base, 'x/z.md'], 'a.md', 'z.md', 'b.md', '[[a]]', '[[./z]]'],
    ['a wiki link keeps fragment and alias', base, 'a.md', 'e.md', 'b.md', '[[a#Heading|Alias]]', '[[e#Heading|Alias]]'],
    ['a wiki link written with extension keeps one', base, 'a.md', 'e.md', 'b.md', '[[a.md]]', '[[e.md]]'],
    ['an ambiguous wiki name is left', [...base, 'x/a.md'], 'a.md', 'archive/a.md', 'b.md', '[[a]]', '[[a]]'],
    ['the moved page’s bare wiki name stays', base, 'a.md', 'archive/a.md', 'a.md', '[[c]]', '[[c]]'],
    ['the moved page’s wiki path follows', base, 'a.md', 'archive/a.md', 'a.md', '[[notes/d]]', '[[../notes/d]]'],
    ['a rename in the same folder keeps own links as written', base, 'a.md', 'e.md', 'a.md', '[x](./c.md) [[notes/d]]', '[x](./c.md) [[notes/d]]'],
    ['the moved page’s link to itself', base, 'a.md', 'archive/e.md', 'a.md', '[me](a.md) [top](#top)', '[me](e.md) [top](#top)'],
    ['absolute and external targets stay', base, 'a.md', 'archive/a.md', 'a.md', '[x](/c.md) [y](https://e.com/c.md)', '[x](/c.md) [y](https://e.com/c.md)'],
    ['links in code stay', base, 'a.md', 'archive/a.md', 'b.md', '`[s](a.md)`\n\n```\n[s](a.md)\n```\n', '`[s](a.md)`\n\n```\n[s](a.md)\n```\n'],
    ['a space in a Markdown target', base, 'a.md', 'my notes/a b.md', 'b.md', '[s](a.md)', '[s](my%20notes/a%20b.md)'],
    ['a space in a wiki target', base, 'a.md', 'a b.md', 'b.md', '[[a]]', '[[a b]]'],
    ['a wiki target that used %20 keeps using it', ['old page.md', 'b.md'], 'old page.md', 'new page.md', 'b.md', '[[old%20page]]', '[[new%20page]]'],
    [
      'escapes in a Markdown target',
      base,
      'a.md',
      '100% [x] (v1)#2.md',
      'b.md',
      '[s](a.md)',
      '[s](100%25%20%5Bx%5D%20%28v1%29%232.md)',
    ],
    ['escapes in a wiki target', base, 'a.md', '100% [x] (v1)#2.md', 'b.md', '[[a]]', '[[100%25 %5Bx%5D (v1)%232]]'],
  ];

  test.each(cases)('%s', (_, pages, from, to, page, text, expected) => {
    expect(linkRewriter(from, to, pages)(text, page)).toBe(expected);
  });

  test.each(cases)('the rewritten links of "%s" name the page they named', (_, pages, from, to, page, text) => {
    const before = resolveLinks(pages);
    const afterPages = pages.map((p) => (p === from ? to : p));
    const after = resolveLinks(afterPages);
    const rewritten = linkRewriter(from, to, pages)(text, page);
    const location = page === from ? to : page;
    const old = scanLinks(text);
    const now = scanLinks(rewritten);
    expect(now).toHaveLength(old.length);
    old.forEach((link, k) => {
      const was = before(page, link.value);
      if (was.length !== 1 || link.value.startsWith('/') || link.value.includes(':')) return;
      const expected = was[0] === from ? to : was[0];
      const is = after(location, now[k]!.value);
      if (!link.wiki && now[k]!.value !== link.value) expect(is).toEqual([expected]);
      if (link.wiki) expect(is).toEqual([expected]);
    });
  });
});

describe('linkShift', () => {
  test('no test when no existing page shares a title with a new path', () => {
    expect(linkShift(['notes.md', 'b.md'], ['x/other.md'])).toBeUndefined();
  });

  // [existing pages, new paths, linking page, target, unsafe]
  test.each<[string[], string[], string, string, boolean]>([
    [['notes.md', 'b.md'], ['x/notes.md'], 'b.md', 'notes', true],
    [['notes.md', 'b.md'], ['x/notes.md'], 'b.md', 'Notes#Part|alias', true],
    [['notes.md', 'b.md'], ['x/notes.md'], 'b.md', 'b', false],
    [['notes.md', 'b.md'], ['x/notes.md'], 'b.md', 'missing', false],
    [['notes.md', 'x/notes.md', 'b.md'], ['y/notes.md'], 'b.md', 'notes', false],
    [['sub/notes.md', 'b.md'], ['notes.md'], 'b.md', 'sub/notes', false],
    [['a/x/notes.md', 'b.md'], ['x/notes.md'], 'b.md', 'x/notes', true],
  ])('%j + %j: %s links %s, unsafe %s', (existing, added, page, target, unsafe) => {
    expect(linkShift(existing, added)!(page, target)).toBe(unsafe);
  });
});

// ---------------------------------------------------------------------------

interface FakePage extends GuardPage {
  path: string;
  shared?: boolean;
  fileId?: string | null;
  review?: unknown;
}

class FakeWork implements GuardWork {
  isClosed = false;
  accessVersion = 1;
  treeVersion = 1;
  awaitingDisk = false;
  data: { pages: Record<string, FakePage>; scopes: Scope[]; connection?: unknown; conflicts: Record<string, unknown> };
  docs = new Map<string, { text: string; revision: number }>();
  indexText = new Map<string, string>();
  files = new Map<string, GuardFile>();
  reads: string[] = [];
  loads: string[] = [];
  folder: { read(path: string): Promise<GuardFile | null> } | null;

  constructor(pages: FakePage[], withFolder = true) {
    this.data = { pages: Object.fromEntries(pages.map((p) => [p.id, p])), scopes: [], conflicts: {} };
    this.folder = withFolder
      ? {
          read: async (path) => {
            this.reads.push(path);
            return this.files.get(path) ?? null;
          },
        }
      : null;
  }

  /** A page on disk, not loaded. */
  file(id: string, text: string): void {
    const page = this.data.pages[id]!;
    page.fileId = `f-${id}`;
    this.files.set(page.path, { text, fileId: page.fileId });
  }

  /** A loaded page whose file holds the same text. */
  open(id: string, text: string): void {
    this.file(id, text);
    this.docs.set(id, { text, revision: 1 });
  }

  async load(id: string): Promise<GuardDoc> {
    this.loads.push(id);
    const doc = { text: this.files.get(this.data.pages[id]!.path)?.text ?? '', revision: 1 };
    this.docs.set(id, doc);
    return doc;
  }
}

const linkConflict = (): never => {
  throw new QuillfenError('link_conflict');
};

async function codeOf(run: () => unknown): Promise<string> {
  try {
    await run();
  } catch (e) {
    return (e as QuillfenError).code;
  }
  return 'passed';
}

function pages(...paths: string[]): FakePage[] {
  return paths.map((path, k) => ({ id: `p${k}`, path }));
}

describe('linkGuard', () => {
  test.each([
    ['a new page that splits a wiki link', 'x/notes.md', 'link_conflict'],
    ['a new page with another title', 'x/other.md', 'passed'],
  ])('%s', async (_, path, outcome) => {
    const work = new FakeWork(pages('notes.md', 'b.md'));
    work.file('p0', '# Notes');
    work.file('p1', 'see [[notes]]');
    expect(await codeOf(async () => (await linkGuard(work, [path], false, linkConflict).complete()).verify())).toBe(outcome);
  });

  test('nothing is read when no title is at risk', async () => {
    const work = new FakeWork(pages('notes.md', 'b.md'));
    work.file('p1', 'see [[notes]]');
    (await linkGuard(work, ['x/other.md'], false, linkConflict).complete()).check();
    expect(work.reads).toEqual([]);
  });

  test('complete reads unloaded pages and review uses only what is at hand', async () => {
    const work = new FakeWork(pages('notes.md', 'b.md', 'c.md'));
    work.open('p0', '');
    work.file('p1', '[[notes]]');
    work.file('p2', '');
    expect(await codeOf(() => linkGuard(work, ['x/notes.md'], false, linkConflict).review())).toBe('passed');
    expect(work.reads).toEqual([]);
    expect(await codeOf(() => linkGuard(work, ['x/notes.md'], false, linkConflict).complete())).toBe('link_conflict');
    expect(work.reads).toEqual(['b.md']);
    work.indexText.set('b.md', '[[notes]]');
    expect(await codeOf(() => linkGuard(work, ['x/notes.md'], false, linkConflict).review())).toBe('link_conflict');
  });

  test('image links and links in code are not at risk', async () => {
    const work = new FakeWork(pages('notes.md', 'b.md'));
    work.open('p0', '');
    work.open('p1', '![[notes]] `[[notes]]`');
    expect(await codeOf(() => linkGuard(work, ['x/notes.md'], false, linkConflict).complete())).toBe('passed');
  });

  test('a cloud project loads its unloaded pages', async () => {
    const work = new FakeWork(pages('notes.md', 'b.md'), false);
    work.files.set('b.md', { text: '[[notes]]', fileId: 'x' });
    work.docs.set('p0', { text: '', revision: 1 });
    expect(await codeOf(() => linkGuard(work, ['x/notes.md'], false, linkConflict).complete())).toBe('link_conflict');
    expect(work.loads).toEqual(['p1']);
  });

  // Limits: the check is refused instead of done partly.
  const blocked = (text: string) => ['b.md', text] as const;
  test.each<[string, readonly (readonly [string, string])[], string]>([
    ['text over the character limit', [blocked('x'.repeat(GUARD_CHARACTERS + 1))], 'link_conflict'],
    ['two texts over it together', [blocked('x'.repeat(GUARD_CHARACTERS / 2)), ['c.md', 'x'.repeat(GUARD_CHARACTERS / 2 + 1)]], 'link_conflict'],
    ['too many lines', [blocked('\n'.repeat(GUARD_LINES))], 'link_conflict'],
    ['the most lines', [blocked('\r\n'.repeat(GUARD_LINES - 1))], 'passed'],
    ['a bracket-heavy line', [blocked('['.repeat(Math.sqrt(GUARD_BRACKETS) + 1))], 'link_conflict'],
    ['the densest line allowed', [blocked('['.repeat(Math.sqrt(GUARD_BRACKETS)) + '\n' + '['.repeat(2048))], 'passed'],
    ['too many links', [blocked('[[a]]\n'.repeat(50_001)), ['c.md', '[[a]]\n'.repeat(50_000)]], 'link_conflict'],
    ['the most links', [blocked('[[a]]\n'.repeat(50_000)), ['c.md', '[[a]]\n'.repeat(50_000)]], 'passed'],
  ])('%s', async (_, texts, outcome) => {
    const work = new FakeWork(pages('notes.md', 'b.md', 'c.md'));
    work.open('p0', '');
    work.open('p2', '');
    for (const [path, text] of texts) work.open(path === 'b.md' ? 'p1' : 'p2', text);
    expect(await codeOf(() => linkGuard(work, ['x/notes.md'], false, linkConflict).complete())).toBe(outcome);
  });

  test('more than 1000 pages to scan is refused before anything is read', async () => {
    const many = pages('notes.md', ...Array.from({ length: 1000 }, (_, k) => `p/${k}.md`));
    const work = new FakeWork(many);
    const onConflict = vi.fn(linkConflict);
    expect(await codeOf(() => linkGuard(work, ['x/notes.md'], false, onConflict).complete())).toBe('link_conflict');
    expect(onConflict).toHaveBeenCalledTimes(1);
    expect(work.reads).toEqual([]);
    // In a cloud project only pages still to load count.
    const cloud = new FakeWork(many, false);
    for (const page of many.slice(0, 2)) cloud.docs.set(page.id, { text: '', revision: 1 });
    expect(await codeOf(() => linkGuard(cloud, ['x/notes.md'], false, linkConflict).complete())).toBe('passed');
  });

  test('a long scan yields to the event loop and notices what changed meanwhile', async () => {
    const work = new FakeWork(pages('notes.md', 'b.md', 'c.md'));
    work.open('p0', '');
    work.open('p1', '');
    work.open('p2', '');
    // Every reading of the clock is 25 ms later: each page scanned is "long work".
    let clock = 0;
    const spy = vi.spyOn(performance, 'now').mockImplementation(() => (clock += 25));
    try {
      setTimeout(() => work.treeVersion++, 0);
      expect(await codeOf(() => linkGuard(work, ['x/notes.md'], false, linkConflict).complete())).toBe('stale_edit');
      // Without the passing time nothing yields, so the same change lands after the check.
      spy.mockImplementation(() => clock);
      setTimeout(() => work.treeVersion++, 0);
      expect(await codeOf(() => linkGuard(work, ['x/notes.md'], false, linkConflict).complete())).toBe('passed');
    } finally {
      spy.mockRestore();
    }
  });

  test('a conflict callback that returns still refuses', async () => {
    const work = new FakeWork(pages('notes.md', 'b.md'));
    work.open('p0', '');
    work.open('p1', '[[notes]]');
    const lenient = (() => undefined) as unknown as () => never;
    expect(await codeOf(() => linkGuard(work, ['x/notes.md'], false, lenient).complete())).toBe('link_conflict');
  });

  test.each<[string, (w: FakeWork) => void, string]>([
    ['an unloaded page without file identity', (w) => (w.data.pages.p1!.fileId = null), 'stale_edit'],
    ['a file replaced by another', (w) => w.files.set('b.md', { text: '', fileId: 'other' }), 'stale_edit'],
    ['a file gone', (w) => w.files.delete('b.md'), 'stale_edit'],
    ['an unloaded shared page', (w) => (w.data.pages.p1!.shared = true), 'stale_edit'],
    ['an unloaded page under review', (w) => (w.data.pages.p1!.review = {}), 'stale_edit'],
    ['a closed workspace', (w) => (w.isClosed = true), 'audience_changed'],
    ['a workspace waiting for the disk', (w) => (w.awaitingDisk = true), 'stale_edit'],
  ])('complete: %s', async (_, spoil, code) => {
    const work = new FakeWork(pages('notes.md', 'b.md'));
    work.open('p0', '');
    work.file('p1', '');
    spoil(work);
    expect(await codeOf(() => linkGuard(work, ['x/notes.md'], false, linkConflict).complete())).toBe(code);
  });

  test.each<[string, (w: FakeWork) => void, string]>([
    ['nothing changed', () => {}, 'passed'],
    ['access changed', (w) => w.accessVersion++, 'audience_changed'],
    ['folder changed', (w) => (w.folder = { read: async () => null }), 'audience_changed'],
    ['listing changed', (w) => w.treeVersion++, 'stale_edit'],
    ['scopes changed', (w) => (w.data.scopes = [{ folder: 'x', name: 'x' }]), 'scope_boundary'],
    ['a scanned document edited', (w) => (w.docs.get('p0')!.revision = 2), 'stale_edit'],
    ['a scanned page loaded', (w) => w.docs.set('p1', { text: '', revision: 1 }), 'stale_edit'],
    ['a scanned page moved', (w) => (w.data.pages.p1!.path = 'z.md'), 'stale_edit'],
    ['a scanned page record replaced', (w) => (w.data.pages.p1 = { ...w.data.pages.p1! }), 'stale_edit'],
    ['a conflict on a scanned page', (w) => (w.data.conflicts.p0 = { kind: 'x' }), 'stale_edit'],
    ['an indexed text changed', (w) => w.indexText.set('b.md', 'new'), 'stale_edit'],
  ])('check: %s', async (_, spoil, code) => {
    const work = new FakeWork(pages('notes.md', 'b.md'));
    work.open('p0', '');
    work.file('p1', '');
    const guard = await linkGuard(work, ['x/notes.md'], false, linkConflict).complete();
    spoil(work);
    expect(await codeOf(() => guard.check())).toBe(code);
  });

  test.each<[string, (w: FakeWork) => void, string]>([
    ['files as scanned', () => {}, 'passed'],
    ['a read file edited outside', (w) => w.files.set('b.md', { text: 'x', fileId: 'f-p1' }), 'stale_edit'],
    ['a loaded page’s file edited outside', (w) => w.files.set('notes.md', { text: 'x', fileId: 'f-p0' }), 'stale_edit'],
    ['a file replaced', (w) => w.files.set('b.md', { text: '', fileId: 'new' }), 'stale_edit'],
  ])('verify: %s', async (_, spoil, code) => {
    const work = new FakeWork(pages('notes.md', 'b.md'));
    work.open('p0', '');
    work.file('p1', '');
    const guard = await linkGuard(work, ['x/notes.md'], false, linkConflict).complete();
    spoil(work);
    expect(await codeOf(() => guard.verify())).toBe(code);
  });

  describe('shared pages of a linked folder', () => {
    // Locally [[notes]] names two pages already; among the shared pages it names one.
    function linked(): FakeWork {
      const work = new FakeWork([
        { id: 's0', path: 'Shared/notes.md', shared: true },
        { id: 's1', path: 'Shared/b.md', shared: true },
        { id: 'l0', path: 'Private/notes.md' },
      ]);
      work.data.scopes = [{ folder: 'Shared', name: '' }];
      work.data.connection = { id: 'project' };
      work.open('s0', '');
      work.open('s1', '[[notes]]');
      work.open('l0', '');
      return work;
    }

    test.each([
      ['checked in their cloud form', true, ['Shared/x/notes.md'], 'link_conflict'],
      ['not checked when not asked', false, ['Shared/x/notes.md'], 'passed'],
      ['a new path outside every scope', true, ['Private/y/notes.md'], 'stale_edit'],
    ])('%s', async (_, shared, paths, code) => {
      expect(await codeOf(() => linkGuard(linked(), paths, shared, linkConflict).complete())).toBe(code);
    });

    test('only the shared pages are scanned when no local title is at risk', async () => {
      const work = linked();
      work.data.pages.l0!.path = 'Private/other.md';
      work.docs.delete('l0');
      expect(await codeOf(() => linkGuard(work, ['Shared/x/notes.md'], true, linkConflict).complete())).toBe('link_conflict');
    });

    test('pages under review are left out of the cloud form', async () => {
      const work = linked();
      work.data.pages.s0!.review = {};
      expect(await codeOf(() => linkGuard(work, ['Shared/x/notes.md'], true, linkConflict).complete())).toBe('passed');
    });
  });
});

describe('publishHazards', () => {
  const scopes: Scope[] = [{ folder: 'Notes', name: 'Shared' }];
  test.each<[string, string[]]>([
    ['[x](b.md) [[b]] [[sub/c|C]] [t](#top)', []],
    ['[x](https://e.com/a) [m](mailto:a@b.c) [p](//host/x)', []],
    ['[x](../Other/b.md)', ['../Other/b.md', 'Notes/a.md']],
    ['[x](%ZZ) [y](/abs.md)', ['%ZZ', '/abs.md']],
    ['[x](%ZZ) and [x](%ZZ) again', ['%ZZ']],
    ['![img](pic.png) ![[pic.png]]', ['Notes/a.md']],
    ['password = hunter2', ['Notes/a.md']],
    ['API_TOKEN:abc', ['Notes/a.md']],
    ['Private_Key :x', ['Notes/a.md']],
    ['my tokens: three', []],
    ['see file:///etc/passwd', ['Notes/a.md']],
    ['a profile:x', []],
    ['C:\\Users\\me', ['Notes/a.md']],
    ['abc:\\x', []],
    ['up ../one', ['Notes/a.md']],
  ])('%s', (text, expected) => {
    expect(publishHazards('Notes/a.md', text, scopes)).toEqual(expected);
  });
});
