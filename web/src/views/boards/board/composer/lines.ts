// Pasted text in the card composer: two or more non-empty lines make one card each; a single
// line is ordinary text. Each title is checked as the cards will be, and a bad one is named by
// its line number among all pasted lines, empty ones included.

import { isWellFormed } from '../../../../workspace/files/text';

const CARDS = 100;
const UNITS = 1_000;
const POINTS = 500;
// Tabs and every other control character; line ends were split off before.
const CONTROL = /[\u0000-\u001f\u007f-\u009f]/;

export type PastedLines = { kind: 'text' } | { kind: 'cards'; titles: string[] } | { kind: 'too_large' } | { kind: 'line'; line: number };

export function pastedLines(text: string): PastedLines {
  const lines = text.split(/\r\n|\r|\n/);
  const filled = lines.map((line, at) => ({ line: line.trim(), at })).filter(({ line }) => line !== '');
  if (filled.length < 2) return { kind: 'text' };
  if (filled.length > CARDS) return { kind: 'too_large' };
  for (const { line, at } of filled) {
    if (line.length > UNITS || [...line].length > POINTS || !isWellFormed(line) || CONTROL.test(lines[at]!)) return { kind: 'line', line: at + 1 };
  }
  return { kind: 'cards', titles: filled.map(({ line }) => line) };
}
