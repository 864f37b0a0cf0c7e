// "Create page" from a `[[name` typed in the page: the draft taken when the item was offered, the
// dialog of the places it may go, and the creation, which re-checks the draft and then adds the
// page and turns the typed text into its link with no wait between, so one save holds both.

import { useState } from 'react';
import { errorCode, fail, type ErrorCode } from '../../shell/host/errors';
import { PageDoc } from '../../workspace/document/pagedoc';
import { isTextPath } from '../../workspace/files/media';
import { newUuid } from '../../workspace/files/text';
import { parseBlocks } from '../../workspace/document/blocks';
import type { Work } from '../../workspace/work/work';
import { Dialog, ErrorLine } from '../popups/Dialog';
import type { PageLinkMenu } from '../editor/BlockEditor';
import type { PageText } from './messages';
import { typedRange, wikiEdit, wikiName, wikiOptions, type WikiOption } from './wiki';
import { Name } from '../../shell/ui/name';

const LINKABLE = new Set(['paragraph', 'h1', 'h2', 'h3', 'h4', 'h5', 'h6', 'bullet', 'number', 'check', 'quote', 'note']);

export interface WikiDraft {
  work: Work;
  page: { id: string; path: string; shared?: boolean; detached?: boolean };
  doc: PageDoc;
  name: string;
  path: string;
  access: AbortSignal;
  raw: string;
  menu: PageLinkMenu;
  options: WikiOption[];
}

type WikiWork = Pick<Work, 'data' | 'docs' | 'isClosed' | 'awaitingDisk' | 'inspectingFolder' | 'canWritePage' | 'inUse' | 'folder' | 'accessSignal'>;

/** Why the page may not make a linked page now, or null when it may. */
function ineligible(work: WikiWork, draft: Pick<WikiDraft, 'page' | 'doc'>): ErrorCode | null {
  if (work.isClosed || work.awaitingDisk || work.inspectingFolder) return 'stale_edit';
  if (work.data.pages[draft.page.id] !== draft.page || work.docs.get(draft.page.id) !== draft.doc) return 'stale_edit';
  if (!work.canWritePage(draft.page.id) || !/\.(md|markdown)$/i.test(draft.page.path)) return 'read_only';
  // Shared pages need the cloud's scope checks, which live with the sync engine.
  if (draft.page.shared || !work.folder) return 'unsupported';
  return null;
}

function taken(work: WikiWork, path: string): boolean {
  return work.inUse(path);
}

/** The draft for an offered item, or none when no page may be made from what is typed. */
export function wikiDraft(work: Work, pageId: string, menu: PageLinkMenu): WikiDraft | undefined {
  const page = work.data.pages[pageId];
  const doc = work.docs.get(pageId);
  const name = wikiName(menu.query);
  if (!page || !doc || !name || ineligible(work, { page, doc })) return undefined;
  const block = doc.block(menu.block);
  if (!block || !LINKABLE.has(block.kind) || doc.revision !== menu.revision || !typedRange(doc.text, menu.from, menu.to, menu.query)) return undefined;
  const options = wikiOptions(page.path, name, (path) => taken(work, path));
  if (options.length === 0) return undefined;
  return { work, page, doc, name, path: page.path, access: work.accessSignal, raw: block.raw, menu, options };
}

/** Everything the draft saw must still hold. */
function recheck(draft: WikiDraft, option: WikiOption): void {
  const { work, page, doc, menu } = draft;
  const refusal = ineligible(work, draft);
  if (refusal || draft.access.aborted || page.path !== draft.path) fail(refusal ?? 'stale_edit');
  const block = doc.block(menu.block);
  if (!block || block.raw !== draft.raw || doc.revision !== menu.revision || !typedRange(doc.text, menu.from, menu.to, menu.query)) fail('stale_edit');
  if (!wikiOptions(page.path, draft.name, (path) => taken(work, path)).some((o) => o.path === option.path)) fail('already_exists');
}

/** Creates the page and links it; returns the page offset right after the new link and the revision the link made. */
export async function createWikiPage(draft: WikiDraft, option: WikiOption): Promise<{ offset: number; revision: number }> {
  recheck(draft, option);
  const { work, page, doc, menu, name } = draft;
  if (!(await work.folder!.canCreate(option.path)) || !isTextPath(option.path)) fail('already_exists');
  recheck(draft, option);
  const edit = wikiEdit(page.path, doc.text, menu.from, menu.to, option, name);
  // The link must parse as the same blocks, with only the typed block changed.
  const before = doc.block(menu.block)!;
  const next = parseBlocks(before.raw.slice(0, menu.from - before.start) + edit.insert + before.raw.slice(menu.to - before.start));
  if (next.length !== 1 || next[0]!.kind !== before.kind) fail('ambiguous_block');
  const created = { id: newUuid(), path: option.path, shared: false, version: 0, ...(page.detached ? { detached: true } : {}) };
  const text = doc.text;
  // No wait from here on: the new page and the link land in the same save.
  work.model.write('user', () => {
    work.addPage(created, PageDoc.open(`# ${name}\n`));
    work.model.pageChanged('user', created.id);
  });
  try {
    doc.boundary();
    doc.edit(edit.text, { span: { from: menu.from, to: menu.to, insert: edit.insert } });
    doc.boundary();
  } catch (error) {
    if (doc.text === text) work.dropPage(created.id);
    throw error;
  }
  return { offset: menu.from + edit.insert.length, revision: doc.revision };
}

export function WikiCreateDialog({ draft, close, done, t }: { draft: WikiDraft; close: () => void; done: (offset: number) => void; t: PageText }) {
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const create = async (option: WikiOption) => {
    if (busy) return;
    setBusy(true);
    setError(null);
    try {
      const made = await createWikiPage(draft, option);
      close();
      if (draft.doc.revision === made.revision) done(made.offset);
    } catch (caught) {
      setError(errorCode(caught));
      setBusy(false);
    }
  };
  return (
    <Dialog title={t('createPage')} close={busy ? () => {} : close} size="compact">
      <div className="wiki-create" role="list">
        {draft.options.map((option, k) => (
          <button key={option.path} type="button" className="menu-item" data-autofocus={k === 0 ? true : undefined} disabled={busy} onClick={() => void create(option)}>
            <span className="menu-title">{option.inside ? t('insidePage') : t('alongsidePage')}</span>
            <Name className="menu-hint" text={option.path} />
          </button>
        ))}
      </div>
      <ErrorLine error={error} />
    </Dialog>
  );
}
