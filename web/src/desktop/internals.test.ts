import { readFileSync } from 'node:fs';
import { runInNewContext } from 'node:vm';
import { describe, expect, it } from 'vitest';

// The host's page script, run in a context that stands in for a page of our origin.
// The host answers a post by failing it with its envelope's text, as WebKit hands the page a
// reply's error message.
const hostAnswer = (envelope: unknown) => Promise.reject(new Error(JSON.stringify(envelope)));

function loadPage(protocol = 'quillfen:') {
  const sent: string[] = [];
  let answer: (message: string) => Promise<unknown> = () => hostAnswer({ ok: true, value: null });
  const window: Record<string, unknown> = {
    webkit: {
      messageHandlers: {
        quillfen: {
          postMessage: (message: string) => {
            sent.push(message);
            return answer(message);
          },
        },
      },
    },
  };
  const source = readFileSync(new URL('../../../desktop/internals.js', import.meta.url), 'utf8');
  runInNewContext(source, { window, location: { protocol }, crypto: globalThis.crypto, setTimeout });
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
    answerWith(fn: (message: string) => Promise<unknown>) {
      answer = fn;
    },
    token: async () => {
      await internals!.invoke('probe');
      return JSON.parse(sent[sent.length - 1]!).token as string;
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
    const bytes = JSON.parse((await page.internals!.invoke('good', new Uint8Array([1])), page.sent.at(-1)!));
    expect(bytes).toMatchObject({ bytes: true, args: {} });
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
