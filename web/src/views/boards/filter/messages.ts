// The texts of the filter menu's rules dialog, Russian and English; the rest come from the board.

import type { Messages } from '../../../shell/i18n/messages/types';
import { tableText } from '../../../shell/i18n/translator';

export type FilterText = (key: string, ...args: unknown[]) => string;

const messages: Messages = {
  rulesAndSorting: ['Правила и сортировка', 'Rules and sorting'],
  rulesHeading: ['Условия', 'Conditions'],
  sortHeading: ['Сортировка', 'Sorting'],
  groupLogic: ['Логика группы', 'Group logic'],
  joinAnd: ['И · все условия', 'AND · all conditions'],
  joinOr: ['ИЛИ · любое условие', 'OR · any condition'],
  condition: ['Условие', 'Condition'],
  group: ['Группа', 'Group'],
  removeGroup: ['Удалить группу', 'Remove group'],
  removeCondition: ['Удалить условие', 'Remove condition'],
  field: ['Поле', 'Field'],
  operator: ['Оператор', 'Operator'],
  value: ['Значение', 'Value'],
  unavailableProperty: ['Недоступное свойство', 'Unavailable property'],
  titleField: ['Название', 'Title'],
  labels: ['Метки', 'Labels'],
  yes: ['Да', 'Yes'],
  no: ['Нет', 'No'],
  yesterday: ['Вчера', 'Yesterday'],
  tomorrow: ['Завтра', 'Tomorrow'],
  pickDate: ['Дата…', 'Date…'],
  eq: ['Равно', 'Equals'],
  neq: ['Не равно', 'Does not equal'],
  has: ['Есть', 'Has'],
  hasNot: ['Нет такой', 'Does not have'],
  contains: ['Содержит', 'Contains'],
  empty: ['Пусто', 'Is empty'],
  filled: ['Заполнено', 'Is set'],
  lt: ['<', '<'],
  lte: ['≤', '≤'],
  gt: ['>', '>'],
  gte: ['≥', '≥'],
  direction: ['Направление', 'Direction'],
  ascending: ['По возрастанию', 'Ascending'],
  descending: ['По убыванию', 'Descending'],
  highFirst: ['Сначала высокий', 'High first'],
  lowFirst: ['Сначала низкий', 'Low first'],
  moveUp: ['Выше', 'Move up'],
  moveDown: ['Ниже', 'Move down'],
  remove: ['Удалить', 'Remove'],
  addSort: ['Добавить сортировку', 'Add sort'],
  sortField: ['Поле сортировки', 'Sort field'],
  noConditions: ['Условий нет: видны все карточки.', 'No conditions: every card shows.'],
  noSorts: ['Ручной порядок.', 'Manual order.'],
  checkFields: ['Проверь поля и пустые группы.', 'Check the fields and empty groups.'],
};

export function filterText(locale: string, fallback: (key: string, ...args: unknown[]) => string): FilterText {
  return tableText(messages, locale, fallback);
}
