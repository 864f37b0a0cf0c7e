// The share request the owner's forms send, and the map of links the owner has published.
// "Expires" is a local date and time as the user typed it: it is read in the local zone and
// checked to lie ahead right before the request is built.
import { fail } from '../../shell/host/errors';

export type ShareKind = 'invite' | 'public' | 'temporary';
export type Resource = 'project' | 'page' | 'board';
export type Role = 1 | 2 | 3;

export const EMAIL_MAX = 254;
export const TITLE_MAX = 500;
const DAY_MS = 86_400_000;

export interface ShareForm {
  kind: ShareKind;
  role: Role;
  target: { kind: Resource; id?: string } | null;
  /** The `datetime-local` value, or "" for none. */
  expires: string;
  login: boolean;
  email?: string;
  fields: readonly string[];
  /** A board's guest titles by card id. */
  titles?: Readonly<Record<string, string>>;
}

export interface ShareRequest {
  kind: ShareKind;
  role: Role;
  resource: Resource;
  expires: string | null;
  login: boolean;
  email?: string;
  target?: string;
  fields: string[];
  titles?: Record<string, string>;
}

const LOCAL = /^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2})(?::(\d{2}))?$/;

/** A `datetime-local` value as a time in the local zone, or null when it is not one. */
export function readLocalTime(value: string): Date | null {
  const m = LOCAL.exec(value);
  if (!m) return null;
  const [y, mo, d, h, mi, s] = m.slice(1).map((part) => Number(part ?? 0)) as [number, number, number, number, number, number];
  const date = new Date(y, mo - 1, d, h, mi, s);
  // Rolled-over fields (Feb 30, 25:00) are not a time the user meant.
  if (date.getFullYear() !== y || date.getMonth() !== mo - 1 || date.getDate() !== d || date.getHours() !== h || date.getMinutes() !== mi) return null;
  return date;
}

/** The `datetime-local` value of a time in the local zone, to the minute. */
export function localTimeValue(date: Date): string {
  const two = (n: number) => String(n).padStart(2, '0');
  return `${date.getFullYear()}-${two(date.getMonth() + 1)}-${two(date.getDate())}T${two(date.getHours())}:${two(date.getMinutes())}`;
}

/** What "Expires" proposes: a day ahead for a temporary link, a week for "Set an expiration date". */
export function proposedExpiry(kind: 'temporary' | 'week', now = new Date()): string {
  return localTimeValue(new Date(now.getTime() + (kind === 'temporary' ? DAY_MS : 7 * DAY_MS)));
}

/** The request of a filled-in form; `now` is read right before sending. */
export function shareRequest(form: ShareForm, now = new Date()): ShareRequest {
  if (!form.target || (form.target.kind !== 'project' && !form.target.id)) fail('invalid_reference');
  if (![1, 2, 3].includes(form.role)) fail('invalid_request');
  let expires: string | null = null;
  if (form.expires !== '' || form.kind === 'temporary') {
    const at = readLocalTime(form.expires);
    if (!at || at.getTime() <= now.getTime()) fail('expired');
    expires = at.toISOString();
  }
  const request: ShareRequest = {
    kind: form.kind,
    role: form.role,
    resource: form.target.kind,
    expires,
    login: form.kind === 'invite' ? true : form.login,
    fields: [...new Set(form.fields)],
  };
  if (form.kind === 'invite') {
    const email = (form.email ?? '').trim();
    if (email === '' || email.length > EMAIL_MAX || !/^[^\s@]+@[^\s@]+$/.test(email)) fail('invalid_email');
    request.email = email;
  }
  if (form.target.kind !== 'project') request.target = form.target.id!;
  if (form.target.kind === 'board') {
    const titles: Record<string, string> = {};
    for (const [card, title] of Object.entries(form.titles ?? {})) {
      const text = title.trim();
      if (text === '' || text.length > TITLE_MAX) fail('invalid_name', card);
      titles[card] = text;
    }
    request.titles = titles;
  }
  return request;
}

export interface GrantLink {
  id: string;
  kind: ShareKind;
  role: number;
  resource: Resource;
  target?: string | null;
  email?: string | null;
  expires?: string | null;
  accepted_by?: string | null;
}

const RANK: Record<ShareKind, number> = { invite: 0, temporary: 1, public: 2 };

/** Whether a link still counts at `now`. */
export function linkLive(link: GrantLink, now: number): boolean {
  if (!link.expires) return true;
  const at = Date.parse(link.expires);
  return Number.isFinite(at) && at > now;
}

/**
 * The published-link map `<resource>:<target>` → the link shown for it: unexpired links to a
 * page or board only; a public link wins over the others and an invitation gives way to any
 * other kind.
 */
export function publications(links: readonly GrantLink[], now: number): Map<string, GrantLink> {
  const map = new Map<string, GrantLink>();
  for (const link of links) {
    if (link.resource === 'project' || !link.target || !linkLive(link, now) || !(link.kind in RANK)) continue;
    const key = `${link.resource}:${link.target}`;
    const held = map.get(key);
    if (!held || RANK[link.kind] > RANK[held.kind]) map.set(key, link);
  }
  return map;
}

/** The earliest expiry still ahead among the links, or null. */
export function nextExpiry(links: readonly GrantLink[], now: number): number | null {
  let next: number | null = null;
  for (const link of links) {
    const at = link.expires ? Date.parse(link.expires) : NaN;
    if (Number.isFinite(at) && at > now && (next === null || at < next)) next = at;
  }
  return next;
}
