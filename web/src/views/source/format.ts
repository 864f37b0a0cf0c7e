// Format keys in the source: the selection inside one block's text wrapped in the format's
// delimiters, or unwrapped when they are already there. Text that is not rich (tables, code)
// refuses, since a delimiter there would change the block's structure.

import { QuillfenError } from '../../shell/errors';
import type { PageDoc } from '../../workspace/document/pagedoc';
import { isRichKind } from '../editor/schema';

const DELIMITERS: Readonly<Record<string, readonly [string, string]>> = {
  bold: ['**', '**'],
  italic: ['*', '*'],
  strike: ['~~', '~~'],
  highlight: ['==', '=='],
  inlineCode: ['`', '`'],
  underline: ['<u>', '</u>'],
  superscript: ['<sup>', '</sup>'],
  subscript: ['<sub>', '</sub>'],
};

/** The format keys of the source, by key name. */
export const SOURCE_FORMAT_KEYS: Readonly<Record<string, string>> = {
  'Mod-b': 'bold',
  'Mod-i': 'italic',
  'Mod-e': 'inlineCode',
  'Mod-u': 'underline',
  'Mod-Shift-s': 'strike',
  'Mod-Shift-h': 'highlight',
  'Mod-Shift-.': 'superscript',
  'Mod-Shift-,': 'subscript',
};

/** Formats page offsets `from..to`; returns the range the same text covers afterwards. */
export function formatSourceRange(doc: PageDoc, from: number, to: number, format: string): { from: number; to: number } {
  const pair = DELIMITERS[format];
  if (!pair) throw new QuillfenError('unsupported');
  const [open, close] = pair;
  const row = doc.rowAt(doc.rowIndexAt(from));
  if (!row || !isRichKind(row.kind)) throw new QuillfenError('structure_changed');
  const start = row.start + row.prefix.length;
  const end = row.end - row.suffix.length;
  if (from < start || to > end) throw new QuillfenError('structure_changed');
  const text = doc.text;
  const around = text.slice(from - open.length, from) === open && text.slice(to, to + close.length) === close && from - open.length >= start && to + close.length <= end;
  const selected = text.slice(from, to);
  const inside = selected.length >= open.length + close.length && selected.startsWith(open) && selected.endsWith(close);
  let changes: { from: number; to: number; insert: string }[];
  let range: { from: number; to: number };
  if (around) {
    changes = [
      { from: from - open.length, to: from, insert: '' },
      { from: to, to: to + close.length, insert: '' },
    ];
    range = { from: from - open.length, to: to - open.length };
  } else if (inside) {
    changes = [
      { from, to: from + open.length, insert: '' },
      { from: to - close.length, to, insert: '' },
    ];
    range = { from, to: to - open.length - close.length };
  } else {
    changes = [
      { from, to: from, insert: open },
      { from: to, to, insert: close },
    ];
    range = { from: from + open.length, to: to + open.length };
  }
  let next = text;
  for (const c of [...changes].reverse()) next = next.slice(0, c.from) + c.insert + next.slice(c.to);
  doc.editSource(text, next, changes);
  return range;
}
