// The web client's one road to the desktop host, and the few functions that differ between
// the desktop program and the plain web build.
import { version as webVersion } from '../../../package.json';
import { QuillfenError, errorCode, fail, textOf } from './errors';

export interface Environment {
  platform: string;
  // The cloud origin, or null when this program has none.
  api: string | null;
  version: string;
  // Whether updates are offered (desktop: a feed is configured; web: a build was named).
  updates: boolean;
  // The web build's identifier, as its caller gave it.
  build?: string;
}

type DesktopCore = typeof import('../../desktop/core');

let core: Promise<DesktopCore> | undefined;

function loadCore(): Promise<DesktopCore> {
  // A failed load is not kept, so the next call tries again.
  core ??= import('../../desktop/core').catch((e: unknown) => {
    core = undefined;
    throw e;
  });
  return core;
}

// True inside the desktop program, whose page script defines the internals object in every page.
export function isDesktop(): boolean {
  if (typeof window === 'undefined') return false;
  const internals = (window as { __QUILLFEN_INTERNALS__?: unknown }).__QUILLFEN_INTERNALS__;
  return typeof internals === 'object' && internals !== null;
}

// The program's first command is read during start-up: fetch the invoke module while the
// entry chunk still runs.
if (isDesktop()) loadCore().catch(() => {});

/** Hears every host call as it is handed over: its name, arguments and answer. */
export type HostCallObserver = (name: string, args: Record<string, unknown> | undefined, answer: Promise<unknown>) => void;

let observer: HostCallObserver | null = null;

/** Sets the one observer of host calls, or with null ends it; only a testing program's hooks set one. */
export function observeHostCalls(next: HostCallObserver | null): void {
  observer = next;
}

// Calls a host command; every failure, a failed load of the invoke module included, comes out
// as a QuillfenError carrying the whole failure text in `details`.
export async function invokeCommand<T>(name: string, args?: Record<string, unknown>): Promise<T> {
  try {
    const { invoke } = await loadCore();
    const answer = invoke<T>(name, args);
    observer?.(name, args, answer);
    return await answer;
  } catch (e) {
    throw new QuillfenError(errorCode(e), 0, textOf(e));
  }
}

// The host's tickets and export tokens: fresh random UUIDs, lower case.
const HOST_UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/;

/**
 * The bytes a host answer held for this page under `ticket`, fetched once from the host's own
 * origin. A failed or refused fetch is `io`.
 */
export async function fetchHeld(ticket: string): Promise<Uint8Array> {
  if (!HOST_UUID.test(ticket)) throw new QuillfenError('io', 0, 'not a ticket of held bytes');
  try {
    const response = await fetch(`/__held/${ticket}`, { cache: 'no-store' });
    if (!response.ok) throw new Error(`held bytes: status ${response.status}`);
    return new Uint8Array(await response.arrayBuffer());
  } catch (e) {
    throw new QuillfenError('io', 0, textOf(e));
  }
}

/**
 * Hands the host bytes as the body of a request to its own origin: the bytes' own, not the buffer
 * around them, and no text made of them. The host's refusal comes out as its code; a request it
 * did not take as `io`.
 */
async function postBody(path: string, bytes: Uint8Array, what: string): Promise<void> {
  let response: Response;
  try {
    response = await fetch(path, { method: 'POST', body: bytes as Uint8Array<ArrayBuffer>, cache: 'no-store' });
  } catch (e) {
    throw new QuillfenError('io', 0, textOf(e));
  }
  if (response.ok) return;
  const text = await response.text().catch(() => '');
  throw new QuillfenError(errorCode(text), 0, text || `${what}: status ${response.status}`);
}

/** Hands the host one piece of a streamed export, `at` bytes into the file (see `postBody`). */
export async function postExport(token: string, at: number, bytes: Uint8Array): Promise<void> {
  if (!HOST_UUID.test(token) || !Number.isSafeInteger(at) || at < 0) throw new QuillfenError('bad_path', 0, 'not a piece of an export');
  await postBody(`/__export/${token}/${at}`, bytes, 'export piece');
}

