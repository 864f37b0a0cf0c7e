// The paths one import will write, by name key: two that differ only in case, width or an
// invisible character would land on one file on some disks and must not both be written.

import { importFail } from './errors';
import { nameKey } from './names';

const MAX_KEYS = 16_000;
const MAX_TEXT = 4 * 1_048_576;

interface Held {
  path: string;
  source: string;
  dir: boolean;
}

export class PathRegistry {
  private readonly held = new Map<string, Held>();
  private text = 0;

  /**
   * Registers the path and each folder above it, each with the matching prefix of the source
   * (the name the path was made from). A folder may be met again by the same path and source;
   * anything else with a key already held is a collision at that prefix.
   */
  add(path: string, source: string = path, dir = false): void {
    const parts = path.split('/');
    const sourceParts = source.split('/');
    for (let n = 1; n <= parts.length; n++) {
      const prefix = parts.slice(0, n).join('/');
      const from = sourceParts.slice(0, n).join('/');
      const folder = n < parts.length || dir;
      const key = nameKey(prefix);
      const earlier = this.held.get(key);
      if (earlier) {
        if (earlier.dir && folder && earlier.path === prefix && earlier.source === from) continue;
        importFail('collision', prefix);
      }
      this.text += key.length + prefix.length + from.length;
      if (this.held.size >= MAX_KEYS || this.text > MAX_TEXT) importFail('limit', prefix);
      this.held.set(key, { path: prefix, source: from, dir: folder });
    }
  }

  has(path: string): boolean {
    return this.held.has(nameKey(path));
  }

  get size(): number {
    return this.held.size;
  }
}
