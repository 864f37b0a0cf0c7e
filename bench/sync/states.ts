// The page states of the first-sync benchmark: N Markdown pages of a few hundred words each, in
// folders of 100, turned into page documents as the web client makes them, written as one JSON
// list of {path, update} (base64) to the file given. Bundled and run by bench/sync/run.
import { writeFileSync } from 'node:fs';
import { PageDoc } from '../../web/src/workspace/document/pagedoc';

const [, , out, count = '10000'] = process.argv;
const words = 'the of and notes page block list card board link idea draft plan week review garden seed bed water light'.split(' ');
const sentence = (k: number, n: number) => Array.from({ length: n }, (_, i) => words[(k * 7 + i * 3) % words.length]).join(' ');

function text(k: number): string {
  const lines = [`# Page ${k + 1}`, ''];
  for (let p = 0; p < 6; p++) {
    lines.push(`${sentence(k + p, 14 + ((k + p) % 9))}.`, '');
    if (p % 2 === 1) lines.push(`- [ ] ${sentence(k * 3 + p, 5)}`, `- ${sentence(k + p * 5, 6)}`, '');
  }
  lines.push(`See [[Page ${((k * 37) % Number(count)) + 1}]].`, '');
  return lines.join('\n');
}

const pages: { path: string; update: string }[] = [];
for (let k = 0; k < Number(count); k++) {
  pages.push({ path: `Notes ${Math.floor(k / 100) + 1}/Page ${k + 1}.md`, update: PageDoc.open(text(k)).snapshot() });
}
writeFileSync(out!, JSON.stringify(pages));
