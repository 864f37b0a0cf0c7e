// The access plan of an agent link: which pages it reads and changes and where it creates,
// fixed when the user creates the link and bound to the project, the session and the access
// state it was built under.
import { QuillfenError } from '../shell/host/errors';
import { cloudPath } from '../workspace/files/paths';
import { projectMarkerPath } from '../workspace/files/sidefiles';
import type { PageRecord } from '../workspace/records/records';
import type { Work } from '../workspace/work/work';
import { agentFail } from './errors';
import { isLinkName, isMarkdownPath, isRulePath, markdownPathTest, normalisedKey } from './text';
import { DURATIONS, type McpMinutes, type McpPage, type McpPlan, type McpPlanForm, type McpRule } from './types';

/** What a plan reads of the workspace. */
export type PlanWork = Pick<
  Work,
  'data' | 'prefix' | 'user' | 'accessVersion' | 'hasFolder' | 'pages' | 'conflicts' | 'docs' | 'folder' | 'canEdit' | 'hashes' | 'files' | 'metadata' | 'pageStateVersion' | 'treeVersion' | 'readOnly'
>;

export const MAX_RULES = 32;

/** The text that changes whenever the project, the user, the session or the project's access does. */
export function bindingOf(work: PlanWork): string {
  const c = work.data.connection;
  const value = (v: unknown) => (v === undefined ? null : v);
  return JSON.stringify([
    work.prefix,
    work.data.id,
    value(work.user?.id),
    value(work.user?.session),
    value(c?.id),
    value(c?.account),
    value(c?.visibility),
    value(c?.role),
    work.accessVersion,
    work.data.scopes,
  ]);
}

function inCloud(work: PlanWork, path: string): boolean {
  return !!work.data.connection && cloudPath(path, work.data.scopes) !== null;
}

export function isReadable(work: PlanWork, page: PageRecord): boolean {
  return markdownPage(page) && readableState(work, page);
}

/**
 * The path each record held when it passed the path rules: a plan is built and verified several
 * times over the same records, and those rules cost more than the rest of a page's checks.
 */
const markdownPaths = new WeakMap<PageRecord, string>();

function markdownPage(page: PageRecord, test: (path: string) => boolean = isMarkdownPath): boolean {
  if (markdownPaths.get(page) === page.path) return true;
  if (!test(page.path)) return false;
  markdownPaths.set(page, page.path);
  return true;
}

/** The workspace's tables the readability of a page is decided by, looked up once for many pages. */
interface Tables {
  work: PlanWork;
  conflicts: PlanWork['conflicts'];
  docs: PlanWork['docs'];
  folder: boolean;
}

const tablesOf = (work: PlanWork): Tables => ({ work, conflicts: work.conflicts, docs: work.docs, folder: !!work.folder });

/** What may change of a page whose path is known to be a Markdown page path. */
function readableState(work: PlanWork, page: PageRecord, t: Tables = tablesOf(work)): boolean {
  return recordReadable(work, page, t) && docClear(t.docs, page.id);
}

/** What the records tell of a page's readability; `pageStateVersion` moves with every input. */
function recordReadable(work: PlanWork, page: PageRecord, t: Tables): boolean {
  if (page.missing || page.review || t.conflicts[page.id]) return false;
  if (page.shared && !inCloud(work, page.path)) return false;
  return !(t.folder && !page.shared && !page.fileId);
}

/** An open document's own conflicts follow its text, not the records. */
const docClear = (docs: PlanWork['docs'], id: string): boolean => {
  const doc = docs.get(id);
  return !doc || doc.conflicts.length === 0;
};

/** Whether a plan entry still names the page it was built for, unchanged and readable. */
export function entryValid(work: PlanWork, entry: McpPage): boolean {
  return validIn(tablesOf(work), work.data.pages, entry) && docClear(work.docs, entry.id);
}

/**
 * `entryValid` as far as the records tell, for many entries of one moment (a list of 10,000):
 * the tables are looked up once. Its answers hold while `pageStateVersion` and the plan's
 * entries stay; the open documents' conflicts are for `conflictedDocs`.
 */
export function entriesValidByRecords(work: PlanWork): (entry: McpPage) => boolean {
  const t = tablesOf(work);
  const pages = work.data.pages;
  return (entry) => validIn(t, pages, entry);
}

/** The pages whose open document holds conflicts of its own. */
export function conflictedDocs(work: PlanWork): Set<string> {
  const ids = new Set<string>();
  for (const [id, doc] of work.docs) if (doc.conflicts.length > 0) ids.add(id);
  return ids;
}

function validIn(t: Tables, pages: PlanWork['data']['pages'], entry: McpPage): boolean {
  const page = pages[entry.id];
  // The entry's path passed the path rules when the plan took it: checking them again for every
  // entry of every list would cost more than the list.
  return page === entry.page && page.path === entry.path && page.shared === entry.shared && page.fileId === entry.fileId && recordReadable(t.work, page, t);
}

