// Following a link written in a page: where its target leads, decided without side effects so
// the window can act on the outcome (open, choose, preview a file, offer to create).

export type LinkOutcome =
  | { kind: 'web'; url: string }
  | { kind: 'page'; page: string; block: string | null }
  | { kind: 'choose'; pages: string[]; block: string | null }
  | { kind: 'file'; path: string }
  | { kind: 'create'; folder: string; name: string }
  | { kind: 'fail'; code: 'invalid_url' | 'not_found' };

export interface LinkWorld {
  /** Page ids a written path names, seen from the page at `from`. */
  find(from: string, path: string): string[];
  /** The project path a relative target names from the page at `from`, or none when invalid. */
  resolve(from: string, path: string): string | undefined;
  /** A known file of the project. */
  isFile(path: string): boolean;
  isMedia(path: string): boolean;
  /** The user may create pages beside the page at `from`. */
  canCreate(from: string): boolean;
  /** The id of the page at `from`: a fragment alone (`#overview`) points into it. */
  self(from: string): string;
}

/** The path and block reference of a written target: before `|`, split at the first `#`. */
export function splitLinkTarget(target: string): { path: string; fragment: string | null } {
  const bar = target.indexOf('|');
  const head = bar < 0 ? target : target.slice(0, bar);
  const hash = head.indexOf('#');
  if (hash < 0) return { path: head, fragment: null };
  const fragment = head.slice(hash + 1).replace(/^\^/, '');
  return { path: head.slice(0, hash), fragment: fragment === '' ? null : fragment };
}

export function followLink(target: string, from: string, world: LinkWorld): LinkOutcome {
  const trimmed = target.trim();
  if (/^https?:/i.test(trimmed)) return { kind: 'web', url: trimmed };
  const { path, fragment } = splitLinkTarget(trimmed);
  if (path === '' && fragment !== null) return { kind: 'page', page: world.self(from), block: fragment };
  const pages = world.find(from, path);
  if (pages.length === 1) return { kind: 'page', page: pages[0]!, block: fragment };
  if (pages.length > 1) return { kind: 'choose', pages, block: fragment };
  const resolved = path === '' ? undefined : world.resolve(from, path);
  if (resolved === undefined) return { kind: 'fail', code: 'invalid_url' };
  if (world.isFile(resolved) || world.isMedia(resolved)) return { kind: 'file', path: resolved };
  if (!world.canCreate(from)) return { kind: 'fail', code: 'not_found' };
  const slash = resolved.lastIndexOf('/');
  return { kind: 'create', folder: slash < 0 ? '' : resolved.slice(0, slash), name: resolved.slice(slash + 1) };
}

export interface ReferencedBlock {
  id: string;
  raw: string;
  /** The first line as plain text, at most 500 characters. */
  label: string;
}

/** A heading's anchor as Markdown tables of contents write it: lower case, marks dropped, blanks as hyphens. */
export function headingSlug(label: string): string {
  return label.trim().toLocaleLowerCase().replace(/[^\p{L}\p{M}\p{N}\s_-]/gu, '').replace(/\s/gu, '-');
}

const HEADING = /^ {0,3}#{1,6}(?:[ \t]|$)/;

/**
 * The block a reference names: the block of that identity, else the first whose text ends in a
 * blank, a caret and the reference, else the first whose label equals it ignoring case, else the
 * first heading whose anchor is the reference (a table of contents' `#getting-started`).
 */
export function findReferencedBlock<B extends ReferencedBlock>(blocks: readonly B[], reference: string): B | null {
  const byId = blocks.find((block) => block.id === reference);
  if (byId) return byId;
  const marker = new RegExp(`[ \\t]\\^${reference.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}$`);
  const marked = blocks.find((block) => marker.test(block.raw.trimEnd()));
  if (marked) return marked;
  const wanted = reference.toLocaleLowerCase();
  const labelled = blocks.find((block) => block.label.toLocaleLowerCase() === wanted);
  if (labelled) return labelled;
  let decoded = reference;
  try {
    decoded = decodeURIComponent(reference);
  } catch {
    // a stray % stays as written
  }
  const slug = headingSlug(decoded);
  if (slug === '') return null;
  return blocks.find((block) => HEADING.test(block.raw) && headingSlug(block.label) === slug) ?? null;
}
