// "Save as HTML" of a 1 MiB page: the renderer against the parsing it cannot avoid, the block
// parser and the inline parser over every block's text, on the same page. Run with bench/web/run.

import { parseBlocks } from '../../web/src/workspace/document/blocks';
import { parseInline } from '../../web/src/workspace/document/inline';
import { renderHtmlPage } from '../../web/src/views/print/render';
import { random } from '../../web/src/workspace/testing/corpus';
import { result } from '../result.mjs';

const MiB = 1024 * 1024;

const words = 'the of and notes page block list card board link idea draft plan week review'.split(' ');

/** Mixed Markdown with inline marks, links and a comment now and then, cut at `chars`. */
function page(chars: number): string {
  const rnd = random(7);
  const sentence = (n: number) =>
    Array.from({ length: n }, () => {
      const word = words[Math.floor(rnd() * words.length)]!;
      const r = rnd();
      return r < 0.04 ? `**${word}**` : r < 0.07 ? `*${word}*` : r < 0.09 ? `\`${word}\`` : r < 0.11 ? `[${word}](notes/${word}.md)` : r < 0.12 ? `[[${word}]]` : word;
    }).join(' ');
  const lines: string[] = ['# A long page', ''];
  let size = 0;
  while (size < chars) {
    const r = rnd();
    let line: string;
    if (r < 0.06) line = '## ' + sentence(4);
    else if (r < 0.4) line = sentence(8 + Math.floor(rnd() * 30)) + '.';
    else if (r < 0.55) line = '- ' + sentence(6);
    else if (r < 0.62) line = '- [ ] ' + sentence(5);
    else if (r < 0.66) line = '> ' + sentence(10);
    else if (r < 0.67) line = '<!-- ' + sentence(3) + ' -->';
    else if (r < 0.7) line = '```ts\nconst x = ' + Math.floor(rnd() * 100) + ';\n```';
    else if (r < 0.72) line = '| a | b |\n|---|---|\n| ' + sentence(2) + ' | ' + sentence(2) + ' |';
    else line = '';
    lines.push(line);
    size += line.length + 1;
  }
  return lines.join('\n').slice(0, chars);
}

function median(runs: number, run: () => void): number {
  const times: number[] = [];
  for (let k = 0; k < runs; k++) {
    const t = performance.now();
    run();
    times.push(performance.now() - t);
  }
  return times.sort((a, b) => a - b)[Math.floor(runs / 2)]!;
}

const text = page(MiB);
const blocks = parseBlocks(text).length;
// Warm both paths before timing.
for (let k = 0; k < 2; k++) {
  for (const block of parseBlocks(text)) parseInline(block.text);
  renderHtmlPage(text, 'A long page', undefined, () => undefined, 'en');
}
const floor = median(7, () => {
  for (const block of parseBlocks(text)) parseInline(block.text);
});
const value = median(7, () => renderHtmlPage(text, 'A long page', undefined, () => undefined, 'en'));
console.log(`  1 MiB page (${blocks} blocks): HTML ${value.toFixed(1)} ms, parseBlocks + parseInline ${floor.toFixed(1)} ms`);
result({ measure: `Save as HTML, 1 MiB page (${blocks} blocks): render`, value, unit: 'ms', floor, goal: '≤ 3× parseBlocks + parseInline', met: value <= 3 * floor });
