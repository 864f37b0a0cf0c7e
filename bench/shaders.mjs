// The software GL driver compiles the shaders of what the web view draws the first time it draws
// it and keeps them in a disk cache under the home's cache folder, as it does on a user's
// machine: a benchmark's fresh home pays that compiling once, a user's next session does not.
import { existsSync, readdirSync, statSync } from 'node:fs';
import { join } from 'node:path';

/** The files and bytes of the GL driver's shader cache, which Mesa keeps under the home's cache folder. */
export function shaderCache(home) {
  const seen = { files: 0, bytes: 0 };
  const walk = (dir) => {
    for (const entry of readdirSync(dir, { withFileTypes: true })) {
      const path = join(dir, entry.name);
      if (entry.isDirectory()) walk(path);
      else if (entry.isFile()) {
        seen.files++;
        seen.bytes += statSync(path).size;
      }
    }
  };
  const dir = join(home.env.XDG_CACHE_HOME, 'mesa_shader_cache');
  if (existsSync(dir)) walk(dir);
  return seen;
}
export const cacheText = ({ files, bytes }) => `${files} files of ${(bytes / 1024).toFixed(0)} KiB`;

/** The shader cache once it has stopped growing: the driver writes it from a thread of its own. */
export async function cacheSettled(home) {
  let last = shaderCache(home);
  for (let still = 0, waited = 0; still < 4 && waited < 30000; waited += 500) {
    await new Promise((r) => setTimeout(r, 500));
    const now = shaderCache(home);
    still = now.files === last.files && now.bytes === last.bytes ? still + 1 : 0;
    last = now;
  }
  return last;
}
