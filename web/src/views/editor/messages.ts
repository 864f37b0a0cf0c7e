// The editor's texts in Russian and English. The editor names each text by its English form, so
// that it reads as written where no language is given (`say`); texts the dictionary holds are
// taken from it by key, the rest are the editor's own pairs.
import type { Message } from '../../shell/i18n/dictionary';
import { pick } from '../../shell/i18n/pair';
import { tableText, translate } from '../../shell/i18n/translator';
import type { Translate } from './text';

/** English text → dictionary key. */
const keyed: Readonly<Record<string, string>> = {
  // Block kinds and their groups
  Text: 'paragraph',
  'Heading 1': 'h1',
  'Heading 2': 'h2',
  'Heading 3': 'h3',
  'Heading 4': 'h4',
  'Heading 5': 'h5',
  'Heading 6': 'h6',
  'Bulleted list': 'bullet',
  'Numbered list': 'number',
  Checklist: 'check',
  Quote: 'quote',
  Callout: 'note',
  Code: 'code',
  Table: 'table',
  Divider: 'rule',
  'Toggle section': 'toggle',
  Image: 'image',
  Attachment: 'attachment',
  'Page link': 'linkPage',
  'Embedded board': 'embed',
  'Linked collection': 'collectionEmbed',
  'Table of contents': 'inlineOutline',
  Recent: 'lastUsed',
  'Basic blocks': 'basicBlocks',
  Lists: 'lists',
  'Media and pages': 'mediaBlocks',
  More: 'specialBlocks',
  'Turn into': 'transform',
  'Find a block…': 'findBlock',
  // Formats
  Bold: 'bold',
  Italic: 'italic',
  Strikethrough: 'strike',
  'Inline code': 'inlineCode',
  Underline: 'underline',
  Highlight: 'highlight',
  'Clear formatting': 'clearFormat',
  Superscript: 'superscript',
  Subscript: 'subscript',
  Link: 'link',
  'Insert link': 'insertLink',
  'Edit link': 'editLink',
  'Open link': 'openLink',
  'Remove link': 'removeLink',
  // Editing
  Copy: 'copy',
  Cut: 'cut',
  Paste: 'paste',
  'Paste as plain text': 'pastePlain',
  'Copy as Markdown': 'copyMarkdown',
  'Select all': 'selectAll',
  'Select block': 'selectBlock',
  Undo: 'undo',
  Redo: 'redo',
  'Text actions': 'textActions',
  'Change case': 'changeCase',
  'Sentence case': 'sentenceCase',
  lowercase: 'lowerCase',
  UPPERCASE: 'upperCase',
  // Blocks
  'Block actions': 'blockActions',
  'Block color': 'highlightBlock',
  Duplicate: 'duplicate',
  'Insert above': 'insertAbove',
  'Insert below': 'insertBelow',
  'Move up': 'moveUp',
  'Move down': 'moveDown',
  Indent: 'indent',
  Outdent: 'outdent',
  'Move to left column': 'leftColumn',
  'Move to right column': 'rightColumn',
  'Stack vertically': 'unpair',
  'Edit source': 'editSource',
  Source: 'source',
  'Delete block': 'deleteBlock',
  'Copy code': 'copyCode',
  'Code language': 'codeLanguage',
  'Callout type': 'calloutType',
  Tip: 'tip',
  Important: 'important',
  Warning: 'warningNote',
  Caution: 'caution',
  Expand: 'expand',
  Collapse: 'collapse',
  Above: 'above',
  Below: 'below',
  'Line {0}': 'line',
  Move: 'move',
  Untitled: 'emptyTitle',
  // Cards and comments
  Comment: 'comment',
  'Open card': 'openTask',
  // Tables
  'Add row': 'addRow',
  'Add column': 'addColumn',
  'Delete row': 'deleteRow',
  // Dialogs
  Insert: 'insert',
  Save: 'save',
  Cancel: 'cancel',
  Language: 'language',
  'No matches': 'noMatches',
};

