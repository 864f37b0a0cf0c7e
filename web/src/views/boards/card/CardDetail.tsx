// The card's detail: a wide dialog for a titled card, its discussion and activity in a side
// column, the side panel "Card" for a card linked to a page line and for an inbox card. Closing
// it, by any way, first saves the title and description drafts; a draft that cannot be saved
// keeps the card open.

import { memo, useEffect, useMemo, useRef, useState } from 'react';
import { FileText, Plus } from 'lucide-react';
import { QuillfenError, errorCode } from '../../../shell/host/errors';
import { Dialog } from '../../../shell/ui/dialog';
import { shownName } from '../../../shell/ui/name';
import { Panel } from '../../../shell/ui/panel';
import { MenuButton } from '../../../shell/ui/popover';
import { isHidden } from '../../../workspace/cards/order';
import { statuses } from '../../../workspace/files/sidefiles';
import type { BoardRecord, CardRecord } from '../../../workspace/cards/cards';
import { hasTitle } from '../../../workspace/cards/cards';
import { keepOnSwitch } from '../../../workspace/work/remote';
import type { Work } from '../../../workspace/work/work';
import { useRoom, type RoomContextValue } from '../../room/context';
import { hasPopup, type PanelProps } from '../../room/registry';
import { archiveOnBoard, captureBoard, cardPoint, writableOn, type CardPoint } from '../model';
import { CardActions } from './CardActions';
import { CardToast } from './CardToast';
import { DateInput } from './DateInput';
import { CardDescription } from './description/CardDescription';
import { Drafts } from './drafts';
import { cardFields, fieldInput, fieldValue, labelBoards, type CardField } from './fields';
import { LabelsRow } from './Labels';
import { boardChoices, setOnBoard } from './membership';
import { cardText, type CardText } from './messages';
import { currentBoard, detailTitle, statusName } from './place';
import { opensAsDialog } from './shape';
import { TitleField } from './TitleField';
import { TransferDialog } from '../inbox/TransferDialog';
import { CopyCardDialog } from './copy/CopyCardDialog';
import { InboxCardCopy, inboxSession } from './copy/InboxCopy';
import { LinkDialog, linkPages } from './LinkDialog';
import { SaveTemplateDialog, templateBoards } from './templates/SaveTemplateDialog';
import { CardSchedule, InlineDue } from './schedule/CardSchedule';
import { scheduleVisible } from './schedule/form';
import { ChecklistEditor } from './checklists/ChecklistEditor';
import { listsOf } from './checklists/model';
import { PageChecklist } from './checklists/PageChecklist';
import { writeShown, type Shown } from './write';
import { CardDiscussion } from './discussion/CardDiscussion';
import { CardMembers } from './people/CardMembers';
import { CardActivity } from './activity/CardActivity';
import { CardAttachments } from './attachments/CardAttachments';
import { cardLink } from './cardlink';
import { addParts, type AddPart } from './addto';
import { copyText } from '../../../cloud/account/clipboard';
import { useDrawnRedraw } from './drawn';
import { CardColumns, sideParts } from './side';

const PRIORITIES = ['low', 'normal', 'high'] as const;

function useCardText(c: RoomContextValue): { t: CardText; names: (key: string) => readonly string[] } {
  return useMemo(() => {
    const fallback = c.t as CardText;
    const t = cardText(c.locale, fallback);
    const ru = cardText('ru', fallback);
    const en = cardText('en', fallback);
    return { t, names: (key: string) => [ru(key), en(key)] };
  }, [c.locale, c.t]);
}

/** Saves the card's drafts when the window switches tabs or closes the project under it. */
function useSaveOnSwitch(w: Work, drafts: Drafts): void {
  useEffect(() => keepOnSwitch(w, () => drafts.saveAll()), [w, drafts]);
}

