// The side panels' own texts, Russian and English; the rest comes from the window's dictionary.

import type { Messages } from '../../shell/i18n/messages/types';
import { tableText } from '../../shell/i18n/translator';
import type { Text } from '../room/messages';

const messages: Messages = {
  outgoingLinks: ['Исходящие ссылки', 'Outgoing links'],
  noLinks: ['Добавь блок со ссылкой на страницу.', 'Add a Page link block.'],
  localGraph: ['Локальный граф', 'Local graph'],
  historyDiff: ['Отличия от текущего текста', 'Changes from the current text'],
  sourceBlockUnavailable: ['Исходный блок недоступен', 'Source block unavailable'],
};

export function panelText(locale: string, fallback: Text): Text {
  return tableText(messages, locale, fallback);
}
