import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import pkg from '../../../package.json';

type Modules = typeof import('./command') & typeof import('./errors');

const invoke = vi.fn();

// Fresh copies of the modules, so that the lazily loaded invoke module is loaded anew.
async function load(core: () => { invoke: typeof invoke } = () => ({ invoke })): Promise<Modules> {
  vi.resetModules();
  vi.doMock('../../desktop/core', core);
  return { ...(await import('./command')), ...(await import('./errors')) };
}

function onDesktop(): void {
  vi.stubGlobal('window', { __QUILLFEN_INTERNALS__: {}, open: vi.fn() });
}

async function failure(p: Promise<unknown>): Promise<unknown> {
  try {
    await p;
  } catch (e) {
    return e;
  }
  throw new Error('expected a rejection');
}

beforeEach(() => {
  invoke.mockReset();
});

afterEach(() => {
  vi.unstubAllGlobals();
  vi.doUnmock('../../desktop/core');
});

describe('isDesktop', () => {
  it.each<[string, unknown, boolean]>([
    ['no window', undefined, false],
    ['a browser window', {}, false],
    ['a window whose internals are null', { __QUILLFEN_INTERNALS__: null }, false],
    ['the desktop window', { __QUILLFEN_INTERNALS__: { invoke() {} } }, true],
  ])('%s', async (_, win, expected) => {
    if (win !== undefined) vi.stubGlobal('window', win);
    const { isDesktop } = await load();
    expect(isDesktop()).toBe(expected);
  });
});

describe('invokeCommand', () => {
  it('passes name and arguments and returns the result', async () => {
    invoke.mockResolvedValue({ ok: 1 });
    const { invokeCommand } = await load();
    await expect(invokeCommand('local', { command: { kind: 'list' } })).resolves.toEqual({ ok: 1 });
    expect(invoke).toHaveBeenCalledWith('local', { command: { kind: 'list' } });
  });

  it.each([
    ['conflict:notes/a.md', 'conflict'],
    ['io', 'io'],
    ['invalid args `command` for command `local`: command local missing required key command', 'unexpected'],
    ['Command Local not found', 'unexpected'],
  ])('turns the rejection %j into a QuillfenError', async (text, code) => {
    invoke.mockRejectedValue(text);
    const { invokeCommand, QuillfenError } = await load();
    const e = await failure(invokeCommand('local', {}));
    expect(e).toBeInstanceOf(QuillfenError);
    expect(e).toMatchObject({ code, status: 0, details: text });
  });

  it('reports a failed load of the invoke module, and loads again on the next call', async () => {
    let broken = true;
    const { invokeCommand, QuillfenError } = await load(() => {
      if (broken) throw new Error('Failed to fetch dynamically imported module');
      return { invoke };
    });
    const e = await failure(invokeCommand('environment'));
    expect(e).toBeInstanceOf(QuillfenError);
    expect(e).toMatchObject({ code: 'unexpected' });
    // The loader's own message, whatever wording it uses, travels as text.
    expect(typeof (e as InstanceType<typeof QuillfenError>).details).toBe('string');

    broken = false;
    invoke.mockResolvedValue(true);
    await expect(invokeCommand('can_resume', { profile: null })).resolves.toBe(true);
  });
});

describe('postExport', () => {
  const TOKEN = '0f8e2a4c-1b3d-4e5f-8a9b-0c1d2e3f4a5b';
  const buffer = Uint8Array.from([9, 1, 2, 3, 9]);

  it('posts only the piece’s own bytes at its offset to the host’s origin', async () => {
    const fetch = vi.fn(async () => new Response(null, { status: 200 }));
    vi.stubGlobal('fetch', fetch);
    const { postExport } = await load();
    await postExport(TOKEN, 4_194_304, buffer.subarray(1, 4));
    const [url, init] = fetch.mock.calls[0] as unknown as [string, RequestInit];
    expect([url, init.method]).toEqual([`/__export/${TOKEN}/4194304`, 'POST']);
    expect([...new Uint8Array(await new Response(init.body).arrayBuffer())]).toEqual([1, 2, 3]);
  });

  it.each<[string, () => Promise<Response>, string]>([
    ['a refused token', async () => new Response('bad_path', { status: 400 }), 'bad_path'],
    ['a piece over the most', async () => new Response('too_large', { status: 400 }), 'too_large'],
    ['a full disk', async () => new Response('storage_full', { status: 400 }), 'storage_full'],
    ['a refusal without a code', async () => new Response('', { status: 400 }), 'unexpected'],
    ['a request the host did not take', () => Promise.reject(new TypeError('Load failed')), 'io'],
  ])('%s comes out as its code', async (_, answer, code) => {
    vi.stubGlobal('fetch', vi.fn(answer));
    const { postExport, QuillfenError } = await load();
    const e = await failure(postExport(TOKEN, 0, buffer));
    expect(e).toBeInstanceOf(QuillfenError);
    expect(e).toMatchObject({ code });
  });

  it.each([
    ['not a token', 'S1', 0],
    ['an offset below zero', TOKEN, -1],
    ['an offset that is no whole number', TOKEN, 0.5],
  ])('%s is refused before any request', async (_, token, at) => {
    const fetch = vi.fn();
    vi.stubGlobal('fetch', fetch);
    const { postExport } = await load();
    expect(await failure(postExport(token, at, buffer))).toMatchObject({ code: 'bad_path' });
    expect(fetch).not.toHaveBeenCalled();
  });
});

