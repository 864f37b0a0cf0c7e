import { describe, expect, test } from 'vitest';
import { ApiClient } from '../../../cloud/api/client';
import { QuillfenError } from '../../../shell/host/errors';
import { canPageNext, catalogQuery, OFFSET_MAX, parsePackage, parsePage, readRelease, VERSIONS_MAX } from './model';

const manifest = {
  id: 'my.notes',
  version: '1.2.0',
  name: 'Notes',
  description: 'Meeting notes',
  format: 1,
  commands: [{ id: 's', name: 'S', kind: 'search', query: 'x' }],
};

/** A client whose transport records each call and answers from a table. */
function recording(answers: Record<string, unknown>) {
  const calls: [string, string, unknown][] = [];
  const api = new ApiClient(async (method, path, body) => {
    calls.push([method, path, body]);
    if (!(path in answers)) throw new QuillfenError('not_found', 404);
    return answers[path];
  });
  return { api, calls };
}

const code = async (run: () => Promise<unknown>) => {
  try {
    await run();
    return 'passed';
  } catch (e) {
    return (e as QuillfenError).code;
  }
};

describe('the catalog', () => {
  test('the query: trimmed, at most 96 characters, offsets in 24s up to 9,984', () => {
    expect(catalogQuery(`  ${'x'.repeat(120)} `)).toEqual({ query: 'x'.repeat(96), offset: 0 });
    expect(catalogQuery('a', 50)).toEqual({ query: 'a', offset: 48 });
    expect(catalogQuery('a', -24).offset).toBe(0);
    expect(catalogQuery('a', 20_000).offset).toBe(OFFSET_MAX);
    expect(canPageNext({ query: '', offset: 9_960 }, true)).toBe(true);
    expect(canPageNext({ query: '', offset: OFFSET_MAX }, true)).toBe(false);
    expect(canPageNext({ query: '', offset: 0 }, false)).toBe(false);
  });

  test('a page keeps the items that read and drops the rest', () => {
    const good = { key: 'my.notes', version: '1.2.0', name: { ru: 'Заметки', en: 'Notes' }, description: 'd', author: 'Ann', listed: true, blocked: false };
    const page = parsePage({ items: [good, { ...good, key: 'Bad Key' }, { ...good, author: 3 }, { ...good, name: '<b>\u0000</b>' }], more: true });
    expect(page).toEqual({ items: [good], more: true });
    expect(() => parsePage({ more: true })).toThrow(new QuillfenError('invalid_response'));
  });

  test('a release: the key, the listing and the requested version must all agree', async () => {
    const path = '/plugins/my.notes/versions/1.2.0';
    const open = async (answer: unknown, version = '1.2.0') => {
      const { api, calls } = recording({ [path]: answer, '/plugins/my.notes/versions/1.3.0': answer });
      const release = readRelease(await api.pluginVersion('my.notes', version), 'my.notes', version);
      expect(calls[0]).toEqual(['GET', `/plugins/my.notes/versions/${version}`, undefined]);
      return release;
    };
    expect((await open({ manifest, listing: { version: '1.2.0' } })).id).toBe('my.notes');
    expect(await code(() => open({ manifest: { ...manifest, id: 'other.notes' }, listing: { version: '1.2.0' } }))).toBe('invalid_plugin');
    expect(await code(() => open({ manifest, listing: { version: '1.3.0' } }))).toBe('invalid_plugin');
    expect(await code(() => open({ manifest, listing: { version: '1.3.0' } }, '1.3.0'))).toBe('invalid_plugin');
    expect(await code(() => open({ manifest: { ...manifest, script: 'x' }, listing: { version: '1.2.0' } }))).toBe('invalid_plugin');
    expect(await code(() => open({ manifest: { ...manifest, description: 'x'.repeat(140_000) }, listing: { version: '1.2.0' } }))).toBe('too_large');
  });

  test('a package: the plugin asked for, its listed versions in order without repeats or odd ones', async () => {
    const listing = { key: 'my.notes', name: 'Notes', description: 'd', author: 'Ann', listed: true, blocked: false };
    const { api, calls } = recording({ '/plugins/my.notes': { ...listing, versions: ['1.3.0', '1.2.0', '1.3.0', '01.0.0', 7, '2.0'] } });
    expect(parsePackage(await api.pluginPackage('my.notes'), 'my.notes')).toEqual({ item: listing, versions: ['1.3.0', '1.2.0'] });
    expect(calls).toEqual([['GET', '/plugins/my.notes', undefined]]);
    const many = Array.from({ length: VERSIONS_MAX + 5 }, (_, k) => `1.0.${k}`);
    expect(parsePackage({ ...listing, versions: many }, 'my.notes').versions).toHaveLength(VERSIONS_MAX);
    for (const bad of [{ ...listing, key: 'other.notes', versions: [] }, { ...listing, versions: '1.2.0' }, [listing], null]) {
      expect(() => parsePackage(bad, 'my.notes')).toThrow(new QuillfenError('invalid_response'));
    }
  });

  test('searching sends the query and offset to the catalog', async () => {
    const { api, calls } = recording({ '/plugins/search': { items: [], more: false } });
    parsePage(await api.searchPlugins({ ...catalogQuery(' notes ', 24) }));
    expect(calls).toEqual([['POST', '/plugins/search', { query: 'notes', offset: 24 }]]);
  });
});
