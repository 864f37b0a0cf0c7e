import { describe, expect, test } from 'vitest';
import { PageDoc } from '../document/pagedoc';
import { notePageProperties, pageProperties, userProperties, type PropertyPage, type PropertyWork } from './properties';
import type { BlockLayout } from '../files/sidefiles';

type SideFile = { path: string; layout: Record<string, BlockLayout> };

class FakeWork implements PropertyWork {
  isClosed = false;
  state = 'local';
  accessSignal = new AbortController().signal;
  data: { pages: Record<string, PropertyPage> } = { pages: {} };
  docs = new Map<string, PageDoc>();
  folder: unknown = {};
  metadata = new Map<string, SideFile>();
  awaitingDisk = false;
  recovery: unknown = null;
  error: unknown = null;

  page(path: string, extra: Partial<PropertyPage> = {}): PropertyPage {
    const page = { id: `id-${Object.keys(this.data.pages).length}`, path, version: 0, ...extra };
    this.data.pages[page.id] = page;
    return page;
  }
}

function docWith(props: Record<string, string>): PageDoc {
  const doc = PageDoc.open('# Page\n');
  doc.configure('page', { props });
  return doc;
}

const shown = (value: ReadonlyMap<string, string> | undefined) => (value === undefined ? 'unknown' : Object.fromEntries(value));

describe('userProperties', () => {
  test.each<[Record<string, string> | undefined, Record<string, string>]>([
    [undefined, {}],
    [{ 'quillfen.canvas.default': '1', Status: 'Draft' }, { Status: 'Draft' }],
    [{ 'quillfen.page.heading-name': 'T', 'Canvas:x': 'a', __x: 'b', prototype: 'c', constructor: 'd', ' ': 'e', Owner: 'Ann' }, { Owner: 'Ann' }],
    [{ ['k'.repeat(100)]: 'long', ['k'.repeat(101)]: 'longer', 'a\u0001': 'control' }, { ['k'.repeat(100)]: 'long' }],
  ])('%j', (props, expected) => {
    expect(Object.fromEntries(userProperties(props === undefined ? {} : { props }))).toEqual(expected);
  });
});

describe('pageProperties', () => {
  // [what, set-up of a folder workspace and one page at a.md, expected]
  const cases: [string, (w: FakeWork, p: PropertyPage) => void, Record<string, string> | 'unknown'][] = [
    ['the open document', (w, p) => w.docs.set(p.id, docWith({ Status: 'Open' })), { Status: 'Open' }],
    ['the side file of the current path', (w, p) => w.metadata.set(p.id, { path: 'a.md', layout: { page: { props: { Status: 'Disk' } } } }), { Status: 'Disk' }],
    ['a side file without page entry', (w, p) => w.metadata.set(p.id, { path: 'a.md', layout: {} }), {}],
    ['no side file in a settled folder', () => {}, {}],
    ['no side file while waiting for the disk', (w) => (w.awaitingDisk = true), 'unknown'],
    ['no side file with a recovery pending', (w) => (w.recovery = { writes: [] }), 'unknown'],
    ['no side file with an error', (w) => (w.error = 'io'), 'unknown'],
    ['a shared page without side file', (w, p) => Object.assign(p, { shared: true }), 'unknown'],
    ['a side file naming the old path', (w, p) => w.metadata.set(p.id, { path: 'old.md', layout: { page: { props: { S: 'x' } } } }), 'unknown'],
    ['a missing page', (w, p) => Object.assign(p, { missing: true }), 'unknown'],
    ['a record no longer the workspace’s', (w, p) => (w.data.pages[p.id] = { ...p }), 'unknown'],
    ['a closed workspace', (w) => (w.isClosed = true), 'unknown'],
    ['a revoked workspace', (w) => (w.state = 'revoked'), 'unknown'],
    ['a shared page once access expired', (w, p) => {
      Object.assign(p, { shared: true });
      w.state = 'expired';
      w.docs.set(p.id, docWith({ S: 'x' }));
    }, 'unknown'],
    ['a private page once access expired', (w, p) => {
      w.state = 'expired';
      w.docs.set(p.id, docWith({ S: 'x' }));
    }, { S: 'x' }],
  ];

  test.each(cases)('%s', (_, setUp, expected) => {
    const work = new FakeWork();
    const page = work.page('a.md');
    setUp(work, page);
    expect(shown(pageProperties(work, page))).toEqual(expected);
  });

  test('an edited document gives its new properties', () => {
    const work = new FakeWork();
    const page = work.page('a.md');
    const doc = docWith({ Status: 'One' });
    work.docs.set(page.id, doc);
    expect(shown(pageProperties(work, page))).toEqual({ Status: 'One' });
    doc.configure('page', { props: { Status: 'Two' } });
    expect(shown(pageProperties(work, page))).toEqual({ Status: 'Two' });
  });

  test('a page moved outside the program is unknown until its document is loaded', () => {
    const work = new FakeWork();
    const page = work.page('moved.md');
    work.metadata.set(page.id, { path: 'a.md', layout: { page: { props: { Status: 'Old' } } } });
    expect(pageProperties(work, page)).toBeUndefined();
    const doc = docWith({ Status: 'Loaded' });
    work.docs.set(page.id, doc);
    notePageProperties(work, page, doc);
    expect(shown(pageProperties(work, page))).toEqual({ Status: 'Loaded' });
  });

  describe('snapshots', () => {
    // A cloud replica: no folder, so only what was noted can answer.
    function replica() {
      const work = new FakeWork();
      work.folder = undefined;
      const page = work.page('a.md', { shared: true, version: 3 }) as { -readonly [K in keyof PropertyPage]: PropertyPage[K] };
      notePageProperties(work, page, docWith({ Status: 'Seen' }));
      return { work, page };
    }

    test.each<[string, (w: FakeWork, p: { version: number; path: string; shared?: boolean }) => void, Record<string, string> | 'unknown']>([
      ['as noted', () => {}, { Status: 'Seen' }],
      ['after a new version', (_, p) => (p.version = 4), 'unknown'],
      ['after a move', (_, p) => (p.path = 'b.md'), 'unknown'],
      ['after the sharing changed', (_, p) => (p.shared = false), 'unknown'],
      ['after access was lost', (w) => (w.accessSignal = new AbortController().signal), 'unknown'],
      ['after the workspace was revoked and restored', (w) => {
        w.state = 'revoked';
        pageProperties(w, w.data.pages['id-0']!);
        w.state = 'synced';
      }, 'unknown'],
    ])('%s', (_, change, expected) => {
      const { work, page } = replica();
      change(work, page);
      expect(shown(pageProperties(work, page))).toEqual(expected);
    });

    test('a document that is not the open one is not noted', () => {
      const { work, page } = replica();
      const open = docWith({ Status: 'Open' });
      work.docs.set(page.id, open);
      notePageProperties(work, page, docWith({ Status: 'Stray' }));
      expect(shown(pageProperties(work, page))).toEqual({ Status: 'Open' });
    });

    test('a noted layout entry wins over the document’s', () => {
      const work = new FakeWork();
      work.folder = undefined;
      const page = work.page('a.md');
      notePageProperties(work, page, docWith({ Status: 'Doc' }), { props: { Status: 'Entry' } });
      expect(shown(pageProperties(work, page))).toEqual({ Status: 'Entry' });
    });
  });
});
