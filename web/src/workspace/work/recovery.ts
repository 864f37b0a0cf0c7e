// Reviewing a save that never reached the folder, keeping a portable copy of it, archiving it
// so that the folder opens normally again, and closing the workspace.

import { RecoveryJournal, type ReviewedRecovery } from '../records/journal';
import { sameJson } from '../../shell/host/command';
import { errorCode, fail } from '../../shell/host/errors';
import type { Folder, Write } from '../files/folder';
import { isTextPath } from '../files/media';
import type { Documents } from './documents';
import type { Navigator } from './nav';
import type { Workspace } from './ports';
import type { Saver } from './save';
import type { Scanner } from './scan';

/** The review of a recovery before the user decides on it. */
export interface RecoveryReview {
  folder: Folder;
  records: RecoveryJournal;
  cached: ReviewedRecovery | null;
  identity: { project: string; initial: boolean };
  writes: Write[];
  /** Fails when the workspace closed, lost access, or its project or draft changed. */
  check: () => void;
}

/** The members of the workspace that closing uses. */
type CloseHost = Pick<
  Workspace,
  'lifetime' | 'onAccessEnd' | 'error' | 'state' | 'renewAccess' | 'advance' | 'beforeClose' | 'onSaved' | 'quiet' | 'release' | 'folder'
> & {
  readonly documents: Documents;
  readonly saver: Saver;
  readonly scanner: Scanner;
  readonly navigator: Navigator;
};

/** The members of the workspace that reviewing and archiving a recovery use. */
type RecoveryHost = Pick<
  Workspace,
  'accessSignal' | 'accessVersion' | 'beforeClose' | 'cachedRecovery' | 'closed' | 'data' | 'db' | 'endAccess' | 'error' | 'folder' | 'onSaved' | 'prefix' | 'recovery' | 'render' | 'state'
> & { readonly saver: Saver };
import type { RecoveryArchive } from './types';
import { journalOf, sameWrites } from './save';
import { detachHook } from './remote';

const SIDE_FOLDER = '.quillfen/';

function isPageFile(path: string): boolean {
  return !path.startsWith(SIDE_FOLDER) && isTextPath(path);
}

/** Whether `recoveryText` hands out the draft's text for the path: a page file or a side file. */
export function recoveryCopyable(path: string): boolean {
  return isPageFile(path) || path.startsWith(SIDE_FOLDER);
}

export function recoveryArchive(work: RecoveryHost): RecoveryArchive {
  const writes = work.recovery?.writes;
  if (!writes) return 'keep';
  const texts = writes.filter((write) => write.text !== null && write.text !== undefined);
  if (texts.length === 0) return 'keep';
  return texts.every((write) => isPageFile(write.path)) ? 'history' : 'zip';
}

export async function reviewRecovery(work: RecoveryHost): Promise<RecoveryReview> {
  const folder = work.folder;
  const draft = work.recovery;
  const signal = work.accessSignal;
  const version = work.accessVersion;
  const project = work.data.id;
  const check = (): void => {
    if (work.closed || signal.aborted || work.state === 'revoked' || work.state === 'expired') fail('denied');
    if (work.accessVersion !== version) fail('audience_changed');
    if (work.data.id !== project || work.recovery !== draft) fail('folder_replaced');
  };
  check();
  if (!folder || (!draft && (!work.error || work.saver.running))) fail('recovery');
  const records = journalOf(work);
  let cached: ReviewedRecovery | null;
  try {
    cached = await records.reviewed(folder, project, draft, check);
  } catch (e) {
    // A journal older than the folder store's draft (a save that was journaled, then
    // superseded by the draft's own commit) cannot be reviewed with it; the draft is reviewed
    // alone, and the journal is replayed or shown at the next opening.
    if (errorCode(e) !== 'stale_edit' || !draft || work.cachedRecovery) throw e;
    check();
    cached = null;
  }
  check();
  const identity = draft && !work.cachedRecovery ? await RecoveryJournal.journal(folder, draft, project) : cached?.identity;
  const writes = draft?.writes ?? cached?.writes;
  if (!identity || !writes) fail('folder_replaced');
  check();
  return { folder, records, cached, identity, writes, check };
}

