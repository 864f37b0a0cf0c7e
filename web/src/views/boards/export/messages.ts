// The export dialog's own texts, Russian and English; anything else falls back to the window's.

import type { Messages } from '../../../shell/i18n/messages/types';
import { tableText } from '../../../shell/i18n/translator';

export type ExportText = (key: string, ...args: unknown[]) => string;

const messages: Messages = {
  exportBoard: ['Экспорт доски', 'Export board'],
  fileFormat: ['Формат файла', 'File format'],
  zip: ['ZIP · проект Quillfen', 'ZIP · Quillfen project'],
  json: ['JSON · данные доски', 'JSON · Board data'],
  csv: ['CSV · таблица карточек', 'CSV · Card table'],
  zipNote: ['Распакуй в пустую папку и открой её в Quillfen. Доска и карточки получат новые ID.', 'Unzip into an empty folder and open it in Quillfen. The board and cards get new IDs.'],
  jsonNote: ['Структура и содержимое доски в формате Quillfen для других программ.', 'Board structure and content in Quillfen format for use in other tools.'],
  csvNote: ['Одна строка на карточку, заголовки на английском. Текст, похожий на формулу, начинается с апострофа.', 'One row per card with English headers. Text resembling a formula is prefixed with an apostrophe.'],
  includeArchived: ['Включить архивные списки и карточки', 'Include archived lists and cards'],
  cards: ['Карточки: {0}', 'Cards: {0}'],
  archivedIncluded: ['Архивные включены', 'Archived included'],
  archivedSkipped: ['Архивные пропущены: {0}', 'Archived skipped: {0}'],
  cardsByList: ['Карточки по спискам', 'Cards by list'],
  archivedList: [' (в архиве)', ' (archived)'],
  noList: ['Без списка', 'No list'],
  withComments: ['Включить комментарии карточек без имён авторов · {0}', 'Include card comments without author names · {0}'],
  linkedNote: ['Карточки, связанные со строками страниц, станут самостоятельными: {0}', 'Cards linked to page lines become standalone cards: {0}'],
  skippedNote: ['Пункты чек-листов Markdown, связанные с исключёнными карточками, пропущены: {0}', 'Markdown checklist items linked to excluded cards are skipped: {0}'],
  preparing: ['Готовится…', 'Preparing…'],
  includes: ['Включая отфильтрованные карточки и все значения полей доски. Текст может содержать личные данные.', 'Includes filtered-out cards and all board field values. Text may contain personal information.'],
  excludes: ['Не входят страницы, назначения, вложения, комментарии (если не включены), история, правила и личные настройки.', 'Excludes pages, assignments, attachments, comments (unless included), history, rules and personal settings.'],
  refresh: ['Обновить', 'Refresh'],
  download: ['Скачать {0}', 'Download {0}'],
  saved: ['Сохранено', 'Saved'],
  stale_edit: ['Данные изменились. Проверь экспорт снова.', 'Data changed. Review the export again.'],
  copy_source: ['Не удалось полностью прочитать связанную карточку. Проверь её блок и вложенные пункты.', 'Could not read a linked card in full. Check its block and nested items.'],
  copy_structure: ['Не удалось полностью прочитать связанную карточку. Проверь её блок и вложенные пункты.', 'Could not read a linked card in full. Check its block and nested items.'],
  too_large: ['Слишком много данных для одного файла. Предел: 64 МиБ и до 65 532 карточек в ZIP.', 'Too much data for one file. Limit: 64 MiB and up to 65,532 cards in a ZIP.'],
  invalid_field: ['Проверь поля, метки, списки и данные карточек на исходной доске.', 'Check the fields, labels, lists and card data on the source board.'],
  audience_changed: ['Проект или его права изменились. Проверь, кто увидит копию.', 'The project or its permissions changed. Check who will see the copy.'],
  unsubmitted: ['Заверши синхронизацию и разреши конфликты перед копированием.', 'Finish syncing and resolve conflicts before copying.'],
};

export function exportText(locale: string, fallback: (key: string, ...args: unknown[]) => string): ExportText {
  return tableText(messages, locale, fallback);
}
