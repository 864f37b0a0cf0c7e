// The kinds of the `local` command are listed once, in the host (native/files/command.h); the
// client's `Command` type must name the same kinds in the same order.
import { readFileSync } from 'node:fs';
import { describe, expect, test } from 'vitest';

const read = (path: string) => readFileSync(new URL(path, import.meta.url), 'utf8');

function hostKinds(): string[] {
  const header = read('../../../../native/files/command.h');
  const list = header.slice(header.indexOf('#define QUILLFEN_LOCAL_KINDS(X)'));
  const kinds: string[] = [];
  for (const line of list.split('\n').slice(1)) {
    const entry = /^\s*X\(\w+, (\w+), \w+\)/.exec(line);
    if (!entry) break;
    kinds.push(entry[1]!);
  }
  return kinds;
}

function clientKinds(): string[] {
  const source = read('./folder.ts');
  const start = source.indexOf('export type Command =');
  const type = source.slice(start, source.indexOf(';\n', start));
  return [...type.matchAll(/\{ kind: '(\w+)'/g)].map((m) => m[1]!);
}

describe('the kinds of the local command', () => {
  test('the client names the host’s thirty-four kinds in the host’s order', () => {
    expect(hostKinds()).toHaveLength(34);
    expect(clientKinds()).toEqual(hostKinds());
  });
});
