// The page view's own texts, Russian and English.

export type PageText = (key: string, ...args: unknown[]) => string;

const messages: Readonly<Record<string, readonly [string, string]>> = {
  mode: ['Режим', 'Mode'],
  blocks: ['Блоки', 'Blocks'],
  source: ['Исходный текст', 'Source'],
  changeEmoji: ['Смени эмодзи', 'Change emoji'],
  addIcon: ['Добавь значок', 'Add icon'],
  renameOrMove: ['Переименуй или перемести', 'Rename or move'],
  properties: ['Свойства', 'Properties'],
  change: ['Изменить: {0}', 'Change: {0}'],
  empty: ['Пусто', 'Empty'],
  addField: ['Добавь поле', 'Add field'],
  editField: ['Измени поле', 'Edit field'],
  fieldName: ['Название поля', 'Field name'],
  value: ['Значение', 'Value'],
  delete: ['Удалить', 'Delete'],
  deleteField: ['Удалить поле?', 'Delete field?'],
  cancel: ['Отмена', 'Cancel'],
  save: ['Сохранить', 'Save'],
};

export function pageText(locale: string): PageText {
  const index = locale === 'ru' ? 0 : 1;
  return (key, ...args) => (messages[key]?.[index] ?? key).replace(/\{(\d+)\}/g, (_, n: string) => String(args[Number(n)] ?? ''));
}
