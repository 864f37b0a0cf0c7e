// The error of the Trello import: a reason, and the JSON path of the value it was found at.

import type { Messages } from '../../shell/i18n/messages/types';

export type TrelloReason =
  | 'file' | 'zipRead' | 'zip' | 'zipFormat' | 'zipSupport' | 'zipPath' | 'zipCollision' | 'zipLimit' | 'zipSize' | 'zipJson' | 'zipBoard'
  | 'zipDuplicate' | 'zipIdentical' | 'format' | 'limit' | 'reference' | 'name' | 'board' | 'taken' | 'description' | 'boardDescription'
  | 'date' | 'label' | 'checklists' | 'patch' | 'private';

export class TrelloError extends Error {
  constructor(
    public readonly reason: TrelloReason,
    public readonly field = '',
  ) {
    super(`trello_${reason}`);
    this.name = 'TrelloError';
  }
}

export function trelloFail(reason: TrelloReason, field = ''): never {
  throw new TrelloError(reason, field);
}

export const trelloTexts: Messages = {
  trello_file: ['Выбери один файл Trello JSON в UTF-8.', 'Choose one UTF-8 Trello JSON file.'],
  trello_zipRead: ['Не удалось прочитать ZIP. Выбери файл снова.', 'Could not read the ZIP. Select the file again.'],
  trello_zip: ['ZIP повреждён. Экспортируй рабочее пространство заново.', 'Damaged ZIP. Export the Workspace again.'],
  trello_zipFormat: ['Нужен один незашифрованный файл без ZIP64 со сжатием Store или Deflate.', 'Use a single, unencrypted, non-ZIP64 file with Store or Deflate compression.'],
  trello_zipSupport: ['Распаковка на этом устройстве недоступна. Выбери отдельный JSON доски.', 'Decompression is unavailable on this device. Choose a single board JSON file.'],
  trello_zipPath: ['Небезопасный путь, зарезервированное имя или ссылка файловой системы в ZIP. Проверь экспорт.', 'Unsafe path, reserved name or file system link in the ZIP. Check the export.'],
  trello_zipCollision: ['Пути файлов или папок в ZIP конфликтуют. Проверь экспорт.', 'Conflicting file or folder paths in the ZIP. Check the export.'],
  trello_zipLimit: [
    'Превышен предел размера ZIP, числа файлов или сжатия. Выбери экспорт без вложений или отдельный JSON доски.',
    'ZIP size, file count or compression limit exceeded. Choose an export without attachments or a single board JSON file.',
  ],
  trello_zipSize: ['Файл больше 8 МиБ.', 'File exceeds 8 MiB.'],
  trello_zipJson: ['Неверный JSON или кодировка UTF-8.', 'Invalid JSON or UTF-8 encoding.'],
  trello_zipBoard: ['В этом JSON нет одной доски со списками и карточками.', 'This JSON does not contain a single board with lists and cards.'],
  trello_zipDuplicate: ['Повторяющийся ID доски в ZIP. Все копии пропущены.', 'Duplicate board ID in the ZIP. All copies were skipped.'],
  trello_zipIdentical: ['У досок без ID одинаковые данные импорта. Все копии пропущены.', 'Boards without IDs have identical import data. All copies were skipped.'],
  trello_format: ['Экспортируй одну доску Trello со списками и карточками в JSON.', 'Export a single Trello board with its lists and cards as JSON.'],
  trello_limit: [
    'Предел: 8 МиБ, 100 списков, 500 карточек, 64 метки, 2 000 чек-листов и 10 000 пунктов. Проверь и вложенность JSON.',
    'Limit: 8 MiB, 100 lists, 500 cards, 64 labels, 2,000 checklists and 10,000 items. Check JSON nesting, too.',
  ],
  trello_reference: ['Повторяющийся ID или несогласованные ссылки. Экспортируй доску заново.', 'Duplicate ID or inconsistent references. Export the board again.'],
  trello_name: ['Проверь имя и его длину. Нужна одна непустая строка без управляющих символов.', 'Check the name and its length. Use one nonempty line without control characters.'],
  trello_board: ['Введи новое название доски (до 160 символов).', 'Enter a new board name (up to 160 characters).'],
  trello_taken: ['Название доски занято. Переименуй новую доску.', 'Board name in use. Rename the new board.'],
  trello_description: [
    'Описание — до 16 000 байт UTF-8, без управляющих символов, кроме табуляции и переводов строки.',
    'Descriptions allow 16,000 UTF-8 bytes and no control characters except tabs and line breaks.',
  ],
  trello_boardDescription: [
    'Описание доски — до 4 000 байт UTF-8, без управляющих символов, кроме табуляции и переводов строки.',
    'Board descriptions allow 4,000 UTF-8 bytes and no control characters except tabs and line breaks.',
  ],
  trello_date: ['Проверь даты начала и срока. Нужен формат ГГГГ-ММ-ДД или метка времени ISO 8601 с часовым поясом.', 'Check the start and due dates. Use YYYY-MM-DD or an ISO 8601 timestamp with a time zone.'],
  trello_label: ['Проверь название, цвет и доску метки.', 'Check the label name, color and board.'],
  trello_checklists: ['В карточке может быть 20 чек-листов, 300 пунктов и 48 000 байт данных чек-листов.', 'Each card allows 20 checklists, 300 items and 48,000 bytes of checklist data.'],
  trello_patch: ['Данные карточки больше 64 КиБ.', 'A card exceeds 64 KiB of data.'],
  trello_private: ['Локальный путь в тексте. Удали его из копии файла или импортируй в локальную папку.', 'Local path in text. Remove it from a copy of the file or import into a local folder.'],
};

/** The field, ": " and the reason's text; the text alone without a field. */
export function trelloErrorText(error: TrelloError, locale: string): string {
  const text = trelloTexts[error.message]![locale === 'ru' ? 0 : 1];
  return error.field ? `${error.field}: ${text}` : text;
}
