// The layout of the device cache keys. Every project keeps its keys under one prefix, so a
// project can be listed, copied or erased by prefix alone; the builders here are the only
// place that spells those keys out.

/** The key of the signed-in account record; absent when nobody is signed in. */
export const ACTIVE_KEY = 'device:active';

/** Stands for the user where nobody is signed in. */
export const SIGNED_OUT = 'local';

/** Every key of one account begins with this. */
export function accountPrefix(user: string): string {
  return `account:${user}:`;
}

/** The keys of a cloud project replica on this device. */
export function cloudProjectPrefix(user: string, project: string): string {
  return `${accountPrefix(user)}p:${project}:`;
}

/**
 * The keys of a folder project: one replica per account that opened the folder, and one
 * for the signed-out user.
 */
export function folderPrefix(grant: string, user: string | null | undefined): string {
  return `vault:${grant}:${user ?? SIGNED_OUT}:`;
}

/** An extra replica of a cloud project in another browser tab. */
export function replicaPrefix(user: string, project: string, replica: string): string {
  return `${cloudProjectPrefix(user, project)}replica:${replica}:`;
}

/** The project to reopen at start. */
export function lastKey(user: string | null | undefined): string {
  return `last:${user ?? SIGNED_OUT}`;
}

export function projectListKey(user: string): string {
  return `${accountPrefix(user)}list`;
}

export function languageKey(user: string): string {
  return `${accountPrefix(user)}language`;
}

export function folderUnlinkKey(user: string, project: string, link: string): string {
  return `${accountPrefix(user)}folder-unlinks:${project}:${link}`;
}

export function projectOrderKey(user: string | null | undefined): string {
  return user == null ? 'device:project-order' : `${accountPrefix(user)}project-order`;
}

/** Marks that an extra browser replica of the project exists. */
export function replicaKey(user: string, project: string, replica: string): string {
  return `${accountPrefix(user)}replicas:${project}:${replica}`;
}

// Keys below a project prefix: each function gives the part after the prefix.

export const INDEX = 'index';
export const PENDING = 'pending';
export const NAV = 'nav';
export const RECOVERY = 'recovery';

/** The page side files last read, as the folder listed them (see workspace/work/seen.ts). */
export const SIDE_FILES = 'sides';

export function sideFilesChunkKey(chunk: number): string {
  return `${SIDE_FILES}:${chunk}`;
}

/**
 * The page side files found to be, byte for byte, the ones their pages' texts give, by page:
 * the content hashes of the text and of the side file and the page's path then (see
 * workspace/work/documents.ts). A project export of a later session takes those files as
 * they are.
 */
export const TEXT_SIDES = 'text-sides';

export function textSidesChunkKey(chunk: number): string {
  return `${TEXT_SIDES}:${chunk}`;
}

export function pageChunkKey(chunk: number): string {
  return `pages:${chunk}`;
}

export function queueGroupKey(group: number): string {
  return `queue:${group}`;
}

/** One card record of a project whose cards are kept one by one (format 5 of `index`). */
export const CARD_ENTRIES = 'card:';

export function cardKey(card: string): string {
  return `${CARD_ENTRIES}${card}`;
}

export function outboxKey(entry: string): string {
  return `outbox:${entry}`;
}

export function docKey(page: string): string {
  return `d:${page}`;
}

/** The whole state a page's cache entry (`docKey`) builds on. */
export function docStateKey(page: string): string {
  return `ds:${page}`;
}

export function fileKey(upload: string): string {
  return `file:${upload}`;
}

export function recoverySlotKey(slot: number): string {
  return `${RECOVERY}:${slot}`;
}

export function trashKey(project: string, token: string): string {
  return `trash:${project}:${token}`;
}

export function pluginsKey(project: string): string {
  return `plugins:1:${project}`;
}

export function pageTemplatesKey(project: string): string {
  return `page-templates:${project}`;
}

export function agentLogKey(project: string): string {
  return `mcp-log:1:${project}`;
}

/**
 * The user a key of an account or a last-project key belongs to: its second colon-separated
 * part; null for any other key.
 */
export function keyOwner(key: string): string | null {
  if (!key.startsWith('account:') && !key.startsWith('last:')) return null;
  const start = key.indexOf(':') + 1;
  const end = key.indexOf(':', start);
  return end < 0 ? key.slice(start) : key.slice(start, end);
}
