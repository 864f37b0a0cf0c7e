import type { errors, otherCodes } from '../i18n/messages/errors';

/** A code the client fails with: one of the error texts (not the button text among them), or one listed beside them. */
export type ErrorCode = Exclude<keyof typeof errors, 'keepTaskSource'> | (typeof otherCodes)[number];

// The one error type of the web client. `code` is a short snake_case word that the dictionary
// turns into a message; it is also the error's message. Codes from the host or a service may
// be any word, so `code` is a string; the client's own failures come from `fail`.
export class QuillfenError extends Error {
  constructor(
    public readonly code: string,
    public readonly status = 0,
    public readonly details?: unknown,
  ) {
    super(code);
    this.name = 'QuillfenError';
  }
}

/** Fails with the code, and with what was refused as the error's details. */
export function fail(code: ErrorCode, detail?: unknown): never {
  throw new QuillfenError(code, 0, detail);
}

// A host or service error text: a code alone, or a code, ":" and a detail.
const CODED = /^[a-z_]+(?::.*)?$/;

// Any value as text, even one that refuses conversion (an object without a prototype).
export function textOf(value: unknown): string {
  try {
    return String(value);
  } catch {
    return Object.prototype.toString.call(value);
  }
}

function isQuotaExceeded(e: unknown): boolean {
  return typeof DOMException !== 'undefined' && e instanceof DOMException && e.name === 'QuotaExceededError';
}

// The error code of any thrown value: a full browser storage, a coded text, else `unexpected`.
export function errorCode(e: unknown): string {
  if (isQuotaExceeded(e)) return 'storage_full';
  const text = e instanceof Error ? e.message : textOf(e);
  if (!CODED.test(text)) return 'unexpected';
  const colon = text.indexOf(':');
  return colon < 0 ? text : text.slice(0, colon);
}
