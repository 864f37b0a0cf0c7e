import { describe, expect, test } from 'vitest';
import { NotionError, importErrorText } from './errors';
import { checkSafePath, isSafeName, nameKey } from './names';
import { PathRegistry } from './registry';

function failure(run: () => void): string {
  try {
    run();
    return 'ok';
  } catch (e) {
    if (!(e instanceof NotionError)) throw e;
    return `${e.reason}:${e.path}`;
  }
}

describe('the name key', () => {
  test.each([
    ['ＣＯＮ.md', 'CON.MD'],
    ['straße', 'STRASSE'],
    ['a\u00adb', 'AB'],
    ['e\u0301', '\u00c9'],
    ['ﬁle', 'FILE'],
    ['Ёлка', 'ЁЛКА'],
  ])('%s → %s', (name, key) => expect(nameKey(name)).toBe(key));
});

describe('isSafeName', () => {
  test.each([
    ['page.md', true],
    ['Заметки о проекте.md', true],
    ['a~b.md', true],
    ['100% done.md', true],
    ['Thumbs.db', false],
    ['desktop.ini', false],
    ['__MACOSX', false],
    ['quillfen.json', false],
    ['Autorun.inf', false],
    ['con.md', false],
    ['ＣＯＮ.md', false],
    ['a~1.md', false],
    ['PROGRA~1', false],
    ['file%20.md', false],
    ['file%2f', false],
    ['evil\u202etxt.md', false],
    ['a\u200bb.md', false],
    ['a\u2060b', false],
    ['\ufeffa.md', false],
    ['a\u2028b', false],
    ['a\u2215b', false],
    ['a\u2044b', false],
    ['a\u29f5b', false],
    ['.DS_Store', false],
    ['..', false],
    ['a\\b', false],
    ['C:x', false],
    ['a\u0000b', false],
    ['trailing.', false],
    ['\u3000lead.md', false],
    ['a\ud800.md', false],
    ['node_modules', false],
  ])('%j → %s', (name, safe) => expect(isSafeName(name)).toBe(safe));
});

describe('checkSafePath', () => {
  test.each([
    ['Docs/a.md', 'ok'],
    ['Docs/../a.md', 'path:Docs/../a.md'],
    ['/etc/passwd', 'path:/etc/passwd'],
    ['Docs//a.md', 'path:Docs//a.md'],
    ['Docs/Thumbs.db', 'path:Docs/Thumbs.db'],
    [`${'a/'.repeat(64)}b`, `path:${'a/'.repeat(64)}b`],
  ])('%s → %s', (path, result) => expect(failure(() => checkSafePath(path))).toBe(result));
});

describe('the path registry', () => {
  test.each<[string, [string, string?, boolean?][], string]>([
    ['case twins collide', [['Docs/a.md'], ['docs/A.md']], 'collision:docs'],
    ['a file and its case twin collide at the file', [['Docs/a.md'], ['Docs/A.md']], 'collision:Docs/A.md'],
    ['ß and SS collide', [['straße.md'], ['STRASSE.md']], 'collision:STRASSE.md'],
    ['a full-width twin collides', [['CON1.md'], ['ＣＯＮ1.md']], 'collision:ＣＯＮ1.md'],
    ['a folder entry and a file inside it do not', [['Docs', 'Docs', true], ['Docs/a.md']], 'ok'],
    ['the same folder from two sources collides', [['Docs/a.md', 'X/a.md'], ['Docs/b.md', 'Y/b.md']], 'collision:Docs'],
    ['a file where a folder was collides', [['Docs/a.md'], ['Docs']], 'collision:Docs'],
    ['a folder where a file was collides', [['a.md'], ['a.md/b.md']], 'collision:a.md'],
    ['the same file twice collides', [['a.md'], ['a.md']], 'collision:a.md'],
  ])('%s', (_, adds, result) => {
    const registry = new PathRegistry();
    expect(failure(() => adds.forEach(([path, source, dir]) => registry.add(path, source, dir)))).toBe(result);
  });

  test('holds at most 16,000 keys', () => {
    const registry = new PathRegistry();
    for (let i = 0; i < 16_000; i++) registry.add(`p${i}.md`);
    expect(failure(() => registry.add('one-more.md'))).toBe('limit:one-more.md');
  });

  test('holds at most 4 MiB of text', () => {
    const registry = new PathRegistry();
    const long = 'x'.repeat(200);
    expect(failure(() => { for (let i = 0; i < 10_000; i++) registry.add(`${long}${i}`, `${long}${long}${i}`); })).toMatch(/^limit:/);
  });
});

describe('the error text', () => {
  test.each([
    [new NotionError('zip'), 'en', 'Damaged ZIP. Check the archive or export it again.'],
    [new NotionError('path', 'a/../b.md'), 'en', 'Unsafe path, reserved file or file system link. a/../b.md'],
    [new NotionError('csv', 'db.csv', 3), 'en', 'Invalid CSV. Check quotes, commas and the number of fields per row. db.csv (record 3)'],
    [new NotionError('csv', 'db.csv', 3), 'ru', 'Неверный CSV. Проверь кавычки, запятые и число полей в строках. db.csv (запись 3)'],
  ])('%s in %s', (error, locale, text) => {
    expect(error.message).toBe(`notion_${error.reason}`);
    expect(importErrorText(error, locale)).toBe(text);
  });
});
