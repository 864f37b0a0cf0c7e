// "Copy to Inbox" inside the copy dialog: the card copied into the user's personal space, through
// the service, one request id for the copy however often it is asked again.

import { useState } from 'react';
import { errorCode } from '../../../../shell/host/errors';
import { Dialog } from '../../../../shell/ui/dialog';
import type { CardRecord } from '../../../../workspace/cards/cards';
import type { Work } from '../../../../workspace/work/work';
import type { RoomContextValue } from '../../../room/context';
import type { CardText } from '../messages';
import { copyToInbox, INBOX_DEFAULTS, planInboxCopy, type InboxOptions, type InboxSession } from './inbox';

export function inboxSession(c: RoomContextValue): InboxSession | null {
  const api = c.s.api;
  if (!api || !c.s.user) return null;
  return { user: c.s.user, projects: c.s.projects, api, online: () => typeof navigator === 'undefined' || navigator.onLine !== false };
}

/** Whether the card can be offered for a copy to the inbox at all. */
export function inboxOffered(c: RoomContextValue, w: Work, card: CardRecord, board: string): boolean {
  const session = inboxSession(c);
  if (!session || typeof card.data.title !== 'string' || card.data.title === '' || card.data.inboxAt || w.cardShared(card) !== true) return false;
  return session.projects.some((project) => project.personal === true && project.owner === session.user?.id && project.id !== w.connection?.id) && w.data.sharedBoards.includes(board);
}

/** "Copy card" of an inbox card: a new card of the same inbox, with the kept parts the user picks. */
export function InboxCardCopy({ c, w, t, card, close }: { c: RoomContextValue; w: Work; t: CardText; card: CardRecord; close: () => void }) {
  return (
    <Dialog title={t('copyCard')} onClose={close} className="card-copy">
      <InboxCopyForm c={c} w={w} t={t} card={card} board={null} close={close} />
    </Dialog>
  );
}

export function InboxCopyForm({ c, w, t, card, board, close }: { c: RoomContextValue; w: Work; t: CardText; card: CardRecord; board: string | null; close: () => void }) {
  const session = inboxSession(c)!;
  const [plan] = useState(() => {
    try {
      return { ok: planInboxCopy(session, w, card, board), error: null };
    } catch (caught) {
      return { ok: null, error: t(errorCode(caught)) };
    }
  });
  const [title, setTitle] = useState(String(card.data.title ?? ''));
  const [options, setOptions] = useState<InboxOptions>(INBOX_DEFAULTS);
  const [error, setError] = useState<string | null>(plan.error);
  const [busy, setBusy] = useState(false);
  const files = plan.ok?.files.length ?? 0;
  const option = (key: keyof InboxOptions, label: string, shown = true) =>
    shown && (
      <label className="choice">
        <input type="checkbox" checked={options[key]} onChange={(event) => setOptions({ ...options, [key]: event.target.checked })} />
        <span>{label}</span>
      </label>
    );
  const copy = () => {
    if (!plan.ok || busy) return;
    setBusy(true);
    setError(null);
    copyToInbox(session, w, plan.ok, title, options)
      .then((id) => {
        close();
        // A copy made in another project's window opens the personal space at its inbox.
        const open = plan.ok!.remote ? () => c.s.openInboxCard(id) : () => c.inspect({ kind: 'task', id, board: null });
        c.toast({ label: `${t('copied')} · ${t('inbox')}`, open });
      })
      .catch((caught: unknown) => setError(t(errorCode(caught))))
      .finally(() => setBusy(false));
  };
  return (
    <div className="inbox-copy">
      <label className="field">
        <span className="field-label">{t('cardTitle')}</span>
        <input value={title} maxLength={500} onChange={(event) => setTitle(event.target.value)} />
      </label>
      <fieldset className="copy-keep">
        <legend className="field-label">{t('keep')}</legend>
        {option('description', t('description'))}
        {option('checklists', t('checklists'))}
        {option('checked', t('completedItems'), options.checklists)}
        {option('dates', t('keepDates'))}
        {option('stage', t('keepStage'))}
        {option('attachments', `${t('attachments')} (${files})`, files > 0)}
      </fieldset>
      <p className="field-hint">{t('inboxOnlyYou')}</p>
      {plan.ok?.remote !== false && <p className="field-hint">{t('inboxExcludes')}</p>}
      {files > 0 && options.attachments && <p className="field-hint">{t(plan.ok?.remote === false ? 'inboxSameFiles' : 'inboxFiles')}</p>}
      {error && (
        <p className="form-error" role="alert">
          {error}
        </p>
      )}
      <div className="dialog-actions">
        <button type="button" className="btn btn-secondary" onClick={close}>
          {t('cancel')}
        </button>
        <button type="button" className="btn btn-primary" disabled={!plan.ok || busy || title.trim() === ''} onClick={copy}>
          {t('copy')}
        </button>
      </div>
    </div>
  );
}
