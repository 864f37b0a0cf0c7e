// "Sync with cloud": the user chooses the folders of a folder project to share, the workspace
// checks them, the user reviews what goes (pages, boards, cards, attachments, what stays, links
// to look at) and its audience, and only then is a cloud project made and filled.
import { useMemo, useRef, useState, useSyncExternalStore } from 'react';
import { useAppearance } from '../../shell/appearance/provider';
import { newId } from '../../shell/host/command';
import { fail } from '../../shell/host/errors';
import { formatBytes } from '../../shell/i18n/format';
import { useAction } from '../../shell/ui/action';
import { Choice, ErrorLine } from '../../shell/ui/controls';
import { Dialog } from '../../shell/ui/dialog';
import type { TreeEntry } from '../../workspace/files/folder';
import type { PublishPreview } from '../../workspace/work/link';
import type { Work } from '../../workspace/work/work';
import { SignInForm } from '../account/SignInForm';
import type { AccountSession } from '../account/calls';
import { PagedList } from './PagedList';
import { CLOUD_NAME_LIMIT, cloudName, linkToCloud, type LinkSession } from './publish';
import { useLinkTexts } from './texts';
import './link.css';

export type SyncSession = LinkSession &
  AccountSession & {
    resume: 'sync' | 'share' | null;
    subscribe(listener: () => void): () => void;
    snapshot(): number;
  };

export interface SyncDialogProps {
  session: SyncSession;
  work: Work;
  onClose(): void;
  /** Opens the project status, for a project that is not cleanly synced afterwards. */
  onStatus(): void;
}

type Step = { kind: 'folders' } | { kind: 'checking'; done: number; total: number } | { kind: 'review'; preview: PublishPreview } | { kind: 'empty'; name: string };

interface Attachment {
  entry: TreeEntry;
  state: 'checking' | 'ready';
  digest?: string;
}

/** The boards that hold cards of the chosen pages, and whether the cards would be split. */
function boardsOf(work: Work, preview: PublishPreview, chosen: ReadonlySet<string>): { holding: Set<string>; split: boolean } {
  const pages = new Set(preview.pages.map((page) => page.id));
  const holding = new Set<string>();
  let split = false;
  for (const card of work.tasks) {
    const boards = (card.data.boards as string[] | undefined) ?? [];
    const onPage = card.page !== null && pages.has(card.page);
    if (onPage) for (const id of boards) holding.add(id);
    const marks = [...(card.page !== null ? [onPage] : []), ...boards.map((id) => chosen.has(id))];
    if (marks.some(Boolean) && !marks.every(Boolean)) split = true;
  }
  return { holding, split };
}

