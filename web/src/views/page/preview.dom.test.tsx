// @vitest-environment jsdom
import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { render, settle, type Rendered } from '../../shell/testing/render';
import { QuillfenError } from '../../shell/host/errors';
import { RoomContext, type RoomContextValue } from '../room/context';
import { roomText } from '../room/messages';
import { BlockPreview } from './BlockPreview';
import { pageText } from './messages';

const BOARD = '5a0c1e9e-2f7b-4c1d-9a51-0d6c1f3b7e21';
const PNG = new Uint8Array([0x89, 0x50, 0x4e, 0x47]);

let made: { url: string; blob: Blob }[] = [];
let revoked: string[] = [];
beforeEach(() => {
  made = [];
  revoked = [];
  URL.createObjectURL = (blob: Blob) => {
    const url = `blob:test/${made.length}`;
    made.push({ url, blob: blob as Blob });
    return url;
  };
  URL.revokeObjectURL = (url: string) => void revoked.push(url);
});

let view: Rendered | null = null;
afterEach(() => {
  view?.unmount();
  view = null;
});

function room(onDisk: Record<string, Uint8Array>) {
  const reads: string[] = [];
  const w = {
    data: { pages: { p1: { id: 'p1', path: 'notes/plan.md' } }, boards: { [BOARD]: { id: BOARD, data: { name: 'Road map' } } } },
    docs: new Map([['p1', {}]]),
    isClosed: false,
    files: Object.keys(onDisk).map((path) => ({ path, dir: false, size: onDisk[path]!.length })),
    file: vi.fn(async (path: string) => {
      reads.push(path);
      const bytes = onDisk[path];
      if (!bytes) throw new QuillfenError('not_found');
      // The file's own say about its type is never used.
      return { bytes, type: 'text/html' };
    }),
    report: vi.fn(),
  };
  const c = { w, t: roomText('en'), locale: 'en', open: vi.fn(async () => {}), link: vi.fn(async () => {}) } as unknown as RoomContextValue;
  const show = async (props: { kind: string; raw: string; view?: string }) => {
    const node = (
      <RoomContext.Provider value={c}>
        <BlockPreview page="p1" id="b1" t={pageText('en')} {...props} />
      </RoomContext.Provider>
    );
    if (view) view.rerender(node);
    else view = render(node);
    await settle();
  };
  return { w, c, reads, show };
}

const q = (selector: string) => view!.host.querySelector(selector);

describe('the preview of an image row', () => {
  it('shows the project file from an object address of our type, captioned; the address goes when the path changes or the row goes', async () => {
    const r = room({ 'notes/cat.png': PNG, 'notes/dog.png': PNG });
    await r.show({ kind: 'image', raw: '![Cat](<cat.png>)' });
    const img = q('figure.block-figure img.image-media') as HTMLImageElement;
    expect(img.getAttribute('src')).toBe('blob:test/0');
    expect(img.alt).toBe('Cat');
    expect(made[0]!.blob.type).toBe('image/png');
    expect(q('figcaption')?.textContent).toBe('Cat');
    // The same link drawn again reads nothing more.
    await r.show({ kind: 'image', raw: '![Cat](<cat.png>)' });
    expect(r.reads).toEqual(['notes/cat.png']);
    await r.show({ kind: 'image', raw: '![](<dog.png>)' });
    expect(r.reads).toEqual(['notes/cat.png', 'notes/dog.png']);
    expect(revoked).toEqual(['blob:test/0']);
    expect(q('figcaption')).toBeNull();
    view!.unmount();
    view = null;
    expect(revoked).toEqual(['blob:test/0', 'blob:test/1']);
  });

  it('a missing file shows its error with "Try again", which reads again', async () => {
    const r = room({});
    await r.show({ kind: 'image', raw: '![[gone.png|120]]' });
    expect((q('figure') as HTMLElement).style.maxWidth).toBe('120px');
    const error = q('.media-error[role="alert"]')!;
    expect(error.textContent).toContain('Try again');
    await act(async () => (error.querySelector('button') as HTMLButtonElement).click());
    await settle();
    expect(r.reads).toEqual(['notes/gone.png', 'notes/gone.png']);
    expect(made).toEqual([]);
  });

  it('on a long page the file is read only once its row nears the view', async () => {
    const observed: { fire: (near: boolean) => void; root: unknown }[] = [];
    vi.stubGlobal(
      'IntersectionObserver',
      class {
        constructor(
          private readonly callback: (entries: { isIntersecting: boolean }[]) => void,
          private readonly options: { root: unknown },
        ) {}
        observe() {
          observed.push({ fire: (near) => this.callback([{ isIntersecting: near }]), root: this.options.root });
        }
        disconnect() {}
      },
    );
    try {
      const r = room({ 'notes/cat.png': PNG });
      await r.show({ kind: 'image', raw: '![Cat](<cat.png>)' });
      expect(r.reads).toEqual([]);
      expect(q('figure .media-loading')).not.toBeNull();
      await act(async () => observed[0]!.fire(false));
      expect(r.reads).toEqual([]);
      await act(async () => observed[0]!.fire(true));
      await settle();
      expect(r.reads).toEqual(['notes/cat.png']);
      expect(q('figure img')?.getAttribute('src')).toBe('blob:test/0');
    } finally {
      vi.unstubAllGlobals();
    }
  });

  it('clicking the image opens it in the file tab', async () => {
    const r = room({ 'notes/cat.png': PNG });
    await r.show({ kind: 'image', raw: '![Cat](<cat.png>)' });
    await act(async () => (q('.image-link') as HTMLButtonElement).click());
    expect(r.c.open).toHaveBeenCalledWith({ kind: 'file', id: 'notes/cat.png' });
  });
});

