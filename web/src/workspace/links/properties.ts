// A page's user properties from the best source at hand, without loading documents: the open
// document, the page's side file, or what was seen last time the page's document was noted.
// When no source can be trusted the answer is unknown, never a guess.

import type { BlockLayout } from '../files/sidefiles';
import { isUserPropertyKey } from '../files/sidefiles';

export type PageProperties = ReadonlyMap<string, string>;

const EMPTY: PageProperties = new Map();

/** The members of a page record the lookup reads. */
export interface PropertyPage {
  readonly id: string;
  readonly path: string;
  readonly version: number;
  readonly shared?: boolean;
  readonly missing?: boolean;
}

export interface PropertyDoc {
  readonly revision: number;
  meta(key?: string): BlockLayout;
}

/** The members of the workspace the lookup reads. */
export interface PropertyWork {
  readonly isClosed: boolean;
  /** `revoked` and `expired` end what may be trusted. */
  readonly state: string;
  /** Replaced whenever the workspace loses access; the caches go with it. */
  readonly accessSignal?: AbortSignal;
  readonly data: { readonly pages: Readonly<Record<string, PropertyPage>> };
  readonly docs: ReadonlyMap<string, PropertyDoc>;
  /** Present for a folder project. */
  readonly folder?: unknown;
  /** Page id to the page's side file. */
  readonly metadata: ReadonlyMap<string, { readonly path: string; readonly layout: Readonly<Record<string, BlockLayout>> }>;
  readonly awaitingDisk: boolean;
  readonly recovery: unknown;
  readonly error: unknown;
}

interface Snapshot {
  readonly version: number;
  readonly path: string;
  readonly shared: boolean;
  readonly properties: PageProperties;
}

// Every cache is keyed weakly, so an entry lives only as long as what it describes.
interface Caches {
  readonly signal: AbortSignal | undefined;
  readonly live: WeakMap<PropertyDoc, { readonly revision: number; readonly properties: PageProperties }>;
  readonly disk: WeakMap<BlockLayout, PageProperties>;
  readonly snapshots: WeakMap<PropertyPage, Snapshot>;
}

const caches = new WeakMap<PropertyWork, Caches>();

/** The workspace's caches; none (and dropped) once it is closed or has lost access. */
function cachesOf(work: PropertyWork): Caches | undefined {
  if (work.isClosed || work.state === 'revoked') {
    caches.delete(work);
    return undefined;
  }
  let held = caches.get(work);
  if (held === undefined || held.signal !== work.accessSignal || held.signal?.aborted) {
    held = { signal: work.accessSignal, live: new WeakMap(), disk: new WeakMap(), snapshots: new WeakMap() };
    caches.set(work, held);
  }
  return held;
}

/** The user properties of a layout entry: its `props` less reserved and unusable keys. */
export function userProperties(entry: BlockLayout | undefined): PageProperties {
  const props = entry?.props;
  if (props === undefined) return EMPTY;
  const out = new Map<string, string>();
  for (const [key, value] of Object.entries(props)) {
    if (typeof value === 'string' && isUserPropertyKey(key)) out.set(key, value);
  }
  return out.size === 0 ? EMPTY : out;
}

/**
 * Records a page's properties from its document (or the given page layout entry): for the
 * workspace's open document of the page, per revision; when no document of the page is open,
 * as a snapshot of the record.
 */
export function notePageProperties(work: PropertyWork, page: PropertyPage, doc: PropertyDoc, entry?: BlockLayout): void {
  const held = cachesOf(work);
  if (held === undefined) return;
  const open = work.docs.get(page.id);
  if (open !== undefined && open !== doc) return;
  const properties = userProperties(entry ?? doc.meta('page'));
  if (open === doc) held.live.set(doc, { revision: doc.revision, properties });
  else held.snapshots.set(page, { version: page.version, path: page.path, shared: page.shared === true, properties });
}

/** The page's properties, or undefined when they are not known. */
export function pageProperties(work: PropertyWork, page: PropertyPage): PageProperties | undefined {
  const held = cachesOf(work);
  if (held === undefined) return undefined;
  if (work.data.pages[page.id] !== page || page.missing) return undefined;
  if (page.shared && work.state === 'expired') return undefined;

  const doc = work.docs.get(page.id);
  if (doc !== undefined) {
    const live = held.live.get(doc);
    if (live !== undefined && live.revision === doc.revision) return live.properties;
    const properties = userProperties(doc.meta('page'));
    held.live.set(doc, { revision: doc.revision, properties });
    return properties;
  }

  if (work.folder) {
    const side = work.metadata.get(page.id);
    if (side !== undefined && side.path === page.path) {
      const entry = Object.hasOwn(side.layout, 'page') ? side.layout.page : undefined;
      if (entry === undefined) return EMPTY;
      let properties = held.disk.get(entry);
      if (properties === undefined) {
        properties = userProperties(entry);
        held.disk.set(entry, properties);
      }
      return properties;
    }
    // No side file means no properties, but only when the folder has been seen as it is.
    if (side === undefined && !work.awaitingDisk && !work.recovery && !work.error && !page.shared) return EMPTY;
  }

  const snapshot = held.snapshots.get(page);
  if (snapshot !== undefined && snapshot.version === page.version && snapshot.path === page.path && snapshot.shared === (page.shared === true)) {
    return snapshot.properties;
  }
  return undefined;
}
