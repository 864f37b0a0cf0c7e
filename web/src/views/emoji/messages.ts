// The emoji picker's own texts, Russian and English.

import type { Messages } from '../../shell/i18n/messages/types';
import { tableText } from '../../shell/i18n/translator';

export type EmojiText = (key: string, ...args: unknown[]) => string;

const messages: Messages = {
  search: ['Найди или вставь эмодзи', 'Search or paste an emoji'],
  categories: ['Категории', 'Categories'],
  all: ['Все', 'All'],
  recent: ['Недавние', 'Recent'],
  results: ['Результаты · {0}', 'Results · {0}'],
  count: ['{0} · {1}', '{0} · {1}'],
  grid: ['Выбери эмодзи', 'Choose emoji'],
  noMatches: ['Ничего не подходит', 'No matches'],
  remove: ['Убрать эмодзи', 'Remove emoji'],
  choose: ['Выбери эмодзи', 'Choose emoji'],
  change: ['Смени эмодзи', 'Change emoji'],
  teammates: ['Видно участникам', 'Visible to teammates'],
  onlyYou: ['Только тебе', 'Only you'],
};

export function emojiText(locale: string): EmojiText {
  return tableText(messages, locale);
}
