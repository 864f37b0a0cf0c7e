// The copy dialogs' own texts, Russian and English; anything else falls back to the window's.

import type { Messages } from '../../../shell/i18n/messages/types';
import { tableText } from '../../../shell/i18n/translator';

export type CopyText = (key: string, ...args: unknown[]) => string;

const messages: Messages = {
  copyBoard: ['Копировать доску', 'Copy board'],
  boardFromTemplate: ['Доска из шаблона', 'Board from template'],
  boardTemplate: ['Шаблон доски', 'Board template'],
  source: ['Источник', 'Source'],
  destination: ['Куда', 'Destination'],
  visibleToMembers: ['Видно участникам проекта', 'Visible to project members'],
  deviceOnly: ['Только на этом устройстве', 'On this device only'],
  boardName: ['Название доски', 'Board name'],
  copyCards: ['Копировать карточки', 'Copy cards'],
  copyCardsCount: ['Копировать карточки · {0}', 'Copy cards · {0}'],
  preview: ['Предпросмотр · {0}', 'Preview · {0}'],
  more: ['Ещё {0}', 'More {0}'],
  cards: ['Карточки: {0}', 'Cards: {0}'],
  archivedSkipped: ['Архивные карточки пропущены: {0}', 'Archived cards skipped: {0}'],
  description: ['Описание доски', 'Board description'],
  stages: ['Этапы: {0}', 'Stages: {0}'],
  lists: ['Списки: {0}', 'Lists: {0}'],
  fields: ['Поля: {0}', 'Fields: {0}'],
  labels: ['Метки: {0}', 'Labels: {0}'],
  checklists: ['Чек-листы: {0}', 'Checklists: {0}'],
  items: ['Пункты: {0}', 'Items: {0}'],
  unlinked: ['Несвязанные копии: {0}', 'Unlinked copies: {0}'],
  preparing: ['Готовится предпросмотр…', 'Preparing preview…'],
  keeps: ['Сохраняются фон, описание доски, раскладка, списки, этапы, поля и метки.', 'Keeps the background, board description, layout, lists, stages, fields and labels.'],
  keepsCards: ['Карточки сохраняют порядок, приоритеты, описания, значения полей, даты, напоминания, повторы и ход чек-листов.', 'Cards keep their order, priorities, descriptions, field values, dates, reminders, repeats and checklist progress.'],
  excludes: ['Не копируются архивные карточки и списки, люди, ссылки на блоки и другие доски, файлы, комментарии, история, фильтры и правила.', 'Excludes archived cards and lists, people, links to blocks and other boards, files, comments, history, filters and rules.'],
  saveTemplate: ['Сохранить как шаблон', 'Save as template'],
  removeTemplate: ['Убрать из шаблонов', 'Remove from templates'],
  templateNote: ['Устройство сохраняет ссылку на оригинал. Шаблон следует за его изменениями.', 'This device saves a reference to the original. The template follows its changes.'],
  templateSaved: ['Шаблон сохранён.', 'Template saved.'],
  templateRemoved: ['Шаблон убран.', 'Template removed.'],
  refreshPreview: ['Обновить предпросмотр', 'Refresh preview'],
  createBoard: ['Создать доску', 'Create board'],
  copyList: ['Копировать список', 'Copy list'],
  listName: ['Название списка', 'List name'],
  copyAttachments: ['Копировать вложения · {0}', 'Copy attachments · {0}'],
  listNote: ['Включая отфильтрованные карточки. Не копируются архивные карточки, участники, комментарии и ссылки на страницы.', 'Includes filtered cards. Excludes archived cards, members, comments and page links.'],
  copy: ['Копировать', 'Copy'],
  noList: ['Без списка', 'No list'],
  todo: ['Сделать', 'To do'],
  doing: ['В работе', 'In progress'],
  done: ['Готово', 'Done'],
  high: ['Высокий', 'High'],
  normal: ['Обычный', 'Normal'],
  low: ['Низкий', 'Low'],
  board: ['Доска', 'Board'],
  table: ['Таблица', 'Table'],
  calendar: ['Календарь', 'Calendar'],
  list: ['Список', 'List'],
  gallery: ['Галерея', 'Gallery'],
  timeline: ['Лента времени', 'Timeline'],

  // Error codes as a copy words them
  copy_source: ['Исходная страница или блок недоступны. Проверь доступ или сними «Копировать карточки».', 'A source page or block is unavailable. Check access or clear “Copy cards”.'],
  copy_structure: ['Связанный заголовок или чек-лист нельзя скопировать целиком. Проверь ссылки, длину и вложенность или скопируй только структуру доски.', 'A linked title or checklist cannot be copied in full. Check links, length and nesting, or copy the board structure only.'],
  too_large: ['Одна карточка больше 64 КиБ. Уменьши её или скопируй только структуру доски.', 'One card exceeds 64 KiB. Reduce its size or copy the board structure only.'],
  invalid_field: ['Проверь поля, метки, списки и данные карточек на исходной доске.', 'Check the fields, labels, lists and card data on the source board.'],
  stale_edit: ['Исходная доска или страница изменилась. Обнови предпросмотр.', 'The source board or page changed. Refresh the preview.'],
  audience_changed: ['Проект или его права изменились. Проверь, кто увидит копию.', 'The project or its permissions changed. Check who will see the copy.'],
  unsubmitted: ['Заверши синхронизацию и разреши конфликты перед копированием.', 'Finish syncing and resolve conflicts before copying.'],
  invalid_name: ['Введи правильное имя.', 'Enter a valid name.'],
  already_exists: ['Это имя уже занято.', 'Name already in use.'],
};

export function copyText(locale: string, fallback: (key: string, ...args: unknown[]) => string): CopyText {
  return tableText(messages, locale, fallback);
}
