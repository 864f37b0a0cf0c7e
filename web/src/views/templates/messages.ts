// The page templates dialog's own texts, Russian and English; error codes come from the window's
// dictionary.

import type { Messages } from '../../shell/i18n/messages/types';
import { tableText } from '../../shell/i18n/translator';
import type { Text } from '../room/messages';

const messages: Messages = {
  pageTemplates: ['Шаблоны страниц', 'Page templates'],
  intro: [
    'Список хранится на этом устройстве. Правки страницы попадают в новые копии. Удаление шаблона не удаляет страницу.',
    'Your list stays on this device. Page edits appear in new copies. Removing a template keeps the page.',
  ],
  saveAsTemplate: ['Сохранить как шаблон', 'Save as template'],
  noCandidate: ['Открой редактируемую страницу Markdown. Для облачных страниц дождись синхронизации.', 'Open an editable Markdown page. For cloud pages, wait for sync.'],
  limit: ['Лимит: 100 шаблонов.', 'Limit: 100 templates.'],
  none: ['Шаблонов пока нет.', 'No templates yet.'],
  unavailable: ['Источник недоступен', 'Source unavailable'],
  removeTemplate: ['Удалить шаблон', 'Remove template'],
  pageFromTemplate: ['Страница из шаблона', 'Page from template'],
  source: ['Источник', 'Source'],
  pageName: ['Имя страницы', 'Page name'],
  textNote: [
    'Текст и пустые флажки. Без свойств, ссылок, вложений и задач досок. Пропущено блоков: ',
    'Text and unchecked boxes. No properties, links, attachments or board tasks. Blocks skipped: ',
  ],
  onlyOnDevice: ['Только на этом устройстве', 'Only on this device'],
  cloud: ['Облако', 'Cloud'],
  cloudChecked: ['Я проверил текст и путь. Сохранить в облачном проекте «{0}».', 'I’ve checked the text and path. Save in the cloud project “{0}”.'],
  back: ['Назад', 'Back'],
  create: ['Создать', 'Create'],
};

export function templateText(locale: string, fallback: Text): Text {
  return tableText(messages, locale, fallback);
}
