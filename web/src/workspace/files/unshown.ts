// Why a page file cannot be shown as a page, from the folder store's refusal to read it.

import { QuillfenError, errorCode } from '../../shell/host/errors';

/** The folder store's limit for a text file. */
export const TEXT_BYTES = 16_777_216;

export type Unshown = 'not_utf8' | 'nul_byte' | 'too_large';

/**
 * The reason a read of a page file failed, or null when the failure does not name one (a
 * vanished file, a folder gone). A text refusal's detail names the rule: "unsupported:nul_byte".
 */
export function unshownReason(error: unknown): Unshown | null {
  if (errorCode(error) === 'too_large') return 'too_large';
  const details = error instanceof QuillfenError && typeof error.details === 'string' ? error.details : '';
  if (details === 'unsupported:nul_byte') return 'nul_byte';
  if (details === 'unsupported:not_utf8') return 'not_utf8';
  return null;
}