/** The normalised keys of a rule list's paths, in its order; a plan's rules never change. */
const ruleKeys = new WeakMap<readonly McpRule[], string[]>();

function keysOf(rules: readonly McpRule[]): string[] {
  let keys = ruleKeys.get(rules);
  if (!keys) ruleKeys.set(rules, (keys = rules.map((rule) => normalisedKey(rule.path))));
  return keys;
}

/** The rule that decides a path, or none; a near match (case, width, invisible characters) or a rule's own folder has none. */
export function ruleFor(rules: readonly McpRule[], path: string): McpRule | undefined {
  let at = 0;
  while (at < rules.length && !matches(rules[at]!, path)) at++;
  if (at === rules.length) return undefined;
  // Only a rule walked before the deciding one can take the path away by a near match: the
  // path's key is needed for those alone (none for a path the first rule decides).
  if (at > 0) {
    const key = normalisedKey(path);
    const keys = keysOf(rules);
    for (let k = 0; k < at; k++) if (keys[k] === key || key.startsWith(keys[k] + '/')) return undefined;
  }
  return rules[at];
}

function matches(rule: McpRule, path: string): boolean {
  if (rule.kind === 'file') return rule.path === path;
  return path.length > rule.path.length && path.charCodeAt(rule.path.length) === 0x2f && path.startsWith(rule.path);
}

function scope(): never {
  agentFail('mcp_scope');
}

export function buildPlan(work: PlanWork, form: McpPlanForm): McpPlan {
  if (typeof form !== 'object' || !form || typeof form.name !== 'string' || !isLinkName(form.name)) scope();
  if (!DURATIONS.includes(form.minutes as McpMinutes) || typeof form.automatic !== 'boolean') scope();
  if (!Array.isArray(form.rules) || form.rules.length < 1 || form.rules.length > MAX_RULES) scope();
  const keys = new Set<string>();
  const rules: McpRule[] = [];
  for (const rule of form.rules) {
    if (typeof rule.path !== 'string' || !isRulePath(rule.path) || (rule.kind !== 'folder' && rule.kind !== 'file') || typeof rule.write !== 'boolean') scope();
    const key = normalisedKey(rule.path);
    if (keys.has(key)) scope();
    keys.add(key);
    rules.push({ path: rule.path, kind: rule.kind, write: rule.write });
  }
  // A stable sort keeps the form's order among paths of equal length.
  rules.sort((a, b) => b.path.length - a.path.length);
  for (const rule of rules) {
    if (rule.kind !== 'folder') continue;
    if (!work.hasFolder(rule.path)) scope();
    if (rule.write) {
      rule.creates = inCloud(work, `${rule.path}/x.md`) ? 'cloud' : 'local';
      if (!work.canEdit(rule.creates === 'cloud')) agentFail('read_only');
    }
  }
  const pages = new Map<string, McpPage>();
  const t = tablesOf(work);
  // The first plan of a session checks the path rules of every page: a folder's once.
  const markdown = markdownPathTest();
  for (const page of work.pages) {
    const rule = ruleFor(rules, page.path);
    if (!rule || !markdownPage(page, markdown) || !readableState(work, page, t)) continue;
    if (rule.write && !work.canEdit(page.shared)) agentFail('read_only');
    if (pages.has(page.path)) scope();
    pages.set(page.path, { page, path: page.path, id: page.id, fileId: page.fileId, shared: page.shared, write: rule.write });
  }
  for (const rule of rules) if (rule.kind === 'file' && !pages.has(rule.path)) scope();
  const writes = rules.some((rule) => rule.write);
  if (!writes && (pages.size === 0 || form.automatic)) scope();
  const cloudCreates = rules.some((rule) => rule.creates === 'cloud');
  const entries = [...pages.values()];
  const plan: McpPlan = {
    name: form.name.trim(),
    minutes: form.minutes as McpMinutes,
    rules,
    pages,
    mode: !writes ? 'read' : form.automatic ? 'auto' : 'review',
    binding: bindingOf(work),
    cloud: cloudCreates || entries.some((entry) => entry.shared),
    writesCloud: cloudCreates || entries.some((entry) => entry.shared && entry.write),
  };
  stamps.set(plan, stampOf(work));
  return plan;
}

/**
 * What a build reads of the workspace, as counters and identities: the records and their page
 * states, the tree, the listing's files, the side-file data (a missing page keeps its folder
 * while it has some), the binding, the right to edit and the open documents with conflicts of
 * their own. While every member holds, building the plan again gives the same plan.
 */
function stampOf(work: PlanWork): readonly unknown[] {
  return [
    work.data,
    work.data.pages,
    work.pageStateVersion,
    work.treeVersion,
    work.files,
    work.metadata.members,
    work.folder,
    work.readOnly,
    bindingOf(work),
    [...conflictedDocs(work)].sort().join('\n'),
  ];
}

