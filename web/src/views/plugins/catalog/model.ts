// The community catalog's data: the query, the items and pages the service answers, and a
// release checked before its manifest reaches the preview. Everything here comes from outside.

import { QuillfenError } from '../../../shell/host/errors';
import { isWellFormed } from '../../../workspace/files/text';
import { MANIFEST_BYTES, parseManifest, VERSION, type Manifest } from '../manifest';
import type { Label } from '../../records/section';

export const QUERY_MAX = 96;
export const PAGE_SIZE = 24;
/** The last offset the catalog pages to. */
export const OFFSET_MAX = 9_984;

export interface CatalogItem {
  key: string;
  version: string;
  name: Label;
  description: Label;
  author: string;
  listed: boolean;
  blocked: boolean;
}

export interface CatalogQuery {
  query: string;
  offset: number;
}

export function catalogQuery(text: string, offset = 0): CatalogQuery {
  const clamped = Math.max(0, Math.min(OFFSET_MAX, Math.floor(offset / PAGE_SIZE) * PAGE_SIZE));
  return { query: text.trim().slice(0, QUERY_MAX), offset: clamped };
}

export function canPageNext(query: CatalogQuery, more: boolean): boolean {
  return more && query.offset + PAGE_SIZE <= OFFSET_MAX;
}

const KEY = /^[a-z][a-z0-9-]*(?:\.[a-z][a-z0-9-]*)*$/;

function text(value: unknown, max: number): value is string {
  return typeof value === 'string' && value.length <= max && isWellFormed(value) && !/[\u0000-\u001f\u007f]/.test(value);
}

function label(value: unknown, max: number): Label | null {
  if (text(value, max)) return value;
  if (typeof value === 'object' && value !== null && !Array.isArray(value)) {
    const { ru, en } = value as Record<string, unknown>;
    if (text(ru, max) && text(en, max)) return { ru, en };
  }
  return null;
}

/** An item of a catalog answer, or null when it is not one. */
export function parseItem(value: unknown): CatalogItem | null {
  if (typeof value !== 'object' || value === null || Array.isArray(value)) return null;
  const v = value as Record<string, unknown>;
  const name = label(v.name, 100);
  const description = label(v.description, 2000);
  if (typeof v.key !== 'string' || v.key.length < 3 || v.key.length > 80 || !KEY.test(v.key)) return null;
  if (!text(v.version, 32) || !name || !description || !text(v.author, 100)) return null;
  return { key: v.key, version: v.version, name, description, author: v.author, listed: v.listed === true, blocked: v.blocked === true };
}

export function parsePage(data: unknown): { items: CatalogItem[]; more: boolean } {
  if (typeof data !== 'object' || data === null || !Array.isArray((data as { items?: unknown }).items)) throw new QuillfenError('invalid_response');
  const d = data as { items: unknown[]; more?: unknown };
  return { items: d.items.slice(0, PAGE_SIZE).map(parseItem).filter((x): x is CatalogItem => x !== null), more: d.more === true };
}

export function parseMine(data: unknown): CatalogItem[] {
  if (!Array.isArray(data)) throw new QuillfenError('invalid_response');
  return data.map(parseItem).filter((x): x is CatalogItem => x !== null);
}

/**
 * A release's manifest, read with the same schema as a file: its id must be the item's key, its
 * version both the listing's and the one asked for.
 */
export function readRelease(data: unknown, key: string, requested: string): Manifest {
  if (typeof data !== 'object' || data === null) throw new QuillfenError('invalid_plugin');
  const { manifest, listing } = data as { manifest?: unknown; listing?: { version?: unknown } };
  let size: number;
  try {
    size = new TextEncoder().encode(JSON.stringify(manifest) ?? '').byteLength;
  } catch {
    throw new QuillfenError('invalid_plugin');
  }
  if (size > MANIFEST_BYTES) throw new QuillfenError('too_large');
  const parsed = parseManifest(manifest);
  if (parsed.id !== key || parsed.version !== requested || listing?.version !== requested) throw new QuillfenError('invalid_plugin');
  return parsed;
}

/** The releases a package lists, as many as a version choice shows. */
export const VERSIONS_MAX = 100;

export interface CatalogPackage {
  item: Omit<CatalogItem, 'version'>;
  /** Listed release versions in the service's order, newest first; no repeats. */
  versions: string[];
}

/** A plugin's package as the service answers it: it must be the plugin asked for. */
export function parsePackage(data: unknown, key: string): CatalogPackage {
  if (typeof data !== 'object' || data === null || Array.isArray(data)) throw new QuillfenError('invalid_response');
  const v = data as Record<string, unknown>;
  if (!Array.isArray(v.versions)) throw new QuillfenError('invalid_response');
  const versions = [...new Set(v.versions.filter((x): x is string => typeof x === 'string' && VERSION.test(x)))].slice(0, VERSIONS_MAX);
  const item = parseItem({ ...v, version: versions[0] ?? '0.0.0' });
  if (!item || item.key !== key) throw new QuillfenError('invalid_response');
  return { item: { key: item.key, name: item.name, description: item.description, author: item.author, listed: item.listed, blocked: item.blocked }, versions };
}
