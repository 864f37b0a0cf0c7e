// @vitest-environment jsdom
// The records table across search keys: each place shows the record the list puts there, opens
// that record, and a key that brings in other records rewrites the rows already drawn.
import { act } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { render, type Rendered } from '../../shell/testing/render';
import type { RecordValue } from '../records/format';
import type { SectionDef } from '../records/section';
import type { Row } from '../records/view';
import { TableRows } from './SectionContent';

const section = { name: 'Books', fields: [{ id: 'author', label: 'Author', type: 'text' }, { id: 'pages', label: 'Pages', type: 'number' }], views: [{ id: 'table', name: 'Table', type: 'table' }] } as unknown as SectionDef;
const row = (n: number): Row => ({ page: `book-${n}`, title: `Book ${n}`, archived: false, values: new Map<string, RecordValue>([['author', `Author ${n}`]]) });
const books = Array.from({ length: 60 }, (_, n) => row(n));

let shown: Rendered | null = null;
afterEach(() => {
  shown?.unmount();
  shown = null;
});

function table(rows: readonly Row[], open: (row: Row) => void, columns = ['author']) {
  return <TableRows rows={rows} columns={columns} kind={(id) => (id === 'pages' ? 'number' : 'text')} label={(id) => id} cell={(r, id) => String(r.values.get(id) ?? '')} drawn="en" section={section} toggle={() => {}} open={open} t={(key) => key} wrap={false} />;
}

const lines = () => [...document.querySelectorAll('tbody tr')].map((tr) => [...tr.querySelectorAll('td')].map((td) => td.textContent).join(' | '));
const trs = () => [...document.querySelectorAll('tbody tr')];

describe('the records table', () => {
  it.each([
    ['other records', books.slice(0, 48), books.slice(10, 58)],
    ['fewer records', books.slice(0, 48), [books[7]!, books[3]!, books[59]!]],
    ['the same records in another order', books.slice(0, 48), books.slice(0, 48).reverse()],
    ['more records', [books[1]!, books[2]!], books.slice(20, 68)],
  ])('shows %s in the list order, each place opening its record', (_, before, after) => {
    const open = vi.fn();
    shown = render(table(before, open));
    expect(lines()).toEqual(before.map((r) => `${r.title} | Author ${r.page.slice(5)}`));
    const drawn = trs();
    shown.rerender(table(after, open));
    expect(lines()).toEqual(after.map((r) => `${r.title} | Author ${r.page.slice(5)}`));
    // The places drawn before are the same rows, rewritten: no row built again for a key.
    expect(trs().slice(0, Math.min(before.length, after.length))).toEqual(drawn.slice(0, Math.min(before.length, after.length)));
    for (const [k, r] of after.entries()) {
      act(() => (trs()[k]!.querySelector('button') as HTMLButtonElement).click());
      expect(open).toHaveBeenLastCalledWith(r);
    }
  });

  it('sizes its columns by their kinds, the same whatever rows it shows', () => {
    const widths = () => [...document.querySelectorAll('col')].map((col) => parseFloat((col as HTMLElement).style.width));
    shown = render(table(books.slice(0, 3), vi.fn(), ['author', 'pages']));
    const first = widths();
    expect(first).toHaveLength(3);
    expect(first.reduce((sum, w) => sum + w, 0)).toBeCloseTo(100, 1);
    const [name, author, pages] = first as [number, number, number];
    expect(name).toBeGreaterThan(author);
    expect(author).toBeGreaterThan(pages);
    shown.rerender(table([row(1), { ...row(2), title: 'A much longer title than any other record has '.repeat(4) }], vi.fn(), ['author', 'pages']));
    expect(widths()).toEqual(first);
  });
});