describe('the preview of an attachment row', () => {
  it.each([
    ['a file opens in the file tab', '[Report](<report.pdf>)', 'Report', 'open', [{ kind: 'file', id: 'notes/report.pdf' }]],
    ['a page opens as a link from the page', '[](<Ideas.md>)', 'Ideas.md', 'link', ['Ideas.md', 'p1', expect.any(Function)]],
  ])('%s', async (_, raw, label, call, args) => {
    const r = room({});
    await r.show({ kind: 'attachment', raw });
    const button = q('button.attachment-link') as HTMLButtonElement;
    expect(button.textContent).toBe(label);
    await act(async () => button.click());
    expect(r.c[call as 'open' | 'link']).toHaveBeenCalledWith(...args);
    // Showing reads no bytes.
    expect(r.reads).toEqual([]);
  });

  it('a failed open is reported', async () => {
    const r = room({});
    (r.c.link as ReturnType<typeof vi.fn>).mockRejectedValueOnce(new QuillfenError('invalid_url'));
    await r.show({ kind: 'attachment', raw: '[](<Ideas.md>)' });
    await act(async () => (q('button.attachment-link') as HTMLButtonElement).click());
    await settle();
    expect(r.w.report).toHaveBeenCalledWith('invalid_url');
  });

  it('label text is text: markup in it is not drawn', async () => {
    const r = room({});
    await r.show({ kind: 'attachment', raw: '[<img src=x onerror=alert(1)>](<a.pdf>)' });
    expect(q('img')).toBeNull();
    expect(q('.attachment-name')?.textContent).toBe('<img src=x onerror=alert(1)>');
  });
});

describe('the preview of an embedded board', () => {
  it.each([
    ['a board that exists: its name, no control leading nowhere', '**Road map**', BOARD, '.embedded-board', 'Road map'],
    ['a board that is gone: the row text, muted', '**Old board**', '0b0c1e9e-2f7b-4c1d-9a51-0d6c1f3b7e22', '.preview-text.muted', 'Old board'],
    ['gone, with no text of its own', '', '0b0c1e9e-2f7b-4c1d-9a51-0d6c1f3b7e22', '.preview-text.muted', 'Board not found'],
  ])('%s', async (_, raw, board, selector, text) => {
    const r = room({});
    await r.show({ kind: 'paragraph', raw, view: board });
    expect(q(selector)?.textContent).toBe(text);
    expect(view!.host.querySelectorAll('button')).toHaveLength(0);
  });
});