/**
 * Hands the host the body of a cloud upload under `ticket`, a fresh random UUID that the `api`
 * call sending it then names (see `postBody`); the host holds it for that call only.
 */
export async function postUpload(ticket: string, bytes: Uint8Array): Promise<void> {
  if (!HOST_UUID.test(ticket)) throw new QuillfenError('invalid_upload', 0, 'not a ticket of an upload');
  await postBody(`/__upload/${ticket}`, bytes, 'upload body');
}

export async function readEnvironment(build?: string): Promise<Environment> {
  if (isDesktop()) return invokeCommand<Environment>('environment');
  const environment: Environment = {
    platform: 'web',
    api: typeof location === 'undefined' ? null : location.origin,
    version: webVersion,
    updates: build !== undefined,
  };
  if (build !== undefined) environment.build = build;
  return environment;
}

// Opens a web page outside the application. Only plain http(s) links without credentials
// leave; the desktop host checks the same again.
export async function openExternal(url: string): Promise<void> {
  const parsed = new URL(url);
  if ((parsed.protocol !== 'https:' && parsed.protocol !== 'http:') || parsed.username !== '' || parsed.password !== '') {
    fail('invalid_url');
  }
  if (isDesktop()) {
    await invokeCommand<null>('external', { url });
    return;
  }
  window.open(parsed.href, '_blank', 'noopener,noreferrer');
}

// The clipboard's text for a paste that is not the browser's own paste event (a menu's "Paste").
// WebKitGTK hands the page "" when another program owns the clipboard, so the desktop program
// then asks its host, which reads the system clipboard; the plain web build has only the page's
// clipboard. Fails when neither can be read; the host refuses text over 16 MiB ("too_large").
export async function readClipboardText(): Promise<string> {
  let text = '';
  let failure: unknown = null;
  try {
    text = await navigator.clipboard.readText();
  } catch (e) {
    failure = e;
  }
  if (text || !isDesktop()) {
    if (failure !== null) throw failure;
    return text;
  }
  return invokeCommand<string>('clipboard_text');
}

/**
 * The picture on the system clipboard as a PNG file, or null when there is none or the program
 * is not on the desktop. WebKitGTK hands the page's paste event no files for a copied picture,
 * so the host reads it; it refuses more than 64 MiB ("too_large") and bytes that are not a PNG.
 */
export async function readClipboardImage(name: string): Promise<File | null> {
  if (!isDesktop()) return null;
  const text = await invokeCommand<string | null>('clipboard_image');
  if (text === null) return null;
  const bytes = Uint8Array.from(atob(text), (c) => c.charCodeAt(0));
  return new File([bytes], name, { type: 'image/png' });
}

// Structural equality of JSON-like values; key order does not matter, NaN is not equal to itself.
export function sameJson(a: unknown, b: unknown): boolean {
  if (a === b) return true;
  if (typeof a !== 'object' || typeof b !== 'object' || a === null || b === null) return false;
  if (Array.isArray(a) !== Array.isArray(b)) return false;
  const keys = Object.keys(a);
  if (keys.length !== Object.keys(b).length) return false;
  const left = a as Record<string, unknown>;
  const right = b as Record<string, unknown>;
  return keys.every((key) => Object.hasOwn(right, key) && sameJson(left[key], right[key]));
}

// A random version 4 UUID. Built from getRandomValues, which, unlike randomUUID, also exists
// on pages that are not a secure context.
export function newId(): string {
  const bytes = crypto.getRandomValues(new Uint8Array(16));
  bytes[6] = (bytes[6]! & 0x0f) | 0x40;
  bytes[8] = (bytes[8]! & 0x3f) | 0x80;
  const hex = Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');
  return `${hex.slice(0, 8)}-${hex.slice(8, 12)}-${hex.slice(12, 16)}-${hex.slice(16, 20)}-${hex.slice(20)}`;
}
