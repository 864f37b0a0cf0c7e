// Joining a Notion plan with the open project and writing it: the destination folder's checks,
// links that the project's own pages would capture rewritten, the link guard, then one install
// of pages and media through the workspace.

import { fail } from '../../shell/host/errors';
import { PageDoc } from '../document/pagedoc';
import { resolveLinks, linkKey, scanLinks } from '../document/inline';
import { relativePath, isValidPath } from '../files/paths';
import { encodeBase64 } from '../files/text';
import { linkGuard, type GuardWork, type LinkCheck } from '../links/integrity';
import { importFail } from '../imports/errors';
import { IMPORT_LIMITS } from '../imports/limits';
import { isSafeName, nameKey } from '../imports/names';
import { pauseForPage } from '../imports/pause';
import type { Work } from '../work/work';
import type { NotionPlan } from './parse';
import { validatePlan } from './validate';

export interface Expected {
  project: string;
  access: number;
  visibility: unknown;
}

export function expectedOf(work: Work): Expected {
  return { project: work.data.id, access: work.accessVersion, visibility: (work.connection as { visibility?: unknown } | null | undefined)?.visibility ?? null };
}

export type FolderProblem = 'name' | 'taken' | 'scope' | 'long' | null;

/** Why a destination folder name cannot be used, or null. */
export function folderProblem(work: Work, folder: string, plan: NotionPlan | null): FolderProblem {
  if (!isSafeName(folder)) return 'name';
  const key = nameKey(folder);
  const first = (path: string) => nameKey(path.split('/')[0]!);
  const paths = [...work.pages.map((p) => p.path), ...work.files.map((f) => f.path), ...work.folders];
  if (paths.some((path) => first(path) === key) || work.inUse(folder)) return 'taken';
  if (work.folder && work.data.scopes.some((scope) => scope.folder === '' || first(scope.folder) === key)) return 'scope';
  if (plan && [...plan.pages, ...(work.folder ? plan.assets : [])].some((item) => !isValidPath(`${folder}/${item.path}`))) return 'long';
  return null;
}

