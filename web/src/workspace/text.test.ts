import { describe, expect, test } from 'vitest';
import { decodeBase64, encodeBase64, insidePair, isStorableText, isUuid, isWellFormed } from './text';
import { random } from './testcorpus';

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
  test.each([
    ['00000000-0000-0000-0000-000000000000', true],
    ['FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF', true],
    ['3b241101-e2bb-4255-8caf-4136c566a962', true],
    ['3B241101-E2BB-4255-8CAF-4136C566A962', true],
    ['3b241101-e2bb-9255-8caf-4136c566a962', false],
    ['3b241101-e2bb-4255-7caf-4136c566a962', false],
    ['3b241101e2bb42558caf4136c566a962', false],
  ])('isUuid(%j)', (value, want) => {
    expect(isUuid(value)).toBe(want);
  });

  test('surrogates and NUL', () => {
    expect(isWellFormed('a😀b')).toBe(true);
    expect(isWellFormed('a\ud83d')).toBe(false);
    expect(isWellFormed('\ude00a')).toBe(false);
    expect(isStorableText('a\0')).toBe(false);
    expect(insidePair('😀', 1)).toBe(true);
    expect(insidePair('😀', 2)).toBe(false);
  });
});
