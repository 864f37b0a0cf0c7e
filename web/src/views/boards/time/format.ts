// Dates as the board views show them. Day texts are formatted at their UTC midnight in UTC, so
// they never show a day early west of Greenwich; one formatter per locale and style.

import { dayValue } from '../../../workspace/cards/schedule';

const formats = new Map<string, Intl.DateTimeFormat>();

function formatter(locale: string, options: Intl.DateTimeFormatOptions): Intl.DateTimeFormat {
  const key = `${locale}|${JSON.stringify(options)}`;
  let format = formats.get(key);
  if (!format) {
    format = new Intl.DateTimeFormat(locale, { ...options, timeZone: 'UTC' });
    formats.set(key, format);
  }
  return format;
}

/** A date in the given style ("medium" by default); a text that is no date as it is. */
export function formatDay(date: string, locale: string, options: Intl.DateTimeFormatOptions = { dateStyle: 'medium' }): string {
  const value = dayValue(date);
  return Number.isNaN(value) ? date : formatter(locale, options).format(value);
}
