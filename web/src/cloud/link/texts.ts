// Texts of the folder-to-cloud dialogs and the paged lists, each with its Russian twin.
import { useAppearance } from '../../shell/appearance/provider';
import { pick } from '../../shell/i18n/pair';
import type { Message } from '../../shell/i18n/messages/types';

export const LINK_TEXTS = {
  syncWithCloud: ['Синхронизировать с облаком', 'Sync with cloud'],
  whichFolders: ['Какие папки синхронизировать?', 'Which folders should sync?'],
  entireProject: ['Весь проект', 'Entire project'],
  foldersHint: ['Новые страницы в этих папках тоже станут общими. Вложения выбираются отдельно.', 'New pages in these folders are shared too. Choose attachments separately.'],
  reviewSelection: ['Проверить выбор', 'Review selection'],
  checking: ['Проверка: {0} из {1}', 'Checking {0} of {1}'],
  staying: ['Остаётся на этом устройстве', 'Staying on this device'],
  warningsTitle: ['Ссылки и личные сведения', 'Links and private information'],
  warningsHint: ['Проверь, нет ли здесь личных данных, названий закрытых страниц и ссылок за пределы папки.', 'Check for personal details, private page names and links outside the folder.'],
  splitCards: ['Выбери все доски с общими карточками. Всем карточкам доски нужны одинаковые права.', 'Select all boards with shared cards. All cards on a board need the same permissions.'],
  reopenBoard: [' · Сначала снова открой эту доску', ' · Reopen this board first'],
  cloudName: ['Название в облаке', 'Cloud name'],
  cloudNameHint: ['Сначала проект видишь только ты.', 'Only you can see the project at first.'],
  included: ['Войдёт в синхронизацию: {0} стр., {1}', 'Included in sync: {0} pages, {1}'],
  files: ['Файлы', 'Files'],
  boards: ['Доски', 'Boards'],
  cards: ['Карточки', 'Cards'],
  attachments: ['Вложения', 'Attachments'],
  reviewed: ['Я проверил содержимое и то, кому оно будет видно', 'I reviewed the contents and their audience'],
  turnOn: ['Включить синхронизацию', 'Turn on sync'],
  back: ['Назад', 'Back'],
  emptyProject: ['Облачный проект «{0}» пуст. Файлы не отправлены. Проверь выбранные папки и файлы.', 'Cloud project “{0}” is empty. No files sent. Check selected folders and files.'],
  signInFirst: ['Войди, чтобы синхронизировать проект с облаком.', 'Sign in to sync this project with the cloud.'],
  search: ['Поиск: {0}', 'Search: {0}'],
  range: ['{0}–{1} / {2}', '{0}–{1} / {2}'],
  noMatches: ['Ничего не найдено', 'No matches'],
  previous: ['Предыдущие', 'Previous results'],
  next: ['Следующие', 'Next results'],
} as const satisfies Record<string, Message>;

export type LinkText = keyof typeof LINK_TEXTS;

export function useLinkTexts(): (key: LinkText, ...args: unknown[]) => string {
  const { locale } = useAppearance();
  return (key, ...args) => pick(LINK_TEXTS[key], locale, ...args);
}
