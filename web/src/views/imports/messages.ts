// The import dialogs' own texts, Russian and English, with the importers' error texts; any
// other key falls back to the window's texts.

import type { Messages } from '../../shell/i18n/messages/types';
import { tableText, type Translate } from '../../shell/i18n/translator';
import { csvBoardTexts } from '../../workspace/csvboard/errors';
import { importTexts } from '../../workspace/imports/errors';

const messages: Messages = {
  ...importTexts,
  ...csvBoardTexts,
  csvBoard: ['Доска из CSV', 'Board from CSV'],
  csvIntro: [
    'Используй CSV в UTF-8 с запятыми и строкой заголовков. Данные остаются на этом устройстве, пока ты не подтвердишь.',
    'Use a comma-separated UTF-8 CSV with a header row. Data stays on this device until you confirm.',
  ],
  csvLimits: ['До 2 МиБ · 500 строк данных · 78 столбцов · до 64 настраиваемых полей', 'Up to 2 MiB · 500 data rows · 78 columns · up to 64 custom fields'],
  chooseCsv: ['Выбрать CSV', 'Choose CSV'],
  rows: ['Строк', 'Rows'],
  boardName: ['Название доски', 'Board name'],
  csvExported: [
    'Заголовки совпадают с экспортом Quillfen. По умолчанию настраиваемые поля становятся текстом, а списки, метки, чек-листы, признаки архива и некоторые настройки дат пропускаются. Проверь сопоставления. Чтобы восстановить структуру доски, используй ZIP.',
    'The headers match a Quillfen export. By default, custom fields become text and lists, labels, checklists, archive flags and some date settings are skipped. Review the mappings. Use ZIP to restore the board structure.',
  ],
  csvInstruction: [
    'Выбери один столбец названия. Сопоставь статусы и приоритеты. Для ненужных данных выбери «Пропустить столбец».',
    'Choose one title column. Match statuses and priorities. Choose “Skip column” for data you don’t need.',
  ],
  useAs: ['Использовать как', 'Use as'],
  role_title: ['Название', 'Title'],
  role_description: ['Описание', 'Description'],
  role_checklist: ['Чек-лист', 'Checklist'],
  role_status: ['Статус', 'Status'],
  role_due: ['Срок', 'Due date'],
  role_priority: ['Приоритет', 'Priority'],
  role_text: ['Текст', 'Text'],
  role_number: ['Число', 'Number'],
  role_date: ['Дата', 'Date'],
  role_check: ['Флажок', 'Checkbox'],
  role_skip: ['Пропустить столбец', 'Skip column'],
  fieldName: ['Имя поля', 'Field name'],
  checklistName: ['Название чек-листа', 'Checklist name'],
  keepText: ['Сохранить исходные значения в отдельном поле', 'Keep original values in a separate field'],
  emptyCell: ['Пустая ячейка', 'Empty cell'],
  chooseValue: ['Выбери значение', 'Choose a value'],
  hintDate: ['ГГГГ-ММ-ДД или пусто', 'YYYY-MM-DD or blank'],
  hintNumber: ['Десятичная точка или запятая. Для кодов с ведущими нулями используй «Текст».', 'Decimal point or comma. Use Text for codes with leading zeros.'],
  hintCheck: ['Да / нет, true / false, yes / no, 1 / 0 или пусто', 'Yes / no, true / false, да / нет, 1 / 0 or blank'],
  hintChecklist: [
    'Один пункт в строке. Выполненные пункты начинай с [x]. Пустые строки пропускаются.',
    'One item per line. Start completed items with [x]. Blank lines are skipped.',
  ],
  preview: ['Просмотр', 'Preview'],
  back: ['Назад', 'Back'],
  createBoard: ['Создать доску', 'Create board'],
  destination: ['Куда', 'Destination'],
  board: ['Доска', 'Board'],
  cardsAndFields: ['Карточек: {0} · полей: {1}', 'Cards: {0} · fields: {1}'],
  audienceLocal: ['Все данные останутся в локальной папке без синхронизации.', 'All data will stay in the local folder without syncing.'],
  audiencePersonal: ['Импортированные данные синхронизируются в твоё личное облачное пространство.', 'Imported data will sync to your personal cloud space.'],
  audienceShared: ['Участники проекта увидят все импортированные данные. Проверь, нет ли личных данных.', 'Project members will see all imported data. Check for private data.'],
  standaloneRows: ['Каждая строка станет отдельной карточкой.', 'Each row becomes a standalone card.'],
  textStays: ['Ссылки и формулы остаются текстом.', 'Links and formulas stay as text.'],
  archivedActive: [
    'Архивные строки тоже станут активными. Чтобы восстановить структуру доски, используй ZIP.',
    'Archived rows will also become active. Use ZIP to restore the board structure.',
  ],
  defaultsLine: ['Без столбца: статус «{0}», приоритет «{1}».', 'Without a column: status “{0}”, priority “{1}”.'],
  defaultStatus: ['Без столбца статуса: «{0}».', 'No status column: “{0}”.'],
  defaultPriority: ['Без столбца приоритета: «{0}».', 'No priority column: “{0}”.'],
  excluded: ['Пропущенные столбцы', 'Excluded columns'],
  filled: ['заполнено: {0}', '{0} filled'],
  confirmSkip: ['Пропустить исключённые столбцы ({0})', 'Skip the excluded columns ({0})'],
  createLocal: ['Доска будет создана в локальной папке.', 'The board will be created in the local folder.'],
  createCloud: ['Доска будет загружена в облачный проект.', 'The board will be uploaded to the cloud project.'],
  projectChanged: ['Проект изменился. Вернись и снова открой просмотр.', 'The project changed. Go back and preview again.'],
  previousRows: ['Предыдущие', 'Previous'],
  nextRows: ['Следующие', 'Next'],
  todo: ['Сделать', 'To do'],
  doing: ['В работе', 'In progress'],
  done: ['Готово', 'Done'],
  low: ['Низкий', 'Low'],
  normal: ['Обычный', 'Normal'],
  high: ['Высокий', 'High'],
  colTitle: ['Название', 'Title'],
  colStatus: ['Статус', 'Status'],
  colPriority: ['Приоритет', 'Priority'],
  colDue: ['Срок', 'Due'],
  reading: ['Чтение…', 'Reading…'],
};

export type ImportText = Translate;

export function importText(locale: string, fallback: Translate): ImportText {
  return tableText(messages, locale, fallback);
}
