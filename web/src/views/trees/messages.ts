// The Duplicate and Move to… dialogs' own texts, Russian and English; error codes come from the
// window's dictionary.

import type { Messages } from '../../shell/i18n/messages/types';
import { tableText } from '../../shell/i18n/translator';
import type { Text } from '../room/messages';

const messages: Messages = {
  duplicate: ['Дублировать', 'Duplicate'],
  sourcePage: ['Исходная страница', 'Source page'],
  copyName: ['Имя копии без расширения', 'Copy name without extension'],
  folder: ['Папка', 'Folder'],
  includeNested: ['Включить вложенные страницы', 'Include nested pages'],
  includeNestedCount: ['Включить вложенные страницы ({0})', 'Include nested pages ({0})'],
  copyNote: [
    'Имя задаёт путь файла. Заголовки остаются как есть. Копии остаются в той же области доступа.',
    'The name sets the file path. Headings stay as written. Copies stay within the same access scope.',
  ],
  preview: ['Предпросмотр', 'Preview'],
  back: ['Назад', 'Back'],
  pages: ['Страниц: {0}', 'Pages: {0}'],
  onlyOnDevice: ['Только на этом устройстве', 'Only on this device'],
  cloud: ['Облако', 'Cloud'],
  waitForSync: ['Дождись синхронизации, чтобы можно было проверить доступ.', 'Wait for sync so access can be checked.'],
  cloudChecked: ['Я проверил текст и путь. Сохранить в облачном проекте «{0}».', 'I’ve checked the text and path. Save in the cloud project “{0}”.'],
  previewNote: [
    'Текст, состояния флажков и оформление сохраняются. Привязки задач и досок, поля, обложки, вложения, комментарии и права доступа не копируются. Ссылки за пределы копии удаляются. Раскрой строки, чтобы проверить текст.',
    'Text, checkbox states and styling are preserved. Task and board bindings, fields, covers, attachments, comments and sharing grants are omitted. Links outside the copy are removed. Expand the rows to check the text.',
  ],
  redirected: ['Ссылок перенаправлено: {0}', 'Links redirected: {0}'],
  omitted: ['Пропущено: ссылок {0}, блоков {1}, привязок задач {2}, записей оформления и свойств {3}', 'Omitted: {0} links, {1} blocks, {2} task bindings, {3} layout and property entries'],
  text: ['Текст', 'Text'],
  reviewed: ['Я проверил пути и содержимое копий.', 'I reviewed the paths and contents of the copies.'],
  moveTo: ['Переместить в…', 'Move to…'],
  nameWithoutExtension: ['Имя без расширения', 'Name without extension'],
  moveNote: ['Вложенные страницы перемещаются вместе со страницей. Вложения остаются на месте.', 'Subpages move with the page. Attachments stay in place.'],
  moving: ['Перемещается: {0}', 'Moving: {0}'],
  otherPages: ['Другие страницы со ссылками: {0}', 'Other pages with links: {0}'],
  linksToUpdate: ['Ссылок к обновлению: {0}', 'Links to update: {0}'],
  before: ['До', 'Before'],
  after: ['После', 'After'],
  move: ['Переместить', 'Move'],
};

export function treeText(locale: string, fallback: Text): Text {
  return tableText(messages, locale, fallback);
}
