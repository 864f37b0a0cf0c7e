// The dictionary's texts by language, as the build splits them: English comes with the first
// script, Russian is a chunk of its own, loaded before the interface first shows in Russian.
import english from 'virtual:texts/en';

export type Texts = Readonly<Record<string, string>>;

let russian: Texts | null = null;
let loading: Promise<void> | null = null;

/** The loaded texts of a locale; null while the Russian ones are not loaded yet. */
export function textsOf(locale: string): Texts | null {
  return locale === 'ru' ? russian : english;
}

/** Whether the dictionary has the key (both languages have the same keys). */
export function hasText(key: string): boolean {
  return Object.hasOwn(english, key);
}

/** Loads the locale's texts once; English is always there. */
export function loadTexts(locale: string): Promise<void> {
  if (locale !== 'ru' || russian) return Promise.resolve();
  loading ??= import('virtual:texts/ru').then(
    (module) => {
      russian = module.default;
    },
    (error: unknown) => {
      // A later call tries again.
      loading = null;
      throw error;
    },
  );
  return loading;
}