/** The editor's own pairs. */
const own: Readonly<Record<string, Message>> = {
  'Nested page': ['Вложенная страница', 'Nested page'],
  'Write or type /': ['Пиши или набери /', 'Write or type /'],
  'Type code': ['Набери код', 'Type code'],
  'Insert block': ['Вставить блок', 'Insert block'],
  'Column width': ['Ширина колонки', 'Column width'],
  'Collapse section: {0}': ['Свернуть раздел: {0}', 'Collapse section: {0}'],
  'Expand section: {0}': ['Развернуть раздел: {0}', 'Expand section: {0}'],
  'Discussion: {0}': ['Обсуждение: {0}', 'Discussion: {0}'],
  'Section title': ['Заголовок раздела', 'Section title'],
  'Callout type: {0}': ['Вид выноски: {0}', 'Callout type: {0}'],
  'Code language: {0}': ['Язык кода: {0}', 'Code language: {0}'],
  'Add to board': ['Добавить на доску', 'Add to board'],
  // A check item's box: what pressing it does
  Complete: ['Отметить выполненной', 'Complete'],
  Reopen: ['Снять отметку', 'Reopen'],
  'Copy block link': ['Копировать ссылку на блок', 'Copy block link'],
  'Move to block': ['Переместить к блоку', 'Move to block'],
  'Move to page…': ['Перенести на страницу…', 'Move to page…'],
  'No color': ['Без цвета', 'No color'],
  'Find in project': ['Найти в проекте', 'Find in project'],
  'Blocks and formatting': ['Блоки и оформление', 'Blocks and formatting'],
  'Add headings to see links to sections here.': ['Добавь заголовки, и здесь появятся ссылки на разделы.', 'Add headings to see links to sections here.'],
  'Link address': ['Адрес ссылки', 'Link address'],
  'Link text': ['Текст ссылки', 'Link text'],
  // The format bar
  'Text and background colors': ['Цвет текста и фона', 'Text and background colors'],
  'Text color': ['Цвет текста', 'Text color'],
  'Background color': ['Цвет фона', 'Background color'],
  Default: ['По умолчанию', 'Default'],
  None: ['Нет', 'None'],
  'More formatting': ['Ещё оформление', 'More formatting'],
  Gray: ['Серый', 'Gray'],
  Brown: ['Коричневый', 'Brown'],
  Orange: ['Оранжевый', 'Orange'],
  Yellow: ['Жёлтый', 'Yellow'],
  Green: ['Зелёный', 'Green'],
  Teal: ['Бирюзовый', 'Teal'],
  Blue: ['Синий', 'Blue'],
  Purple: ['Фиолетовый', 'Purple'],
  Pink: ['Розовый', 'Pink'],
  Red: ['Красный', 'Red'],
  // Tables
  'Table {0} : {1}': ['Таблица {0} : {1}', 'Table {0} : {1}'],
  'Row actions': ['Действия со строкой', 'Row actions'],
  'Row {0}': ['Строка {0}', 'Row {0}'],
  'Column {0}': ['Столбец {0}', 'Column {0}'],
  'Insert left': ['Вставить слева', 'Insert left'],
  'Insert right': ['Вставить справа', 'Insert right'],
  'Move left': ['Сдвинуть влево', 'Move left'],
  'Move right': ['Сдвинуть вправо', 'Move right'],
  'Align left': ['По левому краю', 'Align left'],
  Center: ['По центру', 'Center'],
  'Align right': ['По правому краю', 'Align right'],
  'Delete column': ['Удалить столбец', 'Delete column'],
  'At least two columns': ['Нужно хотя бы два столбца', 'At least two columns'],
  'Delete row {0}?': ['Удалить строку {0}?', 'Delete row {0}?'],
  'Delete column {0}?': ['Удалить столбец {0}?', 'Delete column {0}?'],
  'Filled cells to delete: {0}': ['Заполненных ячеек удалится: {0}', 'Filled cells to delete: {0}'],
  'Filled cells to overwrite: {0}': ['Заполненных ячеек заменится: {0}', 'Filled cells to overwrite: {0}'],
  'Paste cells · {0} × {1}': ['Вставить ячейки · {0} × {1}', 'Paste cells · {0} × {1}'],
  'Copy cell': ['Копировать ячейку', 'Copy cell'],
};

/** Every English text the editor can show. */
export const editorTexts: readonly string[] = [...Object.keys(keyed), ...Object.keys(own)];

const translators = new Map<string, Translate>();

/** The editor's text function in a locale; a text with no pair shows as written. */
export function editorText(locale: string): Translate {
  let t = translators.get(locale);
  if (t) return t;
  const dictionary = translate(locale);
  // The editor's own pairs are read like every view's table; the rest from the dictionary.
  t = tableText(own, locale, (text, ...args) => (Object.hasOwn(keyed, text) ? dictionary(keyed[text]!, ...args) : pick([text, text], locale, ...args)));
  translators.set(locale, t);
  return t;
}