export function SyncDialog({ session, work, onClose, onStatus }: SyncDialogProps) {
  const x = useLinkTexts();
  const { locale } = useAppearance();
  useSyncExternalStore(session.subscribe, session.snapshot);
  const action = useAction();
  const [step, setStep] = useState<Step>({ kind: 'folders' });
  const [folders, setFolders] = useState<Set<string>>(() => new Set(['']));
  const [boards, setBoards] = useState<Set<string>>(new Set());
  const [attachments, setAttachments] = useState<Map<string, Attachment>>(new Map());
  const [name, setName] = useState(work.data.name);
  const [reviewed, setReviewed] = useState(false);
  // One id for every try: a creation whose answer was lost is the same project when sent again.
  const createId = useRef(newId());
  const allFolders = useMemo(() => ['', ...work.folders], [work]);

  const close = () => {
    if (session.resume === 'sync' && !session.user) session.resume = null;
    onClose();
  };

  if (!session.cloud) {
    return (
      <Dialog title={x('syncWithCloud')} onClose={close} className="sync-dialog">
        <ErrorLine error="cloud_unconfigured" />
      </Dialog>
    );
  }
  if (!session.user) {
    // The request waits for the sign-in: the project opens again signed in and resumes it.
    session.resume = 'sync';
    return (
      <Dialog title={x('syncWithCloud')} onClose={close} className="sync-dialog">
        <p className="form-hint">{x('signInFirst')}</p>
        <SignInForm session={session} onFinish={() => {}} onCancel={close} />
      </Dialog>
    );
  }

  const review = () =>
    action.run(async () => {
      if (folders.size === 0 && work.boards.length === 0) fail('scope_boundary');
      setStep({ kind: 'checking', done: 0, total: 0 });
      try {
        const preview = await work.previewFolders([...folders], (done, total) => setStep({ kind: 'checking', done, total }));
        const { holding } = boardsOf(work, preview, new Set());
        setBoards(new Set([...holding].filter((id) => work.data.boards[id] && !work.data.boards[id]!.data.closed)));
        setAttachments(new Map());
        setReviewed(false);
        setStep({ kind: 'review', preview });
      } catch (e) {
        setStep({ kind: 'folders' });
        throw e;
      }
    });

  const toggleAttachment = (entry: TreeEntry, on: boolean) => {
    const next = new Map(attachments);
    if (!on) {
      next.delete(entry.path);
      setAttachments(next);
      return;
    }
    next.set(entry.path, { entry, state: 'checking' });
    setAttachments(next);
    void action.run(async () => {
      try {
        const { digest } = await work.reviewAttachment(entry);
        setAttachments((held) => (held.get(entry.path)?.state === 'checking' ? new Map(held).set(entry.path, { entry, state: 'ready', digest }) : held));
      } catch (e) {
        setAttachments((held) => {
          const left = new Map(held);
          left.delete(entry.path);
          return left;
        });
        throw e;
      }
    });
  };

  const submit = (preview: PublishPreview) =>
    action.run(async () => {
      const chosen = [...boards];
      const { split } = boardsOf(work, preview, boards);
      const closedBoard = chosen.some((id) => !work.data.boards[id] || work.data.boards[id]!.data.closed);
      const checking = [...attachments.values()].some((held) => held.state !== 'ready');
      if (!reviewed || split || closedBoard || checking) fail('scope_boundary');
      const trimmed = cloudName(name);
      const files = [...attachments.values()].map((held) => ({ path: held.entry.path, digest: held.digest!, size: held.entry.size }));
      const outcome = await linkToCloud(session, work, createId.current, { name: trimmed, preview, boards: chosen, files });
      if (outcome === 'empty') {
        setStep({ kind: 'empty', name: trimmed });
        return;
      }
      onClose();
      if (outcome === 'pending') onStatus();
    });

  if (step.kind === 'empty') {
    return (
      <Dialog title={x('syncWithCloud')} onClose={onClose} className="sync-dialog">
        <p role="status">{x('emptyProject', step.name)}</p>
      </Dialog>
    );
  }

  if (step.kind === 'folders' || step.kind === 'checking') {
    return (
      <Dialog title={x('syncWithCloud')} onClose={close} className="sync-dialog" busy={action.busy}>
        <div className="stack">
          <h3 className="section-title">{x('whichFolders')}</h3>
          <PagedList
            name={x('whichFolders')}
            items={allFolders}
            itemKey={(folder) => folder || '/'}
            describe={(folder) => folder || x('entireProject')}
            render={(folder) => (
              <Choice
                checked={folders.has(folder)}
                disabled={action.busy}
                onChange={(on) => {
                  const next = new Set(folders);
                  if (on) next.add(folder);
                  else next.delete(folder);
                  setFolders(next);
                }}
                label={folder === '' ? x('entireProject') : folder}
              />
            )}
          />
          <p className="form-hint">{x('foldersHint')}</p>
          {step.kind === 'checking' && (
            <p className="sync-progress" role="status">
              {x('checking', step.done, step.total)}
            </p>
          )}
          <ErrorLine error={action.error} />
          <div className="dialog-actions">
            <button type="button" className="btn btn-primary size-md" disabled={action.busy} onClick={() => void review()}>
              {x('reviewSelection')}
            </button>
          </div>
        </div>
      </Dialog>
    );
  }

  const { preview } = step;
  const { split } = boardsOf(work, preview, boards);
  const shownBoards = work.boards;
  const pageIds = new Set(preview.pages.map((page) => page.id));
  const cards = work.tasks.filter((card) => {
    const pages = pageIds;
    return (card.page !== null && pages.has(card.page)) || ((card.data.boards as string[] | undefined) ?? []).some((id) => boards.has(id));
  });
  return (
    <Dialog title={x('syncWithCloud')} onClose={close} className="sync-dialog" size="wide" busy={action.busy}>
      <form
        className="stack"
        noValidate
        onSubmit={(event) => {
          event.preventDefault();
          void submit(preview);
        }}
      >
        <label className="field">
          <span className="field-label">{x('cloudName')}</span>
          <input name="cloud-name" value={name} maxLength={CLOUD_NAME_LIMIT} onChange={(event) => setName(event.currentTarget.value)} />
          <small className="field-hint">{x('cloudNameHint')}</small>
        </label>
        <h3 className="section-title" data-included>
          {x('included', preview.pages.length, formatBytes(locale, preview.size))}
        </h3>
        <PagedList name={x('files')} items={preview.pages} itemKey={(page) => page.id} describe={(page) => page.path} render={(page) => <span className="sync-path">{page.path}</span>} />
        {shownBoards.length > 0 && (
          <>
            <h3 className="section-title">{x('boards')}</h3>
            <PagedList
              name={x('boards')}
              items={shownBoards}
              itemKey={(board) => board.id}
              describe={(board) => board.data.name}
              render={(board) => (
                <Choice
                  checked={boards.has(board.id)}
                  disabled={action.busy || (!!board.data.closed && !boards.has(board.id))}
                  onChange={(on) => {
                    const next = new Set(boards);
                    if (on) next.add(board.id);
                    else next.delete(board.id);
                    setBoards(next);
                  }}
                  label={`${board.data.name}${board.data.closed ? x('reopenBoard') : ''}`}
                />
              )}
            />
            {split && <p className="form-warning">{x('splitCards')}</p>}
          </>
        )}
        {cards.length > 0 && (
          <>
            <h3 className="section-title">{x('cards')}</h3>
            <PagedList name={x('cards')} items={cards} itemKey={(card) => card.id} describe={(card) => work.cardLabel(card)} render={(card) => <span>{work.cardLabel(card)}</span>} />
          </>
        )}
        {preview.files.length > 0 && (
          <>
            <h3 className="section-title">{x('attachments')}</h3>
            <PagedList
              name={x('attachments')}
              items={preview.files}
              itemKey={(entry) => entry.path}
              describe={(entry) => entry.path}
              render={(entry) => (
                <Choice checked={attachments.has(entry.path)} onChange={(on) => toggleAttachment(entry, on)} label={`${entry.path} · ${formatBytes(locale, entry.size)}`} />
              )}
            />
          </>
        )}
        {preview.excluded.length > 0 && (
          <>
            <h3 className="section-title">{x('staying')}</h3>
            <PagedList name={x('staying')} items={preview.excluded} itemKey={(path) => path} describe={(path) => path} render={(path) => <span className="sync-path">{path}</span>} />
          </>
        )}
        {preview.warnings.length > 0 && (
          <>
            <h3 className="section-title">{x('warningsTitle')}</h3>
            <p className="form-hint">{x('warningsHint')}</p>
            <PagedList name={x('warningsTitle')} items={preview.warnings} itemKey={(path) => path} describe={(path) => path} render={(path) => <span className="sync-path">{path}</span>} />
          </>
        )}
        <Choice checked={reviewed} onChange={setReviewed} label={x('reviewed')} />
        <ErrorLine error={action.error} />
        <div className="dialog-actions">
          <button type="button" className="btn btn-secondary size-md" disabled={action.busy} onClick={() => setStep({ kind: 'folders' })}>
            {x('back')}
          </button>
          <button type="submit" className="btn btn-primary size-md" disabled={action.busy}>
            {x('turnOn')}
          </button>
        </div>
      </form>
    </Dialog>
  );
}
