import { describe, expect, test } from 'vitest';
import { QuillfenError } from '../../shell/host/errors';
import { parseDecimal } from '../records/section';
import { builtinManifests } from './builtins';
import { MANIFEST_BYTES, manifestText, parseManifest, parseManifestBytes, type Manifest } from './manifest';
import { assertNotReserved, parseInstalled, PluginStore } from './store';
import { buildPage } from './template';

const section = {
  id: 'books',
  name: 'Books',
  icon: 'book',
  fields: [
    { id: 'rating', label: 'Rating', type: 'number', min: 0, max: 5 },
    { id: 'state', label: 'State', type: 'select', options: [{ id: 'read', label: 'Read' }] },
  ],
  views: [{ id: 'all', name: 'All', type: 'table' }],
};
const { sections: _unused, ...bare } = { sections: 0, id: 'my.books', version: '1.2.3', name: 'Books', description: 'Reading list' };
const base = { id: 'my.books', version: '1.2.3', name: 'Books', description: 'Reading list', format: 2, sections: [section] };
const command = { id: 'note', name: 'Note', kind: 'page', fields: [{ id: 'title', label: 'Title', type: 'line', required: true }], path: 'Notes/{{date}} {{title}}.md', body: '# {{title}}\n{{title:json}}\n' };

const code = (run: () => unknown) => {
  try {
    run();
    return 'passed';
  } catch (e) {
    return (e as QuillfenError).code;
  }
};

describe('manifest', () => {
  test.each([
    ['a valid format 2', base, 'passed'],
    ['format 1 with commands', { ...bare, format: 1, commands: [command] }, 'passed'],
    ['format 1 without commands', { ...bare, format: 1 }, 'invalid_plugin'],
    ['an unknown member', { ...base, script: 'x' }, 'invalid_plugin'],
    ['an id of two letters', { ...base, id: 'ab' }, 'invalid_plugin'],
    ['an id of 81 characters', { ...base, id: `a.${'b'.repeat(79)}` }, 'invalid_plugin'],
    ['an upper-case id', { ...base, id: 'My.books' }, 'invalid_plugin'],
    ['a two-number version', { ...base, version: '1.2' }, 'invalid_plugin'],
    ['nine sections', { ...base, sections: Array.from({ length: 9 }, (_, k) => ({ ...section, id: `s${k}` })) }, 'invalid_plugin'],
    ['17 fields', { ...base, sections: [{ ...section, fields: Array.from({ length: 17 }, (_, k) => ({ id: `f${k}`, label: 'F', type: 'text' })) }] }, 'invalid_plugin'],
    ['16 fields', { ...base, sections: [{ ...section, fields: Array.from({ length: 16 }, (_, k) => ({ id: `f${k}`, label: 'F', type: 'text' })) }] }, 'passed'],
    ['33 options', { ...base, sections: [{ ...section, fields: [{ id: 's', label: 'S', type: 'select', options: Array.from({ length: 33 }, (_, k) => ({ id: `o${k}`, label: 'O' })) }] }] }, 'invalid_plugin'],
    ['a reserved field id', { ...base, sections: [{ ...section, fields: [{ id: 'title', label: 'T', type: 'text' }] }] }, 'invalid_plugin'],
    ['an icon not of the six', { ...base, sections: [{ ...section, icon: 'https://x/icon.svg' }] }, 'invalid_plugin'],
    ['a board without a select field', { ...base, sections: [{ ...section, views: [{ id: 'b', name: 'B', type: 'board', groupBy: 'rating' }] }] }, 'invalid_plugin'],
    ['a sum over a select', { ...base, sections: [{ ...section, metrics: [{ id: 'm', label: 'M', type: 'sum', field: 'state' }] }] }, 'invalid_plugin'],
    ['a template naming an unknown field', { ...base, commands: [{ ...command, body: '{{nope}}' }] }, 'invalid_plugin'],
    ['a template path into .quillfen', { ...base, commands: [{ ...command, path: '.quillfen/{{title}}.md' }] }, 'invalid_plugin'],
    ['a template path with ..', { ...base, commands: [{ ...command, path: '../{{title}}.md' }] }, 'invalid_plugin'],
    ['a template path not a text file', { ...base, commands: [{ ...command, path: '{{title}}.json' }] }, 'invalid_plugin'],
  ])('%s: %s', (_, json, expected) => {
    expect(code(() => parseManifest(json))).toBe(expected);
  });

  test('bytes: the size is measured first, then strict UTF-8 and JSON', () => {
    const text = JSON.stringify(base);
    const at = (n: number) => new TextEncoder().encode(text.replace('"Reading list"', `"${'r'.repeat(n - text.length + '"Reading list"'.length - 2)}"`));
    expect(code(() => parseManifestBytes(at(MANIFEST_BYTES)))).toBe('invalid_plugin'); // description over 2,000 characters
    expect(code(() => parseManifestBytes(new Uint8Array(MANIFEST_BYTES + 1)))).toBe('too_large');
    expect(code(() => parseManifestBytes(new Uint8Array([0x7b, 0xff, 0x7d])))).toBe('invalid_plugin');
    expect(code(() => parseManifestBytes(new TextEncoder().encode('{"id":')))).toBe('invalid_plugin');
    expect(parseManifestBytes(new TextEncoder().encode(text)).id).toBe('my.books');
  });

  test('the built-in manifests are valid, five, and the only quillfen. ids', () => {
    const builtins = builtinManifests();
    expect(builtins.map((m) => m.id).sort()).toEqual(['quillfen.clients', 'quillfen.decisions', 'quillfen.finances', 'quillfen.game-items', 'quillfen.prompts']);
    for (const manifest of builtins) expect(code(() => assertNotReserved(parseManifest(JSON.parse(manifestText(manifest)))))).toBe('passed');
    expect(code(() => assertNotReserved(parseManifest({ ...base, id: 'quillfen.books' })))).toBe('plugin_reserved');
    const changed = { ...JSON.parse(manifestText(builtins[0]!)), description: 'Mine' };
    expect(code(() => assertNotReserved(parseManifest(changed)))).toBe('plugin_reserved');
  });
});

