// The JSON guard: before a board file is parsed, its size, nesting and value count are
// bounded, and a key repeated in one object is refused (a plain parser keeps the last).

import { utf8Length } from '../files/paths';
import { isWellFormed } from '../files/text';
import { trelloFail } from './errors';

export const JSON_LIMITS = Object.freeze({ bytes: 8_388_608, depth: 64, entries: 350_000 });

function decodeKey(raw: string): string {
  try {
    return JSON.parse(`"${raw}"`) as string;
  } catch {
    trelloFail('format');
  }
}

export function guardJson(text: string): unknown {
  if (text.length > JSON_LIMITS.bytes || utf8Length(text) > JSON_LIMITS.bytes) trelloFail('limit');
  if (!isWellFormed(text)) trelloFail('file');
  // Each open container: whether it is an object, and its keys so far.
  const stack: { object: boolean; keys: Set<string> | null }[] = [];
  let counted = 0;
  const n = text.length;
  for (let i = 0; i < n; i++) {
    const ch = text.charCodeAt(i);
    if (ch === 0x22) {
      // A string: brackets and commas inside do not count.
      const start = i + 1;
      let escaped = false;
      let j = start;
      for (; j < n; j++) {
        const c = text.charCodeAt(j);
        if (c === 0x5c) {
          escaped = true;
          j++;
        } else if (c === 0x22) break;
      }
      if (j >= n) trelloFail('format');
      const top = stack[stack.length - 1];
      if (top?.object) {
        let k = j + 1;
        while (k < n && (text[k] === ' ' || text[k] === '\t' || text[k] === '\n' || text[k] === '\r')) k++;
        if (text[k] === ':') {
          const raw = text.slice(start, j);
          const key = escaped ? decodeKey(raw) : raw;
          top.keys ??= new Set();
          if (top.keys.has(key)) trelloFail('format');
          top.keys.add(key);
        }
      }
      i = j;
      continue;
    }
    if (ch === 0x7b || ch === 0x5b) {
      stack.push({ object: ch === 0x7b, keys: null });
      if (stack.length > JSON_LIMITS.depth) trelloFail('limit');
      counted++;
    } else if (ch === 0x7d || ch === 0x5d) {
      stack.pop();
    } else if (ch === 0x2c) {
      counted++;
    } else continue;
    if (counted > JSON_LIMITS.entries) trelloFail('limit');
  }
  try {
    return JSON.parse(text.startsWith('\ufeff') ? text.slice(1) : text);
  } catch {
    trelloFail('format');
  }
}
