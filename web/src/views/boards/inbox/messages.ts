// The personal inbox board's texts, Russian and English; anything else (colour names, error
// codes) falls back to the board texts and then the window's.

import type { Messages } from '../../../shell/i18n/messages/types';
import { tableText, type Translate } from '../../../shell/i18n/translator';

const messages: Messages = {
  personalCards: ['Личные карточки', 'Personal cards'],
  updates: ['Обновления', 'Updates'],
  onlyMe: ['Только я', 'Only me'],
  'sync.paused': ['Синхронизация приостановлена', 'Sync paused'],
  'sync.device': ['На этом устройстве', 'On this device'],
  'sync.synced': ['Синхронизировано', 'Synced'],
  'sync.syncing': ['Синхронизация', 'Syncing'],
  'sync.offline': ['Не в сети', 'Offline'],
  titleOrLink: ['Название или ссылка', 'Title or link'],
  archive: ['Архив', 'Archive'],
  inbox: ['Входящие', 'Inbox'],
  restoreCardJson: ['Восстановить карточку из JSON', 'Restore card from JSON'],
  inboxBackground: ['Фон входящих', 'Inbox background'],
  onThisDevice: ['На этом устройстве', 'On this device'],
  none: ['Нет', 'None'],
  filterAndSort: ['Фильтр и сортировка', 'Filter and sort'],
  search: ['Поиск', 'Search'],
  sort: ['Сортировка', 'Sort'],
  'sort.newest': ['Сначала новые', 'Newest first'],
  'sort.oldest': ['Сначала старые', 'Oldest first'],
  'sort.alpha': ['По алфавиту', 'Alphabetical'],
  'sort.due': ['Срок', 'Due date'],
  status: ['Статус', 'Status'],
  anyStatus: ['Любой', 'Any'],
  createdSince: ['Создано с', 'Created since'],
  dueDate: ['Срок', 'Due date'],
  dueOn: [' · Срок {0}', ' · Due date {0}'],
  noMatching: ['Нет подходящих карточек', 'No matching cards'],
  archiveEmpty: ['Архив пуст', 'Archive is empty'],
  noCardsYet: ['Карточек пока нет', 'No cards yet'],
  archiveInInbox: ['Архивировать во входящих', 'Archive in Inbox'],
  restoreToInbox: ['Вернуть во входящие', 'Restore to Inbox'],
  open: ['Открыть', 'Open'],
  cardActions: ['Действия с карточкой', 'Card actions'],
  archiveDisplayed: ['Архивировать показанные карточки ({0})', 'Archive displayed cards ({0})'],
  restoreDisplayed: ['Вернуть показанные карточки ({0})', 'Restore displayed cards ({0})'],
  displayedUnchanged: ['Отфильтрованные карточки и архивы досок останутся без изменений.', 'Filtered-out cards and board archives will stay unchanged.'],
  archiveConfirm: ['Архивировать', 'Archive'],
  restoreConfirm: ['Вернуть', 'Restore'],
  archivedCount: ['Архивировано: {0}', 'Archived: {0}'],
  restoredCount: ['Возвращено: {0}', 'Restored: {0}'],
  undo: ['Отменить', 'Undo'],
  tryAgain: ['Повторить', 'Try again'],
  loadingInbox: ['Загрузка личных карточек…', 'Loading personal cards…'],
  close: ['Закрыть', 'Close'],
};

export function inboxText(locale: string, fallback: Translate): Translate {
  return tableText(messages, locale, fallback);
}
