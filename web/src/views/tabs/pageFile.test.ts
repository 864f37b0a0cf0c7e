import { describe, expect, test } from 'vitest';
import { QuillfenError } from '../../shell/host/errors';
import type { SaveSession } from '../../workspace/export/save';
import { savePageMarkdown } from './pageFile';

type Work = Parameters<typeof savePageMarkdown>[1];

/** A window with one loaded page; `text` is what the page shows with its cards. */
function room(text = '- [x] Done\n') {
  const page = { id: 'p', path: 'notes/Plan.md', missing: false };
  const doc = { text };
  const lifetime = new AbortController();
  const w = {
    page,
    data: { pages: { p: page } },
    docs: new Map([['p', doc]]),
    text: () => w.shown,
    shown: text,
    isClosed: false,
    accessVersion: 1,
    accessSignal: lifetime.signal,
  };
  return { w, lifetime, page };
}

function desktop() {
  const saved: unknown[] = [];
  const session: SaveSession = {
    desktop: true,
    user: null,
    host: {
      folders: {
        invoke: async <T,>(_: string, args?: Record<string, unknown>) => {
          saved.push(args?.command);
          return true as T;
        },
      },
    },
  };
  return { session, saved };
}

const code = (promise: Promise<unknown>) => promise.then(() => 'saved', (e: unknown) => (e instanceof QuillfenError ? e.code : String(e)));

describe('saving the open page as Markdown', () => {
  test('saves the text as the page shows it under the page file name', async () => {
    const { w } = room('- [x] Card done\n');
    const { session, saved } = desktop();
    expect(await savePageMarkdown(session, w as unknown as Work)).toBe(true);
    expect(saved).toEqual([{ kind: 'saveCopy', name: 'Plan.md', data: Buffer.from('- [x] Card done\n').toString('base64'), token: null }]);
  });

  test.each<[string, (r: ReturnType<typeof room>) => void]>([
    ['the page is missing', (r) => void (r.page.missing = true)],
    ['the page is not loaded', (r) => r.w.docs.clear()],
    ['no page is open', (r) => void ((r.w as { page: unknown }).page = null)],
  ])('refuses at once when %s', async (_, spoil) => {
    const r = room();
    spoil(r);
    const { session, saved } = desktop();
    expect(await code(savePageMarkdown(session, r.w as unknown as Work))).toBe('denied');
    expect(saved).toEqual([]);
  });

  test.each<[string, (r: ReturnType<typeof room>) => void]>([
    ['the page was edited', (r) => r.w.docs.set('p', { text: 'new' })],
    ['a card changed its checkbox', (r) => void (r.w.shown = '- [ ] Done\n')],
    ['the page was renamed', (r) => void (r.w.data.pages.p = { ...r.page, path: 'Other.md' })],
    ['the page went missing', (r) => void (r.page.missing = true)],
    ['the access ended', (r) => r.lifetime.abort()],
    ['the access changed', (r) => void (r.w.accessVersion = 2)],
    ['the project closed', (r) => void (r.w.isClosed = true)],
  ])('refuses when %s while the export code loaded', async (_, spoil) => {
    const r = room();
    const { session, saved } = desktop();
    const saving = code(savePageMarkdown(session, r.w as unknown as Work));
    spoil(r);
    expect(await saving).toBe('denied');
    expect(saved).toEqual([]);
  });
});
