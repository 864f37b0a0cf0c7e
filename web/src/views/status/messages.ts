// The project status and conflict dialogs' own texts, Russian and English; the rest (error
// codes, "On disk", "Resolve") come from the window's dictionary.

import type { Messages } from '../../shell/i18n/messages/types';
import { tableText } from '../../shell/i18n/translator';
import type { Text } from '../room/messages';

const messages: Messages = {
  myVersion: ['Моя версия', 'My version'],
  mergeManually: ['Объединить вручную', 'Merge manually'],
  mergedText: ['Объединённый текст', 'Merged text'],
  keepMine: ['Оставить мою', 'Keep mine'],
  diffCaption: ['Твоя версия и файл на диске: − удалено, + добавлено.', 'Your version and the file on disk: − removed, + added.'],
  diffTooLarge: ['Версии слишком разные, чтобы сравнить их здесь. Сохрани обе в Markdown и сравни.', 'The versions differ too much to compare here. Save both as Markdown to compare them.'],
  chooseSource: ['Выбери исходный блок', 'Choose source block'],
  line: ['Строка {0}', 'Line {0}'],
  noLine: ['Не выбрано', 'Not chosen'],
  saveMyVersion: ['Сохранить мою версию', 'Save my version'],
  useServerVersion: ['Взять версию сервера', 'Use server version'],
  confirmSync: ['Подтвердить синхронизацию', 'Confirm sync'],
  shareReplacement: ['Поделиться этим текстом и будущими правками с участниками проекта', 'Share this text and future edits with project members'],
  outboxCount: ['Исходящие: {0}', 'Outbox: {0}'],
  outbox: ['Исходящие', 'Outbox'],
  outboxDelete: ['удаление', 'delete'],
  neverSynced: ['Ещё не синхронизирован', 'Not synced yet'],
  disconnectHere: ['Отключить на этом устройстве', 'Disconnect on this device'],
  disconnectHint: ['Синхронизация папки остановится. Облачный проект и файлы на диске останутся.', 'Folder sync stops. The cloud project and files on disk stay intact.'],
  keepBothTitle: ['Оставить обе страницы?', 'Keep both pages?'],
  keepBothHint: ['У общей страницы такое же имя. Выбери новое имя для своей закрытой копии. Она останется на этом устройстве.', 'A shared page has this name. Choose a new name for your private copy. It stays on this device.'],
  privatePath: ['Путь закрытой копии', 'Private copy path'],
  keepBoth: ['Оставить обе', 'Keep both'],
  offlineTitle: ['Скачать для работы без сети', 'Download for offline use'],
  offlineHint: ['Страницы и доски это устройство сохраняет само.', 'This device saves pages and boards automatically.'],
  offlineCounts: ['Страниц: {0}, файлов: {1}', 'Pages: {0}, files: {1}'],
  selectAll: ['Выбрать все', 'Select all'],
  downloadSelected: ['Скачать выбранные вложения ({0})', 'Download selected attachments ({0})'],
  downloaded: ['Скачано: {0}', 'Downloaded: {0}'],
  offlineHeld: ['на этом устройстве', 'on this device'],
  cardDeleted: ['Карточку удалили. Твои правки остались на этом устройстве.', 'The card was deleted. Your edits are still on this device.'],
  draftExplain: [
    'Сохрани личную копию карточки и своих правок ({0}). В файле данные карточки и твои изменения, включая неотправленные комментарии. Вложения перечислены по ID.',
    'Save a private copy of the card and your edits ({0}). The file contains card data and your changes, including unsent comments. Attachments are listed by ID.',
  ],
  draftAfter: [
    'Когда копия проверена, эти правки уйдут из очереди. Остальные изменения синхронизируются. Карточка останется удалённой.',
    'Once the copy is verified, these edits will leave the queue. Other changes will sync. The card will stay deleted.',
  ],
  draftLater: [
    'Позже воспользуйся «Восстановить карточку из JSON» в меню доски или в личных «Входящих».',
    'Later, use Restore card from JSON in a board menu or your personal Inbox.',
  ],
  saveJsonDraft: ['Сохранить черновик JSON', 'Save JSON draft'],
  selectSavedFile: ['Выбрать сохранённый файл', 'Select the saved file'],
  verifyCopy: ['Проверить копию и продолжить', 'Verify copy and continue'],
  draftWrongCopy: [
    'Выбери точную JSON-копию этого черновика. Твои правки остались на этом устройстве.',
    'Select the exact JSON copy of this draft. Your edits remain on this device.',
  ],
  removedReferences: [
    'Список или метку удалили. Отправь эту карточку без удалённых ссылок, сохранив остальные её данные и последующие правки.',
    'A list or label was removed. Send this card without the removed references and keep its other data and later edits.',
  ],
  sendWithoutRemoved: ['Отправить без удалённых списков и меток', 'Send without removed lists and labels'],
  transferRefused: ['Перенос списка не подтверждён', 'List transfer not confirmed'],
  transferCards: [
    'Карточек: {0}. Сервер применяет перенос целиком. Отправь его снова или загрузи обе доски с сервера. Последующие правки останутся в очереди.',
    'Cards: {0}. The server applies the entire move together. Retry sending or reload both boards from the server. Later edits will stay in the queue.',
  ],
  retrySending: ['Отправить снова', 'Retry sending'],
  serverVersion: ['Версия сервера', 'Server version'],
  serverValueUnknown: ['Ещё не получена', 'Not received yet'],
  changedBy: ['Изменил(а): {0}', 'Changed by {0}'],
  wholeCardEdit: ['Твой выбор относится ко всей правке карточки. Последующие действия останутся в очереди.', 'Your choice applies to the whole card edit. Later actions stay in the queue.'],
  reviewMoveTitle: ['Проверить перенос', 'Review move'],
  reviewMoveHint: [
    'Читатели проекта увидят этот файл и будущие правки. Проверь текст и ссылки.',
    'Project readers will see this file and future edits. Check text and links.',
  ],
  reviewMoveMembers: ['Участники: {0}', 'Members: {0}'],
  keepPrivate: ['Оставить личным', 'Keep private'],
  syncedFolders: ['Синхронизируемые папки', 'Synced folders'],
  entireProject: ['Весь проект', 'Entire project'],
  storageSection: ['Хранилище', 'Storage'],
  storageUsing: ['Занято {0} из {1}', 'Using {0} of {1}'],
  cloudAttachments: ['Облачные вложения', 'Cloud attachments'],
  deleteAttachment: ['Удалить это облачное вложение?', 'Delete this cloud attachment?'],
  deleteAttachmentHint: [
    'Файл больше нельзя будет скачать. Связанные страницы и копии в папках останутся.',
    'The file will no longer be downloadable. Linked pages and folder copies stay.',
  ],
  removalStopped: [
    'Удаление остановлено: карточка или её обсуждение изменились. Возьми версию сервера и снова проверь карточку.',
    'Deletion stopped because the card or its discussion changed. Use the server version and review the card again.',
  ],
  keepEditsInList: ['Сохранить твои правки в новом списке?', 'Keep your edits in a new list?'],
  offerKeeps: [
    'На доске назначения нет этого списка. Отмена переноса оставит «{0}» и его карточки на «{1}».',
    'The destination board doesn’t have this list. Cancelling the move keeps “{0}” and its cards on “{1}”.',
  ],
  offerPosition: ['Позиция: {0}', 'Position: {0}'],
  noColor: ['Без цвета', 'No color'],
  listArchived: ['В архиве', 'Archived'],
  listActive: ['Активен', 'Active'],
  offerAfter: [
    'На общую доску синхронизируется новый пустой список со своим ID. Карточки, метки и поля не копируются. Остальные правки продолжат синхронизироваться.',
    'A new empty list with its own ID will sync to the shared board. Cards, labels and fields won’t be copied. Other edits will continue syncing.',
  ],
  cancelMoveCreateList: ['Отменить перенос и создать список', 'Cancel move and create list'],
  creationUnconfirmed: ['Создание ещё не подтверждено. Твои изменения остались на этом устройстве.', 'Creation is still unconfirmed. Your changes remain on this device.'],
  transferStale: [
    'Данные или твой доступ изменились. Снова выбери версию сервера и проверь результат, прежде чем подтверждать.',
    'The data or your access changed. Choose the server version again and review the result before confirming.',
  ],
  transferInseparable: [
    'Правки не удалось безопасно отделить от переноса. Очередь приостановлена. Проверь доступ, названия списков и расположение карточек на обеих досках, затем снова выбери версию сервера.',
    'The edits couldn’t be separated safely from the move. The queue is paused. Check access, list names and card placements on both boards, then choose the server version again.',
  ],
  signIn: ['Войти', 'Sign in'],
  cancelUpload: ['Отменить загрузку', 'Cancel upload'],
  pageRefused: [
    'Облако не приняло правку страницы «{0}». Сохрани свою версию в Markdown, затем возьми версию сервера.',
    'The cloud refused an edit of “{0}”. Save your version as Markdown, then use the server version.',
  ],
  // "Couldn’t check"; the card conflict's hints and its way out of a link move.
  couldntCheck: ['Не удалось проверить', 'Couldn’t check'],
  cardSettingsChanged: [
    'Изменились настройки карточки или доски. Возьми версию сервера и проверь карточку.',
    'The card or board settings changed. Use the server version and review the card.',
  ],
  dependedOnField: [
    'Это действие зависело от изменённого поля. Возьми версию сервера, затем повтори действие на обновлённой карточке.',
    'This action depended on the changed field. Use the server version, then repeat the action on the updated card.',
  ],
  keepCurrentLink: ['Оставить текущую связь', 'Keep current link'],
  // A save that failed, or never reached the folder ("Try again" is the window's).
  recoveryFiles: ['Файлы черновика', 'Draft files'],
  copyDraftText: ['Скопировать черновик', 'Copy draft'],
  recoverySaveZip: ['Сохранить черновик в ZIP', 'Save draft as ZIP'],
  recoverySelectZip: ['Выбери сохранённый ZIP, чтобы проверить его', 'Select the saved ZIP to verify it'],
  recoveryWrongCopy: [
    'Это не тот ZIP, что сохранён для этого черновика. Выбери точную копию. Черновик останется на этом устройстве.',
    'This isn’t the ZIP saved for this draft. Select the exact copy. The draft stays on this device.',
  ],
};

/** The dialogs' text function: their own table first, then the window's. */
export function statusText(fallback: Text, locale: string): Text {
  return tableText(messages, locale, fallback);
}
