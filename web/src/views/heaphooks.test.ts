import { describe, expect, test } from 'vitest';
import { FoldedText } from '../workspace/search/texts';
import { SearchIndex } from '../workspace/search/index';
import { Walker } from './heaphooks';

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

  test('an equal text that is a copy still counts for its second owner', () => {
    const walker = new Walker();
    walker.walk('first', [{ text: body }]);
    const second = walker.walk('second', [{ text: (' ' + body).slice(1) }]);
    expect(second.strings).toBeGreaterThan(body.length);
    expect(second.copied).toBe(body.length);
  });
});
