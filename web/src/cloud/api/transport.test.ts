import { describe, expect, test, vi } from 'vitest';
import { QuillfenError } from '../../shell/host/errors';
import { ApiClient } from './client';
import { accountFor, fetchTransport, nativeTransport, readReply, uploadRequest, UploadBody, type Invoke } from './transport';

const ACCOUNT = '0b5c7e7e-4a43-4f6e-9a65-3b0c6a2f1d10';
const signedIn = () => ACCOUNT;

describe('accountFor', () => {
  test.each([
    ['GET', '/auth/me', null],
    ['PATCH', '/auth/me', ACCOUNT],
    ['DELETE', '/auth/me', ACCOUNT],
    ['GET', '/auth/me/security', ACCOUNT],
    ['GET', '/auth/me/images/avatar', ACCOUNT],
    ['POST', '/auth/logout', ACCOUNT],
    ['GET', '/auth/sessions', ACCOUNT],
    ['DELETE', '/auth/sessions/x', ACCOUNT],
    ['POST', '/auth/login', null],
    ['GET', '/auth/options', null],
    ['POST', '/auth/register', null],
    // Only whole pieces count: a longer word after the base is another path.
    ['GET', '/auth/meta', null],
    ['POST', '/auth/logoutall', null],
    ['GET', '/projects', ACCOUNT],
    ['POST', '/guest', ACCOUNT],
  ])('%s %s names %s', (method, path, account) => {
    expect(accountFor(method, path, signedIn)).toBe(account);
  });

  test('a call with nobody signed in names nothing', () => {
    expect(accountFor('GET', '/projects', () => undefined)).toBeNull();
  });
});

describe('readReply', () => {
  test.each([
    [{ status: 200, data: { a: 1 } }, { a: 1 }],
    [{ status: 204, data: null }, null],
  ])('a success answers its data: %j', (reply, answer) => {
    expect(readReply(reply)).toEqual(answer);
  });

  test.each([
    [{ status: 404, data: { error: 'not_found', details: { id: 'x' } } }, new QuillfenError('not_found', 404, { id: 'x' })],
    [{ status: 500, data: 'oops' }, new QuillfenError('invalid_response', 500)],
    [{ status: 409, data: { error: 7 } }, new QuillfenError('invalid_response', 409)],
    [{ status: 0, data: {} }, new QuillfenError('invalid_response', 0)],
  ])('an error answer throws its code, status and details: %j', (reply, error) => {
    try {
      readReply(reply);
      expect.unreachable();
    } catch (e) {
      expect(e).toBeInstanceOf(QuillfenError);
      const got = e as QuillfenError;
      expect([got.code, got.status, got.details]).toEqual([error.code, error.status, error.details]);
    }
  });

  test('a file reply is a blob of the decoded bytes with its type', async () => {
    const blob = readReply({ status: 200, file: 'iVBORw0=', type: 'image/png' }) as Blob;
    expect(blob.type).toBe('image/png');
    expect([...new Uint8Array(await blob.arrayBuffer())]).toEqual([0x89, 0x50, 0x4e, 0x47, 0x0d]);
  });

  test('a file reply that is not strict base64 is no answer', () => {
    expect(() => readReply({ status: 200, file: 'iVBORw0', type: 'image/png' })).toThrow(new QuillfenError('invalid_response', 200));
  });
});

describe('uploadRequest', () => {
  const bytes = new Uint8Array([1, 2, 3, 250]);

  test.each([
    [undefined, { path64: 'cGljcy/DqS5wbmc=', visibility: 3 }],
    ['heic', { path64: 'cGljcy/DqS5wbmc=', visibility: 3, sourceExtension: 'heic' }],
  ])('extension %s', (extension, fields) => {
    expect(uploadRequest(new UploadBody(bytes, 'pics/é.png', 3, extension))).toEqual(fields);
  });

  test.each(['HEIC', '', 'a'.repeat(17), 'we.bp'])('the extension %j is refused', (extension) => {
    expect(() => uploadRequest(new UploadBody(bytes, 'a.png', 1, extension))).toThrow(new QuillfenError('invalid_upload'));
  });
});

