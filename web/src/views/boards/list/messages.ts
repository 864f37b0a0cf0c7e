// The list's and gallery's own texts, Russian and English; the rest come from the board.

import type { Messages } from '../../../shell/i18n/messages/types';
import { tableText } from '../../../shell/i18n/translator';

export type ListText = (key: string, ...args: unknown[]) => string;

const messages: Messages = {
  openCard: ['Открыть карточку: {0}', 'Open card: {0}'],
  chooseSourceBlock: ['Выбрать исходный блок', 'Choose source block'],
  noCardsYet: ['Карточек пока нет', 'No cards yet'],
  fieldValue: ['{0}: {1}', '{0}: {1}'],
  yes: ['Да', 'Yes'],
  no: ['Нет', 'No'],
  unresolvedComments: ['Нерешённые комментарии: {0}', 'Unresolved comments: {0}'],
};

export function listTexts(locale: string, fallback: (key: string, ...args: unknown[]) => string): ListText {
  return tableText(messages, locale, fallback);
}
