// The desktop program's device cache: the cache table of its device database, one `local`
// command per operation. The native side keeps the rules (key form, value size, batch limits)
// and applies a save in one transaction.

import { invokeCommand } from '../shell/host/command';
import { QuillfenError } from '../shell/host/errors';
import type { CacheChange, CacheStore } from './cache';

/** Sends one command of the `local` native command and gives its answer. */
export type LocalRunner = (command: Readonly<Record<string, unknown>>) => Promise<unknown>;

export const runLocalCommand: LocalRunner = (command) => invokeCommand('local', { command });

function malformed(): QuillfenError {
  return new QuillfenError('storage');
}

function text(value: unknown): string | null {
  if (value === null || typeof value === 'string') return value;
  throw malformed();
}

function texts(value: unknown): (string | null)[] {
  if (!Array.isArray(value)) throw malformed();
  return value.map(text);
}

export class LocalCacheStore implements CacheStore {
  constructor(private readonly run: LocalRunner = runLocalCommand) {}

  async get(key: string): Promise<string | null> {
    return text(await this.run({ kind: 'cache', key }));
  }

  async getMany(keys: readonly string[]): Promise<(string | null)[]> {
    return texts(await this.run({ kind: 'cacheMany', keys: [...keys] }));
  }

  async keys(prefix: string): Promise<string[]> {
    const answer = texts(await this.run({ kind: 'cacheKeys', prefix }));
    if (answer.includes(null)) throw malformed();
    return answer as string[];
  }

  async save(changes: readonly CacheChange[]): Promise<void> {
    await this.run({ kind: 'store', changes: changes.map(({ key, value }) => ({ key, value })) });
  }
}
