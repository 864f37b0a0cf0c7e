// The calendar's and timeline's own texts, Russian and English; the rest come from the board.

import type { Messages } from '../../../shell/i18n/messages/types';
import { tableText } from '../../../shell/i18n/translator';

export type TimeText = (key: string, ...args: unknown[]) => string;

const messages: Messages = {
  previousMonth: ['Предыдущий месяц', 'Previous month'],
  nextMonth: ['Следующий месяц', 'Next month'],
  noDueDate: ['Без срока', 'No due date'],
  countedCards: ['Карточек: {0}', '{0} cards'],
  agenda: ['{0} · карточек: {1}', '{0} · {1} cards'],
  addCardOn: ['Добавить карточку на {0}', 'Add card on {0}'],
  dueMark: ['Есть карточки со сроком', 'Cards due'],
  calendarDays: ['Дни месяца', 'Days of the month'],
  previousPeriod: ['Предыдущий период', 'Previous period'],
  nextPeriod: ['Следующий период', 'Next period'],
  scale: ['Масштаб', 'Scale'],
  days: ['Дни', 'Days'],
  weeks: ['Недели', 'Weeks'],
  overdueToggle: ['Просрочено ({0})', 'Overdue ({0})'],
  undatedToggle: ['Без срока ({0})', 'No due date ({0})'],
  cards: ['Карточки', 'Cards'],
  cardsHead: ['Карточки · {0} · {1}', 'Cards · {0} · {1}'],
  openCard: ['Открыть карточку: {0}, {1}', 'Open card: {0}, {1}'],
  dueButton: ['Срок: {0}', 'Due date: {0}'],
  showDueDate: ['Показать срок', 'Show due date'],
  keysHint: ['← / → сдвигают на день, с Shift — на неделю. Home ставит сегодня, Delete убирает срок.', '← / → move one day, with Shift one week. Home sets today, Delete removes the date.'],
  announced: ['{0}: {1}', '{0}: {1}'],
  tomorrow: ['Завтра', 'Tomorrow'],
  noCardsYet: ['Карточек пока нет', 'No cards yet'],
  weekOf: ['Неделя с {0}', 'Week of {0}'],
};

export function timeTexts(locale: string, fallback: (key: string, ...args: unknown[]) => string): TimeText {
  return tableText(messages, locale, fallback);
}
