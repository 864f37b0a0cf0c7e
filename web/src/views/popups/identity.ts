// Popups are keyed by their type and their target, so a record for another page, board, card or
// pin starts a fresh dialog (and snapshot) instead of keeping the previous one's.

import type { PopupRecord } from '../room/registry';

function pinText(pin: unknown): string {
  if (typeof pin !== 'object' || pin === null) return '';
  const { kind, id, view } = pin as Record<string, unknown>;
  return `${String(kind)}:${String(id)}:${typeof view === 'string' ? view : ''}`;
}

export function popupKey(popup: PopupRecord): string {
  // Any type's record, read by the fields that name a target.
  const fields: Readonly<Record<string, unknown>> = popup;
  const target = [fields.page, fields.board, fields.id].map((value) => (typeof value === 'string' ? value : ''));
  return JSON.stringify([popup.type, ...target, pinText(fields.pin)]);
}