describe('postUpload', () => {
  const TICKET = '6d1f0e2a-9c3b-4a5d-8e7f-1a2b3c4d5e6f';

  it('posts only the body’s own bytes under its ticket to the host’s origin', async () => {
    const fetch = vi.fn(async () => new Response(null, { status: 200 }));
    vi.stubGlobal('fetch', fetch);
    const { postUpload } = await load();
    await postUpload(TICKET, Uint8Array.from([9, 1, 2, 3, 9]).subarray(1, 4));
    const [url, init] = fetch.mock.calls[0] as unknown as [string, RequestInit];
    expect([url, init.method]).toEqual([`/__upload/${TICKET}`, 'POST']);
    expect([...new Uint8Array(await new Response(init.body).arrayBuffer())]).toEqual([1, 2, 3]);
  });

  it.each<[string, () => Promise<Response>, string]>([
    ['a body over the most, or no room for it', async () => new Response('too_large', { status: 400 }), 'too_large'],
    ['a request the host did not take', () => Promise.reject(new TypeError('Load failed')), 'io'],
  ])('%s comes out as its code', async (_, answer, code) => {
    vi.stubGlobal('fetch', vi.fn(answer));
    const { postUpload } = await load();
    expect(await failure(postUpload(TICKET, new Uint8Array(1)))).toMatchObject({ code });
  });

  it.each(['S1', TICKET.toUpperCase(), `${TICKET}/0`])('the ticket %j is refused before any request', async (ticket) => {
    const fetch = vi.fn();
    vi.stubGlobal('fetch', fetch);
    const { postUpload } = await load();
    expect(await failure(postUpload(ticket, new Uint8Array(1)))).toMatchObject({ code: 'invalid_upload' });
    expect(fetch).not.toHaveBeenCalled();
  });
});

describe('readEnvironment', () => {
  it('asks the host on the desktop', async () => {
    onDesktop();
    const host = { api: null, platform: 'linux', updates: false, version: '0.1.3' };
    invoke.mockResolvedValue(host);
    const { readEnvironment } = await load();
    await expect(readEnvironment('b1')).resolves.toEqual(host);
    expect(invoke).toHaveBeenCalledWith('environment', undefined);
  });

  it('makes the record up in the web build', async () => {
    vi.stubGlobal('window', {});
    vi.stubGlobal('location', { origin: 'https://app.example' });
    const { readEnvironment } = await load();
    await expect(readEnvironment('2024.1')).resolves.toEqual({
      platform: 'web',
      api: 'https://app.example',
      version: pkg.version,
      build: '2024.1',
      updates: true,
    });
    await expect(readEnvironment()).resolves.toEqual({
      platform: 'web',
      api: 'https://app.example',
      version: pkg.version,
      updates: false,
    });
    expect(invoke).not.toHaveBeenCalled();
  });
});

