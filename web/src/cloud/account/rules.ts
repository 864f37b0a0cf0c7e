// The sign-in and profile forms' own checks: what a form refuses before anything is sent.
import { fail, QuillfenError } from '../../shell/host/errors';

export const PASSWORD_MIN = 12;
export const PASSWORD_MAX = 512;
export const NAME_MAX = 100;
export const IDENTIFIER_MAX = 254;
export const CODE_MAX = 32;

const TOKEN = /^[A-Za-z0-9_-]{43}$/;
const USERNAME = /^[A-Za-z0-9._-]{3,32}$/;
const LINK_KINDS = ['verify', 'invite', 'reset'] as const;

export type MailLinkKind = (typeof LINK_KINDS)[number];
export interface MailLink {
  kind: MailLinkKind;
  token: string;
}

export function isToken(text: string | undefined | null): text is string {
  return typeof text === 'string' && TOKEN.test(text);
}

export function passwordFits(password: string): boolean {
  return password.length >= PASSWORD_MIN && password.length <= PASSWORD_MAX;
}

/** A new password as the forms take it: within the bounds, else `password_length`. */
export function checkNewPassword(password: string, again?: string): void {
  if (!passwordFits(password)) fail('password_length');
  if (again !== undefined && again !== password) fail('passwords_differ');
}

/** A user name as it is stored (lower case), or `invalid_username`. */
export function normalUsername(text: string): string {
  const name = text.trim();
  if (!USERNAME.test(name)) fail('invalid_username');
  return name.toLowerCase();
}

/** The challenge of a `factor_required` refusal, when it carries one as text. */
export function challengeOf(error: unknown): string | undefined {
  if (!(error instanceof QuillfenError) || error.code !== 'factor_required') return undefined;
  const details = error.details as { challenge?: unknown } | undefined;
  return typeof details?.challenge === 'string' && details.challenge !== '' ? details.challenge : undefined;
}

/**
 * A link pasted from an e-mail: exactly the cloud origin (scheme, host and port, no user
 * part) and one token of `verify`, `invite` or `reset` in its fragment; else `invalid_url`.
 */
export function readMailLink(text: string, origin: string): MailLink {
  let url: URL;
  let cloud: URL;
  try {
    url = new URL(text.trim());
    cloud = new URL(origin);
  } catch {
    fail('invalid_url');
  }
  if (url.origin !== cloud.origin || url.username !== '' || url.password !== '') fail('invalid_url');
  const params = new URLSearchParams(url.hash.replace(/^#/, ''));
  const found = LINK_KINDS.filter((kind) => params.has(kind));
  const token = found.length === 1 ? params.getAll(found[0]!) : [];
  if (token.length !== 1 || !isToken(token[0])) fail('invalid_url');
  return { kind: found[0]!, token: token[0]! };
}
