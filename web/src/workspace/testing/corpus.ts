// Real Markdown written elsewhere, for the document model's tests: every CommonMark example
// (from the installed package of them) and a bounded, fixed sample of installed READMEs.

import { readdirSync, readFileSync, statSync } from 'node:fs';
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';

export interface Sample {
  name: string;
  text: string;
}

const modules = fileURLToPath(new URL('../../../node_modules', import.meta.url));
const README_LIMIT = 300;

function commonmarkExamples(): Sample[] {
  const examples = createRequire(import.meta.url)('commonmark-spec') as {
    tests: { markdown: string; number: number }[];
  };
  // The examples write a tab as "→".
  return examples.tests.map((t) => ({ name: `CommonMark example ${t.number}`, text: t.markdown.replaceAll('→', '\t') }));
}

function readmePaths(dir: string, depth: number, out: string[]): void {
  let names: string[];
  try {
    names = readdirSync(dir).sort();
  } catch {
    return;
  }
  for (const name of names) {
    const path = join(dir, name);
    if (/^readme\.(md|markdown)$/i.test(name)) {
      out.push(path);
    } else if (depth > 0 && !name.startsWith('.')) {
      try {
        if (statSync(path).isDirectory()) readmePaths(path, depth - 1, out);
      } catch {
        // A dangling link or a vanished entry: not part of the sample.
      }
    }
  }
}

const strictUtf8 = new TextDecoder('utf-8', { fatal: true });

function readmes(): Sample[] {
  const paths: string[] = [];
  readmePaths(modules, 4, paths);
  const step = Math.max(1, paths.length / README_LIMIT);
  const out: Sample[] = [];
  for (let i = 0; i < paths.length && out.length < README_LIMIT; i += step) {
    const path = paths[Math.floor(i)]!;
    let text: string;
    try {
      text = strictUtf8.decode(readFileSync(path));
    } catch {
      continue;
    }
    if (text.includes('\0')) continue;
    // The decoder drops a leading byte order mark; the variants below add one back.
    out.push({ name: 'README ' + path.slice(modules.length + 1), text });
  }
  return out;
}

let cached: Sample[] | undefined;

export function markdownCorpus(): Sample[] {
  cached ??= [...commonmarkExamples(), ...readmes()];
  return cached;
}

/** The text as written, with CRLF, with lone CR, with a byte order mark, with the final break toggled. */
export function variants(text: string): { name: string; text: string }[] {
  const out: { name: string; text: string }[] = [];
  const bases: [string, string][] = [
    ['as is', text],
    ['crlf', text.replace(/\r\n|\r|\n/g, '\r\n')],
    ['cr', text.replace(/\r\n|\r|\n/g, '\r')],
  ];
  for (const [name, base] of bases) {
    const trimmed = base.replace(/(?:\r\n|\r|\n)$/, '');
    const toggled = trimmed === base ? base + (name === 'crlf' ? '\r\n' : name === 'cr' ? '\r' : '\n') : trimmed;
    for (const [final, body] of [
      ['', base],
      [', final break toggled', toggled],
    ] as const) {
      out.push({ name: name + final, text: body });
      out.push({ name: name + final + ', bom', text: '\ufeff' + body });
    }
  }
  return out;
}

/** A small deterministic generator (mulberry32). */
export function random(seed: number): () => number {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}
