// A write prepared from an agent's request: the checks of who may write where, the limits of
// the new text, and the edit it makes of the page's document, which must keep every block
// that cards, layout, relations and comments hold on to.
import { PageDoc } from '../workspace/document/pagedoc';
import { parseBlocks } from '../workspace/document/blocks';
import { spanBetween } from '../workspace/document/edits';
import { syncChecks } from '../workspace/cards/cards';
import { cloudPath, isInside, utf8Length } from '../workspace/files/paths';
import { isWellFormed } from '../workspace/files/text';
import type { Work } from '../workspace/work/work';
import type { WriteRequest } from './calls';
import { agentFail } from './errors';
import { entryValid, ruleFor } from './plan';
import { normalisedKey } from './text';
import type { McpPlan, McpProposal, McpVersion } from './types';

export const MAX_TEXT_BYTES = 4_194_304;
export const MAX_LINES = 100_000;
export const MAX_NEW_BLOCKS = 16_384;
const MAX_BLOCKS = 100_000;
const MAX_SNAPSHOT = 16_777_216;
const MAX_UPDATE = 2_097_152;
// A short name as Windows makes them (PROGRA~1): it may stand for another folder on a disk the
// project travels to.
const SHORT_ALIAS = /~[0-9]{1,6}(?:\.|$)/;

export type ProposalWork = Pick<Work, 'data' | 'folder' | 'canEdit' | 'canWritePage' | 'inUse' | 'conflicts' | 'docs' | 'pages' | 'cardsFor'>;

/** Text an agent may have written: well-formed, no NUL, at most 4 MiB and 100,000 lines. */
export function checkText(text: string): void {
  if (!isWellFormed(text) || text.includes('\u0000') || utf8Length(text) > MAX_TEXT_BYTES) agentFail('too_large');
  let lines = 1;
  for (let k = 0; k < text.length; k++) {
    const c = text.charCodeAt(k);
    if (c === 10 || (c === 13 && text.charCodeAt(k + 1) !== 10)) {
      if (++lines > MAX_LINES) agentFail('too_large');
    }
  }
}

function inCloud(w: ProposalWork, path: string): boolean {
  return !!w.data.connection && cloudPath(path, w.data.scopes) !== null;
}

export function makeProposal(w: ProposalWork, plan: McpPlan, request: WriteRequest, base?: McpVersion): McpProposal {
  const rule = ruleFor(plan.rules, request.path);
  if (!rule?.write || plan.mode === 'read') agentFail('denied');
  const path = request.path;
  if (request.method === 'quillfen_create') {
    const where = inCloud(w, path) ? 'cloud' : 'local';
    if (rule.kind !== 'folder' || rule.creates !== where || !w.canEdit(where === 'cloud') || (where === 'local' && !w.folder)) agentFail('path_unavailable');
    if (plan.pages.has(path) || w.inUse(path)) agentFail('path_unavailable');
    const key = normalisedKey(path);
    if (w.data.connection && w.data.scopes.some((scope) => scope.folder !== '' && key.startsWith(normalisedKey(scope.folder) + '/') && !isInside(path, scope.folder))) agentFail('path_unavailable');
    if (w.folder && path.split('/').slice(0, -1).some((segment) => SHORT_ALIAS.test(segment))) agentFail('path_unavailable');
    checkText(request.text);
    if (parseBlocks(request.text).length > MAX_NEW_BLOCKS) agentFail('too_large');
    return { path, remote: where === 'cloud' ? cloudPath(path, w.data.scopes) : null, before: '', after: request.text, request };
  }
  const entry = plan.pages.get(path);
  if (!entry?.write || !entryValid(w as Work, entry) || !w.canWritePage(entry.id)) agentFail('denied');
  if (!base || base.version !== request.version) agentFail('stale_version');
  const before = base.body;
  let after: string;
  if (request.method === 'quillfen_append') after = before + request.text;
  else {
    const at = before.indexOf(request.before);
    if (at < 0 || before.indexOf(request.before, at + 1) >= 0) agentFail('not_unique');
    after = before.slice(0, at) + request.text + before.slice(at + request.before.length);
  }
  if (after === before) agentFail('no_change');
  checkText(after);
  return { entry, path, remote: entry.shared ? cloudPath(path, w.data.scopes) : null, before, after, base, request };
}

/** Whether two proposals would write the same thing. */
export function sameProposal(a: McpProposal, b: McpProposal): boolean {
  return a.base === b.base && a.before === b.before && a.after === b.after && a.remote === b.remote;
}

const base64Bytes = (text: string) => Math.floor((text.length * 3) / 4);

/**
 * The edit of an existing page, tried on a scratch copy of its document: a function that makes
 * it on the real one as one undo step, or a failure when it breaks what other features hold.
 */
export function applyEdit(w: ProposalWork, proposal: McpProposal): () => void {
  const entry = proposal.entry!;
  const doc = w.docs.get(entry.id);
  if (!doc || doc !== proposal.base?.doc) agentFail('stale_version');
  // The proposal's texts show card states in their boxes, the document's own text may not;
  // both have the same length, so the one span maps onto the document's text.
  const span = spanBetween(proposal.before, proposal.after);
  const current = doc.text;
  if (current.length !== proposal.before.length) agentFail('stale_version');
  const next = current.slice(0, span.from) + span.insert + current.slice(span.to);
  const change = { from: span.from, to: span.to, insert: span.insert };
  const copy = PageDoc.restore(doc.snapshot());
  try {
    const ids = doc.blocks.map((row) => row.id);
    if (copy.conflicts.length > 0 || copy.blocks.length !== ids.length || copy.blocks.some((row, k) => row.id !== ids[k])) agentFail('protected_block');
    copy.edit(next, { span: change });
    const cards = w.cardsFor(entry.id);
    for (const card of cards) {
      const held = doc.block(card.block!);
      const kept = copy.block(card.block!);
      if (held && (!kept || kept.raw !== held.raw)) agentFail('protected_block');
    }
    if ((cards.length > 0 ? syncChecks(copy, cards) : copy.text) !== proposal.after) agentFail('protected_block');
    const layout = doc.metadata(entry.id, entry.path).layout;
    for (const key of Object.keys(layout)) {
      if (key !== 'page' && doc.rowIndex(key) >= 0 && copy.rowIndex(key) < 0) agentFail('protected_block');
    }
    for (const relation of doc.relations) {
      const edge = relation.edge?.edge;
      if (edge && (copy.rowIndex(edge.fromNode) < 0 || copy.rowIndex(edge.toNode) < 0)) agentFail('protected_block');
    }
    for (const comment of Object.values(w.data.comments) as { page?: unknown; block?: unknown }[]) {
      if (comment && comment.page === entry.id && typeof comment.block === 'string' && doc.rowIndex(comment.block) >= 0 && copy.rowIndex(comment.block) < 0) agentFail('protected_block');
    }
    if (copy.blocks.length > MAX_BLOCKS || base64Bytes(copy.snapshot()) > MAX_SNAPSHOT || base64Bytes(copy.snapshot(doc.vector)) > MAX_UPDATE) agentFail('too_large');
    const blockIds = copy.blocks.map((row) => row.id);
    return () => {
      doc.boundary();
      doc.edit(next, { span: change, ids: blockIds });
      doc.boundary();
    };
  } finally {
    copy.destroy();
  }
}
