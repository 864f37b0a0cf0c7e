// The project status and conflict dialogs' own texts, Russian and English; the rest (error
// codes, "On disk", "Resolve") come from the window's dictionary.

import type { Messages } from '../../shell/i18n/messages/types';
import { tableText } from '../../shell/i18n/translator';
import type { Text } from '../room/messages';

const messages: Messages = {
  myVersion: ['Моя версия', 'My version'],
  mergeManually: ['Объединить вручную', 'Merge manually'],
  mergedText: ['Объединённый текст', 'Merged text'],
  keepMine: ['Оставить мою', 'Keep mine'],
  diffCaption: ['Твоя версия и файл на диске: − удалено, + добавлено.', 'Your version and the file on disk: − removed, + added.'],
  diffTooLarge: ['Версии слишком разные, чтобы сравнить их здесь. Сохрани обе в Markdown и сравни.', 'The versions differ too much to compare here. Save both as Markdown to compare them.'],
  chooseSource: ['Выбери исходный блок', 'Choose source block'],
  line: ['Строка {0}', 'Line {0}'],
  noLine: ['Не выбрано', 'Not chosen'],
  saveMyVersion: ['Сохранить мою версию', 'Save my version'],
  useServerVersion: ['Взять версию сервера', 'Use server version'],
  confirmSync: ['Подтвердить синхронизацию', 'Confirm sync'],
  outboxCount: ['Исходящие: {0}', 'Outbox: {0}'],
  neverSynced: ['Ещё не синхронизирован', 'Not synced yet'],
  pageRefused: [
    'Облако не приняло правку страницы «{0}». Сохрани свою версию в Markdown, затем возьми версию сервера.',
    'The cloud refused an edit of “{0}”. Save your version as Markdown, then use the server version.',
  ],
};

/** The dialogs' text function: their own table first, then the window's. */
export function statusText(fallback: Text, locale: string): Text {
  return tableText(messages, locale, fallback);
}
