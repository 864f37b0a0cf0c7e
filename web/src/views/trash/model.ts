// What the trash dialog decides apart from drawing: the identity it was opened for, which rows
// are still shown, the preview's cut, and where each failure sends the user.

import type { TrashItem } from '../../workspace/work/trash';
import type { Work } from '../../workspace/work/work';

export const PREVIEW_CHARS = 600;

/** Everything the dialog's right to show this trash rests on; any change means `denied`. */
export function identityOf(w: Work): string {
  const connection = w.connection as { id?: unknown; account?: unknown; role?: unknown; visibility?: unknown } | undefined;
  return JSON.stringify([
    w.prefix,
    w.data.id,
    w.user?.id ?? null,
    w.user?.session ?? null,
    w.accessVersion,
    connection?.id ?? null,
    connection?.account ?? null,
    connection?.role ?? null,
    connection?.visibility ?? null,
    w.data.scopes ?? null,
    w.folder?.selection.id ?? null,
  ]);
}

/** Whether this window, as it stands, may show the trash at all. */
export function mayShowTrash(w: Work, identity: string, sessionWork: unknown): boolean {
  if (sessionWork !== w || w.isClosed || w.accessSignal.aborted || w.readOnly || w.state === 'expired' || w.state === 'revoked') return false;
  if ((w.user?.session ?? null) !== w.openedSession) return false;
  const connection = w.connection as { account?: unknown } | undefined;
  if (connection && connection.account !== w.user?.id) return false;
  return identityOf(w) === identity;
}

/** The rows still shown at `now`: an entry leaves the list at its expiry. */
export function shownRows(items: readonly TrashItem[], now: number): TrashItem[] {
  return items.filter((item) => {
    const expires = Date.parse(item.expiresAt);
    return Number.isFinite(expires) && expires > now;
  });
}

export function expired(item: TrashItem, now: number): boolean {
  return shownRows([item], now).length === 0;
}

/** The preview: at most 600 characters, never ending inside a surrogate pair, then "…"; null for an empty text. */
export function previewOf(text: string): string | null {
  if (text === '') return null;
  if (text.length <= PREVIEW_CHARS) return text;
  let end = PREVIEW_CHARS;
  const last = text.charCodeAt(end - 1);
  if (last >= 0xd800 && last <= 0xdbff) end--;
  return text.slice(0, end) + '…';
}

/** Codes after which the open entry can no longer be trusted: the dialog goes back to the list. */
const BACK_TO_LIST = new Set(['denied', 'read_only', 'unauthenticated', 'revoked', 'expired', 'audience_changed', 'trash_changed', 'trash_expired', 'not_found', 'missing_page', 'stale_edit']);
const TAKEN = new Set(['path_taken', 'file_exists', 'already_exists']);
const OWN_TEXT: Record<string, string> = { trash_expired: 'retentionEnded', trash_changed: 'noLongerInTrash', scope_boundary: 'sameScope' };

export interface Failure {
  /** The dialog's own text key for the code, else the code itself (the dictionary's text). */
  text: string;
  back: boolean;
  /** The path field takes the focus again. */
  focusPath: boolean;
}

export function failureOf(code: string): Failure {
  if (TAKEN.has(code)) return { text: 'pathTaken', back: false, focusPath: true };
  return { text: OWN_TEXT[code] ?? code, back: BACK_TO_LIST.has(code), focusPath: false };
}
