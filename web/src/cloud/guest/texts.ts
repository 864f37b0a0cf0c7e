// Texts of the guest view, each with its Russian twin.
import { useAppearance } from '../../shell/appearance/provider';
import { pick } from '../../shell/i18n/pair';
import type { Message } from '../../shell/i18n/messages/types';

export const GUEST_TEXTS = {
  inactive: ['Ссылка отключена или истекла.', 'This link has been disabled or expired.'],
  offline: ['Подключись к сети, чтобы открыть ссылку.', 'Go online to open this link.'],
  tryAgain: ['Попробовать снова', 'Try again'],
  signInNeeded: ['Войди, чтобы продолжить.', 'Sign in to continue.'],
  signIn: ['Войти', 'Sign in'],
  edit: ['Изменить', 'Edit'],
  line: ['Строка {0}', 'Line {0}'],
  save: ['Сохранить', 'Save'],
  cancel: ['Отмена', 'Cancel'],
  discussion: ['Обсуждение', 'Discussion'],
  resolved: ['Решено', 'Resolved'],
  writeComment: ['Напиши комментарий…', 'Write a comment…'],
  send: ['Отправить', 'Send'],
  todo: ['К выполнению', 'To do'],
  doing: ['В работе', 'In progress'],
  done: ['Готово', 'Done'],
  status: ['Статус', 'Status'],
  due: ['Срок', 'Due date'],
  assignee: ['Исполнитель', 'Assignee'],
  attachments: ['Вложения', 'Attachments'],
  download: ['Скачать', 'Download'],
  projects: ['Проекты', 'Projects'],
  expires: ['Действует до', 'Expires'],
  comments: ['Комментарии: {0}', 'Comments: {0}'],
  close: ['Закрыть', 'Close'],
  loading: ['Открываем…', 'Opening…'],
} as const satisfies Record<string, Message>;

export type GuestText = keyof typeof GUEST_TEXTS;

export function useGuestTexts(): (key: GuestText, ...args: unknown[]) => string {
  const { locale } = useAppearance();
  return (key, ...args) => pick(GUEST_TEXTS[key], locale, ...args);
}
