// The keyboard help's own texts, Russian and English; the rest comes from the window's dictionary.

import type { Messages } from '../../shell/i18n/messages/types';
import { tableText } from '../../shell/i18n/translator';
import type { Text } from '../room/messages';

const messages: Messages = {
  keyboardShortcuts: ['Сочетания клавиш', 'Keyboard shortcuts'],
  boardsAndCards: ['Доски и карточки', 'Boards and cards'],
  boardHint: ['Наведи указатель на карточку или перейди к ней клавишей Tab. Пока идёт ввод текста, клавиши карточек не работают.', 'Hover over a card or focus it with Tab. Card shortcuts are off while typing.'],
  boardKeysOff: ['Клавиши досок отключены в настройках этого проекта.', 'Board shortcuts are disabled in this project’s settings.'],
  typingHint: ['Набери / в начале строки, чтобы выбрать блок, или [[, чтобы сослаться на страницу.', 'Type / at the start of a line for blocks or [[ for a page link.'],
  textFormatting: ['Форматирование текста', 'Text formatting'],
  application: ['Приложение', 'Application'],
  click: ['щелчок', 'click'],
  // Application keys.
  search: ['Поиск', 'Search'],
  projectCommands: ['Команды проекта', 'Project commands'],
  tabs: ['Вкладки', 'Tabs'],
  findInPage: ['Найти на странице', 'Find in page'],
  back: ['Назад', 'Back'],
  forward: ['Вперёд', 'Forward'],
  source: ['Исходный текст', 'Source'],
  textActions: ['Действия с текстом', 'Text actions'],
  moveUp: ['Переместить выше', 'Move up'],
  moveDown: ['Переместить ниже', 'Move down'],
  toggleSidebar: ['Показать или скрыть боковую панель', 'Toggle sidebar'],
  save: ['Сохранить', 'Save'],
  settings: ['Настройки', 'Settings'],
  undo: ['Отменить', 'Undo'],
  redo: ['Повторить', 'Redo'],
  reopenClosed: ['Вернуть закрытую вкладку', 'Reopen closed tab'],
  // Board keys.
  moveListOrCard: ['Переместить список или карточку', 'Move a list or card'],
  reorderCards: ['Изменить порядок карточек', 'Reorder cards'],
  selectToDrag: ['Выбрать карточки для перетаскивания', 'Select cards to drag'],
  selectRange: ['Выбрать диапазон', 'Select a range'],
  nextPreviousCard: ['Следующая / предыдущая карточка', 'Next / previous card'],
  addCardBelow: ['Добавить карточку ниже', 'Add card below'],
  cardTitle: ['Название карточки', 'Card title'],
  dates: ['Даты', 'Dates'],
  labels: ['Метки', 'Labels'],
  labelByPosition: ['Метка по её месту на доске', 'Label by position on board'],
  showLabelNames: ['Показать названия меток', 'Show label names'],
  members: ['Участники', 'Members'],
  watchCard: ['Следить за карточкой', 'Watch card'],
  myCards: ['Мои карточки', 'My cards'],
  clearFilters: ['Сбросить фильтры', 'Clear filters'],
  findBoard: ['Найти доску', 'Find board'],
  joinOrLeave: ['Присоединиться или выйти (при наведении)', 'Join or leave on hover'],
  completeOrReopen: ['Выполнить или вернуть в работу', 'Complete or reopen'],
  archiveOnBoard: ['Архивировать на доске', 'Archive on board'],
  filter: ['Фильтр', 'Filter'],
  // Formatting keys.
  bold: ['Жирный', 'Bold'],
  italic: ['Курсив', 'Italic'],
  underline: ['Подчёркнутый', 'Underline'],
  strikethrough: ['Зачёркнутый', 'Strikethrough'],
  highlight: ['Выделение цветом', 'Highlight'],
  inlineCode: ['Код в строке', 'Inline code'],
  clearFormatting: ['Очистить форматирование', 'Clear formatting'],
  insertLink: ['Вставить ссылку', 'Insert link'],
  duplicate: ['Дублировать', 'Duplicate'],
  superscript: ['Надстрочный', 'Superscript'],
  subscript: ['Подстрочный', 'Subscript'],
  text: ['Текст', 'Text'],
  heading1: ['Заголовок 1', 'Heading 1'],
  heading2: ['Заголовок 2', 'Heading 2'],
  heading3: ['Заголовок 3', 'Heading 3'],
};

export function helpText(locale: string, fallback: Text): Text {
  return tableText(messages, locale, fallback);
}
