// No view writes an English text straight into its markup: every text goes through a pair of
// Russian and English (the dictionary, a view's own table or an inline pair). Names and keys
// (Markdown, Enter, Esc, an address scheme) are written as they are.
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { expect, test } from 'vitest';

const NAMES = new Set(['Markdown', 'HTML', 'Enter', 'Esc', 'Ctrl', 'Shift', 'Alt', 'Quillfen', 'https']);

function sources(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) return sources(path);
    return /\.tsx$/.test(name) && !name.includes('.test.') ? [path] : [];
  });
}

test('no English text is written into the views\' markup', () => {
  const root = join(process.cwd(), 'src/views');
  const found: string[] = [];
  for (const file of sources(root)) {
    const text = readFileSync(file, 'utf8');
    const literal = [
      // A quoted attribute that people read.
      ...text.matchAll(/\b(?:aria-label|title|placeholder|label|alt)="([^"]*)"/g),
      // Text of an element written out whole on one line, up to its closing tag.
      ...[...text.matchAll(/<(\w+)(?:\s[^<>\n]*)?>([^<>{}\n]+)<\/\1>/g)].map((m) => [m[0], m[2]] as const),
    ];
    for (const m of literal) {
      const words = (m[1]!.match(/[A-Za-z]{2,}/g) ?? []).filter((w) => !NAMES.has(w));
      if (words.length > 0 && !/[а-яё]/i.test(m[1]!)) found.push(`${file.slice(root.length + 1)}: ${m[1]!.trim()}`);
    }
  }
  expect(found).toEqual([]);
});
