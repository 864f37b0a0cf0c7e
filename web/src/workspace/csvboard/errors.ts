// The error of the board-from-CSV import: a reason, and the record (the header is record 1)
// and column (from 1) where it was found.

import type { Messages } from '../../shell/i18n/messages/types';
import { importTexts } from '../imports/errors';

export type CsvBoardReason =
  | 'link_conflict'
  | 'file'
  | 'limit'
  | 'skip'
  | 'cell'
  | 'format'
  | 'empty'
  | 'column'
  | 'board'
  | 'name'
  | 'field'
  | 'list'
  | 'item'
  | 'checklists'
  | 'title'
  | 'mapping'
  | 'date'
  | 'number'
  | 'check'
  | 'text'
  | 'description'
  | 'patch'
  | 'private'
  | 'taken'
  | 'scope';

export class CsvBoardError extends Error {
  constructor(
    public readonly reason: CsvBoardReason,
    public readonly row?: number,
    public readonly column?: number,
  ) {
    super(`csv_board_${reason}`);
    this.name = 'CsvBoardError';
  }
}

export function csvFail(reason: CsvBoardReason, row?: number, column?: number): never {
  throw new CsvBoardError(reason, row, column);
}

export const csvBoardTexts: Messages = {
  csv_board_link_conflict: importTexts.notion_link_conflict!,
  csv_board_file: ['Выбери один файл CSV в UTF-8.', 'Choose one UTF-8 CSV file.'],
  csv_board_limit: [
    'Предел: 2 МиБ, 500 строк данных и 78 столбцов. Выбери не больше 64 настраиваемых полей.',
    'Limit: 2 MiB, 500 data rows and 78 columns. Choose up to 64 custom fields.',
  ],
  csv_board_skip: ['Подтверди, какие столбцы пропустить.', 'Confirm which columns to skip.'],
  csv_board_cell: ['Ячейка CSV больше 48 000 байт UTF-8.', 'CSV cell exceeds 48,000 UTF-8 bytes.'],
  csv_board_format: ['Проверь запятые, кавычки и число столбцов.', 'Check commas, quotes and column counts.'],
  csv_board_empty: ['Нужны строка заголовков и хотя бы одна строка данных.', 'Include a header and at least one data row.'],
  csv_board_column: [
    'Выбери один столбец названия. Срок, статус, приоритет и описание можно назначить не больше одного раза.',
    'Choose one title column. Assign each of due date, status, priority and description at most once.',
  ],
  csv_board_board: ['Введи название доски (до 160 символов).', 'Enter a board name (up to 160 characters).'],
  csv_board_name: [
    'Введи название доски (до 160 символов) и имя новой страницы в корне.',
    'Enter a board name (up to 160 characters) and a new root page name.',
  ],
  csv_board_field: ['Введи уникальное имя поля (до 100 символов).', 'Enter a unique field name (up to 100 characters).'],
  csv_board_list: ['Введи название чек-листа (до 120 символов).', 'Enter a checklist name (up to 120 characters).'],
  csv_board_item: ['Введи текст пункта (до 1 024 символов) или оставь строку пустой.', 'Enter item text (up to 1,024 characters) or leave the line blank.'],
  csv_board_checklists: [
    'В карточке может быть до 20 чек-листов, 300 пунктов и 48 000 байт данных чек-листов.',
    'Each card allows up to 20 checklists, 300 items and 48,000 bytes of checklist data.',
  ],
  csv_board_title: [
    'Введи название в одну строку (до 500 символов) без пробелов в начале и в конце.',
    'Enter a single-line title (up to 500 characters) with no leading or trailing spaces.',
  ],
  csv_board_mapping: ['Сопоставь каждое значение, включая пустые, или выбери «Текст».', 'Map every value, including blanks, or select Text.'],
  csv_board_date: ['Используй дату ГГГГ-ММ-ДД или выбери «Текст» для других форматов.', 'Use a valid YYYY-MM-DD date, or choose Text for other formats.'],
  csv_board_number: [
    'Используй точное десятичное число с точкой или запятой без разделителей разрядов. Для кодов выбери «Текст».',
    'Use an exact decimal with a dot or comma and no grouping. Choose Text for codes.',
  ],
  csv_board_check: ['Используй yes/no, true/false, да/нет, 1/0 или пустое значение.', 'Use yes/no, true/false, да/нет, 1/0 or a blank checkbox.'],
  csv_board_text: ['Текст больше 4 096 байт UTF-8.', 'Text exceeds 4,096 UTF-8 bytes.'],
  csv_board_description: ['Описание больше 16 000 байт UTF-8.', 'Description exceeds 16,000 UTF-8 bytes.'],
  csv_board_patch: ['Данные записи больше 64 КиБ. Раздели эту строку.', 'Record data exceeds 64 KiB. Split this row.'],
  csv_board_private: [
    'Найден локальный путь. Удали его из копии CSV или импортируй в локальную папку.',
    'Local path detected. Remove it from a CSV copy or import into a local folder.',
  ],
  csv_board_taken: ['Это имя уже занято.', 'This name is already in use.'],
  csv_board_scope: ['Выбери локальное место вне области синхронизации.', 'Choose a local destination outside the sync scope.'],
};

/** "Record 3, Column 2. " before the reason's text, with the parts that are known. */
export function csvBoardErrorText(error: CsvBoardError, locale: string): string {
  const ru = locale === 'ru';
  const where: string[] = [];
  if (error.row !== undefined) where.push(`${ru ? 'Запись' : 'Record'} ${error.row}`);
  if (error.column !== undefined) where.push(`${ru ? 'Столбец' : 'Column'} ${error.column}`);
  const text = csvBoardTexts[error.message]![ru ? 0 : 1];
  return where.length > 0 ? `${where.join(', ')}. ${text}` : text;
}
