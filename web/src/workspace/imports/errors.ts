// The one error of the importers: a reason, and where it was found (a path, a CSV record).

import type { Messages } from '../../shell/i18n/messages/types';

export type NotionReason =
  | 'link_conflict'
  | 'zip'
  | 'format'
  | 'support'
  | 'path'
  | 'collision'
  | 'limit'
  | 'page'
  | 'csv'
  | 'encoding'
  | 'empty'
  | 'input'
  | 'escape'
  | 'read';

export class NotionError extends Error {
  constructor(
    public readonly reason: NotionReason,
    public readonly path = '',
    public readonly row?: number,
    /** What exactly was wrong, for logs and tests; never shown. */
    public readonly detail?: string,
  ) {
    super(`notion_${reason}`);
    this.name = 'NotionError';
  }
}

export function importFail(reason: NotionReason, path = '', detail?: string): never {
  throw new NotionError(reason, path, undefined, detail);
}

export const importTexts: Messages = {
  notion_link_conflict: [
    'Новое имя страницы может сделать существующую ссылку неоднозначной. Выбери другое имя страницы или укажи путь в ссылке.',
    'A new page name could make an existing link ambiguous. Choose another page name or specify the path in the link.',
  ],
  notion_zip: ['ZIP повреждён. Проверь архив или экспортируй его заново.', 'Damaged ZIP. Check the archive or export it again.'],
  notion_format: [
    'Нужен один незашифрованный архив без ZIP64 со сжатием Store или Deflate.',
    'Use a single, unencrypted, non-ZIP64 archive with Store or Deflate compression.',
  ],
  notion_support: [
    'Приложение не может распаковать этот ZIP. Распакуй его и выбери отдельные файлы.',
    'The app can’t extract this ZIP. Unzip it and select the individual files.',
  ],
  notion_path: ['Небезопасный путь, зарезервированный файл или ссылка файловой системы.', 'Unsafe path, reserved file or file system link.'],
  notion_collision: [
    'Имена файлов или папок конфликтуют. Сохрани идентификаторы Notion или переименуй файлы.',
    'File or folder names conflict. Keep Notion IDs or rename the files.',
  ],
  notion_limit: [
    'Превышен предел размера, вложенности, числа файлов или сжатия. Раздели экспорт.',
    'Size, nesting, file count or compression limit exceeded. Split the export.',
  ],
  notion_page: ['Страница слишком большая или в ней слишком много блоков. Раздели страницу.', 'Page too large or too many blocks. Split the page.'],
  notion_csv: ['Неверный CSV. Проверь кавычки, запятые и число полей в строках.', 'Invalid CSV. Check quotes, commas and the number of fields per row.'],
  notion_encoding: ['Нужен текст UTF-8 без нулевых байтов.', 'Expected UTF-8 text without null bytes.'],
  notion_empty: ['Страницы не найдены. Выбери экспорт Markdown & CSV вместо HTML.', 'No pages found. Choose a Markdown & CSV export instead of HTML.'],
  notion_input: ['Выбери файлы ZIP, MD, Markdown или CSV.', 'Choose ZIP, MD, Markdown or CSV files.'],
  notion_escape: ['Ссылка на документ выходит за пределы папки импорта. Проверь её путь.', 'A document link leaves the import directory. Check its path.'],
  notion_read: ['Не удалось прочитать файл. Выбери его снова.', 'Could not read the file. Select it again.'],
};

/** The user's text of the error: the reason, the path, and the record in parentheses. */
export function importErrorText(error: NotionError, locale: string): string {
  const ru = locale === 'ru';
  let text = importTexts[error.message]![ru ? 0 : 1];
  if (error.path) text += ` ${error.path}`;
  if (error.row !== undefined) text += ` (${ru ? 'запись' : 'record'} ${error.row})`;
  return text;
}