/** Each plan's stamp as it was last built or verified. */
const stamps = new WeakMap<McpPlan, readonly unknown[]>();

const sameStamp = (a: readonly unknown[], b: readonly unknown[]) => a.length === b.length && a.every((member, k) => member === b[k]);

const sameRules = (a: readonly McpRule[], b: readonly McpRule[]) =>
  a.length === b.length && a.every((rule, k) => rule.path === b[k]!.path && rule.kind === b[k]!.kind && rule.write === b[k]!.write && rule.creates === b[k]!.creates);

/** Whether nothing a plan's build read moved since it was built or last verified: a build would give it again. */
export function stampHolds(work: PlanWork, plan: McpPlan, now: readonly unknown[] = stampOf(work)): boolean {
  const held = stamps.get(plan);
  return !!held && sameStamp(held, now);
}

/** Fails with `view_changed` when the plan would no longer be built as it stands. */
export function verifyPlan(work: PlanWork, plan: McpPlan): void {
  const now = stampOf(work);
  if (stampHolds(work, plan, now)) return;
  const form = { name: plan.name, minutes: plan.minutes, rules: plan.rules.map(({ path, kind, write }) => ({ path, kind, write })), automatic: plan.mode === 'auto' };
  const fresh = buildPlan(work, form);
  const holds = entriesValidByRecords(work);
  const conflicted = conflictedDocs(work);
  const changed =
    fresh.binding !== plan.binding ||
    fresh.pages.size !== plan.pages.size ||
    fresh.mode !== plan.mode ||
    fresh.writesCloud !== plan.writesCloud ||
    !sameRules(fresh.rules, plan.rules) ||
    [...plan.pages.values()].some((entry) => !holds(entry) || conflicted.has(entry.id) || fresh.pages.get(entry.path)?.write !== entry.write);
  if (changed) agentFail('view_changed');
  stamps.set(plan, now);
}

/** Whether a read of the project marker (null: no file) finds the one the workspace last saw. */
export function markerHolds(work: PlanWork, file: { hash: string } | null): boolean {
  // A folder the program never saved into has no marker yet, and none was recorded.
  return (file?.hash ?? undefined) === work.hashes.get(projectMarkerPath);
}

/** Folder projects: the project marker on disk is the one the workspace last saw. */
export async function markerCheck(work: PlanWork): Promise<void> {
  if (!work.folder) return;
  let file;
  try {
    file = await work.folder.read(projectMarkerPath);
  } catch {
    agentFail('view_changed');
  }
  if (!markerHolds(work, file)) agentFail('view_changed');
}

/**
 * Folder projects: every given page's file is on disk with the identity its entry holds, and
 * with `marker` the project marker is the one last seen, checked in the same request.
 */
export async function fileCheck(work: PlanWork, entries: readonly McpPage[], marker = false): Promise<void> {
  if (!work.folder) return;
  const paths = marker ? [projectMarkerPath] : [];
  for (const entry of entries) paths.push(entry.path);
  // The batches answer the paths in their order, each item checked against its path: the k-th
  // item is the k-th path's (a list of 20 pages a call needs no map of them).
  let k = marker ? -1 : 0;
  try {
    for await (const batch of work.folder.fingerprints(paths)) {
      for (const item of batch) {
        if (k < 0) {
          if (item.error || !markerHolds(work, item.file)) agentFail('view_changed');
        } else if (item.error || !item.file || item.file.fileId !== entries[k]!.fileId) agentFail('view_changed');
        k++;
      }
    }
  } catch (e) {
    if (e instanceof QuillfenError && e.code === 'view_changed') throw e;
    agentFail('view_changed');
  }
}

/** Paths per request of a plan's file check: the host answers several requests at once. */
const PLAN_CHECK_BATCH = 1024;

/**
 * `fileCheck` of a whole plan with the project marker, before a link opens: one host request,
 * which reads every file whole on several threads and answers only those not as expected. The
 * identities are compared on the host, as they were when the request went out: a save meanwhile
 * fails it (the plan is not a link's yet, so no save of its own moves its entries).
 */
export async function planFileCheck(work: PlanWork, plan: McpPlan): Promise<void> {
  if (!work.folder) return;
  // A folder that was never saved into has no marker, and none was recorded.
  const expected: [path: string, hash: string | null, fileId?: string][] = [[projectMarkerPath, work.hashes.get(projectMarkerPath) ?? null]];
  for (const entry of plan.pages.values()) {
    // An entry without an identity matches no file.
    if (entry.fileId === undefined) agentFail('view_changed');
    expected.push([entry.path, null, entry.fileId]);
  }
  let changed;
  try {
    changed = await work.folder.changedFiles(expected, PLAN_CHECK_BATCH);
  } catch {
    agentFail('view_changed');
  }
  if (changed.length > 0) agentFail('view_changed');
}
