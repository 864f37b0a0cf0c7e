// Dates, sizes and counts in the interface language.
import type { Locale } from './translator';

type Forms = readonly [ruOne: string, ruFew: string, ruMany: string, enOne: string, enOther: string];

export const pluralWords = {
  tasks: ['задача', 'задачи', 'задач', 'task', 'tasks'],
  changes: ['изменение', 'изменения', 'изменений', 'change', 'changes'],
  pages: ['страница', 'страницы', 'страниц', 'page', 'pages'],
  files: ['файл', 'файла', 'файлов', 'file', 'files'],
  links: ['связь', 'связи', 'связей', 'link', 'links'],
  clusters: ['группа', 'группы', 'групп', 'group', 'groups'],
  cards: ['карточка', 'карточки', 'карточек', 'card', 'cards'],
  days: ['день', 'дня', 'дней', 'day', 'days'],
  people: ['участник', 'участника', 'участников', 'member', 'members'],
} as const satisfies Record<string, Forms>;

export type PluralWord = keyof typeof pluralWords;

const DATE_ONLY = /^(\d{4})-(\d{2})-(\d{2})$/;

function toDate(value: number | string | Date): Date {
  if (typeof value === 'string') {
    const day = DATE_ONLY.exec(value);
    // A calendar day is that day at noon, so no time zone moves it to a neighbour.
    if (day) {
      const [year, month, date] = [Number(day[1]), Number(day[2]) - 1, Number(day[3])];
      const noon = new Date(year, month, date, 12);
      // 2026-13-45 would roll over into another day: it names no day at all.
      return noon.getMonth() === month && noon.getDate() === date ? noon : new Date(Number.NaN);
    }
  }
  return new Date(value);
}

// Making a date format costs far more than using one (a board of 2,000 cards with due dates
// spent ~30 ms making them), so each is kept. The key holds the zone's offsets in January and
// July, so a change of the time zone (tests make one) makes new formats.
const dateFormats = new Map<string, Intl.DateTimeFormat>();

function dateFormat(locale: string, year: boolean, withTime: boolean, now: Date): Intl.DateTimeFormat {
  const zone = `${new Date(now.getFullYear(), 0, 1).getTimezoneOffset()}/${new Date(now.getFullYear(), 6, 1).getTimezoneOffset()}`;
  const key = `${locale}|${year}|${withTime}|${zone}`;
  let format = dateFormats.get(key);
  if (!format) {
    const options: Intl.DateTimeFormatOptions = { day: 'numeric', month: 'short' };
    if (year) options.year = 'numeric';
    if (withTime) {
      options.hour = '2-digit';
      options.minute = '2-digit';
    }
    format = new Intl.DateTimeFormat(locale, options);
    if (dateFormats.size >= 64) dateFormats.clear();
    dateFormats.set(key, format);
  }
  return format;
}

/** A date in the locale; an invalid value gives the empty text rather than throwing. */
export function formatDate(locale: string, value: number | string | Date, withTime = false): string {
  const date = toDate(value);
  if (Number.isNaN(date.getTime())) return '';
  const now = new Date();
  return dateFormat(locale, withTime || date.getFullYear() !== now.getFullYear(), withTime, now).format(date);
}

const UNITS = { ru: ['Б', 'КиБ', 'МиБ', 'ГиБ'], en: ['B', 'KiB', 'MiB', 'GiB'] } as const;

// Made once a locale: lists draw a size on every row each time they are drawn, and a number
// format is slow to make.
const byteFormats = new Map<string, Intl.NumberFormat>();

export function formatBytes(locale: string, n: number): string {
  const u = Math.min(3, Math.max(0, Math.floor(Math.log(Math.max(n, 1)) / Math.log(1024))));
  let format = byteFormats.get(locale);
  if (!format) byteFormats.set(locale, (format = new Intl.NumberFormat(locale, { maximumFractionDigits: 1 })));
  const value = format.format(n / 1024 ** u);
  return `${value} ${UNITS[locale === 'ru' ? 'ru' : 'en'][u]}`;
}

export function formatCount(locale: string, n: number, word: PluralWord): string {
  const forms = pluralWords[word];
  const category = new Intl.PluralRules(locale).select(n);
  let form: string;
  if (locale === 'ru') form = category === 'one' ? forms[0] : category === 'few' ? forms[1] : forms[2];
  else form = category === 'one' ? forms[3] : forms[4];
  return `${new Intl.NumberFormat(locale).format(n)} ${form}`;
}

export type { Locale };