export function CardPanel({ panel, close }: PanelProps<'task'>) {
  const c = useRoom();
  const w = c.w as unknown as Work;
  const { t, names } = useCardText(c);
  const id = panel.id;
  const given = panel.board ?? null;
  const card = w.data.tasks[id];
  const drafts = useMemo(() => new Drafts(), [id]);
  const dialog = opensAsDialog(id, card);
  const [closing, setClosing] = useState<string | null>(null);
  useSaveOnSwitch(w, drafts);

  // Another card, a tab switch or the window taking the panel away: drafts are saved on the way
  // out, and a draft that cannot be saved brings the card back with its message.
  const inspect = c.inspect;
  useEffect(
    () => () => {
      const failed = drafts.saveAll();
      if (failed) setTimeout(() => inspect({ kind: 'task', id, board: given }), 0);
      else w.action(() => w.flush());
    },
    [drafts], // eslint-disable-line react-hooks/exhaustive-deps
  );

  const closeCard = () => {
    const failed = drafts.saveAll();
    if (failed) {
      setClosing(t(errorCode(failed.error)));
      return;
    }
    close();
  };

  const board = card ? currentBoard(w, card, given) : null;
  // The window draws again on every change of the workspace, a key typed in the page beside the
  // panel included. The body follows those at a lower priority; a change of the card itself, or of
  // where it is shown, draws it at once, once.
  const seen = useDrawnRedraw(c, [card, board, panel.focus]);
  const body = card ? (
    <Body key={`${w.data.id}:${w.user?.id ?? ''}:${card.id}`} seen={seen} c={c} w={w} t={t} names={names} card={card} board={board} drafts={drafts} focus={panel.focus} />
  ) : (
    <p className="card-gone">{t('cardDeleted')}</p>
  );
  const content = (
    <>
      {closing && (
        <p className="form-error" role="alert">
          {closing}
        </p>
      )}
      {body}
      <CardToast c={c} t={t} />
    </>
  );
  if (dialog) {
    const name = (status: string) => statusName(board, status, t);
    return (
      <Dialog
        title={card ? detailTitle(board, card, name, t('noList')) || t('card') : t('card')}
        onClose={closeCard}
        size="wide"
        className="card-dialog"
        actions={card && board && writableOn(w, card, board.id) ? <CardActions c={c} w={w} t={t} card={card} board={board} detail /> : undefined}
      >
        {content}
      </Dialog>
    );
  }
  return (
    <Panel title={t('card')} onClose={closeCard} className="card-panel">
      {content}
    </Panel>
  );
}

interface BodyProps {
  c: RoomContextValue;
  w: Work;
  t: CardText;
  names: (key: string) => readonly string[];
  card: CardRecord;
  board: BoardRecord | null;
  drafts: Drafts;
  focus?: string;
}

const Body = memo(
  function Body(props: BodyProps & { seen: RoomContextValue }) {
    return <CardBody {...props} />;
  },
  (before, after) => before.seen === after.seen && before.card === after.card && before.board === after.board && before.t === after.t && before.w === after.w && before.focus === after.focus,
);

