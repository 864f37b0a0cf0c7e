// Turning keys into text in the interface language, and choosing that language.
import type { Messages } from './messages/types';
import { hasText, loadTexts, textsOf } from './texts';

export type Locale = 'ru' | 'en';
export type LanguagePreference = 'auto' | Locale;

/** A text function: the key's message in one language with its placeholders filled. */
export type Translate = (key: string, ...args: unknown[]) => string;

export const LANGUAGE_KEY = 'qf:language';

/** "ru" or "en" from a language tag such as en-US or RU_ru; nothing for any other language. */
export function normalizeLanguage(tag: string): Locale | undefined {
  const base = tag.trim().toLowerCase().split(/[-_]/, 1)[0];
  return base === 'ru' || base === 'en' ? base : undefined;
}

const PLACEHOLDER = /\{(\d+)\}/g;

function argText(value: unknown): string {
  if (value === undefined || value === null) return '';
  try {
    return String(value);
  } catch {
    return '';
  }
}

export function translator(table: Messages, locale: string): Translate {
  const index = locale === 'ru' ? 0 : 1;
  const has = (key: string) => Object.prototype.hasOwnProperty.call(table, key);
  return (key, ...args) => {
    const message = has(key) ? table[key]! : table.unexpected ?? ['', ''];
    // One pass over the message: an argument that itself looks like "{1}" stays as it is.
    return message[index].replace(PLACEHOLDER, (_, n: string) => argText(args[Number(n)]));
  };
}

/**
 * A table of a view's own in front of a fallback: the table's keys in the locale with their
 * placeholders filled, any other key from the fallback, else the key itself. Every view's
 * table is read through this one function.
 */
export function tableText(table: Messages, locale: string, fallback?: Translate): Translate {
  const index = locale === 'ru' ? 0 : 1;
  return (key, ...args) => {
    const message = Object.hasOwn(table, key) ? table[key] : undefined;
    if (!message) return fallback ? fallback(key, ...args) : key;
    return message[index].replace(PLACEHOLDER, (_, n: string) => argText(args[Number(n)]));
  };
}

const translators = new Map<string, Translate>();

/**
 * The translator over the dictionary, for code outside the view tree and for the views. The
 * texts are looked up at each call: Russian ones asked for before their chunk arrived read in
 * English until it does (the window loads them before it first shows in Russian).
 */
export function translate(locale: string): Translate {
  let t = translators.get(locale);
  if (!t) {
    const russian = locale === 'ru';
    if (russian) void loadTexts('ru').catch(() => {});
    t = (key, ...args) => {
      const texts = (russian && textsOf('ru')) || textsOf('en')!;
      const message = hasText(key) ? texts[key]! : texts.unexpected ?? '';
      return message.replace(PLACEHOLDER, (_, n: string) => argText(args[Number(n)]));
    };
    translators.set(locale, t);
  }
  return t;
}

/** The text of an error code; a code without a message shows the text of `unexpected`. */
export function errorText(t: Translate, code: string): string {
  return t(hasText(code) ? code : 'unexpected');
}

/** The stored choice; anything but "ru" or "en", or a storage that throws, reads as "auto". */
export function readLanguagePreference(): LanguagePreference {
  try {
    const stored = localStorage.getItem(LANGUAGE_KEY);
    return stored === 'ru' || stored === 'en' ? stored : 'auto';
  } catch {
    return 'auto';
  }
}

/** Stores the choice, and on web pages also as the `qf_lang` cookie; failures are ignored. */
export function writeLanguagePreference(preference: LanguagePreference): void {
  try {
    localStorage.setItem(LANGUAGE_KEY, preference);
  } catch {
    // the running page still changes
  }
  try {
    const { protocol } = location;
    if (protocol === 'http:' || protocol === 'https:') {
      document.cookie = `qf_lang=${preference}; Path=/; Max-Age=31536000; SameSite=Lax${protocol === 'https:' ? '; Secure' : ''}`;
    }
  } catch {
    // ignored
  }
}

/** The first preferred language that is Russian or English, else Russian. */
export function systemLocale(languages: readonly string[]): Locale {
  for (const tag of languages) {
    const locale = normalizeLanguage(tag);
    if (locale) return locale;
  }
  return 'ru';
}
