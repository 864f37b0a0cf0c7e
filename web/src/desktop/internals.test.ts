import { readFileSync } from 'node:fs';
import { runInNewContext } from 'node:vm';
import { describe, expect, it } from 'vitest';

// The host's page script, run in a context that stands in for a page of our origin.
// The host answers a post by failing it with its envelope's text, as WebKit hands the page a
// reply's error message.
const hostAnswer = (envelope: unknown) => Promise.reject(new Error(JSON.stringify(envelope)));

function loadPage(protocol = 'quillfen:') {
  const sent: (string | unknown[])[] = [];
  const calls: { url: string; init: RequestInit }[] = [];
  let answer: (message: string) => Promise<unknown> = () => hostAnswer({ ok: true, value: null });
  let answerCall: () => Promise<Response> = async () => new Response('refused', { status: 400 });
  const window: Record<string, unknown> = {
    webkit: {
      messageHandlers: {
        quillfen: {
          postMessage: (message: string | unknown[]) => {
            sent.push(message);
            return answer(typeof message === 'string' ? message : (message[0] as string));
          },
        },
      },
    },
  };
  const source = readFileSync(new URL('../../../desktop/internals.js', import.meta.url), 'utf8');
  const fetch = (url: string, init: RequestInit) => {
    calls.push({ url, init });
    return answerCall();
  };
  runInNewContext(source, { window, location: { protocol }, crypto: globalThis.crypto, setTimeout, fetch, TextEncoder });
  const internals = window.__QUILLFEN_INTERNALS__ as
    | {
        invoke(cmd: string, args?: unknown): Promise<unknown>;
        transformCallback(fn: (m: unknown) => void, once?: boolean): number;
        unregisterCallback(id: number): void;
        deliver(token: string, id: number, seq: number, json: string): void;
      }
    | undefined;
  return {
    internals,
    sent,
    calls,
    answerWith(fn: (message: string) => Promise<unknown>) {
      answer = fn;
    },
    answerCall(fn: () => Promise<Response>) {
      answerCall = fn;
    },
    token: async () => {
      await internals!.invoke('probe');
      return JSON.parse(sent[sent.length - 1] as string).token as string;
    },
  };
}

