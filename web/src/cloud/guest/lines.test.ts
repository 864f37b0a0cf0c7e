import { describe, expect, test } from 'vitest';
import { inlineText, shapeLine, shapeLines } from './lines';

describe('guest line shapes', () => {
  test.each([
    ['## Plans', { kind: 'heading', level: 2, content: 'Plans' }],
    ['---', { kind: 'rule' }],
    ['> [!NOTE] Keep this', { kind: 'note', content: 'Keep this' }],
    ['> quoted', { kind: 'quote', content: 'quoted' }],
    ['- [x] done', { kind: 'check', checked: true, content: 'done' }],
    ['    3. third', { kind: 'numbered', marker: '3.', indent: 2, content: 'third' }],
    [' '.repeat(40) + '- deep', { kind: 'bullet', indent: 14, content: 'deep' }],
    ['plain <b>text</b>', { kind: 'paragraph', content: 'plain <b>text</b>' }],
  ])('%j', (line, shape) => {
    expect(shapeLine(line)).toMatchObject(shape);
  });

  test('fenced code is tracked across lines, whatever the lines inside hold', () => {
    expect(shapeLines(['```js', '# not a heading', '```', '# heading']).map((s) => s.kind)).toEqual(['fence', 'code', 'fence', 'heading']);
  });
});

test('links show only their text, and nothing becomes markup', () => {
  const text = (s: string) => inlineText(s).map((x) => x.text).join('');
  expect(text('see [[Plans|the plans]] and [[Secret page]]')).toBe('see the plans and …');
  expect(text('[click](javascript:alert(1)) ![img](x.png)')).toBe('click …');
  expect(inlineText('a **b** `c`')).toEqual([{ text: 'a ' }, { text: 'b', style: 'strong' }, { text: ' ' }, { text: 'c', style: 'code' }]);
});
