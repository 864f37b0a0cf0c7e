// The footer's totals over the rows shown: counts for every kind, sums and averages of numbers
// (compensated, so 10^16 + 1 − 10^16 is 1), the earliest and latest of dates, ticked checks.

import type { CardRecord } from '../../../workspace/cards/cards';
import { dayValue } from '../../../workspace/cards/schedule';
import type { Work } from '../../../workspace/work/work';
import { activePeople } from '../model';
import { formatDay } from '../time/format';
import type { TableColumn } from './columns';

export type Total = { readonly kind: 'number'; readonly value: number } | { readonly kind: 'date'; readonly value: string } | null;

/** Neumaier's compensated sum: the rounding lost at each step is kept and added back. */
export function compensatedSum(values: Iterable<number>): number {
  let sum = 0;
  let lost = 0;
  for (const value of values) {
    const next = sum + value;
    lost += Math.abs(sum) >= Math.abs(value) ? sum - next + value : value - next + sum;
    sum = next;
  }
  return sum + lost;
}

function cellOf(work: Work, card: CardRecord, column: TableColumn): unknown {
  return column.kind === 'title' ? work.cardLabel(card) : card.data[column.key];
}

/** The column's total over the rows, or null where there is none to show. */
export function columnTotal(work: Work, column: TableColumn, rows: readonly CardRecord[]): Total {
  const kind = column.total;
  if (!kind) return null;
  let count = 0;
  const numbers: number[] = [];
  let earliest: string | null = null;
  let latest: string | null = null;
  let checked = 0;
  const people = column.kind === 'people' ? activePeople(work) : null;
  for (const card of rows) {
    const value = cellOf(work, card, column);
    if (people) {
      const ids = [card.data.assignee, ...((card.data.members as unknown[] | undefined) ?? [])];
      if (ids.some((id) => typeof id === 'string' && !!people.get(id)?.name)) count++;
    } else if (column.kind === 'number') {
      if (typeof value === 'number' && Number.isFinite(value)) {
        count++;
        numbers.push(value);
      }
    } else if (column.kind === 'date') {
      if (typeof value === 'string' && !Number.isNaN(dayValue(value))) {
        count++;
        if (earliest === null || value < earliest) earliest = value;
        if (latest === null || value > latest) latest = value;
      }
    } else if (column.kind === 'check') {
      if (typeof value === 'boolean') {
        count++;
        if (value) checked++;
      }
    } else if (typeof value === 'string' && value.trim() !== '') count++;
  }
  const number = (value: number): Total => (Number.isFinite(value) ? { kind: 'number', value } : null);
  switch (kind) {
    case 'filled':
      return { kind: 'number', value: count };
    case 'empty':
      return { kind: 'number', value: rows.length - count };
    case 'checked':
      return { kind: 'number', value: checked };
    case 'sum':
      return count === 0 ? null : number(compensatedSum(numbers));
    case 'average':
      return count === 0 ? null : number(compensatedSum(numbers) / count);
    case 'earliest':
      return earliest === null ? null : { kind: 'date', value: earliest };
    case 'latest':
      return latest === null ? null : { kind: 'date', value: latest };
  }
}

/** A total as the footer shows it: "—" for none, numbers to 15 significant digits, dates in the medium style. */
export function totalText(total: Total, locale: string): string {
  if (total === null) return '—';
  if (total.kind === 'number') return new Intl.NumberFormat(locale, { maximumSignificantDigits: 15 }).format(total.value);
  return formatDay(total.value, locale);
}