describe('nativeTransport', () => {
  function relay(reply: unknown = { status: 200, data: { ok: true } }) {
    const calls: Record<string, unknown>[] = [];
    const tickets: unknown[] = [];
    const invoke = (async (name: string, args: Record<string, unknown>) => {
      expect(name).toBe('api');
      calls.push(args.request as Record<string, unknown>);
      tickets.push(args.posted);
      if (reply instanceof Error) throw reply;
      return reply;
    }) as Invoke;
    return { calls, tickets, invoke };
  }

  test('a call sends method, path, account and body; absent ones are left out', async () => {
    const { calls, invoke } = relay();
    const api = new ApiClient(nativeTransport(signedIn, undefined, invoke));
    await api.create({ id: 'p', name: 'N' });
    await api.me();
    await api.logout();
    expect(calls).toEqual([
      { method: 'POST', path: '/projects', account: ACCOUNT, body: { id: 'p', name: 'N' } },
      { method: 'GET', path: '/auth/me' },
      { method: 'POST', path: '/auth/logout', account: ACCOUNT },
    ]);
  });

  test('path pieces are URI-component encoded', async () => {
    const { calls, invoke } = relay();
    const api = new ApiClient(nativeTransport(signedIn, undefined, invoke));
    await api.pluginPackage('my key');
    await api.changes('p', 12);
    expect(calls.map((c) => c.path)).toEqual(['/plugins/my%20key', '/projects/p/changes?after=12']);
  });

  test('an upload posts its body under a fresh ticket, then the call names the ticket beside its fields', async () => {
    const { calls, tickets, invoke } = relay({ status: 200, data: { mime: 'image/webp' } });
    const posts: [string, number[], number][] = [];
    const post = async (ticket: string, bytes: Uint8Array) => void posts.push([ticket, [...bytes], calls.length]);
    const api = new ApiClient(nativeTransport(signedIn, undefined, invoke, post));
    const file = new Uint8Array([7, 1, 2, 250, 7]).subarray(1, 4);
    expect(await api.upload('p', 'a', new UploadBody(file, 'a.webp', 2, 'png'))).toEqual({ mime: 'image/webp' });
    await api.upload('p', 'b', new UploadBody(file, 'b.pdf', 2));
    expect(calls).toEqual([
      { method: 'PUT', path: '/projects/p/assets/a', account: ACCOUNT, path64: 'YS53ZWJw', visibility: 2, sourceExtension: 'png' },
      { method: 'PUT', path: '/projects/p/assets/b', account: ACCOUNT, path64: 'Yi5wZGY=', visibility: 2 },
    ]);
    // Each body went before its call, and only its own bytes.
    expect(posts.map(([, bytes, before]) => [bytes, before])).toEqual([[[1, 2, 250], 0], [[1, 2, 250], 1]]);
    expect(tickets).toEqual(posts.map(([ticket]) => ticket));
    expect(new Set(tickets).size).toBe(2);
    expect(tickets.every((ticket) => /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/.test(String(ticket)))).toBe(true);
  });

  test.each<[string, (ticket: string, bytes: Uint8Array) => Promise<void>, string]>([
    ['a body the host refused', async () => Promise.reject(new QuillfenError('too_large')), 'too_large'],
    ['a body the host did not take', async () => Promise.reject(new QuillfenError('io')), 'io'],
    ['a failure without a code', async () => Promise.reject(new TypeError('x')), 'unexpected'],
  ])('%s fails the upload with its code and no call goes', async (_, post, code) => {
    const { calls, invoke } = relay();
    const api = new ApiClient(nativeTransport(signedIn, undefined, invoke, post));
    await expect(api.upload('p', 'a', new UploadBody(new Uint8Array([1]), 'a.pdf', 1))).rejects.toMatchObject({ code, status: 0 });
    expect(calls).toEqual([]);
  });

  test('a bad extension fails before anything is sent', async () => {
    const { calls, invoke } = relay();
    const posts: string[] = [];
    const api = new ApiClient(nativeTransport(signedIn, undefined, invoke, async (ticket) => void posts.push(ticket)));
    await expect(api.upload('p', 'a', new UploadBody(new Uint8Array([1]), 'a', 1, 'HEIC'))).rejects.toThrow(new QuillfenError('invalid_upload'));
    expect([calls, posts]).toEqual([[], []]);
  });

  test('a rejection of the relay keeps its code with status 0', async () => {
    const { invoke } = relay(new QuillfenError('denied', 0, 'denied'));
    const api = new ApiClient(nativeTransport(signedIn, undefined, invoke));
    await expect(api.projects()).rejects.toMatchObject({ code: 'denied', status: 0 });
  });

  test('an account-bound call waits for the check and fails when the account changed meanwhile', async () => {
    const { calls, invoke } = relay();
    let account = ACCOUNT;
    let release = () => {};
    const confirm = vi.fn(() => new Promise<void>((resolve) => (release = resolve)));
    const api = new ApiClient(nativeTransport(() => account, confirm, invoke));
    const pending = api.projects();
    // Identity checks and sign-in never wait.
    await api.me();
    expect(confirm).toHaveBeenCalledTimes(1);
    account = 'another';
    release();
    await expect(pending).rejects.toMatchObject({ code: 'unauthenticated', status: 401 });
    expect(calls.map((c) => c.path)).toEqual(['/auth/me']);
  });

  test('an aborted signal fails at once; an abort during the call drops its answer', async () => {
    const { calls, invoke } = relay();
    const api = new ApiClient(nativeTransport(signedIn, undefined, invoke));
    const aborted = new AbortController();
    aborted.abort(new Error('gone'));
    await expect(api.profileImage('avatar', aborted.signal)).rejects.toThrow('gone');
    expect(calls).toEqual([]);
    const later = new AbortController();
    const slow = (async () => {
      await Promise.resolve();
      later.abort(new Error('late'));
      return { status: 200, data: {} };
    }) as Invoke;
    const api2 = new ApiClient(nativeTransport(signedIn, undefined, slow));
    await expect(api2.search('p', {}, later.signal)).rejects.toThrow('late');
  });
});

