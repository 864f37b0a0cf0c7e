// The day view's own texts, Russian and English; the rest comes from the window's dictionary.

import type { Messages } from '../../shell/i18n/messages/types';
import { tableText } from '../../shell/i18n/translator';
import type { Text } from '../room/messages';

const messages: Messages = {
  myDay: ['Мой день', 'My day'],
  myTasks: ['Мои задачи', 'My tasks'],
  showCompleted: ['Показывать выполненные', 'Show completed'],
  'section.overdue': ['Просрочено', 'Overdue'],
  'section.today': ['Сегодня', 'Today'],
  'section.later': ['Позже', 'Later'],
  'section.noDate': ['Без срока', 'No due date'],
  mentions: ['Упоминания', 'Mentions'],
  allClear: ['На сегодня всё', 'All clear for today'],
  inboxCard: ['Входящие', 'Inbox'],
  noBoard: ['Без доски', 'No board'],
  today: ['Сегодня', 'Today'],
  untitled: ['Без названия', 'Untitled'],
  sourceUnavailable: ['Исходный блок недоступен', 'Source block unavailable'],
  showMore: ['Показать ещё', 'Show more'],
  goToSource: ['Перейти к исходному блоку · {0}', 'Go to source block · {0}'],
  inbox: ['Входящие', 'Inbox'],
  markAllRead: ['Отметить всё прочитанным', 'Mark all read'],
  all: ['Все', 'All'],
  cardUpdates: ['Обновления карточек', 'Card updates'],
  comments: ['Комментарии', 'Comments'],
  personalCards: ['Личные карточки', 'Personal cards'],
  updates: ['Обновления', 'Updates'],
  caughtUp: ['Новых обновлений нет', 'You’re all caught up'],
  personalOverview: ['Личная сводка', 'Personal overview'],
  chooseOverview: ['Выбери проекты для сводки.', 'Choose projects for your overview.'],
  overviewOffline: ['Подключись к сети, чтобы видеть задачи из других проектов.', 'Go online to see tasks from other projects.'],
  overviewEmpty: ['В этих проектах нет подходящих задач.', 'No matching tasks in these projects.'],
};

export function dayText(locale: string, fallback: Text): Text {
  return tableText(messages, locale, fallback);
}
