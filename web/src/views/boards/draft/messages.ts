// The draft restore dialog's texts, Russian and English; any other key falls back to the
// window's texts.

import type { Messages } from '../../../shell/i18n/messages/types';
import { tableText, type Translate } from '../../../shell/i18n/translator';

const messages: Messages = {
  restoreCardJson: ['Восстановить карточку из JSON', 'Restore card from JSON'],
  draftFile: ['Черновик Quillfen в JSON', 'Quillfen JSON draft'],
  draftHint: ['Выбери черновик JSON, сохранённый, когда карточку удалили во время правки.', 'Choose the JSON draft saved when a card was deleted during editing.'],
  cardTitle: ['Название карточки', 'Card title'],
  status: ['Статус', 'Status'],
  list: ['Список', 'List'],
  noList: ['Без списка', 'No list'],
  inbox: ['Входящие', 'Inbox'],
  preview: ['Предпросмотр', 'Preview'],
  dueDate: ['Срок', 'Due date'],
  checklistsCount: ['Чек-листы: {0}', 'Checklists: {0}'],
  draftMembers: ['Участники проекта увидят новую карточку. Проверь описание, прежде чем создавать её.', 'Project members can see the new card. Review the description before creating it.'],
  draftNotRestored: [
    'Ссылки на страницы, метки, поля доски и люди не восстанавливаются. Исходная карточка остаётся удалённой.',
    'Page links, labels, board fields and people aren’t restored. The original card stays deleted.',
  ],
  draftAttachments: ['Вложения, указанные по ID в исходном файле: {0}.', 'Attachments listed by ID in the source file: {0}.'],
  draftComments: ['Неотправленные комментарии ({0}) остаются в файле JSON.', 'Unsent comments ({0}) stay in the JSON file.'],
  createNewCard: ['Создать новую карточку', 'Create new card'],
  cardRestored: ['Карточка восстановлена как новая', 'Card restored as a new card'],
};

export function draftText(locale: string, fallback: Translate): Translate {
  return tableText(messages, locale, fallback);
}
