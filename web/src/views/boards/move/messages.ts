// The move dialog's own texts, Russian and English; anything else falls back to the window's.

import type { Messages } from '../../../shell/i18n/messages/types';
import { tableText } from '../../../shell/i18n/translator';

export type MoveText = (key: string, ...args: unknown[]) => string;

const messages: Messages = {
  moveList: ['Перенести список на другую доску', 'Move list to another board'],
  chooseBoard: ['Выбери доску', 'Choose board'],
  noBoard: ['Нужна другая открытая доска с тем же доступом в этом проекте.', 'You need another open board with the same access in this project.'],
  changed: ['Список, доска или права изменились. Проверь перенос снова.', 'The list, board or permissions changed. Review the move again.'],
  refreshPreview: ['Обновить предпросмотр', 'Refresh preview'],
  listName: ['Название списка', 'List name'],
  position: ['Место', 'Position'],
  before: ['{0}. перед «{1}»', '{0}. before {1}'],
  atEnd: ['в конце', 'at the end'],
  cards: ['Карточки: {0}', 'Cards: {0}'],
  archived: ['В архиве: {0}', 'Archived: {0}'],
  includes: ['Включая отфильтрованные карточки. Архивность и назначения сохраняются. Карточки с участниками: ', 'Includes filtered cards. Archive status and assignments stay intact. Cards with members: '],
  archivedMark: [' · В архиве', ' · Archived'],
  unavailable: ['Исходный блок недоступен', 'Source block unavailable'],
  newLabels: ['Новые метки', 'New labels'],
  fieldsToAdd: ['Поля, которые добавятся', 'Fields to add'],
  guests: ['Я понимаю, что гости доски назначения могут увидеть карточки и обсуждения.', 'I understand that destination board guests may see cards and discussions.'],
  move: ['Перенести', 'Move'],
  moved: ['Перенесено · {0}', 'Moved · {0}'],
  duplicate: ['{0} карточек уже есть на обеих досках. Убери одно размещение каждой перед переносом.', '{0} cards are already on both boards. Remove one placement for each before moving.'],
  size: ['Переноси не больше 500 общих карточек за раз.', 'Move up to 500 shared cards at a time.'],
  limit: ['Доска назначения превысит предел списков, меток или полей.', 'The destination would exceed its list, label or field limit.'],
  collision: ['Список с этим ID уже есть на этой доске.', 'A list with this ID already exists on this board.'],
  field: ['Конфликт полей. Проверь названия, типы и значения на обеих досках.', 'Field conflict. Check names, types and values on both boards.'],
  stale_edit: ['Список, доска или права изменились. Проверь перенос снова.', 'The list, board or permissions changed. Review the move again.'],
  invalid_name: ['Введи правильное имя.', 'Enter a valid name.'],
};

export function moveText(locale: string, fallback: (key: string, ...args: unknown[]) => string): MoveText {
  return tableText(messages, locale, fallback);
}
