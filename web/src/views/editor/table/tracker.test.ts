import { describe, expect, test } from 'vitest';
import { CellTracker, changedSpan } from './tracker';

describe('changedSpan', () => {
  test.each([
    ['aa', 'aaa', 1, { at: 0, removed: 0, inserted: 1 }],
    ['aa', 'aaa', 3, { at: 2, removed: 0, inserted: 1 }],
    ['aab', 'ab', 0, { at: 0, removed: 1, inserted: 0 }],
    ['abc', 'aXc', 2, { at: 1, removed: 1, inserted: 1 }],
    ['', 'x', 1, { at: 0, removed: 0, inserted: 1 }],
  ])('%j → %j, caret %i', (a, b, caret, span) => {
    expect(changedSpan(a, b, caret)).toEqual(span);
  });
});

describe('CellTracker', () => {
  /** Each step: the input's new text and its caret. */
  const edit = (value: string, ...steps: [string, number][]) => {
    const t = new CellTracker(value);
    for (const [text, caret] of steps) t.input(text, caret);
    return t;
  };

  test.each([
    ['typed inside bold takes bold; the delimiters stay', '__ab__ c', [['axb c', 2]], '__axb__ c'],
    ['typed after bold text extends it', '**ab** c', [['abx c', 3]], '**abx** c'],
    ['typed at the start takes the marks after it', '*ab*', [['xab', 1]], '*xab*'],
    ['typed after a link does not extend it', '[ab](u) c', [['abx c', 3]], '[ab](u)x c'],
    ['a replaced range takes the marks common to its ends', '**ab**cd', [['Xd', 1]], 'Xd'],
    ['a replacement inside bold stays bold', 'x **abc** y', [['x aZc y', 4]], 'x **aZc** y'],
    ['an escape outside the change is kept', '\\*a\\* b', [['*a* bc', 6]], '\\*a\\* bc'],
    ['inserting among repeated letters follows the caret', '**aa**a', [['aaaa', 1]], '**aaa**a'],
    ['untouched text is the value byte for byte', '~~s~~ `c`', [['s cx', 4], ['s c', 3]], '~~s~~ `c`'],
  ] as [string, string, [string, number][], string][])('%s', (_name, value, steps, source) => {
    const t = edit(value, ...steps);
    expect(t.source).toBe(source);
  });

  test('the input shows the visible text', () => {
    expect(new CellTracker('**b** \\| `c`').initial).toBe('b | c');
  });
});
