// The dictionary split by language at build time. Its sections keep each message as a pair, so
// that both texts are written side by side; the program's first script needs only the one it
// shows. `virtual:texts/en` and `virtual:texts/ru` are flat tables (key → text) of the joined
// dictionary, built by running dictionary.ts itself, so that they cannot drift from it.
import { build } from 'esbuild';
import { resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import type { Plugin } from 'vite';

const DICTIONARY = fileURLToPath(new URL('./src/shell/i18n/dictionary.ts', import.meta.url));
const PREFIX = 'virtual:texts/';
const LOCALES = ['ru', 'en'] as const;

export function texts(): Plugin {
  return {
    name: 'quillfen-texts',
    resolveId(id) {
      return id.startsWith(PREFIX) && (LOCALES as readonly string[]).includes(id.slice(PREFIX.length)) ? `\0${id}` : undefined;
    },
    async load(id) {
      if (!id.startsWith(`\0${PREFIX}`)) return undefined;
      const index = LOCALES.indexOf(id.slice(PREFIX.length + 1) as (typeof LOCALES)[number]) as 0 | 1;
      const built = await build({ entryPoints: [DICTIONARY], bundle: true, write: false, format: 'esm', platform: 'neutral', metafile: true, logLevel: 'silent' });
      for (const input of Object.keys(built.metafile.inputs)) this.addWatchFile(resolve(input));
      const code = built.outputFiles[0]!.text;
      const { dictionary } = (await import(`data:text/javascript;base64,${Buffer.from(code).toString('base64')}`)) as { dictionary: Record<string, readonly [string, string]> };
      const table: Record<string, string> = {};
      for (const key of Object.keys(dictionary)) table[key] = dictionary[key]![index];
      // One string parsed at load costs less than an object literal of a thousand members.
      return `export default JSON.parse(${JSON.stringify(JSON.stringify(table))});`;
    },
  };
}
