// The writing tools: a proposal, the user's review where the plan asks for one, and the save,
// re-checked after every wait so that nothing is written that was not shown or no longer
// applies.
import type { Work } from '../workspace/work/work';
import type { AnyBridge } from './bridge';
import type { WriteRequest } from './calls';
import { agentFail } from './errors';
import { entryValid, markerCheck, ruleFor } from './plan';
import { applyEdit, makeProposal, sameProposal } from './proposals';
import { document, pageVersion, type ToolHost } from './reads';
import type { McpCall, McpPage, McpProposal, McpReview } from './types';

export const MAX_REVIEWS = 8;

export interface WriteHost extends ToolHost {
  readonly bridge: AnyBridge;
  readonly reviews: Map<string, McpReview>;
  changed(): void;
}

async function proposal(host: WriteHost, call: McpCall, request: WriteRequest): Promise<McpProposal> {
  const { w } = host;
  const plan = call.link.plan;
  if (!ruleFor(plan.rules, request.path)?.write || plan.mode === 'read') agentFail('denied');
  const base = request.method === 'quillfen_create' ? undefined : await document(host, call, request.path);
  host.ensure(plan, call);
  const made = makeProposal(w, plan, request, base);
  if (request.method === 'quillfen_create' && w.folder && !(await w.folder.canCreate(request.path))) agentFail('path_unavailable');
  return made;
}

/** Whether a waiting review no longer applies as it was shown. */
export function reviewStale(w: Work, review: McpProposal): boolean {
  if (!review.entry) return review.request.method !== 'quillfen_create' || w.inUse(review.path);
  const base = review.base;
  const doc = w.docs.get(review.entry.id);
  return !base || !entryValid(w, review.entry) || doc !== base.doc || doc.revision !== base.revision || w.text(review.entry.id) !== base.body;
}

/** Waits for the user's decision on a proposal; a decline of one that no longer applies says so. */
export function review(host: WriteHost, call: McpCall, made: McpProposal): Promise<void> {
  if (host.reviews.size >= MAX_REVIEWS) agentFail('busy');
  return new Promise<void>((resolve, reject) => {
    let done = false;
    const finish = (settle: () => void) => {
      if (done) return;
      done = true;
      call.signal.removeEventListener('abort', onAbort);
      host.reviews.delete(call.id);
      host.changed();
      settle();
    };
    const onAbort = () => finish(() => reject(new Error('cancelled')));
    const entry: McpReview = {
      ...made,
      id: call.id,
      link: call.link,
      expires: call.expires,
      decide: (accept) => {
        if (call.signal.aborted) return onAbort();
        // The user judged nothing when the change no longer applied: the agent may read again.
        if (!accept) finish(() => reject(new Error(reviewStale(host.w, made) ? 'stale_version' : 'refused')));
        else finish(resolve);
      },
    };
    if (call.signal.aborted) {
      reject(new Error('cancelled'));
      return;
    }
    call.signal.addEventListener('abort', onAbort);
    host.reviews.set(call.id, entry);
    host.changed();
  }).catch((e: unknown) => agentFail(e instanceof Error && e.message === 'refused' ? 'refused' : e instanceof Error && e.message === 'stale_version' ? 'stale_version' : 'cancelled'));
}

export async function write(host: WriteHost, call: McpCall, request: WriteRequest) {
  const { w } = host;
  const plan = call.link.plan;
  const first = await proposal(host, call, request);
  host.ensure(plan, call);
  if (plan.mode === 'review') {
    if (first.entry) applyEdit(w, first);
    await review(host, call, first);
    host.ensure(plan, call);
  }
  call.accepted = true;
  await w.flush();
  await markerCheck(w);
  await host.authorize(plan, call);
  host.ensure(plan, call);
  const second = await proposal(host, call, request);
  if (!sameProposal(first, second)) agentFail('stale_version');
  if (!(await host.bridge.control(call.link.id, { kind: 'pending', request: call.id }))) agentFail('cancelled');
  host.ensure(plan, call);
  if (w.busy || (w.page?.id === second.entry?.id && host.composing())) agentFail('busy');
  // From here to the edit nothing awaits: the page cannot change between the checks and the edit.
  if (second.entry && pageVersion(w, call.link, second.entry) !== second.base) agentFail('stale_version');
  const final = makeProposal(w, plan, request, second.base);
  const apply = final.entry ? applyEdit(w, final) : null;
  host.ensure(plan, call);
  let page;
  if (apply) {
    apply();
    call.saved = true;
    page = final.entry!.page;
  } else {
    call.saved = true;
    page = await w.createPage(final.path, final.after, false, final.remote === null && !!w.data.connection);
  }
  try {
    await w.flush();
  } catch {
    agentFail('save_failed');
  }
  call.landed = true;
  host.ensure(plan, call);
  if (w.data.pages[page.id] !== page || page.path !== final.path || page.shared !== (final.remote !== null) || !w.canWritePage(page.id)) agentFail('save_failed');
  if (!final.entry) {
    const entry: McpPage = { page, path: page.path, id: page.id, fileId: page.fileId, shared: page.shared, write: true };
    plan.pages.set(page.path, entry);
  }
  const delivery = final.remote === null ? 'local' : w.data.queue.some((item) => (item.change as { id?: string }).id === page.id) ? 'queued' : 'synced';
  return { path: final.path, saved: true, delivery };
}