describe('page script', () => {
  it('is defined only on our own origin', () => {
    expect(loadPage('https:').internals).toBeUndefined();
    expect(loadPage().internals).toBeDefined();
  });

  it('sends calls as JSON and unwraps the host envelope', async () => {
    const page = loadPage();
    page.answerWith((message) => {
      const { cmd, args } = JSON.parse(message);
      return hostAnswer(cmd === 'good' ? { ok: true, value: { echoed: args } } : { ok: false, error: 'conflict:pending' });
    });
    await expect(page.internals!.invoke('good', { a: 1 })).resolves.toEqual({ echoed: { a: 1 } });
    await expect(page.internals!.invoke('bad')).rejects.toBe('conflict:pending');
    const bytes = JSON.parse((await page.internals!.invoke('good', new Uint8Array([1])), page.sent.at(-1) as string));
    expect(bytes).toMatchObject({ bytes: true, args: {} });
  });

  it('sends long strings beside the text, each named by its place', async () => {
    const page = loadPage();
    const long = 'x'.repeat(32768);
    const cases: [string, Record<string, unknown>, unknown, unknown[]][] = [
      ['a short string stays in the text', { a: 'x'.repeat(32767) }, { a: 'x'.repeat(32767) }, []],
      ['a long string goes beside', { a: long, b: [long] }, { a: { '\u0000side': 0 }, b: [{ '\u0000side': 1 }] }, [long, long]],
      ['strings past the limit stay in the text', { s: Array.from({ length: 65 }, () => long) }, { s: [...Array.from({ length: 64 }, (_, k) => ({ '\u0000side': k })), long] }, Array.from({ length: 64 }, () => long)],
    ];
    for (const [name, args, text, side] of cases) {
      await page.internals!.invoke('c', args);
      const message = page.sent.at(-1)!;
      const [first, ...beside] = typeof message === 'string' ? [message] : message;
      expect(JSON.parse(first as string).args, name).toEqual(text);
      expect(beside, name).toEqual(side);
    }
  });

  it('sends a call with bytes as the body of a request to the host, its answer the envelope', async () => {
    const page = loadPage();
    const long = 'x'.repeat(32768);
    const buffer = new Uint8Array([9, 1, 2, 250, 9]);
    page.answerCall(async () => new Response(JSON.stringify({ ok: true, value: 'done' }), { status: 200 }));
    const args = { request: { file: buffer.subarray(1, 4), name: long, more: [new Uint8Array([])] } };
    await expect(page.internals!.invoke('api', args)).resolves.toBe('done');
    const [call] = page.calls;
    expect(call!.url).toBe('/__call');
    expect(call!.init.method).toBe('POST');
    const body = call!.init.body as Uint8Array;
    const lengths = (call!.init.headers as Record<string, string>)['x-quillfen-parts']!.split(',').map(Number);
    expect(lengths.slice(1)).toEqual([3, 0]);
    expect(lengths.reduce((a, b) => a + b)).toBe(body.byteLength);
    // The text names the arrays by their places; with bytes, a long string stays in the text.
    const text = JSON.parse(new TextDecoder().decode(body.subarray(0, lengths[0])));
    expect(text).toMatchObject({ cmd: 'api', args: { request: { file: { '\u0000side': 0 }, name: long, more: [{ '\u0000side': 1 }] } } });
    expect([...body.subarray(lengths[0])]).toEqual([1, 2, 250]);
    expect(page.sent).toEqual([]);

    const answers: [string, Response, { value?: unknown; rejection?: unknown }][] = [
      ['the command’s failure', new Response('{"ok":false,"error":"too_large"}'), { rejection: 'too_large' }],
      ['a refusal of the call', new Response('refused', { status: 400 }), { rejection: new Error('refused') }],
      ['a success that is no envelope', new Response('{"value":1}'), { rejection: 'unexpected' }],
    ];
    for (const [name, response, want] of answers) {
      page.answerCall(async () => response);
      const got = await page.internals!.invoke('api', { file: new Uint8Array([1]) }).then(
        (value) => ({ value }),
        (rejection: unknown) => ({ rejection }),
      );
      expect(got, name).toEqual(want);
    }
    // Bytes have no form in the text: one array too many fails the call, and nothing is sent.
    const made = page.calls.length;
    await expect(page.internals!.invoke('c', { files: Array.from({ length: 65 }, () => new Uint8Array([1])) })).rejects.toMatch(/more than 64/);
    expect(page.calls).toHaveLength(made);
  });

  it('tells the host’s answer from a refusal of the post and from a post left unanswered', async () => {
    const page = loadPage();
    const refusal = new Error('refused');
    const cases: [string, () => Promise<unknown>, { value?: unknown; rejection?: unknown }][] = [
      ['an answer of null', () => hostAnswer({ ok: true, value: null }), { value: null }],
      ['the command’s failure', () => hostAnswer({ ok: false, error: { code: 'denied' } }), { rejection: { code: 'denied' } }],
      ['a refusal of the message', () => Promise.reject(refusal), { rejection: refusal }],
      ['JSON that is no envelope', () => Promise.reject(new Error('{"value":1}')), { rejection: new Error('{"value":1}') }],
      ['a post resolved with nothing', () => Promise.resolve(undefined), { rejection: 'unexpected' }],
    ];
    for (const [name, reply, want] of cases) {
      page.answerWith(reply);
      const got = await page.internals!.invoke('c').then(
        (value) => ({ value }),
        (rejection: unknown) => ({ rejection }),
      );
      expect(got, name).toEqual(want);
    }
  });

  it('delivers channel messages in the host order, only to its own page', async () => {
    const page = loadPage();
    const token = await page.token();
    const got: unknown[] = [];
    const id = page.internals!.transformCallback((m) => got.push(m));
    page.internals!.deliver(token, id, 2, '"c"');
    page.internals!.deliver(token, id, 0, '"a"');
    expect(got).toEqual(['a']);
    page.internals!.deliver('another-page', id, 1, '"x"');
    expect(got).toEqual(['a']);
    page.internals!.deliver(token, id, 1, '"b"');
    expect(got).toEqual(['a', 'b', 'c']);
    page.internals!.deliver(token, id, -1, '{"event":"e"}');
    expect(got.at(-1)).toEqual({ event: 'e' });
    page.internals!.unregisterCallback(id);
    page.internals!.deliver(token, id, 3, '"d"');
    expect(got).toHaveLength(4);
  });

  it('a once callback runs once', async () => {
    const page = loadPage();
    const token = await page.token();
    const got: unknown[] = [];
    const id = page.internals!.transformCallback((m) => got.push(m), true);
    page.internals!.deliver(token, id, -1, '1');
    page.internals!.deliver(token, id, -1, '2');
    expect(got).toEqual([1]);
  });
});
