import { describe, expect, test, vi } from 'vitest';
import english from 'virtual:texts/en';
import russian from 'virtual:texts/ru';
import { dictionary, sections } from './dictionary';
import keys from './keys.fixture.json';
import { errorText, normalizeLanguage, systemLocale, translate, translator } from './translator';

const placeholders = (text: string) => [...text.matchAll(/\{(\d+)\}/g)].map((m) => m[1]).sort();

describe('the dictionary', () => {
  test('each section holds exactly its listed keys, in order', () => {
    for (const [name, list] of Object.entries(keys)) {
      expect(Object.keys(sections[name as keyof typeof sections]), name).toEqual(list);
    }
    expect(keys.errors).toHaveLength(98);
  });

  test('the only key in two sections has the same texts in both', () => {
    const seen = new Map<string, string>();
    const repeated: string[] = [];
    for (const [name, table] of Object.entries(sections)) {
      for (const key of Object.keys(table)) {
        if (seen.has(key)) repeated.push(`${key}: ${seen.get(key)}, ${name}`);
        seen.set(key, name);
      }
    }
    expect(repeated).toEqual(['removeCover: editor, profile']);
    expect(sections.editor.removeCover).toEqual(sections.profile.removeCover);
  });

  test('every message is a pair of non-empty texts with the same placeholders, at most three', () => {
    for (const [key, pair] of Object.entries(dictionary)) {
      expect(pair, key).toHaveLength(2);
      expect(pair[0].trim(), key).not.toBe('');
      expect(pair[1].trim(), key).not.toBe('');
      expect(placeholders(pair[0]), key).toEqual(placeholders(pair[1]));
      for (const n of placeholders(pair[0])) expect(Number(n), key).toBeLessThan(3);
    }
  });

  test('holds the English texts the program is known by', () => {
    const en = translate('en');
    const quoted: [string, string][] = [
      ['unexpected', 'Something went wrong. Try again.'],
      ['io', 'Folder unavailable. Check your drive and save a copy.'],
      ['bad_path', 'Hidden names and paths outside the folder are blocked. Check the path.'],
      ['network', 'Couldn’t connect to the server.'],
      ['update_check_failed', 'Couldn’t check for updates. Check your connection and try again.'],
      ['update_save_pending', 'Changes are still saving. Wait for them to finish and try again.'],
      ['clipboard_read', 'Clipboard unavailable. Use the paste shortcut.'],
      ['clipboard_write', 'Couldn’t copy. Use the copy shortcut.'],
      ['invalid_metadata', 'Couldn’t read .quillfen. Original files are unchanged.'],
      ['keepTaskSource', 'Keep current link'],
      ['loading', 'Opening…'],
      ['openFolder', 'Open folder'],
      ['newProject', 'Create project'],
      ['signInSync', 'Sign in to sync'],
      ['linkFromMail', 'Paste link from email'],
      ['versionInfo', 'Version and updates'],
      ['unsubmitted', 'Changes are still on this device.'],
      ['unlinked', 'Folder disconnected'],
      ['moveUp', 'Move up'],
      ['moveDown', 'Move down'],
    ];
    for (const [key, text] of quoted) expect(en(key), key).toBe(text);
    expect(translate('ru')('unexpected')).toBe('Не получилось. Попробуй ещё раз.');
  });
});

describe('the texts by language', () => {
  test('the build’s tables hold each message’s text in their language, and nothing else', () => {
    expect(Object.keys(english)).toEqual(Object.keys(dictionary));
    expect(Object.keys(russian)).toEqual(Object.keys(dictionary));
    for (const [key, [ru, en]] of Object.entries(dictionary)) {
      expect(russian[key], key).toBe(ru);
      expect(english[key], key).toBe(en);
    }
  });

  test('the Russian texts load on first use; until they arrive, Russian reads as English', async () => {
    vi.resetModules();
    const texts = await import('./texts');
    const fresh = await import('./translator');
    expect(texts.textsOf('ru')).toBeNull();
    const ru = fresh.translate('ru');
    expect(ru('version', '0.1.3')).toBe('Version 0.1.3');
    await texts.loadTexts('ru');
    expect(ru('version', '0.1.3')).toBe('Версия 0.1.3');
    expect(fresh.errorText(ru, 'no_such_code')).toBe('Не получилось. Попробуй ещё раз.');
  });
});

describe('the translator', () => {
  const en = translate('en');
  const ru = translate('ru');

  test.each([
    ['version with an argument', en('version', '0.1.3'), 'Version 0.1.3'],
    ['Russian version', ru('version', '0.1.3'), 'Версия 0.1.3'],
    ['a missing argument is empty', en('reserved', 5), '5 of '],
    ['a null argument is empty', en('version', null), 'Version '],
    ['an argument that looks like a placeholder stays', en('reserved', '{1}', 'x'), '{1} of x'],
    ['an argument with markup is text', en('version', '<b>1</b>'), 'Version <b>1</b>'],
    ['an unknown key', en('noSuchKey'), 'Something went wrong. Try again.'],
    ['an inherited name', en('toString'), 'Something went wrong. Try again.'],
    ['constructor', en('constructor'), 'Something went wrong. Try again.'],
    ['any other locale is English', translate('de')('openFolder'), 'Open folder'],
  ])('%s', (_, got, want) => expect(got).toBe(want));

  test('errorText shows unexpected for codes without a message', () => {
    expect(errorText(en, 'bad_path')).toBe(en('bad_path'));
    expect(errorText(en, 'no_such_code')).toBe(en('unexpected'));
    expect(errorText(en, '__proto__')).toBe(en('unexpected'));
  });

  test('a table of its own', () => {
    const t = translator({ hi: ['Привет, {0}', 'Hi, {0}'], unexpected: ['?', '?'] }, 'ru');
    expect(t('hi', 'Аня')).toBe('Привет, Аня');
    expect(t('bye')).toBe('?');
  });
});

describe('languages', () => {
  test.each([
    ['en-US', 'en'],
    [' RU_ru ', 'ru'],
    ['ru', 'ru'],
    ['de-DE', undefined],
    ['', undefined],
    ['C', undefined],
  ])('normalizeLanguage(%j)', (tag, want) => expect(normalizeLanguage(tag)).toBe(want));

  test.each([
    [['de-DE', 'en-GB', 'ru'], 'en'],
    [['de', 'fr'], 'ru'],
    [[], 'ru'],
    [['C'], 'ru'],
  ])('system locale of %j', (languages, want) => expect(systemLocale(languages)).toBe(want));
});
