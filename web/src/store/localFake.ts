// For tests: the four cache kinds of the `local` command over an in-memory table, with the
// native side's rules (key form, value size, batch limits, all-or-nothing saves) and its
// rejections as the command wrapper hands them on. The real program's testing driver can
// stand in its place through the same runner type.

import { QuillfenError } from '../shell/host/errors';
import type { LocalRunner } from './local';

const MAX_KEY_BYTES = 512;
const MAX_VALUE_BYTES = 134_217_728;
const MAX_KEYS = 128;
const READ_LIMIT = 4_194_304;

const encoder = new TextEncoder();
/** The characters a key may not hold: C0, DEL and C1 controls. */
const CONTROL = /[\u0000-\u001f\u007f-\u009f]/;

function bytes(text: string): number {
  return encoder.encode(text).length;
}

/** Whether the text's UTF-8 form is longer than `limit` bytes; a UTF-16 unit is at most 3 bytes. */
function longer(text: string, limit: number): boolean {
  return text.length * 3 > limit && bytes(text) > limit;
}

function reject(code: string): never {
  throw new QuillfenError(code, 0, code);
}

function checkKey(key: unknown): string {
  if (typeof key !== 'string') reject('unexpected');
  if (key.length === 0 || longer(key, MAX_KEY_BYTES) || CONTROL.test(key)) reject('bad_path');
  return key;
}

export interface LocalFake {
  run: LocalRunner;
  table: Map<string, string>;
  /** Every command received, in order. */
  sent: Record<string, unknown>[];
}

export function localFake(initial: Iterable<[string, string]> = []): LocalFake {
  const table = new Map(initial);
  const sent: Record<string, unknown>[] = [];
  const run: LocalRunner = async (command) => {
    sent.push(structuredClone(command) as Record<string, unknown>);
    switch (command.kind) {
      case 'cache':
        return table.get(checkKey(command.key)) ?? null;
      case 'cacheMany': {
        const keys = command.keys as unknown[];
        if (keys.length > MAX_KEYS) reject('too_large');
        const values: (string | null)[] = [];
        let total = 0;
        for (const key of keys) {
          const value = table.get(checkKey(key)) ?? null;
          if (value !== null) total += bytes(value);
          if (total > READ_LIMIT && values.length > 0) break;
          values.push(value);
        }
        return values;
      }
      case 'cacheKeys': {
        const prefix = checkKey(command.prefix);
        return [...table.keys()].filter((key) => key.startsWith(prefix));
      }
      case 'store': {
        const changes = command.changes as { key: unknown; value?: unknown }[];
        // Every change is checked before any is applied: a failure keeps none of them.
        for (const change of changes) {
          checkKey(change.key);
          if (typeof change.value === 'string' && longer(change.value, MAX_VALUE_BYTES)) reject('too_large');
        }
        for (const change of changes) {
          if (typeof change.value === 'string') table.set(change.key as string, change.value);
          else table.delete(change.key as string);
        }
        return null;
      }
      default:
        return reject('unexpected');
    }
  };
  return { run, table, sent };
}