describe('numbers', () => {
  test.each([
    ['12', 12],
    ['-3,5', -3.5],
    ['0.29', 0.29],
    ['9007199254740991', 9007199254740991],
    ['9007199254740993', null],
    ['9007199254740993.5', null],
    ['01', null],
    ['1.234', null],
    ['1e3', null],
    ['-0', 0],
    ['', null],
  ])('%j reads as %j', (text, value) => {
    expect(parseDecimal(text)).toBe(value);
  });
});

describe('page command templates', () => {
  const manifest = parseManifest({ ...base, commands: [command] }) as Manifest & { commands: [Extract<Manifest['commands'], object>[number]] };
  const page = manifest.commands![0] as Parameters<typeof buildPage>[0];
  const now = new Date(2026, 4, 1);

  test('one pass: a value holding a placeholder stays text; json quotes it', () => {
    expect(buildPage(page, { title: 'A {{date}}' }, () => false, now)).toEqual({ path: 'Notes/2026-05-01 A {{date}}.md', body: '# A {{date}}\n"A {{date}}"\n' });
  });

  test.each([
    [{ title: '' }, 'invalid_field'],
    [{ title: 'a/b' }, 'passed'],
    [{ title: '../x' }, 'bad_path'],
    [{ title: 'x/../../y' }, 'bad_path'],
    [{ title: 'x/.quillfen/y' }, 'bad_path'],
    [{ title: 'a\u202eb' }, 'bad_path'],
  ])('%j: %s', (values, expected) => {
    expect(code(() => buildPage(page, values, () => false, now))).toBe(expected);
  });

  test('never over an existing page', () => {
    expect(code(() => buildPage(page, { title: 'x' }, (path) => path === 'Notes/2026-05-01 x.md', now))).toBe('already_exists');
  });
});

describe('the stored list', () => {
  const one = JSON.stringify([{ manifest: base, enabled: true }]);
  test.each([
    ['nothing', null, 0],
    ['one', one, 1],
    ['not JSON', '[', 'storage'],
    ['an extra member', JSON.stringify([{ manifest: base, enabled: true, x: 1 }]), 'storage'],
    ['an invalid manifest', JSON.stringify([{ manifest: { ...base, version: 'x' }, enabled: true }]), 'storage'],
    ['the same id twice', JSON.stringify([{ manifest: base, enabled: true }, { manifest: base, enabled: false }]), 'storage'],
  ])('%s', (_, value, expected) => {
    let got: unknown;
    try {
      got = parseInstalled(value).length;
    } catch (e) {
      got = (e as QuillfenError).code;
    }
    expect(got).toBe(expected);
  });

  test('a corrupt value leaves the store failed until reset, never replaced silently', async () => {
    const values = new Map<string, string>([['p/plugins:1:proj', '{']]);
    const db = {
      get: async (key: string) => values.get(key) ?? null,
      getMany: async () => [],
      keys: async () => [],
      save: async (changes: readonly { key: string; value: string | null }[]) => {
        for (const c of changes) if (c.value === null) values.delete(c.key);
        else values.set(c.key, c.value);
      },
    };
    const serial = { run: <T,>(fn: () => Promise<T>) => fn() };
    const work = { db, prefix: 'p/', data: { id: 'proj' }, closed: false, state: 'local', serial, render: () => {} } as unknown as ConstructorParameters<typeof PluginStore>[0];
    const store = new PluginStore(work);
    await store.load();
    expect([store.state, store.error]).toEqual(['failed', 'storage']);
    expect(code(() => store.sections())).toBe('passed');
    await expect(store.install(parseManifest(base), true)).rejects.toThrow(new QuillfenError('storage'));
    expect(values.get('p/plugins:1:proj')).toBe('{');
    await store.reset();
    await store.install(parseManifest(base), true);
    expect(store.sections().map((s) => [s.id, s.folder])).toEqual([['my.books/books', 'Plugins/my.books/']]);
    await store.update('my.books', { enabled: false });
    expect(store.sections()).toEqual([]);
    expect(JSON.parse(values.get('p/plugins:1:proj')!)).toEqual([{ manifest: base, enabled: false }]);
  });
});
