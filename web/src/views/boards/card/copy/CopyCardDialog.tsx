// "Copy card": a copy of the card on this board or another of the same sharedness, at a chosen
// place, keeping the parts the user ticks; one write, and Undo deletes the copy unless it was
// edited since. Several picked cards copy the same way, side by side in their order.

import { useState } from 'react';
import { errorCode } from '../../../../shell/host/errors';
import { formatBytes } from '../../../../shell/i18n/format';
import { Dialog } from '../../../../shell/ui/dialog';
import { shownName } from '../../../../shell/ui/name';
import { columnOf } from '../../../../workspace/cards/order';
import type { BoardRecord, CardRecord } from '../../../../workspace/cards/cards';
import type { Work } from '../../../../workspace/work/work';
import type { RoomContextValue } from '../../../room/context';
import type { CardText } from '../messages';
import { fileName } from '../attachments/model';
import { positionLists, positionRange, validPosition } from '../place';
import { COPY_DEFAULTS, planCardCopy, type CopyOptions } from './model';
import { InboxCopyForm, inboxOffered } from './InboxCopy';

const TITLE_INPUT = 1000;

// The value of the board choice that copies into the personal inbox instead.
const INBOX = 'personal-inbox';

export interface CopyCardProps {
  c: RoomContextValue;
  w: Work;
  t: CardText;
  /** The cards in their order on the board; the first gives the list the dialog starts on. */
  cards: readonly CardRecord[];
  board: BoardRecord;
  close: () => void;
  /** Opened from the picked cards: "Back" returns there instead of "Cancel". */
  back?: () => void;
  /** Refuses the copy when the picked cards are no longer shown as they were. */
  recheck?: () => void;
}

