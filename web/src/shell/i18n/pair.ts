import type { Message } from './messages/types';

/** The text of an inline pair in a locale: Russian for "ru", English for any other. */
export function pick(pair: Message, locale: string, ...args: unknown[]): string {
  return pair[locale === 'ru' ? 0 : 1].replace(/\{(\d+)\}/g, (_, n: string) => {
    const value = args[Number(n)];
    return value === undefined || value === null ? '' : String(value);
  });
}
