// The texts of "My views", Russian and English; the rest come from the board.

import type { Messages } from '../../../shell/i18n/messages/types';
import { tableText } from '../../../shell/i18n/translator';

export type NamedText = (key: string, ...args: unknown[]) => string;

const messages: Messages = {
  myViews: ['Мои виды', 'My views'],
  modified: ['Изменён', 'Modified'],
  deviceOnly: [
    'Только на этом устройстве. Сохраняет вид, поиск, фильтры и порядок. Каждая встройка открывает свою копию.',
    'Only on this device. Saves layout, search, filters and order. Each embed opens its own copy.',
  ],
  savedViews: ['Сохранённые виды', 'Saved views'],
  noSavedViews: ['Сохранённых видов пока нет.', 'No saved views yet.'],
  pinToSidebar: ['Закрепить в боковой панели', 'Pin to sidebar'],
  unpinFromSidebar: ['Открепить от боковой панели', 'Unpin from sidebar'],
  addToSection: ['Добавить в раздел', 'Add to section'],
  viewName: ['Название вида', 'View name'],
  viewNameExample: ['Например, Срок сегодня', 'For example, Due today'],
  nameInUse: ['Это название уже занято.', 'That name is already in use.'],
  nameTooLong: ['Не длиннее 80 символов.', 'At most 80 characters.'],
  replaceNote: [
    'Сохранение заменит настройки этого вида. Выбери его выше, чтобы вернуть сохранённые настройки.',
    'Saving replaces this view’s settings. Select it above to restore the saved settings.',
  ],
  save: ['Сохранить', 'Save'],
  duplicate: ['Дублировать', 'Duplicate'],
  saveCopy: ['Сохранить копию', 'Save a copy'],
  deleteView: ['Удалить вид', 'Delete view'],
  deleteQuestion: ['Удалить «{0}» на этом устройстве? Доска и задачи останутся.', 'Delete “{0}” on this device? The board and tasks will remain.'],
  delete: ['Удалить', 'Delete'],
  close: ['Закрыть', 'Close'],
  cancel: ['Отмена', 'Cancel'],
  invalid_name: ['Введи правильное имя.', 'Enter a valid name.'],
};

export function namedTexts(locale: string, fallback: (key: string, ...args: unknown[]) => string): NamedText {
  return tableText(messages, locale, fallback);
}
