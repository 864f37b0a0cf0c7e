import { describe, expect, test } from 'vitest';
import { FoldedText } from '../workspace/search/texts';
import { SearchIndex } from '../workspace/search/index';
import { Walker, callName, tallyCall, type HostCallTally } from './heaphooks';

describe('the heap walker', () => {
  const body = 'Заметка о бюджете и планах. '.repeat(400);

  test("a search entry's folded text is charged once, with the texts that hold it", () => {
    const held = FoldedText.of(body);
    const index = new SearchIndex();
    index.put('p1', 'notes/p1.md', held);
    const walker = new Walker();
    const texts = walker.walk('texts', [[held]]);
    const entries = walker.walk('entries', [index.get('p1')]);
    expect(texts.strings).toBeGreaterThan(body.length);
    // Only the path and its folded forms are the entry's own strings.
    expect(entries.strings).toBeLessThan(1000);
    expect(entries.copied).toBe(0);
  });

  test('a typed array is sized by its length, its buffer never asked for', () => {
    const grams = new Int32Array(1000);
    Object.defineProperty(grams, 'buffer', {
      get() {
        throw new Error('buffer asked for');
      },
    });
    const walked = new Walker().walk('grams', [{ grams }]);
    expect(walked.bytes).toBeGreaterThan(4000);
  });

  test('an equal text that is a copy still counts for its second owner', () => {
    const walker = new Walker();
    walker.walk('first', [{ text: body }]);
    const second = walker.walk('second', [{ text: (' ' + body).slice(1) }]);
    expect(second.strings).toBeGreaterThan(body.length);
    expect(second.copied).toBe(body.length);
  });
});

describe('the host call tally', () => {
  const long = 'x'.repeat(32768);
  const empty = (): HostCallTally => ({ command: 'local:commit', calls: 0, message: 0, beside: 0, besideChars: 0, answer: 0, failed: 0 });

  test.each<[string, Record<string, unknown> | undefined, Partial<HostCallTally>]>([
    ['no arguments', undefined, { calls: 1, message: 2, beside: 0, besideChars: 0 }],
    ['short strings stay in the text', { command: { kind: 'read', path: 'a.md' } }, { message: 41, beside: 0 }],
    ['a string one short of the limit stays in the text', { text: long.slice(1) }, { message: 32767 + 11, beside: 0 }],
    ['a string at the limit goes beside', { text: long }, { message: 11, beside: 1, besideChars: 32768 }],
    ['no more than 64 go beside', { texts: Array.from({ length: 65 }, () => long) }, { beside: 64, besideChars: 64 * 32768, message: 12 + 64 * 3 + 32770 }],
  ])('%s', (_, args, expected) => {
    const tally = empty();
    tallyCall(tally, args);
    expect(tally).toMatchObject(expected);
  });

  test('calls add up', () => {
    const tally = empty();
    tallyCall(tally, { text: long });
    tallyCall(tally, { text: 'a' });
    expect(tally).toMatchObject({ calls: 2, beside: 1, besideChars: 32768, message: 11 + 12 });
  });

  test.each([
    ['local', { command: { kind: 'commit' } }, 'local:commit'],
    ['local', { command: {} }, 'local'],
    ['environment', undefined, 'environment'],
  ])('%s %j is tallied as %s', (name, args, expected) => {
    expect(callName(name, args)).toBe(expected);
  });
});
