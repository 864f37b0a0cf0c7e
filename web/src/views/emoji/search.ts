// Emoji search over the built-in table: Russian or English, names or search words, and the
// same keys typed on the other keyboard layout (rjn finds кот).

import { emojiKey, isEmoji } from '../../workspace/work/icons';
import { EMOJI_CATEGORIES } from './table';

export { emojiKey };

export interface EmojiEntry {
  icon: string;
  ru: string;
  en: string;
  words: readonly string[];
}

function readEntry(text: string): EmojiEntry {
  const [icon = '', ru = '', en = '', extra = ''] = text.split('|').map((field) => field.trim());
  const words = [ru, en, extra].map(emojiKey).join(' ').split(/\s+/).filter(Boolean);
  return { icon, ru, en, words };
}

function readCategory(text: string): EmojiEntry[] {
  return text.split(';').map((entry) => entry.trim()).filter(Boolean).map(readEntry);
}

/** Entries per category, in table order. */
export const EMOJI_LISTS: readonly (readonly EmojiEntry[])[] = EMOJI_CATEGORIES.map((category) => readCategory(category.text));

/** Every table entry in table order. */
export const EMOJI_ENTRIES: readonly EmojiEntry[] = EMOJI_LISTS.flat();

const byKey = new Map<string, EmojiEntry>(EMOJI_ENTRIES.map((entry) => [emojiKey(entry.icon), entry]));

export function emojiEntry(value: string): EmojiEntry | undefined {
  return byKey.get(emojiKey(value));
}

// Unlike search's word swap (workspace/search/words.ts), each character is swapped on its own and
// the ё key is on the table: an emoji query is matched unfolded and by part of a word.
const LATIN = "qwertyuiop[]asdfghjkl;'zxcvbnm,.`";
const CYRILLIC = 'йцукенгшщзхъфывапролджэячсмитьбюё';
const swapTable = new Map<string, string>();
for (let i = 0; i < LATIN.length; i += 1) {
  swapTable.set(LATIN[i]!, CYRILLIC[i]!);
  swapTable.set(CYRILLIC[i]!, LATIN[i]!);
}

/** The query as typed with the other keyboard layout (ЙЦУКЕН and US QWERTY swapped). */
export function swapLayout(text: string): string {
  return Array.from(text, (char) => swapTable.get(char) ?? char).join('');
}

function termScore(words: readonly string[], term: string): number | undefined {
  let best: number | undefined;
  for (const word of words) {
    const score = word === term ? 0 : word.startsWith(term) ? 1 : word.includes(term) ? 2 : undefined;
    if (score !== undefined && (best === undefined || score < best)) best = score;
    if (best === 0) break;
  }
  return best;
}

function matches(variant: string): string[] {
  const terms = variant.split(/\s+/).filter(Boolean);
  if (terms.length === 0) return [];
  const scored: { icon: string; score: number; order: number }[] = [];
  EMOJI_ENTRIES.forEach((entry, order) => {
    let score = 0;
    for (const term of terms) {
      const found = termScore(entry.words, term);
      if (found === undefined) return;
      score += found;
    }
    if (score === 0 && (emojiKey(entry.ru) === variant || emojiKey(entry.en) === variant)) score = -1;
    scored.push({ icon: entry.icon, score, order });
  });
  scored.sort((a, b) => a.score - b.score || a.order - b.order);
  return scored.map((item) => item.icon);
}

/** Emoji for a query: a pasted emoji itself, else the best word matches of the first layout that finds any. */
export function searchEmoji(query: string): string[] {
  const trimmed = query.trim();
  if (!trimmed) return [];
  if (isEmoji(trimmed)) return [emojiEntry(trimmed)?.icon ?? trimmed];
  const normal = emojiKey(trimmed);
  const variants = [...new Set([normal, emojiKey(swapLayout(normal))])];
  for (const variant of variants) {
    const found = matches(variant);
    if (found.length) return found;
  }
  return [];
}

function unique(values: readonly (string | undefined)[]): string[] {
  const seen = new Set<string>();
  const out: string[] = [];
  for (const value of values) {
    if (!value || !isEmoji(value)) continue;
    const key = emojiKey(value);
    if (seen.has(key)) continue;
    seen.add(key);
    out.push(value);
  }
  return out;
}

/** Category 0 "All", 1 "Recent", then the table's nine. */
export const ALL_CATEGORY = 0;
export const RECENT_CATEGORY = 1;

/** The list the picker shows for a query or, without one, a category. */
export function emojiList(options: { query: string; category: number; value?: string | undefined; recent: readonly string[] }): string[] {
  if (options.query.trim()) return searchEmoji(options.query);
  if (options.category === ALL_CATEGORY) return unique([options.value, ...options.recent, ...EMOJI_ENTRIES.map((entry) => entry.icon)]);
  if (options.category === RECENT_CATEGORY) return unique(options.recent);
  return (EMOJI_LISTS[options.category - 2] ?? []).map((entry) => entry.icon);
}
