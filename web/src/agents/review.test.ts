import { describe, expect, test } from 'vitest';
import { isWellFormed } from '../workspace/files/text';
import { reviewPanes } from './review';

describe('the review panes', () => {
  test('a short page shows whole around its one change', () => {
    expect(reviewPanes('one two three', 'one 2 three')).toEqual({ lead: 'one ', removed: 'two', inserted: '2', trail: ' three' });
    expect(reviewPanes('', 'new page')).toEqual({ lead: '', removed: '', inserted: 'new page', trail: '' });
  });

  test('long context is cut to 160 code points on each side', () => {
    const before = 'a'.repeat(300);
    const after = 'b'.repeat(300);
    const panes = reviewPanes(`${before}X${after}`, `${before}Y${after}`);
    expect(panes.lead).toBe('…' + 'a'.repeat(160));
    expect(panes.trail).toBe('b'.repeat(160) + '…');
    expect(reviewPanes('a'.repeat(160) + 'X', 'a'.repeat(160) + 'Y').lead).toBe('a'.repeat(160));
  });

  test('a cut never leaves half of a surrogate pair', () => {
    const emoji = '😀'.repeat(200);
    const panes = reviewPanes(`${emoji}X${emoji}`, `${emoji}Y${emoji}`);
    expect(panes.lead).toBe('…' + '😀'.repeat(81));
    expect(panes.trail).toBe('😀'.repeat(81) + '…');
    expect(isWellFormed(panes.lead) && isWellFormed(panes.trail)).toBe(true);
  });
});
