// "Privacy and data": the built-in notice in both languages, still a draft for review.
import type { Message } from '../../shell/i18n/messages/types';
import { pick } from '../../shell/i18n/pair';

const DRAFT: Message = ['Черновик для проверки', 'Draft for local review'];
const INTRO: Message = [
  'Quillfen хранит проекты в папках на твоём диске. Облачный аккаунт нужен только для синхронизации и совместной работы; здесь сказано, какие данные при этом обрабатываются.',
  'Quillfen keeps projects in folders on your disk. A cloud account is needed only for sync and sharing; this notice says which data that involves.',
];
const SECTIONS: readonly [Message, Message][] = [
  [
    ['Какие данные обрабатываются', 'Data processed'],
    [
      'Адрес почты или имя пользователя, отображаемое имя, картинки профиля, хэш пароля, список устройств и время последнего входа; содержимое проектов, которые ты синхронизируешь или которыми делишься.',
      'Your email address or user name, display name, profile pictures, a password hash, your devices and when they were last seen; the content of the projects you sync or share.',
    ],
  ],
  [
    ['Цели и получатели', 'Purposes and recipients'],
    [
      'Данные нужны, чтобы входить в аккаунт, синхронизировать проекты и показывать их тем, кому ты дал доступ. Они не продаются и не используются для рекламы.',
      'The data lets you sign in, sync projects and show them to the people you gave access. It is not sold and not used for advertising.',
    ],
  ],
  [
    ['Сроки хранения', 'Retention'],
    [
      'Данные аккаунта хранятся, пока аккаунт существует. После удаления аккаунта его данные и проекты, где ты владелец, удаляются.',
      'Account data is kept while the account exists. Deleting the account removes its data and the projects you own.',
    ],
  ],
  [
    ['Твои права по GDPR', 'Your GDPR rights'],
    [
      'Ты можешь получить копию своих данных, исправить их, ограничить обработку, возразить против неё и удалить аккаунт, а также пожаловаться в надзорный орган.',
      'You may get a copy of your data, correct it, restrict or object to its processing, delete your account, and complain to a supervisory authority.',
    ],
  ],
  [
    ['Хранение на устройстве и необязательные измерения', 'Local storage and optional measurements'],
    [
      'Программа хранит кэш проектов, настройки и черновики на этом устройстве. Ключ входа лежит в системном хранилище паролей. Измерения использования не собираются.',
      'The program keeps a project cache, settings and drafts on this device. The sign-in key lives in the system credential store. No usage measurements are collected.',
    ],
  ],
  [
    ['GDPR — официальный текст', 'GDPR — official text'],
    [
      'Регламент (ЕС) 2016/679 Европейского парламента и Совета от 27 апреля 2016 года опубликован в Официальном журнале Европейского союза, L 119.',
      'Regulation (EU) 2016/679 of the European Parliament and of the Council of 27 April 2016 is published in the Official Journal of the European Union, L 119.',
    ],
  ],
];

export function PrivacyNotice({ locale }: { locale: string }) {
  return (
    <article className="privacy-notice stack" lang={locale === 'ru' ? 'ru' : 'en'}>
      <p className="privacy-draft">{pick(DRAFT, locale)}</p>
      <p>{pick(INTRO, locale)}</p>
      {SECTIONS.map(([title, body]) => (
        <section key={title[1]}>
          <h3 className="section-title">{pick(title, locale)}</h3>
          <p>{pick(body, locale)}</p>
        </section>
      ))}
    </article>
  );
}
