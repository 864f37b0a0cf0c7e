import { describe, expect, test } from 'vitest';
import { canvasDocument } from './create';
import { listRows, matchingRows } from './list';
import { readCanvasPage } from './page';

const WORDS: Record<string, string> = { untitled: 'Untitled', canvasGroup: 'Group', canvasNote: 'Note', canvasLink: 'Web link', canvasFile: 'Page or attachment' };
const words = (key: string) => WORDS[key] ?? key;

describe('the list of cards and connections', () => {
  const doc = canvasDocument(
    {
      nodes: [
        { id: 'a', type: 'text', text: '# Plan\nmore', x: 0, y: 0, width: 100, height: 100 },
        { id: 'g', type: 'group', x: 0, y: 200, width: 300, height: 300 },
        { id: 'l', type: 'link', url: 'https://example.org/x', x: 400, y: 0, width: 100, height: 100 },
      ],
      edges: [
        { id: 'e1', fromNode: 'a', toNode: 'l', label: 'see' },
        { id: 'e2', fromNode: 'l', toNode: 'g' },
      ],
    },
    'p.md',
  );
  const rows = listRows(readCanvasPage(doc, 'p.md'), words);

  test('cards in their order, then connections by their ends and label', () => {
    expect(rows.map((row) => [row.kind, row.text])).toEqual([
      ['card', 'Note: Plan'],
      ['card', 'Group: Group'],
      ['card', 'Web link: https://example.org/x'],
      ['connection', 'Plan → https://example.org/x · see'],
      ['connection', 'https://example.org/x → Group'],
    ]);
    expect(new Set(rows.map((row) => row.key)).size).toBe(rows.length);
  });

  test.each([
    ['', 5],
    ['  PLAN ', 2],
    ['example.org', 3],
    ['nothing like it', 0],
  ])('the search %j keeps %i rows', (query, count) => {
    expect(matchingRows(rows, query)).toHaveLength(count);
  });
});
