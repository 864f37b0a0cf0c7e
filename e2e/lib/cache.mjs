// The device cache as the program left it on disk: the rows of its database, read with the
// sqlite3 tool, for tests that check what a restart will find.
import { execFileSync } from 'node:child_process';
import { readdirSync } from 'node:fs';
import { join } from 'node:path';

/** The device database under the home's data folder. */
function database(home) {
  const walk = (dir) => {
    for (const entry of readdirSync(dir, { withFileTypes: true })) {
      const path = join(dir, entry.name);
      if (entry.isDirectory()) {
        const found = walk(path);
        if (found) return found;
      } else if (entry.name === 'workspace.sqlite3') return path;
    }
    return null;
  };
  const found = walk(home.data);
  if (!found) throw new Error(`no workspace.sqlite3 under ${home.data}`);
  return found;
}

function rows(home) {
  const out = execFileSync('sqlite3', ['-readonly', '-json', database(home), 'SELECT key, value FROM cache'], { encoding: 'utf8', maxBuffer: 1 << 28 });
  return out.trim() === '' ? [] : JSON.parse(out);
}

/** The parsed value of each cache key ending in `suffix` (`nav` for the navigation records), by key. */
export function cachedValues(home, suffix) {
  return Object.fromEntries(rows(home).filter((row) => row.key.endsWith(suffix)).map((row) => [row.key, JSON.parse(row.value)]));
}

/** The stored text of each cache key that `match` accepts (file bodies are base64, not JSON), by key. */
export function cachedTexts(home, match) {
  return Object.fromEntries(rows(home).filter((row) => match(row.key)).map((row) => [row.key, row.value]));
}