function CardBody({ c, w, t, names, card, board, drafts, focus }: BodyProps) {
  const [error, setError] = useState<string | null>(null);
  const [dates, setDates] = useState(false);
  const [adding, setAdding] = useState(0);
  const [attachAsked, setAttachAsked] = useState(0);
  const [membersAsked, setMembersAsked] = useState(0);
  const [tool, setTool] = useState<'copy' | 'template' | 'link' | 'unlink' | 'transfer' | 'inboxCopy' | null>(null);
  // D and L on the board open the card at its dates or its labels. They open once the card's
  // dialog is shown: a modal shown before it would sit under it.
  useEffect(() => {
    const frame = requestAnimationFrame(() => {
      if (focus === 'dates' && hasTitle(card) && scheduleVisible(w, card)) setDates(true);
      else if (focus === 'labels' && board) labelsButton.current?.querySelector<HTMLElement>(`[data-board="${CSS.escape(board.id)}"] > button`)?.click();
    });
    return () => cancelAnimationFrame(frame);
  }, []); // eslint-disable-line react-hooks/exhaustive-deps
  const labelsButton = useRef<HTMLDivElement>(null);
  const point: CardPoint | null = board ? cardPoint(w, card, board.id) : null;
  const shown: Shown = { card, point };
  const writable = board ? writableOn(w, card, board.id) : w.canWriteCard(card);
  const linked = card.page !== null && card.block !== null;
  const page = linked ? w.data.pages[card.page!] : undefined;
  const mac = c.s.env?.platform === 'macos';
  const write = (patch: Record<string, unknown>) => {
    setError(null);
    writeShown(w, shown, patch).catch((caught: unknown) => setError(t(errorCode(caught))));
  };
  const run = (action: () => void) => {
    try {
      action();
      setError(null);
      w.action(() => w.flush());
    } catch (caught) {
      setError(t(errorCode(caught)));
    }
  };
  const columnName = (status: string) => statusName(board, status, t);
  const archived = board ? card.data[`archived:${board.id}`] === true : false;
  const listClosed = board && !archived && isHidden(card, board);
  const labelRows = labelBoards(w, card, (each) => writableOn(w, card, each.id));
  const fields = cardFields(w, card);
  const choices = boardChoices(w, card, c.locale);
  const adds = addParts(w, card, board, labelRows);
  const addPart = (part: AddPart) => {
    if (part === 'labels') requestAnimationFrame(() => labelsButton.current?.querySelector<HTMLElement>(`[data-board="${CSS.escape(board!.id)}"] > button`)?.click());
    else if (part === 'dates') setDates(true);
    else if (part === 'checklist') setAdding((n) => n + 1);
    else if (part === 'members') setMembersAsked((n) => n + 1);
    else setAttachAsked((n) => n + 1);
  };
  const copyable = !!board && writable;
  // An inbox card of the open personal space, seen by its owner.
  const inboxCard = typeof card.data.inboxAt === 'number' && writable && c.s.hasInbox(c.s.work, w);
  const templatable = hasTitle(card) || linked ? templateBoards(w, card).length > 0 : false;
  const linkable = w.canWriteCard(card) && !card.data.inboxAt && linkPages(w, card).length > 0;
  const unlinkable = linked && w.canWriteCard(card);
  // Watching and the card's link are for cloud cards of their own, never inbox cards.
  const cloudCard = hasTitle(card) && !card.data.inboxAt && w.cardShared(card) === true && !!w.connection && w.state !== 'revoked' && w.state !== 'expired';
  const watching = cloudCard && w.watched('card', card.id) !== undefined;
  const copyLink = () => {
    setError(null);
    Promise.resolve()
      .then(() => copyText(cardLink(c.s.env?.api, w.connection!.id, card.id, board?.id ?? null)))
      .then(() => c.toast({ label: t('linkCopied') }), (caught: unknown) => setError(t(errorCode(caught))));
  };
  const deletable = hasPopup('deleteTask') && w.canWriteCard(card) && !card.data.boards.some((id) => w.data.boards[id]?.data.closed);

  const parts = sideParts(w, card);
  const main = (
    <>
      {board && archived && (
        <div className="card-banner" role="status">
          <span>{t('archivedHere')}</span>
          {writable && (
            <button type="button" className="btn btn-secondary size-sm" onClick={() => run(() => archiveOnBoard(w, captureBoard(w, board), card, false))}>
              {t('restoreToBoard')}
            </button>
          )}
        </div>
      )}
      {listClosed && (
        <div className="card-banner" role="status">
          <span>{t('listArchived')}</span>
        </div>
      )}
      <div className="card-title-row">
        <input
          type="checkbox"
          className="card-complete"
          checked={card.data.status === 'done'}
          disabled={!writable}
          aria-label={card.data.status === 'done' ? t('reopen') : t('complete')}
          onChange={(event) => write({ status: event.target.checked ? 'done' : 'todo' })}
        />
        <TitleField w={w} card={card} t={t} drafts={drafts} writable={writable} autoFocus={focus === 'title'} mac={mac} />
      </div>
      {writable && adds.length > 0 && (
        <div className="card-add">
          <MenuButton label={t('addToCard')} icon={Plus} text={t('addToCard')} align="left" className="card-add-menu">
            {() =>
              adds.map((part) => (
                <button key={part} type="button" className="row" role="menuitem" onClick={() => addPart(part)}>
                  <span className="row-label">{t(part)}</span>
                </button>
              ))
            }
          </MenuButton>
        </div>
      )}
      {linked && page && (
        <button type="button" className="btn btn-quiet size-sm card-source" onClick={() => w.action(() => c.open({ kind: 'page', id: page.id }, card.block!))}>
          <FileText aria-hidden />
          <span>{shownName(page.path)}</span>
        </button>
      )}

      <section className="card-section card-fields" aria-label={t('fields')}>
        <label className="field">
          <span className="field-label">{t('status')}</span>
          <select value={card.data.status} disabled={!writable} onChange={(event) => write({ status: event.target.value })}>
            {statuses.map((status) => (
              <option key={status} value={status}>
                {columnName(status)}
              </option>
            ))}
          </select>
        </label>
        <label className="field">
          <span className="field-label">{t('priority')}</span>
          <select value={card.data.priority} disabled={!writable} onChange={(event) => write({ priority: event.target.value })}>
            {PRIORITIES.map((priority) => (
              <option key={priority} value={priority}>
                {t(priority)}
              </option>
            ))}
          </select>
        </label>
        {hasTitle(card) && scheduleVisible(w, card) ? (
          <InlineDue w={w} card={card} t={t} locale={c.locale} writable={writable} open={() => setDates(true)} fail={setError} />
        ) : (
          <div className="field">
            <span className="field-label">{t('dueDate')}</span>
            <DateInput value={card.data.due ?? ''} label={t('dueDate')} disabled={!writable} min={typeof card.data.start === 'string' ? card.data.start : undefined} onCommit={(value) => write({ due: value === '' ? null : value })} />
          </div>
        )}
        <CardMembers w={w} t={t} locale={c.locale} card={card} toast={(label, undo) => c.toast({ label, undo })} asked={membersAsked} />
        {fields.map((field) => (
          <FieldInput key={field.id} w={w} card={card} field={field} t={t} writable={writable && writableOn(w, card, field.board)} fail={setError} />
        ))}
      </section>
      {error && (
        <p className="form-error" role="alert">
          {error}
        </p>
      )}

      {labelRows.length > 0 && (
        <section className="card-section card-labels" aria-label={t('labels')} ref={labelsButton}>
          {labelRows.map((each) => (
            <LabelsRow key={each.id} w={w} board={each} card={card} point={cardPoint(w, card, each.id)} t={t} />
          ))}
        </section>
      )}

      {hasTitle(card) && <CardDescription w={w} card={card} t={t} names={names} drafts={drafts} mac={mac} follow={(url) => w.action(() => c.link(url))} />}

      {hasTitle(card) ? (
        (listsOf(card).length > 0 || adding > 0) && <ChecklistEditor c={c} w={w} t={t} card={card} mac={mac} writable={writable} adding={adding} />
      ) : (
        linked && <PageChecklist w={w} t={t} card={card} mac={mac} />
      )}

      <CardAttachments
        w={w}
        t={t}
        locale={c.locale}
        card={card}
        project={w.data.connection?.personal ? null : w.data.name}
        round={() => c.s.live?.sync() ?? Promise.reject(new QuillfenError('network'))}
        showStatus={() => c.show({ type: 'status' })}
        api={c.s.api}
        session={c.s}
        adding={attachAsked}
      />

      {choices.length > 0 && (
        <section className="card-section card-boards">
          <h3 className="card-section-title">{t('onBoards')}</h3>
          <div className="rows">
            {choices.map(({ board: each, on, last }) => (
              <div key={each.id} className="card-board-choice">
                <label className="choice">
                  <input type="checkbox" checked={on} disabled={!w.canWriteCard(card) || (on && last) || !!each.data.closed} onChange={(event) => run(() => void setOnBoard(w, card, each.id, event.target.checked))} />
                  <span>{each.data.name}</span>
                </label>
                {on && !each.data.closed && (
                  <button type="button" className="btn btn-quiet size-sm" onClick={() => w.action(() => c.open({ kind: 'board', id: each.id }))}>
                    {t('goToBoard', each.data.name)}
                  </button>
                )}
              </div>
            ))}
          </div>
          {linked && !hasTitle(card) && hasPopup('taskLink') && w.canWriteCard(card) && (
            <button type="button" className="btn btn-quiet size-sm" onClick={() => c.show({ type: 'taskLink', page: card.page!, block: card.block! })}>
              {t('anotherBoard')}
            </button>
          )}
        </section>
      )}

      {dates && <CardSchedule w={w} card={card} board={board} t={t} locale={c.locale} close={() => setDates(false)} />}

      {inboxCard && (
        <section className="card-section card-tools card-inbox-actions" aria-label={t('personalInbox')}>
          <div className="card-row-actions">
            {!card.data.inboxArchived && c.s.projects.some((project) => typeof project.role === 'number' && project.role >= 3) && (
              <button type="button" className="btn btn-secondary size-sm" onClick={() => setTool('transfer')}>
                {t('moveToBoard')}
              </button>
            )}
            {!card.data.inboxArchived && hasTitle(card) && inboxSession(c) && (
              <button type="button" className="btn btn-secondary size-sm card-inbox-copy" onClick={() => setTool('inboxCopy')}>
                {t('copyCard')}
              </button>
            )}
            <button
              type="button"
              className="btn btn-secondary size-sm card-inbox-archive"
              onClick={() =>
                run(() => {
                  const archived = !card.data.inboxArchived;
                  const undo = w.archiveInbox([card], archived);
                  c.toast({ label: t(archived ? 'archivedInInbox' : 'restoredToInbox'), undo: () => run(undo) });
                })
              }
            >
              {card.data.inboxArchived ? t('restoreToInbox') : t('archiveInInbox')}
            </button>
          </div>
        </section>
      )}
      {tool === 'transfer' && inboxCard && <TransferDialog inbox={w} card={card} close={() => setTool(null)} />}
      {tool === 'inboxCopy' && inboxCard && <InboxCardCopy c={c} w={w} t={t} card={card} close={() => setTool(null)} />}
      {(copyable || templatable || linkable || unlinkable || cloudCard) && (
        <section className="card-section card-tools" aria-label={t('cardTools')}>
          <div className="card-row-actions">
            {linkable && (
              <button type="button" className="btn btn-secondary size-sm" onClick={() => setTool('link')}>
                {linked ? t('chooseSourceBlock') : t('linkToPage')}
              </button>
            )}
            {unlinkable && (
              <button type="button" className="btn btn-secondary size-sm" onClick={() => setTool('unlink')}>
                {t('unlinkFromPage')}
              </button>
            )}
            {copyable && (
              <button type="button" className="btn btn-secondary size-sm" onClick={() => setTool('copy')}>
                {t('copyCard')}
              </button>
            )}
            {templatable && (
              <button type="button" className="btn btn-secondary size-sm" onClick={() => setTool('template')}>
                {t('saveAsTemplate')}
              </button>
            )}
            {cloudCard && (
              <button
                type="button"
                className="btn btn-secondary size-sm"
                aria-pressed={watching}
                onClick={() =>
                  run(() => {
                    w.setWatch('card', card.id, !watching);
                    if (!watching) c.toast({ label: t('watchStarted') });
                  })
                }
              >
                {watching ? t('stopWatching') : t('watchCard')}
              </button>
            )}
            {cloudCard && (
              <button type="button" className="btn btn-secondary size-sm" onClick={copyLink}>
                {t('copyLink')}
              </button>
            )}
          </div>
        </section>
      )}
      {tool === 'copy' && board && <CopyCardDialog c={c} w={w} t={t} cards={[card]} board={board} close={() => setTool(null)} />}
      {tool === 'template' && <SaveTemplateDialog c={c} w={w} t={t} card={card} close={() => setTool(null)} />}
      {tool === 'link' && <LinkDialog w={w} t={t} card={card} close={() => setTool(null)} />}
      {tool === 'unlink' && (
        <Dialog title={t('unlinkFromPage')} onClose={() => setTool(null)} size="compact">
          <p className="dialog-message">{t('unlinkNote')}</p>
          <div className="dialog-actions">
            <button type="button" className="btn btn-secondary" data-autofocus onClick={() => setTool(null)}>
              {t('cancel')}
            </button>
            <button
              type="button"
              className="btn btn-primary"
              onClick={() => {
                run(() => w.detachCard(card.id, t('checklist')));
                setTool(null);
              }}
            >
              {t('unlink')}
            </button>
          </div>
        </Dialog>
      )}

      {deletable && (
        <div className="card-foot">
          <button type="button" className="btn btn-quiet size-sm danger" onClick={() => c.show({ type: 'deleteTask', id: card.id })}>
            {t('deleteCard')}
          </button>
        </div>
      )}
    </>
  );
  if (parts.length === 0) return <div className="card-detail">{main}</div>;
  return (
    <CardColumns
      t={t}
      main={main}
      side={
        <>
          {parts.includes('discussion') && <CardDiscussion w={w} t={t} locale={c.locale} card={card} me={c.s.user?.name ?? null} />}
          {parts.includes('activity') && <CardActivity w={w} t={t} locale={c.locale} card={card} api={c.s.api} />}
        </>
      }
    />
  );
}

