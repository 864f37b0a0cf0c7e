// One page of the service's changes into the replica, under the queued local edits. The whole
// page is checked and every page state is tried on a scratch document first: a state that does
// not apply leaves the replica as it was (`invalid_response`), never half changed.
import { QuillfenError } from '../../shell/host/errors';
import { PageDoc } from '../../workspace/document/pagedoc';
import { localPath } from '../../workspace/files/paths';
import type { OutboxEntry } from '../../workspace/records/records';
import type { ChangedPage, ProjectChanges } from './changes';
import type { SyncTarget } from '../../workspace/work/remote';

/** What applying needs of the engine. */
export interface ApplyHost {
  readonly work: SyncTarget;
  /** Takes the project's record into the connection. */
  takeProject(project: ProjectChanges['project'], usage: unknown): void;
  /** Pages whose documents are replaced by the service's state rather than merged with it. */
  readonly replacing: Set<string>;
}

/** Given by a resolution: may replace the answer of a pull started from cursor 0. */
export type Resolver = (changes: ProjectChanges) => ProjectChanges | undefined;

type Plan =
  | { kind: 'new'; page: ChangedPage; path: string; doc: PageDoc }
  | { kind: 'existing'; page: ChangedPage; path: string; doc: PageDoc; state: Uint8Array; keepPath: boolean }
  | { kind: 'deleted'; page: ChangedPage };

function invalid(detail: string): never {
  throw new QuillfenError('invalid_response', 0, detail);
}

const queuedFor = (queue: readonly OutboxEntry[], id: string) => queue.filter((entry) => entry.change.kind === 'page' && entry.change.id === id);
const removalQueued = (queue: readonly OutboxEntry[], id: string, object: string) =>
  queue.some((entry) => entry.change.kind === 'remove' && entry.change.object === object && entry.change.id === id);

/** A document from a state, or `invalid_response` when the state does not make one. */
function restoreChecked(state: Uint8Array | string, id: string): PageDoc {
  try {
    const doc = PageDoc.restore(state);
    void doc.text;
    return doc;
  } catch {
    invalid(`page ${id}: the state does not apply`);
  }
}

async function plan(engine: ApplyHost, changes: ProjectChanges): Promise<Plan[]> {
  const work = engine.work;
  const data = work.data;
  const plans: Plan[] = [];
  const taken = new Map<string, string>();
  for (const page of changes.pages) {
    if (removalQueued(data.queue, page.id, 'page')) continue;
    if (page.deleted) {
      plans.push({ kind: 'deleted', page });
      continue;
    }
    const path = localPath(page.path, data.scopes);
    if (path === null) continue;
    const local = data.pages[page.id];
    if (local && !local.shared) throw new QuillfenError('scope_boundary', 0, page.id);
    const holder = Object.values(data.pages).find((other) => other.path === path && other.id !== page.id);
    if ((holder && !changes.pages.some((p) => p.id === holder.id)) || (taken.has(path) && taken.get(path) !== page.id)) {
      throw new QuillfenError('file_exists', 0, path);
    }
    taken.set(path, page.id);
    if (!local) {
      plans.push({ kind: 'new', page, path, doc: restoreChecked(page.state!, page.id) });
      continue;
    }
    const doc = await work.load(page.id);
    // Rehearsed on a copy: the held document is changed only once every page has passed.
    const scratch = restoreChecked(doc.snapshot(), page.id);
    try {
      scratch.receive(page.state!);
      void scratch.text;
    } catch {
      invalid(`page ${page.id}: the state does not apply`);
    } finally {
      scratch.destroy();
    }
    const keepPath = queuedFor(data.queue, page.id).some((entry) => (entry.change as { path?: unknown }).path !== undefined);
    plans.push({ kind: 'existing', page, path, doc, state: page.state!, keepPath });
  }
  return plans;
}

/** Applies one checked page of changes; the caller saves. */
export async function applyChanges(engine: ApplyHost, given: ProjectChanges, resolver?: Resolver): Promise<void> {
  const work = engine.work;
  const data = work.data;
  const connection = data.connection!;
  let changes = given;
  const accessChanged = changes.project.visibility !== connection.visibility || changes.project.role !== connection.role;
  const unchanged =
    changes.cursor === connection.cursor &&
    !accessChanged &&
    changes.project.folderStatus === connection.folderStatus &&
    changes.pages.length === 0 &&
    changes.tasks.length === 0 &&
    changes.boards.length === 0 &&
    changes.comments.length === 0 &&
    changes.assets.length === 0;
  const plans = await plan(engine, changes);
  if (work.data !== data || work.closed) return;
  if (accessChanged) work.accessVersion++;
  engine.takeProject(changes.project, changes.usage);
  if (Array.isArray(changes.people)) work.applyRemote(() => (data.people = changes.people!));
  if (!resolver && unchanged) return;

  for (const step of plans) {
    const id = step.page.id;
    if (step.kind === 'deleted') {
      if (!data.pages[id]) continue;
      const queued = queuedFor(data.queue, id);
      if (queued.length > 0) {
        // Its edits are not thrown away unasked: the issue lets the user keep them.
        if (!data.issue) work.applyRemote(() => (data.issue = { id: queued[0]!.id, code: 'deleted' }));
        continue;
      }
      engine.replacing.delete(id);
      work.dropRemotePage(id);
      continue;
    }
    const remote = { id, path: step.path, version: step.page.version, createdBy: step.page.createdBy, editedAt: step.page.editedAt };
    if (step.kind === 'new') {
      work.addRemotePage(remote, step.doc);
      continue;
    }
    work.updateRemotePage(remote, step.keepPath);
    if (engine.replacing.delete(id)) work.replacePageDoc(id, step.state);
    else work.receivePageState(id, step.doc, step.state);
  }

  if (resolver) {
    const replaced = resolver(changes);
    if (replaced) changes = replaced;
  }
  work.setConnection({ cursor: changes.cursor });
}