const ENCODE = /[%#()[\]& `]/g;
const encodeChar = (ch: string) => `%${ch.charCodeAt(0).toString(16).toUpperCase().padStart(2, '0')}`;

/**
 * How far a plan given to `planNotion` was checked already: `parsed` is `parseNotion`'s own answer,
 * which ran the plan checks as it was made, so the preview does not hold the window for them a
 * second time. `importNotion` checks its plan whatever it is given.
 */
export type PlanChecks = 'unchecked' | 'parsed';

/** The plan under `folder`, its links rewritten where the project's own pages would capture them. */
export async function joinPlan(work: Work, plan: NotionPlan, folder: string, checks: PlanChecks = 'unchecked'): Promise<NotionPlan> {
  if (checks === 'unchecked') await validatePlan(plan);
  const added = plan.pages.map((page) => `${folder}/${page.path}`);
  const lastKey = (path: string) => {
    const key = linkKey(path);
    return key.slice(key.lastIndexOf('/') + 1);
  };
  const existing = work.pages.map((page) => page.path);
  const existingNames = new Set(existing.map(lastKey));
  if (!added.some((path) => existingNames.has(lastKey(path)))) return plan;
  const newOnly = resolveLinks(added);
  const all = resolveLinks([...existing, ...added]);
  const byKey = new Map(added.map((path) => [linkKey(path), path]));
  let total = 0;
  const pages = plan.pages.map((page, i) => {
    const from = added[i]!;
    let out = '';
    let at = 0;
    for (const link of scanLinks(page.text)) {
      if (link.image || link.path === '' || /^[a-z][a-z0-9+.-]*:/i.test(link.path)) continue;
      const candidates = newOnly(from, link.path);
      if (candidates.length !== 1) continue;
      const target = candidates[0]!;
      const now = all(from, link.path);
      if (now.length === 1 && now[0] === target) continue;
      const byName = byKey.get(linkKey(target)) === target && !link.path.includes('/');
      const next = byName ? `./${link.path}` : relativePath(from, target).replace(ENCODE, encodeChar);
      const after = all(from, next);
      if (after.length !== 1 || after[0] !== target) importFail('link_conflict', page.path);
      out += page.text.slice(at, link.from) + next;
      at = link.from + link.path.length;
    }
    const text = out + page.text.slice(at);
    if (text.length > IMPORT_LIMITS.page) importFail('page', page.path);
    total += text.length;
    if (total > IMPORT_LIMITS.text) importFail('limit', page.path);
    return { path: page.path, text };
  });
  const joined = { ...plan, pages };
  await validatePlan(joined);
  return joined;
}

/** The plan joined with the project and the link guard's check of its new paths. */
export async function planNotion(work: Work, plan: NotionPlan, folder: string, checks: PlanChecks = 'unchecked'): Promise<{ plan: NotionPlan; links: LinkCheck }> {
  const joined = await joinPlan(work, plan, folder, checks);
  const guard = linkGuard(work as unknown as GuardWork, joined.pages.map((page) => `${folder}/${page.path}`), !work.folder, () => importFail('link_conflict'));
  const links = await guard.complete();
  links.check();
  return { plan: joined, links };
}

const pause = pauseForPage;

/** Writes the plan as a new folder; returns the first page's id. */
export async function importNotion(work: Work, plan: NotionPlan, folder: string, expected: Expected, progress?: (done: number, total: number) => void): Promise<string> {
  const shared = !work.folder;
  const test = () => {
    if (work.closed) fail('audience_changed');
    const now = expectedOf(work);
    if (now.project !== expected.project || now.access !== expected.access || now.visibility !== expected.visibility) fail('audience_changed');
    if (!work.canEdit(shared) || work.awaitingDisk) fail('read_only');
    const problem = folderProblem(work, folder, null);
    if (problem === 'name') fail('bad_path');
    if (problem === 'scope') fail('scope_boundary');
    if (problem === 'taken') fail('already_exists');
  };
  test();
  if (shared && plan.assets.length > 0) fail('scope_boundary');
  performance.mark('quillfen-import-join');
  const joined = await joinPlan(work, plan, folder);
  for (const item of [...joined.pages, ...joined.assets]) if (!isValidPath(`${folder}/${item.path}`)) fail('bad_path');
  const guard = linkGuard(work as unknown as GuardWork, joined.pages.map((page) => `${folder}/${page.path}`), shared, () => importFail('link_conflict'));
  performance.mark('quillfen-import-guard');
  const links = await guard.complete();
  test();
  performance.mark('quillfen-import-docs');
  const total = joined.pages.length + joined.assets.length;
  const pages: { id: string; path: string; doc: PageDoc; update?: string }[] = [];
  try {
    let since = performance.now();
    const step = async () => {
      if (performance.now() - since > 20) {
        progress?.(pages.length + files.length, total);
        await pause();
        since = performance.now();
        test();
      }
    };
    const files: { path: string; body: string; size: number }[] = [];
    for (const page of joined.pages) {
      const doc = PageDoc.open(page.text);
      pages.push({ id: crypto.randomUUID(), path: `${folder}/${page.path}`, doc });
      await step();
    }
    for (const asset of joined.assets) {
      files.push({ path: `${folder}/${asset.path}`, body: encodeBase64(asset.bytes), size: asset.bytes.length });
      await step();
    }
    test();
    performance.mark('quillfen-import-verify');
    await links.verify();
    performance.mark('quillfen-import-install');
    await work.installDirectory(folder, pages, files, () => {
      test();
      links.check();
    });
    performance.mark('quillfen-import-done');
    progress?.(total, total);
    return pages[0]!.id;
  } finally {
    // Documents the workspace did not adopt are let go.
    for (const page of pages) if (!work.data.pages[page.id] && !work.docs.has(page.id)) page.doc.destroy();
  }
}
