// The benchmark pages of the block editor: mixed kinds, inline marks, tables and one fence of
// 2,000 lines.

/** Mixed kinds, inline marks, tables and one fence of 2,000 lines (a fifth of a shorter page). */
export function page(lines) {
  const fence = Math.min(2000, Math.floor(lines / 5));
  const out = ['---', 'title: Bench', '---', '# Bench page'];
  let n = 0;
  const kinds = [
    (k) => `Paragraph ${k} with **bold**, *italic*, \`code\` and a [link](https://example.com/${k}).`,
    (k) => `## Section ${k}`,
    (k) => `- bullet item ${k} with ==highlight==`,
    (k) => `- [ ] task ${k}`,
    (k) => `${(k % 9) + 1}. numbered ${k}`,
    (k) => `> quote ${k} with ~~strike~~`,
    (k) => `Plain line ${k} of ordinary prose, long enough to wrap once in a reading column of text.`,
    () => '',
  ];
  while (out.length < lines) {
    if (n === 40) {
      out.push('```ts');
      for (let k = 0; k < fence; k++) out.push(`const value${k} = ${k} * 2; // line ${k}`);
      out.push('```');
    }
    if (n % 97 === 50) out.push('| a | b | c |', '|---|---|---|', `| ${n} | x | y |`);
    out.push(kinds[n % kinds.length](n));
    n++;
  }
  return out.slice(0, lines).join('\n');
}

export function mebibyte() {
  let text = page(10000);
  while (text.length < 1 << 20) text += '\n' + page(4000).split('\n').slice(4).join('\n');
  return text.slice(0, 1 << 20).replace(/\n[^\n]*$/, '');
}

export const pct = (values, p) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))] ?? NaN;
};
