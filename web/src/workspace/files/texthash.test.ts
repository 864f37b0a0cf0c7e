// The save's hash of a long text on the hash worker: the hash the window would make itself, the
// SHA-256 of the text's UTF-8 bytes (a lone surrogate's as U+FFFD's, as the encoder writes it),
// whether the text goes whole or as its change of a text the worker holds; a worker that cannot
// give it leaves the hash to the window.

import { createHash } from 'node:crypto';
import { describe, expect, test } from 'vitest';
import { answered, fakeHashWorker, given } from '../testing/hashworker';
import { Slices, textHash } from '../work/slices';
import { HASH_RUN } from './text';
import { textHasher, type HashWorker } from './texthash';

const sha256 = (text: string) => createHash('sha256').update(Buffer.from(text, 'utf8')).digest('hex');
/** `unit` repeated past two of the window's encoding runs. */
const long = (unit: string) => unit.repeat(Math.ceil((2 * HASH_RUN + 7) / unit.length));
const hashed = (text: string, near: string | null, worker: HashWorker | null) => textHash(text, new Slices(), near, worker && textHasher(() => worker));

describe('a long text hashed on the worker', () => {
  test.each([
    ['plain ASCII', long('A line of a page. ')],
    ['two-, three- and four-byte characters after a byte order mark', `\uFEFF${long('слово, 語, \u{1F600} ')}`],
    ['CR LF line ends', long('a line\r\n')],
    ['a pair across the end of a run', `${'x'.repeat(HASH_RUN - 1)}\u{1F600}${long('y')}`],
    ['a lone high surrogate at the end of a run', `${'x'.repeat(HASH_RUN - 1)}\ud800${long('y')}`],
    ['a lone low surrogate at the start of a run', `${'x'.repeat(HASH_RUN)}\udc00${long('y')}`],
    ['lone surrogates all through', long('a\ud800b\udc00c\udbff')],
  ])('%s: given whole, the hash the window makes, of the UTF-8 bytes', async (_, text) => {
    const worker = fakeHashWorker();
    const away = await hashed(text, null, worker);
    expect(given(worker.calls)).toEqual({ whole: [text], parts: [] });
    expect(away).toBe(sha256(text));
    expect(await hashed(text, null, null)).toBe(away);
  });

  // The change is found against the window's copy of the text named, so the hash is the new
  // text's whatever that text was.
  const before = `\uFEFF${long('Paragraph: слово, \u{1F600}.\r\n')}`;
  const middle = before.length >> 1;
  test.each([
    ['a line typed at the end', `${before}typed\r\n`, 7],
    ['a word changed in the middle', `${before.slice(0, middle)}WORD${before.slice(middle + 3)}`, 6],
    ['a line removed at the start', before.slice(30), 2],
    ['an emoji made another of the same high half', before.replace('\u{1F600}', '\u{1F601}'), 2],
    ['a text not near at all', long('Something else entirely. '), -1],
  ])('%s: given as its change, the hash of the new text', async (_, after, sent) => {
    const worker = fakeHashWorker();
    const hasher = textHasher(() => worker);
    const first = await textHash(before, new Slices(), null, hasher);
    const hash = await textHash(after, new Slices(), first, hasher);
    expect(hash).toBe(sha256(after));
    const { whole, parts } = given(worker.calls);
    expect(whole).toEqual([before]);
    expect(parts).toHaveLength(1);
    // Only what changed travels, give or take the halves of a pair at its ends.
    if (sent >= 0) expect(parts[0]!.length).toBeLessThanOrEqual(sent);
  });

  test('a text named that the window does not hold, or the worker no longer does, goes whole', async () => {
    const text = long('A line of a page. ');
    const worker = fakeHashWorker(() => (call, answers) => ('base' in call ? Promise.resolve({ id: call.id, error: 'no such text held' }) : answered(call, answers)));
    const hasher = textHasher(() => worker);
    expect(await textHash(text, new Slices(), sha256('never hashed'), hasher)).toBe(sha256(text));
    const edited = `${text}typed\n`;
    expect(await textHash(edited, new Slices(), sha256(text), hasher)).toBe(sha256(edited));
    expect(given(worker.calls)).toEqual({ whole: [text, edited], parts: ['typed\n'] });
  });

  test('a text of one run or less is hashed in the window, never sent', async () => {
    const worker = fakeHashWorker();
    const text = 'слово '.repeat(HASH_RUN / 6);
    expect(await hashed(text, null, worker)).toBe(sha256(text));
    expect(worker.calls).toEqual([]);
  });

  // A worker that cannot give the hash never costs it: the window makes it instead.
  test.each<[string, () => HashWorker]>([
    ['cannot start', () => { throw new Error('refused'); }],
    ['fails on the way', () => fakeHashWorker(() => () => 'fail')],
    ['answers with a failure', () => fakeHashWorker(() => async (call) => ({ id: call.id, error: 'no digest here' }))],
  ])('a worker that %s leaves the hash to the window', async (_, make) => {
    const hasher = textHasher(make);
    const texts = [long('first page '), long('second page ')];
    // The second asked while the first is held.
    const hashes = await Promise.all(texts.map((text) => textHash(text, new Slices(), null, hasher)));
    expect(hashes).toEqual(texts.map(sha256));
    expect(await textHash(`${texts[0]}typed`, new Slices(), hashes[0]!, hasher)).toBe(sha256(`${texts[0]}typed`));
  });
});
