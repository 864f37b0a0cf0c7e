// The trash dialog's own texts, Russian and English; error codes come from the window's dictionary.

import type { Messages } from '../../shell/i18n/messages/types';
import { tableText } from '../../shell/i18n/translator';
import type { Text } from '../room/messages';

const messages: Messages = {
  trashTitle: ['Корзина', 'Trash'],
  refresh: ['Обновить', 'Refresh'],
  trashEmpty: ['Корзина пуста', 'Trash is empty'],
  onThisDevice: ['На этом устройстве', 'On this device'],
  cloud: ['Облако', 'Cloud'],
  cloudMembers: ['Облако · участники проекта', 'Cloud · project members'],
  trashOffline: ['Нет сети. Доступны только страницы на этом устройстве.', 'Offline. Only pages on this device are available.'],
  trashUnsupported: ['Этот сервер пока не поддерживает корзину.', 'This server doesn’t support Trash yet.'],
  noDeviceTrash: ['На этом устройстве нет удалённых страниц.', 'No deleted pages on this device.'],
  until: ['До {0}', 'Until {0}'],
  deletedOn: ['Удалено', 'Deleted'],
  availableUntil: ['Доступно до', 'Available until'],
  nothingHere: ['Здесь пока пусто', 'Nothing here yet'],
  restorePath: ['Путь для восстановления', 'Restore path'],
  onlyOnDevice: ['Только на этом устройстве', 'Only on this device'],
  deleteForever: ['Удалить навсегда', 'Delete forever'],
  deleteForeverTitle: ['Удалить страницу навсегда?', 'Delete page forever?'],
  cannotRestore: ['Восстановить её из корзины будет нельзя.', 'You won’t be able to restore it from Trash.'],
  pathTaken: ['Путь занят. Измени имя или папку.', 'Path taken. Change the name or folder.'],
  retentionEnded: ['Срок хранения истёк.', 'The retention period has ended.'],
  noLongerInTrash: ['Этой версии больше нет в корзине.', 'This version is no longer in Trash.'],
  sameScope: ['Выбери путь в той же области.', 'Choose a path in the same scope.'],
  preview: ['Предпросмотр', 'Preview'],
};

export function trashText(locale: string, fallback: Text): Text {
  return tableText(messages, locale, fallback);
}
