#!/usr/bin/env node
// Compresses every file of the web client's build with Brotli and writes the table the program
// serves it from: a blob for the assembler to include, and the C++ index, script hashes and
// per-page inline-script hashes.
//   node scripts/embed-assets.mjs <dist folder> <output folder>
import { createHash } from 'node:crypto';
import { mkdirSync, readdirSync, readFileSync, statSync, writeFileSync, renameSync } from 'node:fs';
import { join, relative, resolve, sep } from 'node:path';
import { brotliCompressSync, constants } from 'node:zlib';

const [dist, out] = process.argv.slice(2);
if (!dist || !out) {
  console.error('usage: embed-assets.mjs <dist> <out>');
  process.exit(2);
}

function walk(dir) {
  const files = [];
  for (const name of readdirSync(dir).sort()) {
    if (name.startsWith('.')) continue; // build metadata such as .vite/
    const path = join(dir, name);
    if (statSync(path).isDirectory()) files.push(...walk(path));
    else files.push(path);
  }
  return files;
}

const files = walk(resolve(dist))
  .map((path) => ({ path, name: '/' + relative(resolve(dist), path).split(sep).join('/') }))
  .sort((a, b) => (Buffer.from(a.name) < Buffer.from(b.name) ? -1 : a.name === b.name ? 0 : 1));
if (!files.some((f) => f.name === '/index.html')) {
  console.error(`embed-assets: ${dist} has no index.html`);
  process.exit(1);
}

const sha256 = (bytes) => `'sha256-${createHash('sha256').update(bytes).digest('base64')}'`;
const cString = (text) => JSON.stringify(text); // the names are ASCII: a JSON string is a C string

const chunks = [];
const entries = [];
const scriptHashes = [];
const pageHashes = [];
let offset = 0;
let rawTotal = 0;
for (const file of files) {
  const raw = readFileSync(file.path);
  rawTotal += raw.length;
  const packed = brotliCompressSync(raw, {
    params: {
      [constants.BROTLI_PARAM_QUALITY]: 11,
      [constants.BROTLI_PARAM_LGWIN]: 22,
      [constants.BROTLI_PARAM_SIZE_HINT]: raw.length,
    },
  });
  entries.push({ name: file.name, offset, size: packed.length });
  chunks.push(packed);
  offset += packed.length;
  if (file.name.endsWith('.js')) scriptHashes.push(sha256(raw));
  if (file.name.endsWith('.html')) {
    const inline = [];
    const text = raw.toString('utf8');
    for (const m of text.matchAll(/<script\b([^>]*)>([\s\S]*?)<\/script>/gi)) {
      if (/\bsrc\s*=/.test(m[1])) continue;
      inline.push(sha256(Buffer.from(m[2], 'utf8')));
    }
    pageHashes.push({ name: file.name, hashes: inline.sort() });
  }
}
scriptHashes.sort((a, b) => (Buffer.from(a) < Buffer.from(b) ? -1 : a === b ? 0 : 1));

mkdirSync(out, { recursive: true });
const write = (name, content) => {
  // Written beside and renamed, so a build that stops halfway leaves no torn file.
  const path = join(out, name);
  writeFileSync(path + '.tmp', content);
  renameSync(path + '.tmp', path);
};
write('assets.bin', Buffer.concat(chunks));
write(
  'assets_blob.S',
  `  .section .rodata\n  .global quillfen_assets_blob\n  .balign 16\nquillfen_assets_blob:\n  .incbin "${join(resolve(out), 'assets.bin')}"\n  .byte 0\n  .section .note.GNU-stack,"",@progbits\n`,
);
const cc = `// Generated from the web client's build; do not edit.
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "native/lib/config.h"

extern "C" const unsigned char quillfen_assets_blob[];

namespace shell {
namespace {
const desktop::AssetEntry kEntries[] = {
${entries.map((e) => `    {${cString(e.name)}, {quillfen_assets_blob + ${e.offset}, ${e.size}}},`).join('\n')}
};
constexpr std::string_view kScriptHashes[] = {
${scriptHashes.map((h) => `    ${cString(h)},`).join('\n')}
};
}  // namespace

EmbeddedAssets embedded_assets() {
  static const desktop::AssetTable table(kEntries);
  static const std::map<std::string, std::vector<std::string>> pages = {
${pageHashes.map((p) => `      {${cString(p.name)}, {${p.hashes.map(cString).join(', ')}}},`).join('\n')}
  };
  return EmbeddedAssets{&table, kScriptHashes, &pages};
}

}  // namespace shell
`;
write('assets_table.cc', cc);
console.log(
  `embed-assets: ${files.length} files, ${scriptHashes.length} scripts, ${rawTotal} bytes -> ${offset} compressed`,
);