export function CopyCardDialog({ c, w, t, cards, board, close, back, recheck }: CopyCardProps) {
  const card = cards[0]!;
  // The copies of several cards go after the last of them when the list holds it.
  const anchor = cards.at(-1)!.id;
  const [plan] = useState(() => planCardCopy(w, cards, board.id, recheck));
  const shared = w.data.sharedBoards.includes(board.id);
  const boards = w.boards.filter((other) => !other.data.closed && w.data.sharedBoards.includes(other.id) === shared);
  const [target, setTarget] = useState(board.id);
  const toInbox = target === INBOX;
  const offerInbox = plan.single && inboxOffered(c, w, card, board.id);
  const aim = w.data.boards[target] ?? board;
  const [list, setList] = useState(() => columnOf(card, board, 'lists'));
  const range = positionRange(w.tasks, aim, list, undefined, aim.id === board.id ? anchor : undefined);
  const [position, setPosition] = useState(range.initial);
  const [title, setTitle] = useState(plan.titles[0] ?? '');
  const [options, setOptions] = useState<CopyOptions>(COPY_DEFAULTS);
  const [error, setError] = useState<string | null>(null);
  const same = target === board.id;
  const option = (key: keyof CopyOptions, label: string, shown = true) =>
    shown && (
      <label className="choice">
        <input type="checkbox" checked={options[key]} onChange={(event) => setOptions({ ...options, [key]: event.target.checked })} />
        <span>{label}</span>
      </label>
    );
  const copy = () => {
    try {
      const { copies, undo } = plan.install({ board: target, list, index: position - 1, titles: plan.single ? [title] : undefined, options });
      w.action(() => w.flush());
      close();
      const name = w.data.boards[target]?.data.name ?? '';
      c.toast({ label: plan.single ? `${t('cardCopied')} · ${name}` : t('cardsCopied', copies.length, name), undo: () => (undo(), w.flush()), open: () => c.inspect({ kind: 'task', id: copies[0]!.id, board: target }) });
    } catch (caught) {
      setError(t(errorCode(caught)));
    }
  };
  return (
    <Dialog title={toInbox ? t('copyToInbox') : plan.single ? t('copyCard') : t('copyCards', cards.length)} onClose={close} onSubmit={toInbox ? undefined : copy} className="card-copy">
      {!toInbox && plan.single && (
        <label className="field">
          <span className="field-label">{t('cardTitle')}</span>
          <input value={title} maxLength={TITLE_INPUT} onChange={(event) => setTitle(event.target.value)} />
        </label>
      )}
      <label className="field">
        <span className="field-label">{t('chooseBoard')}</span>
        <select
          value={target}
          onChange={(event) => {
            if (event.target.value === INBOX) return setTarget(INBOX);
            const next = w.data.boards[event.target.value] ?? board;
            setTarget(next.id);
            const first = positionLists(next)[1]?.id ?? positionLists(next)[0]!.id;
            const key = next.id === board.id ? columnOf(card, board, 'lists') : first;
            setList(key);
            setPosition(positionRange(w.tasks, next, key, undefined, next.id === board.id ? anchor : undefined).initial);
          }}
        >
          {boards.map((other) => (
            <option key={other.id} value={other.id}>
              {other.data.name}
            </option>
          ))}
          {offerInbox && <option value={INBOX}>{t('personalInbox')}</option>}
        </select>
      </label>
      {toInbox ? (
        <InboxCopyForm c={c} w={w} t={t} card={card} board={board.id} close={close} />
      ) : (
      <>
      <div className="field-row">
        <label className="field">
          <span className="field-label">{t('list')}</span>
          <select
            value={list}
            onChange={(event) => {
              setList(event.target.value);
              setPosition(positionRange(w.tasks, aim, event.target.value, undefined, same ? anchor : undefined).initial);
            }}
          >
            {positionLists(aim).map((entry) => (
              <option key={entry.id} value={entry.id}>
                {entry.name === null ? t('noList') : shownName(entry.name)}
              </option>
            ))}
          </select>
        </label>
        <label className="field">
          <span className="field-label">{t('position')}</span>
          <input type="number" min={1} max={range.count + 1} step={1} value={Number.isFinite(position) ? position : ''} onChange={(event) => setPosition(Number(event.target.value))} />
          <span className="field-hint">{t('positionHint', range.count + 1)}</span>
        </label>
      </div>
      {!plan.single && (
        <ol className="rows copy-titles">
          {plan.titles.map((name, k) => (
            <li key={cards[k]!.id}>{name}</li>
          ))}
        </ol>
      )}
      <fieldset className="copy-keep">
        <legend className="field-label">{t('keep')}</legend>
        {option('description', t('description'))}
        {option('checklists', plan.checklists > 0 ? `${t('checklists')} (${plan.checklists})` : t('checklists'))}
        {option('checked', t('completedItems'), options.checklists)}
        {option('dates', t('keepDates'))}
        {option('stage', t('keepStage'))}
        {option('labels', t('labels'), same)}
        {option('fields', t('fieldValues'), same)}
        {option('attachments', `${t('attachments')} (${plan.attachments.count})`, plan.attachments.count > 0)}
      </fieldset>
      {options.attachments && plan.attachments.count > 0 && (plan.attachments.issue ? (
        <p className="form-error" role="alert">
          {t(plan.attachments.issue)}
        </p>
      ) : (
        <>
          <p className="field-hint">{t('copyLinksFiles')}</p>
          <ul className="card-files copy-files">
            {plan.attachments.files.map((file, k) => (
              <li key={k} className="card-file">
                <span className="card-file-name">{fileName(file)}</span>
                <span className="card-file-size">{formatBytes(c.locale, file.size)}</span>
              </li>
            ))}
          </ul>
        </>
      ))}
      {!same && plan.leaves && <p className="field-hint">{t('copyLeaves')}</p>}
      <p className="field-hint">{t('copyExcludes')}</p>
      {!same && shared && <p className="field-hint">{t('copyAudience')}</p>}
      {error && (
        <p className="form-error" role="alert">
          {error}
        </p>
      )}
      <div className="dialog-actions">
        <button type="button" className="btn btn-secondary" onClick={back ?? close}>
          {back ? t('back') : t('cancel')}
        </button>
        <button type="submit" className="btn btn-primary" disabled={(plan.single && title.trim() === '') || !validPosition(range, position) || (options.attachments && plan.attachments.issue !== null)}>
          {plan.single ? t('copy') : t('copyCount', cards.length)}
        </button>
      </div>
      </>
      )}
    </Dialog>
  );
}
