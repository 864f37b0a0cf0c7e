// The code editor's own panel phrases in Russian.

export const RUSSIAN_PHRASES: Readonly<Record<string, string>> = {
  Find: 'Найти',
  Replace: 'Заменить',
  next: 'Далее',
  previous: 'Назад',
  all: 'Все',
  'match case': 'Учитывать регистр',
  'by word': 'По словам',
  regexp: 'Регулярное выражение',
  replace: 'Заменить',
  'replace all': 'Заменить всё',
  close: 'Закрыть',
  'current match': 'Текущее совпадение',
  'on line': 'на строке',
  'Selection deleted': 'Выделение удалено',
  'Go to line': 'К строке',
  go: 'Перейти',
  'No results': 'Ничего не найдено',
  'Fold line': 'Свернуть строку',
  'Unfold line': 'Развернуть строку',
};
