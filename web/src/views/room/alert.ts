// What the alert bar and the status button say: the first cause that needs the user, else the
// save and sync state.

import type { RoomWork } from './work';

export interface AlertInput {
  error: string | null;
  recovery: boolean;
  /** Ids of pages with a file conflict, in record order. */
  conflicts: readonly string[];
  pathConflict: boolean;
  /** The code of the project's sync issue. */
  issue: string | null;
  state: string;
  /** Transfers waiting for the user's review. */
  transfers: number;
  /** The error of the first failed upload. */
  upload: string | null;
}

export interface AlertCause {
  code: string;
  /** The conflicting page, when the cause is a conflict. */
  page?: string;
}

/** The window's state as the alert bar and the status button read it. */
export function alertInput(w: RoomWork): AlertInput {
  const uploads = (w.data.uploads ?? []) as { error?: string | null }[];
  return {
    error: w.error,
    recovery: !!w.recovery,
    conflicts: Object.keys(w.conflicts),
    pathConflict: !!w.pathConflict,
    issue: w.data.issue?.code ?? null,
    state: w.state,
    transfers: w.reviews.length,
    upload: uploads.find((upload) => upload.error)?.error ?? null,
  };
}

export function firstAlertCause(input: AlertInput): AlertCause | null {
  if (input.error) return { code: input.error };
  if (input.recovery) return { code: 'recovery' };
  if (input.conflicts.length) return { code: 'fileConflict', page: input.conflicts[0]! };
  if (input.pathConflict) return { code: 'restore_collision' };
  if (input.issue) return { code: input.issue };
  if (input.state === 'expired') return { code: 'expired' };
  if (input.transfers > 0) return { code: 'check_transfer' };
  if (input.upload) return { code: input.upload };
  return null;
}

export interface StatusInput extends AlertInput {
  busy: boolean;
  queue: number;
  /** A cloud project shows a private page. */
  privatePage: boolean;
}

export interface Status {
  /** A message key, with its argument for the outbox count. */
  text: string;
  count?: number;
  /** `attention`, `saving` or the workspace state. */
  state: string;
  attention: boolean;
}

const STATE_TEXT: Record<string, string> = {
  local: 'onDisk',
  syncing: 'syncing',
  synced: 'synced',
  offline: 'offline',
  paused: 'syncPaused',
  expired: 'expired',
  revoked: 'revoked',
};

export function statusOf(input: StatusInput): Status {
  const cause = firstAlertCause(input);
  if (cause) {
    const own = input.error ?? (input.recovery ? 'recovery' : input.conflicts.length ? 'fileConflict' : null);
    const named = own ?? (['check_transfer', 'expired'].includes(cause.code) ? cause.code : 'syncPaused');
    return { text: named, state: 'attention', attention: true };
  }
  if (input.busy) return { text: 'saving', state: 'saving', attention: false };
  if (input.queue > 0) return { text: 'onDeviceCount', count: input.queue, state: input.state, attention: false };
  if (input.privatePage) return { text: 'onlyOnDevice', state: input.state, attention: false };
  return { text: STATE_TEXT[input.state] ?? 'onDisk', state: input.state, attention: false };
}