describe('openExternal', () => {
  it.each(['mailto:someone@example.com', 'https://user@example.com/', 'https://:secret@example.com/', 'javascript:alert(1)', 'file:///etc/passwd', 'ftp://example.com/'])(
    'refuses %s without calling a command',
    async (url) => {
      onDesktop();
      const { openExternal, QuillfenError } = await load();
      const e = await failure(openExternal(url));
      expect(e).toBeInstanceOf(QuillfenError);
      expect(e).toMatchObject({ code: 'invalid_url' });
      expect(invoke).not.toHaveBeenCalled();
    },
  );

  it('lets a text that is no URL fail as a type error', async () => {
    onDesktop();
    const { openExternal, errorCode } = await load();
    const e = await failure(openExternal('example.com/page'));
    expect(e).toBeInstanceOf(TypeError);
    expect(errorCode(e)).toBe('unexpected');
    expect(invoke).not.toHaveBeenCalled();
  });

  it('hands the text unchanged to the host on the desktop', async () => {
    onDesktop();
    invoke.mockResolvedValue(null);
    const { openExternal } = await load();
    await openExternal('HTTPS://Example.COM/a b?q#f');
    expect(invoke).toHaveBeenCalledWith('external', { url: 'HTTPS://Example.COM/a b?q#f' });
  });

  it('surfaces a refusal of the host as a QuillfenError', async () => {
    onDesktop();
    invoke.mockRejectedValue('unsupported');
    const { openExternal, QuillfenError } = await load();
    const e = await failure(openExternal('https://example.com/'));
    expect(e).toBeInstanceOf(QuillfenError);
    expect(e).toMatchObject({ code: 'unsupported', details: 'unsupported' });
  });

  it('opens the parsed URL in a new browsing context in the web build', async () => {
    const open = vi.fn();
    vi.stubGlobal('window', { open });
    const { openExternal } = await load();
    await openExternal('HTTPS://Example.COM/a b');
    expect(open).toHaveBeenCalledWith('https://example.com/a%20b', '_blank', 'noopener,noreferrer');
    expect(invoke).not.toHaveBeenCalled();
  });
});

describe('readClipboardText', () => {
  const refused = new Error('NotAllowedError');
  // web: what the page's clipboard gives (a string or a refusal); host: what the host answers,
  // undefined where it must not be asked; expected: the text, or the code of the failure.
  it.each<[string, boolean, string | Error, string | Error | undefined, string | { code: string }]>([
    ['the page clipboard\'s text, the host not asked', true, 'ours', undefined, 'ours'],
    ['the host\'s text when the page clipboard is empty', true, '', 'theirs', 'theirs'],
    ['the host\'s text when the page clipboard refuses', true, refused, 'theirs', 'theirs'],
    ['nothing when neither has text', true, '', '', ''],
    ['the host\'s refusal of a large text', true, '', new Error('too_large'), { code: 'too_large' }],
    ['the web build: the page clipboard only', false, '', undefined, ''],
    ['the web build: its refusal', false, refused, undefined, { code: 'refused' }],
  ])('%s', async (_, desktop, web, host, expected) => {
    if (desktop) onDesktop();
    const readText = web instanceof Error ? vi.fn().mockRejectedValue(web) : vi.fn().mockResolvedValue(web);
    vi.stubGlobal('navigator', { clipboard: { readText } });
    if (host instanceof Error) invoke.mockRejectedValue(host.message);
    else invoke.mockResolvedValue(host);
    const { readClipboardText } = await load();
    const read = readClipboardText();
    if (typeof expected === 'string') await expect(read).resolves.toBe(expected);
    else if (expected.code === 'refused') await expect(read).rejects.toBe(refused);
    else await expect(read).rejects.toMatchObject(expected);
    if (host === undefined) expect(invoke).not.toHaveBeenCalled();
    else expect(invoke).toHaveBeenCalledWith('clipboard_text', undefined);
  });
});

describe('sameJson', () => {
  it.each<[string, unknown, unknown, boolean]>([
    ['equal numbers', 1, 1, true],
    ['zero and minus zero', 0, -0, true],
    ['a number and its text', 1, '1', false],
    ['two nulls', null, null, true],
    ['null and an empty object', null, {}, false],
    ['an empty object and an empty array', {}, [], false],
    ['members in another order', { a: 1, b: [1, { c: 2 }] }, { b: [1, { c: 2 }], a: 1 }, true],
    ['a differing nested value', { a: { b: [1, 2] } }, { a: { b: [1, 3] } }, false],
    ['an extra member', { a: 1 }, { a: 1, b: 2 }, false],
    ['same count, other keys holding undefined', { a: undefined }, { b: undefined }, false],
    ['an array and an object with index keys', [1], { 0: 1 }, false],
    ['arrays in another order', [1, 2], [2, 1], false],
    ['arrays of another length', [1], [1, 1], false],
    ['two NaN values', NaN, NaN, false],
    ['NaN inside arrays', [NaN], [NaN], false],
  ])('%s', (_, a, b, expected) => {
    return load().then(({ sameJson }) => {
      expect(sameJson(a, b)).toBe(expected);
      expect(sameJson(b, a)).toBe(expected);
    });
  });
});

describe('newId', () => {
  it('gives distinct lower-case version 4 UUIDs', async () => {
    const { newId } = await load();
    const ids = Array.from({ length: 200 }, newId);
    for (const id of ids) expect(id).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    expect(new Set(ids).size).toBe(ids.length);
  });
});
