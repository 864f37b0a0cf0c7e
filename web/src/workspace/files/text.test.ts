import { describe, expect, test } from 'vitest';
import { HASH_RUN, contentHash, decodeBase64, encodeBase64, insidePair, isStorableText, isWellFormed } from './text';
import { random } from '../testing/corpus';

describe('base64', () => {
  test('round trips and matches the standard encoding for every length up to 300', () => {
    const rnd = random(1);
    for (let n = 0; n <= 300; n++) {
      const bytes = Uint8Array.from({ length: n }, () => Math.floor(rnd() * 256));
      const text = encodeBase64(bytes);
      expect(text).toBe(Buffer.from(bytes).toString('base64'));
      expect(decodeBase64(text)).toEqual(bytes);
    }
  });

  test.each(['abc', 'ab=c', 'a===', '!!!!', 'YQ', 'YQ==YQ==', 'Y Q=='])('refuses %j', (text) => {
    expect(() => decodeBase64(text)).toThrow();
  });
});

describe('text checks', () => {
  test('surrogates and NUL', () => {
    expect(isWellFormed('a😀b')).toBe(true);
    expect(isWellFormed('a\ud83d')).toBe(false);
    expect(isWellFormed('\ude00a')).toBe(false);
    expect(isStorableText('a\0')).toBe(false);
    expect(insidePair('😀', 1)).toBe(true);
    expect(insidePair('😀', 2)).toBe(false);
  });
});

describe('the hash of a long text encoded in runs', () => {
  const RUN = HASH_RUN;
  test.each([
    ['a pair across the first cut', 'a'.repeat(RUN - 1) + '\u{1F600}' + 'b'.repeat(RUN)],
    ['a lone high half before the cut', 'a'.repeat(RUN - 1) + '\ud800' + 'c'.repeat(RUN)],
    ['a lone low half after the cut', 'a'.repeat(RUN) + '\udc00' + 'é'.repeat(RUN)],
    ['pairs and accents throughout', 'ж😀é\r\n'.repeat(RUN / 2)],
  ])('%s: the hash of the whole text at once', async (_name, text) => {
    let pauses = 0;
    const runs = await contentHash(text, async () => void pauses++);
    expect(pauses).toBeGreaterThan(1);
    expect(runs).toBe(await contentHash(text));
  });
});

describe('long texts hashed one after another and at once', () => {
  const RUN = HASH_RUN;
  const wide = 'ж😀é'.repeat(RUN);
  const ascii = 'a'.repeat(RUN * 3);
  const same = 'c'.repeat(RUN * 3);
  const other = 'b'.repeat(RUN * 2 + 7);
  const pause = () => new Promise<void>((resolve) => setTimeout(resolve, 0));
  test.each([
    ['a wide text, then a shorter one', [[wide], [ascii]]],
    ['a text, then another of the same length', [[ascii], [same]]],
    ['two at once, their runs taking turns', [[ascii, other]]],
    ['one, two at once, then the first again', [[wide], [other, ascii], [wide]]],
  ])('%s: each the hash of its whole text at once', async (_name, steps) => {
    for (const texts of steps) {
      const hashes = await Promise.all(texts.map((text) => contentHash(text, pause)));
      for (const [k, text] of texts.entries()) expect(hashes[k]).toBe(await contentHash(text));
    }
  });
});
