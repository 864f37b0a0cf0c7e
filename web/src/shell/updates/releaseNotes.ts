// The release notes built into this program, newest first.
import type { Message } from '../i18n/messages/types';

export interface ReleaseNote {
  version: string;
  date: string;
  platforms: string[];
  title: Message;
  intro: Message;
  changes: { heading: Message; items: Message[] }[];
}

export const releaseNotes: readonly ReleaseNote[] = [
  {
    version: '0.1.3',
    date: '2026-12-15',
    platforms: ['windows', 'linux'],
    title: ['Быстрее и надёжнее', 'Faster and sturdier'],
    intro: ['Проекты открываются быстрее, а сохранение переживает сбои.', 'Projects open faster and saving survives crashes.'],
    changes: [
      {
        heading: ['Улучшения', 'Improvements'],
        items: [
          ['Большие папки открываются заметно быстрее.', 'Large folders open noticeably faster.'],
          ['Порядок проектов на начальном экране можно менять перетаскиванием.', 'Projects on the start screen can be reordered by dragging.'],
        ],
      },
    ],
  },
  {
    version: '0.1.2',
    date: '2026-11-20',
    platforms: ['windows', 'linux'],
    title: ['Темы оформления', 'Colour themes'],
    intro: ['Свой цвет акцента и свои темы.', 'Your own accent colour and themes.'],
    changes: [{ heading: ['Новое', 'New'], items: [['Темы можно передавать ссылкой.', 'Themes can be shared as links.']] }],
  },
  {
    version: '0.1.1',
    date: '2026-10-30',
    platforms: ['windows', 'linux'],
    title: ['Исправления', 'Fixes'],
    intro: ['Мелкие исправления после первого выпуска.', 'Small fixes after the first release.'],
    changes: [{ heading: ['Исправлено', 'Fixed'], items: [['Окно запоминает последний проект.', 'The window remembers the last project.']] }],
  },
  {
    version: '0.1.0',
    date: '2026-10-01',
    platforms: ['web'],
    title: ['Первый выпуск', 'First release'],
    intro: ['Заметки, доски и карточки в браузере.', 'Notes, boards and cards in the browser.'],
    changes: [{ heading: ['Новое', 'New'], items: [['Первая версия веб-приложения.', 'The first version of the web app.']] }],
  },
];

const PLATFORMS: Record<string, string> = { windows: 'Windows', macos: 'macOS', linux: 'Linux', android: 'Android', ios: 'iOS' };

export function platformName(platform: string): string {
  return Object.prototype.hasOwnProperty.call(PLATFORMS, platform) ? PLATFORMS[platform]! : platform;
}
