// Texts of the sharing dialogs, each with its Russian twin.
import { useAppearance } from '../../shell/appearance/provider';
import { pick } from '../../shell/i18n/pair';
import type { Message } from '../../shell/i18n/messages/types';

export const SHARE_TEXTS = {
  manageAccess: ['Управление доступом', 'Manage access'],
  access: ['Доступ', 'Access'],
  shareTab: ['Поделиться', 'Share'],
  publishTab: ['Опубликовать', 'Publish'],
  ownerManages: ['Доступом управляет владелец проекта.', 'The project owner manages access.'],
  view: ['Просмотр', 'View'],
  comment: ['Комментирование', 'Comment'],
  edit: ['Редактирование', 'Edit'],
  owner: ['Владелец', 'Owner'],
  accessMethod: ['Способ доступа', 'Access method'],
  publicLink: ['Публичная ссылка', 'Public link'],
  temporaryLink: ['Временная ссылка', 'Temporary link'],
  emailInvitation: ['Приглашение по почте', 'Email invitation'],
  email: ['Почта', 'Email'],
  share: ['Поделиться', 'Share'],
  permission: ['Права', 'Permission'],
  expires: ['Действует до', 'Expires'],
  setExpiry: ['Задать срок действия', 'Set an expiration date'],
  requireSignIn: ['Требовать вход', 'Require sign-in'],
  requireHint: ['Читать может любой со ссылкой. Для комментариев и правок нужен вход.', 'Anyone with the link can read. Comments and edits require sign-in.'],
  forwardWarning: ['Эту ссылку можно переслать. Любой, у кого она есть, сможет войти и редактировать.', 'This link can be forwarded. Anyone with it can sign in and edit.'],
  pageHint: ['Гости видят текст и будущие правки. Подстраницы, метаданные и история остаются закрытыми.', 'Guests see the text and future edits. Subpages, metadata and history stay private.'],
  boardHint: ['Проверь названия для гостей. Они не меняются вместе со статусом и сроками. Исходные страницы остаются закрытыми.', 'Check guest titles. They stay fixed as status and dates change. Source pages stay private.'],
  guestTitles: ['Названия для гостей', 'Guest titles'],
  visibleFields: ['Видимые поля', 'Visible fields'],
  showNames: ['Показывать имена', 'Show names'],
  includeDiscussions: ['Включить обсуждения команды', 'Include team discussions'],
  attachments: ['Вложения', 'Attachments'],
  previewAsGuest: ['Посмотреть как гость', 'Preview as guest'],
  revokeNote: ['Отзыв доступа не стирает сохранённые участниками копии.', 'Revoking access won’t erase members’ saved copies.'],
  invite: ['Пригласить', 'Invite'],
  createLink: ['Создать ссылку', 'Create link'],
  linkCreated: ['Ссылка создана', 'Link created'],
  shownOnce: ['Скопируй ссылку сейчас. Она показывается только один раз.', 'Copy the link now. It’s shown only once.'],
  copyLink: ['Копировать ссылку', 'Copy link'],
  copied: ['Скопировано', 'Copied'],
  invitationSent: ['Приглашение отправлено', 'Invitation sent'],
  entireProject: ['Весь проект · {0}', 'Entire project · {0}'],
  personalOnly: ['Чтобы поделиться личной страницей, скопируй её в другой проект.', 'To share a private page, copy it to another project.'],
  nothingYet: ['Здесь пока ничего нет', 'Nothing here yet'],
  you: ['Ты', 'You'],
  members: ['Участники', 'Members'],
  removeMember: ['Убрать из проекта', 'Remove from project'],
  removeHint: ['Доступ может остаться через другие ссылки или членство в проекте.', 'Other links or project membership may still grant access.'],
  invitations: ['Приглашения', 'Invitations'],
  activeLinks: ['Действующие ссылки', 'Active links'],
  accepted: ['Принято', 'Accepted'],
  noExpiry: ['Без срока', 'No expiry'],
  revokeAccess: ['Отозвать доступ', 'Revoke access'],
  history: ['История доступа', 'Access history'],
  close: ['Закрыть', 'Close'],
  back: ['Назад', 'Back'],
  save: ['Сохранить', 'Save'],
  historyShare: ['Выдан доступ', 'Shared'],
  historyAccept: ['Принято', 'Accepted'],
  historyRevoke: ['Доступ отозван', 'Revoked'],
  historyPermission: ['Права изменены', 'Permission changed'],
  historyRemove: ['Убран из проекта', 'Removed'],
} as const satisfies Record<string, Message>;

export type ShareText = keyof typeof SHARE_TEXTS;

export function useShareTexts(): (key: ShareText, ...args: unknown[]) => string {
  const { locale } = useAppearance();
  return (key, ...args) => pick(SHARE_TEXTS[key], locale, ...args);
}