describe('fetchTransport', () => {
  function server(response: () => Response) {
    const seen: { url: string; init: RequestInit }[] = [];
    const fetcher = (async (url: string, init: RequestInit) => {
      seen.push({ url, init });
      return response();
    }) as unknown as typeof fetch;
    return { seen, fetcher };
  }
  const jsonResponse = (status: number, value: unknown) =>
    new Response(JSON.stringify(value), { status, headers: { 'content-type': 'application/json; charset=utf-8' } });

  test('a JSON call carries the headers, the body and the fetch settings', async () => {
    const { seen, fetcher } = server(() => jsonResponse(200, { id: 'p' }));
    const api = new ApiClient(fetchTransport('https://x', fetcher, signedIn));
    expect(await api.create({ id: 'p', name: 'N' })).toEqual({ id: 'p' });
    const { url, init } = seen[0]!;
    expect(url).toBe('https://x/v1/projects');
    expect(init).toMatchObject({ method: 'POST', body: '{"id":"p","name":"N"}', credentials: 'same-origin', redirect: 'error', cache: 'no-store', keepalive: false });
    expect(init.headers).toEqual({ 'x-quillfen': '1', 'x-quillfen-account': ACCOUNT, 'content-type': 'application/json' });
  });

  test('an upload sends its bytes with the upload headers', async () => {
    const { seen, fetcher } = server(() => jsonResponse(200, { mime: 'image/png' }));
    const api = new ApiClient(fetchTransport('', fetcher, signedIn));
    await api.upload('p', 'a', new UploadBody(new Uint8Array([9]), 'é.png', 4));
    expect(seen[0]!.init.headers).toEqual({
      'x-quillfen': '1',
      'x-quillfen-account': ACCOUNT,
      'content-type': 'application/octet-stream',
      'x-quillfen-path': 'w6kucG5n',
      'x-quillfen-visibility': '4',
    });
    expect([...(seen[0]!.init.body as Uint8Array)]).toEqual([9]);
  });

  test('only closing an agent link keeps alive', async () => {
    const { seen, fetcher } = server(() => jsonResponse(200, {}));
    const api = new ApiClient(fetchTransport('', fetcher, signedIn));
    const id = '0B5C7E7E-4a43-4f6e-9a65-3b0c6a2f1d10';
    await api.closeMcp(id, id);
    await api.deleteAsset(id, id);
    expect(seen.map((s) => s.init.keepalive)).toEqual([true, false]);
  });

  test.each([
    ['a file answer', () => new Response(new Uint8Array([1, 2]), { status: 200, headers: { 'content-type': 'image/png' } }), { blob: [1, 2] }],
    ['an error', () => jsonResponse(403, { error: 'forbidden', details: 1 }), new QuillfenError('forbidden', 403, 1)],
    ['an error page', () => new Response('<html>', { status: 502 }), new QuillfenError('invalid_response', 502)],
    ['a broken success', () => new Response('{', { status: 200, headers: { 'content-type': 'application/json' } }), new QuillfenError('invalid_response', 200)],
  ])('%s', async (_, response, expected) => {
    const { fetcher } = server(response);
    const api = new ApiClient(fetchTransport('', fetcher, signedIn));
    const result = api.assets('p', 'a');
    if (expected instanceof QuillfenError) {
      await expect(result).rejects.toMatchObject({ code: expected.code, status: expected.status, details: expected.details });
    } else {
      expect([...new Uint8Array(await ((await result) as Blob).arrayBuffer())]).toEqual(expected.blob);
    }
  });

  test('a failed fetch is a network failure', async () => {
    const fetcher = (async () => {
      throw new TypeError('Load failed');
    }) as unknown as typeof fetch;
    await expect(new ApiClient(fetchTransport('', fetcher, signedIn)).projects()).rejects.toMatchObject({ code: 'network', status: 0 });
  });
});