function FieldInput({ w, card, field, t, writable, fail }: { w: Work; card: CardRecord; field: CardField; t: CardText; writable: boolean; fail: (text: string | null) => void }) {
  const key = `field:${field.id}`;
  const shown: Shown = { card, point: cardPoint(w, card, field.board) };
  const write = (input: string | boolean) => {
    try {
      const value = fieldValue(field.kind, input);
      if (JSON.stringify(value) === JSON.stringify(card.data[key] ?? null)) return;
      fail(null);
      writeShown(w, shown, { [key]: value }).catch((caught: unknown) => fail(t(errorCode(caught))));
    } catch (caught) {
      fail(t(errorCode(caught)));
    }
  };
  const input = fieldInput(field.kind, field.value);
  if (field.kind === 'check') {
    return (
      <label className="choice card-field-check">
        <input type="checkbox" checked={input === true} disabled={!writable} onChange={(event) => write(event.target.checked)} />
        <span>{field.name}</span>
      </label>
    );
  }
  if (field.kind === 'date') {
    return (
      <div className="field">
        <span className="field-label">{field.name}</span>
        <DateInput value={input as string} label={field.name} disabled={!writable} onCommit={write} />
      </div>
    );
  }
  return (
    <label className="field">
      <span className="field-label">{field.name}</span>
      <TextFieldInput kind={field.kind} value={input as string} disabled={!writable} onCommit={write} />
    </label>
  );
}

/** A text or number field that writes when it is left or Enter is pressed; Escape puts it back. */
function TextFieldInput({ kind, value, disabled, onCommit }: { kind: 'text' | 'number'; value: string; disabled: boolean; onCommit: (value: string) => void }) {
  const [draft, setDraft] = useState<string | null>(null);
  return (
    <input
      type={kind === 'number' ? 'number' : 'text'}
      value={draft ?? value}
      disabled={disabled}
      onChange={(event) => setDraft(event.target.value)}
      onKeyDown={(event) => {
        if (event.nativeEvent.isComposing) return;
        if (event.key === 'Enter') {
          event.preventDefault();
          if (draft !== null) onCommit(draft);
          setDraft(null);
        } else if (event.key === 'Escape' && draft !== null && draft !== value) {
          event.preventDefault();
          setDraft(null);
        }
      }}
      onBlur={() => {
        if (draft !== null && draft !== value) onCommit(draft);
        setDraft(null);
      }}
    />
  );
}
