// The table's own texts, Russian and English; the rest come from the board.

import type { Messages } from '../../../shell/i18n/messages/types';
import { tableText } from '../../../shell/i18n/translator';

export type TableText = (key: string, ...args: unknown[]) => string;

const messages: Messages = {
  card: ['Карточка', 'Card'],
  openCard: ['Открыть карточку: {0}', 'Open card: {0}'],
  cell: ['{0}: {1}', '{0}: {1}'],
  columnsAndTotals: ['Столбцы и итоги', 'Columns and totals'],
  column: ['Столбец', 'Column'],
  shown: ['Показывать', 'Show'],
  total: ['Итог', 'Total'],
  noTotal: ['Без итога', 'No total'],
  filled: ['Заполнено', 'Filled'],
  empty: ['Пусто', 'Empty'],
  sum: ['Сумма', 'Sum'],
  average: ['Среднее', 'Average'],
  earliest: ['Самая ранняя дата', 'Earliest date'],
  latest: ['Самая поздняя дата', 'Latest date'],
  checked: ['Отмечено', 'Checked'],
  totalsNote: ['Итоги считают только видимые строки.', 'Totals include only visible rows.'],
  reset: ['Сбросить', 'Reset'],
  people: ['Люди', 'People'],
  fieldName: ['Название поля', 'Field name'],
  fieldPosition: ['Место поля', 'Field position'],
  editField: ['Поле «{0}»', 'Field “{0}”'],
  invalidCell: ['Проверь значение поля.', 'Check the field value.'],
  noCardsYet: ['Карточек пока нет', 'No cards yet'],
  loading: ['Загрузка…', 'Loading…'],
};

export function tableTexts(locale: string, fallback: (key: string, ...args: unknown[]) => string): TableText {
  return tableText(messages, locale, fallback);
}