function copyOf(work: RecoveryHost, review: RecoveryReview): Uint8Array {
  const boards = review.cached ? review.cached.boards : work.data.boards;
  return RecoveryJournal.portableCopy(review.identity.project, review.writes, boards);
}

export async function recoveryBackup(work: RecoveryHost): Promise<Blob> {
  const review = await reviewRecovery(work);
  const bytes = copyOf(work, review);
  await RecoveryJournal.verify(review.folder, review.identity);
  review.check();
  return new Blob([bytes as BlobPart], { type: 'application/zip' });
}

export async function recoveryText(work: RecoveryHost, path: string): Promise<string> {
  const review = await reviewRecovery(work);
  await RecoveryJournal.verify(review.folder, review.identity);
  review.check();
  const write = review.writes.find((candidate) => candidate.path === path);
  const text = write?.text;
  if (typeof text !== 'string' || !recoveryCopyable(path)) fail('unsupported');
  return text;
}


export async function archiveRecovery(work: RecoveryHost, file: Blob | null | undefined): Promise<void> {
  const folder = work.folder;
  const draft = work.recovery;
  if (!draft || !folder) return;
  const review = await reviewRecovery(work);
  const kind = recoveryArchive(work);
  if (kind === 'keep') fail('recovery');
  if (kind === 'zip') {
    if (!(file instanceof Blob)) fail('recovery_copy');
    const copy = copyOf(work, review);
    if (file.size !== copy.length) fail('recovery_copy');
    const given = new Uint8Array(await file.arrayBuffer());
    if (given.length !== copy.length || given.some((byte, k) => byte !== copy[k])) fail('recovery_copy');
    review.check();
  }
  let clear: { key: string; value: null }[] = [];
  if (review.cached) {
    clear = (await review.records.clear()).map((change) => ({ key: change.key, value: null }));
    const again = await review.records.reviewed(folder, review.identity.project, draft, review.check);
    if (!again || !sameJson(again.identity, review.cached.identity) || !sameWrites(again.writes, review.cached.writes)) fail('stale_edit');
  }
  await RecoveryJournal.verify(folder, review.identity);
  review.check();
  const pageTexts = work.cachedRecovery ? review.writes.filter((write) => typeof write.text === 'string' && isPageFile(write.path)) : undefined;
  await folder.archive(review.identity, clear, pageTexts);

  work.endAccess();
  work.beforeClose?.();
  detachHook(work, 'onSaved');
  work.saver.discard();
  work.render();
}

// ---------------------------------------------------------------------------
// Closing

/**
 * Closes the workspace once every change is saved. A failure leaves it open, unless the change
 * that failed is already in the recovery journal.
 */
export async function close(work: CloseHost): Promise<void> {
  work.navigator.interrupt();
  const controller = work.lifetime;
  controller.abort();
  work.onAccessEnd?.();
  // A save that failed earlier left its change in the recovery journal; then closing loses
  // nothing, and the next opening replays or shows it.
  const erredBefore = work.error !== null;
  await new Promise<void>((resolve) => setTimeout(resolve, 0));
  try {
    for (;;) {
      await work.saver.flush();
      if (work.state !== 'revoked') await work.navigator.persist(true);
      if (work.saver.settled || work.state === 'revoked') break;
    }
  } catch (e) {
    const journaled = erredBefore && work.saver.journaled;
    if (!journaled) {
      work.renewAccess(controller);
      throw e;
    }
  }
  work.advance('closed');
  work.navigator.forget();
  work.navigator.stop();
  work.beforeClose?.();
  detachHook(work, 'onSaved');
  work.saver.stop();
  const watching = work.scanner.stop();
  work.quiet();
  work.documents.destroyAll();
  work.release?.();
  work.release = null;
  await watching;
  await work.folder?.close();
}
