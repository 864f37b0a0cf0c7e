// The Notion export read on a worker: the plan, progress and failures come back as the reader
// in place gives them; a worker that cannot run hands the reading back; a cancel ends it.

import { zipSync } from 'fflate';
import { describe, expect, test } from 'vitest';
import { NotionError } from '../imports/errors';
import { answerRead, parseNotionAway, type ReadCall, type ReadReply, type ReadWorker } from './away';
import { parseNotion } from './parse';

const ID = '0123456789abcdef0123456789abcdef';
const enc = (s: string) => new TextEncoder().encode(s);
const archive = (entries: Record<string, string | Uint8Array>) =>
  new File([zipSync(Object.fromEntries(Object.entries(entries).map(([k, v]) => [k, typeof v === 'string' ? enc(v) : v]))) as Uint8Array<ArrayBuffer>], 'Export.zip');
const good = () =>
  archive({
    [`Home ${ID}.md`]: `# Home\n\n[Notes](Notes%20${ID}.md)\n\n![x](Home%20${ID}/x.png)\n`,
    [`Notes ${ID}.md`]: '# Notes\n',
    [`Home ${ID}/x.png`]: new Uint8Array([137, 80, 78, 71, 1, 2, 3]),
  });

/** A worker running the reader as the real one does, answering as soon as it can; `broken` never loads. */
function worker(mode: 'runs' | 'broken' | 'silent' = 'runs') {
  const state = { posted: 0, ended: false };
  const make = (): ReadWorker => {
    const w: ReadWorker = {
      onmessage: null,
      onerror: null,
      postMessage(call: ReadCall) {
        state.posted++;
        if (mode === 'broken') queueMicrotask(() => w.onerror?.(new Event('error')));
        if (mode === 'runs') void answerRead(structuredClone(call), (reply) => !state.ended && w.onmessage?.({ data: reply } as MessageEvent<ReadReply>));
      },
      terminate() {
        state.ended = true;
      },
    };
    return w;
  };
  return { state, make };
}

const failure = async (run: Promise<unknown>) => {
  try {
    await run;
  } catch (e) {
    return e instanceof NotionError ? [e.reason, e.path] : e;
  }
  return 'no failure';
};

describe('parseNotionAway', () => {
  test('the plan and progress are those of the reader in place, and the worker ends', async () => {
    const seen: number[] = [];
    const { state, make } = worker();
    const plan = await parseNotionAway([good()], { locale: 'en', progress: (n) => seen.push(n) }, make);
    expect(plan).toEqual(await parseNotion([good()], { locale: 'en' }));
    expect(plan.assets[0]!.bytes).toBeInstanceOf(Uint8Array);
    expect(seen.length).toBeGreaterThan(0);
    expect(state.ended).toBe(true);
  });

  test('a refusal comes back with its reason and path', async () => {
    const hostile = archive({ '../evil.md': '# x\n' });
    const { state, make } = worker();
    const away = await failure(parseNotionAway([hostile], {}, make));
    expect(away).toEqual(await failure(parseNotion([hostile])));
    expect((away as string[])[0]).toBe('path');
    expect(state.ended).toBe(true);
  });

  test('a worker that does not load hands the reading back to the window', async () => {
    const { state, make } = worker('broken');
    expect(await parseNotionAway([good()], { locale: 'en' }, make)).toEqual(await parseNotion([good()], { locale: 'en' }));
    expect(state.ended).toBe(true);
    const refused = () => {
      throw new Error('no workers');
    };
    expect((await parseNotionAway([good()], {}, refused)).pages.length).toBe(2);
  });

  test('a cancel ends the worker with the abort error', async () => {
    const { state, make } = worker('silent');
    const controller = new AbortController();
    const reading = parseNotionAway([good()], { signal: controller.signal }, make);
    expect(state.posted).toBe(1);
    controller.abort();
    const error = await failure(reading);
    expect((error as DOMException).name).toBe('AbortError');
    expect(state.ended).toBe(true);
  });
});
