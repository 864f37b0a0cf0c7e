// @vitest-environment jsdom
import { afterEach, describe, expect, test, vi } from 'vitest';
import { QuillfenError } from '../../shell/host/errors';
import { checkAccess } from './html';
import { printPage } from './print';

const PAGE = '1b8c7c1e-5f3a-4d7e-9b1a-2c3d4e5f6a71';
const doc = { rowAt: () => undefined, meta: () => ({}) };

function fakeWork(over: Record<string, unknown> = {}) {
  const lifetime = new AbortController();
  const page = { id: PAGE, path: 'Trip.md', shared: false, version: 1, ...over };
  const w = {
    data: { pages: { [PAGE]: page } },
    docs: new Map([[PAGE, doc]]),
    text: () => '# Trip\n\nbody\n',
    isClosed: false,
    state: 'local',
    connection: null,
    accessVersion: 1,
    accessSignal: lifetime.signal,
  };
  return { w: w as never, lifetime };
}
const session = { desktop: true, user: null } as never;
const codeOf = (run: () => unknown) => {
  try {
    run();
    return 'passed';
  } catch (e) {
    return e instanceof QuillfenError ? e.code : String(e);
  }
};

afterEach(() => {
  document.body.replaceChildren();
  vi.useRealTimers();
});

describe('the print frame', () => {
  test('is sandboxed without scripts, hidden, holds the document inline, and goes when access ends', async () => {
    const { w, lifetime } = fakeWork();
    const started = printPage(session, w, 'en', PAGE);
    const frame = document.querySelector('iframe')!;
    expect(frame.getAttribute('sandbox')).toBe('allow-same-origin allow-modals');
    expect([frame.getAttribute('aria-hidden'), frame.tabIndex, frame.title, frame.style.left]).toEqual(['true', -1, 'Print page', '-10000px']);
    expect(frame.src).toMatch(/^blob:/);
    const html = await (await fetch(frame.src)).text();
    expect(html).toContain("default-src 'none'");
    expect(html).toContain('<h1>Trip</h1>');
    lifetime.abort();
    await expect(started).rejects.toMatchObject({ code: 'denied' });
    expect(document.querySelector('iframe')).toBeNull();
  });

  test('a frame that never loads is removed with unsupported', async () => {
    vi.useFakeTimers();
    const { w } = fakeWork();
    const started = printPage(session, w, 'en', PAGE);
    const settled = expect(started).rejects.toMatchObject({ code: 'unsupported' });
    vi.advanceTimersByTime(15_000);
    await settled;
    expect(document.querySelector('iframe')).toBeNull();
  });
});

describe('access to print or save a page', () => {
  test.each([
    ['a local page', {}, {}, 'passed'],
    ['a closed workspace', {}, { isClosed: true }, 'denied'],
    ['a page missing on disk', { missing: true }, {}, 'missing_page'],
    ['a text file', { path: 'a.txt' }, {}, 'unsupported'],
    ['a shared page without a connection', { shared: true }, {}, 'denied'],
    ['a shared page of a viewer role', { shared: true }, { connection: { account: 'u', role: 5 }, user: { id: 'u' } }, 'denied'],
    ['a shared page of an editor', { shared: true }, { connection: { account: 'u', role: 2 }, user: { id: 'u' } }, 'passed'],
  ])('%s', (_, page, work, expected) => {
    const { w } = fakeWork(page);
    expect(codeOf(() => checkAccess({ desktop: true, user: null, ...({} as object) } as never, Object.assign(w as object, work) as never, PAGE))).toBe(expected);
  });

  test('a public view may not', () => {
    const { w } = fakeWork();
    expect(codeOf(() => checkAccess({ desktop: true, user: null, publicView: true } as never, w, PAGE))).toBe('denied');
  });
});
