// The canvas view's own texts, Russian and English; the rest comes from the window's dictionary.

import type { Messages } from '../../shell/i18n/messages/types';
import { tableText } from '../../shell/i18n/translator';
import type { Text } from '../room/messages';

const messages: Messages = {
  untitled: ['Без названия', 'Untitled'],
  pageLink: ['Ссылка на страницу', 'Page link'],
  open: ['Открыть', 'Open'],
  source: ['Исходник', 'Source'],
  close: ['Закрыть', 'Close'],
  linkAddress: ['Адрес ссылки', 'Link address'],
  groupName: ['Название', 'Name'],
  noBackground: ['Без фона', 'No background'],
  findFile: ['Найти файл', 'Find a file'],
  more: ['Ещё', 'More'],
  unavailable: ['Эта ссылка недоступна.', 'This reference is unavailable.'],
  chooseFile: ['Выбрать файл', 'Choose file'],
  folder: ['Папка', 'Folder'],
  rootFolder: ['Корень проекта', 'Project root'],
  preview: ['Предпросмотр', 'Preview'],
  counts: ['Карточек: {0} · связей: {1}', 'Cards: {0} · connections: {1}'],
  localOnly: ['Только на этом устройстве', 'Only on this device'],
  cloudConsent: ['Создать в облаке. Участники проекта увидят содержимое.', 'Create in the cloud. Project members can see the contents.'],
  create: ['Создать', 'Create'],
  save: ['Сохранить', 'Save'],
  cancel: ['Отмена', 'Cancel'],
  delete: ['Удалить', 'Delete'],
  namePlaceholder: ['Например, Карты/Путь к свету.md', 'For example, Maps/Path to the light.md'],
  readOnly: ['Только чтение', 'Read-only'],
  arrow: ['Стрелка', 'Arrow'],
  noArrow: ['Без стрелки', 'None'],
  sideAuto: ['Сама', 'Auto'],
  saved: ['Сохранено', 'Saved'],
  x: ['X', 'X'],
  y: ['Y', 'Y'],
  // The canvas words these codes for its own operations.
  linked_tasks: ['Сначала перенеси или удали связанные задачи.', 'Move or remove linked tasks before deleting this page.'],
  missing_block: ['Блок не найден. Выбери его вручную.', 'Block not found. Select it manually.'],
  invalid_reference: ['Эта ссылка недоступна.', 'This reference is unavailable.'],
};

export function canvasWords(locale: string, fallback: Text): Text {
  return tableText(messages, locale, fallback);
}
