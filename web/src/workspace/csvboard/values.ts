// What a CSV cell means for each role: dates, yes/no, exact numbers, checklist lines, and the
// rule every name and title passes.

import { utf8Length } from '../files/paths';
import { isWellFormed } from '../files/text';
import { nameKey } from '../imports/names';

// Controls, bidirectional controls and the Unicode line and paragraph separators.
const FORBIDDEN = /[\u0000-\u001f\u007f-\u009f\u061c\u200e\u200f\u202a-\u202e\u2066-\u2069\u2028\u2029]/;

/** The text rule: a non-blank single line equal to its trimmed form within `max` (code points, or UTF-16 units). */
export function passesTextRule(text: string, max: number, units: 'points' | 'utf16' = 'points'): boolean {
  if (text === '' || text !== text.trim() || !isWellFormed(text)) return false;
  if ((units === 'points' ? [...text].length : text.length) > max) return false;
  return !FORBIDDEN.test(text) && nameKey(text).trim() !== '';
}

const DATE = /^(\d{4})-(\d{2})-(\d{2})$/;

/** A real calendar day written YYYY-MM-DD, year 0000 excluded. */
export function parseDate(text: string): string | null {
  const match = DATE.exec(text);
  if (!match) return null;
  const [year, month, day] = [Number(match[1]), Number(match[2]), Number(match[3])];
  if (year === 0 || month < 1 || month > 12 || day < 1) return null;
  const days = new Date(Date.UTC(2000, month, 0)).getUTCDate();
  const leap = year % 4 === 0 && (year % 100 !== 0 || year % 400 === 0);
  if (day > (month === 2 ? (leap ? 29 : 28) : days)) return null;
  return text;
}

const YES = new Set(['yes', 'true', 'да', '1']);
const NO = new Set(['no', 'false', 'нет', '0']);

export function parseCheck(text: string): boolean | null {
  const folded = text.toLowerCase();
  if (YES.has(folded)) return true;
  if (NO.has(folded)) return false;
  return null;
}

const NUMBER = /^-?(?:0|[1-9]\d*)(?:\.\d+)?$/;

/** An exact decimal: "1,50" is 1.5, "007" and numbers that lose digits are refused. */
export function parseNumber(text: string): number | null {
  const dotted = text.replace(',', '.');
  if (!NUMBER.test(dotted)) return null;
  const value = Number(dotted);
  if (!Number.isFinite(value) || (Number.isInteger(value) && !Number.isSafeInteger(value))) return null;
  const trimmed = dotted.includes('.') ? dotted.replace(/\.?0+$/, '') : dotted;
  return String(value) === (trimmed === '-0' ? '0' : trimmed) ? value : null;
}

export interface ChecklistItem {
  text: string;
  checked: boolean;
}

const MARK = /^\[( |x|X)\](?:\s+|$)/;

/** One item per line, blank lines skipped; "- [x] text" is a ticked item. Null: an item breaks the text rule. */
export function parseChecklist(text: string): ChecklistItem[] | 'item' | 'checklists' {
  const items: ChecklistItem[] = [];
  for (const raw of text.split(/\r\n|\r|\n/)) {
    let line = raw.trim();
    if (line === '') continue;
    let checked = false;
    const dash = /^-\s+/.exec(line);
    if (dash) {
      line = line.slice(dash[0].length);
      const mark = MARK.exec(line);
      if (mark) {
        checked = mark[1] !== ' ';
        line = line.slice(mark[0].length);
      }
    }
    if (!passesTextRule(line, 1024)) return 'item';
    items.push({ text: line, checked });
    if (items.length > 300) return 'checklists';
  }
  return items;
}

export { utf8Length };
