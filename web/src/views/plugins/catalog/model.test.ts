import { describe, expect, test } from 'vitest';
import { ApiClient } from '../../../cloud/api/client';
import { QuillfenError } from '../../../shell/host/errors';
import { canPageNext, catalogQuery, OFFSET_MAX, parsePage, readRelease } from './model';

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

  test('searching sends the query and offset to the catalog', async () => {
    const { api, calls } = recording({ '/plugins/search': { items: [], more: false } });
    parsePage(await api.searchPlugins({ ...catalogQuery(' notes ', 24) }));
    expect(calls).toEqual([['POST', '/plugins/search', { query: 'notes', offset: 24 }]]);
  });
});
