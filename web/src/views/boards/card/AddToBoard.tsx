// "Add to board" for a line of a page: puts the line's card on boards of the page's sharedness,
// on a new board too. A new board and the card are written as one: both or neither.

import { useMemo, useState } from 'react';
import { errorCode, fail } from '../../../shell/host/errors';
import { Dialog } from '../../../shell/ui/dialog';
import { stripInline } from '../../../workspace/document/inline';
import { newBoard } from '../../../workspace/cards/order';
import type { BoardRecord, CardRecord } from '../../../workspace/cards/cards';
import type { Work } from '../../../workspace/work/work';
import { useRoom } from '../../room/context';
import { activePeople, projectPeople } from '../model';
import type { PopupProps } from '../../room/registry';
import { DateInput } from './DateInput';
import { cardText, type CardText } from './messages';
import { staged } from './stage';

const BOARD_NAME = 160;
const STATUS_LISTS: Readonly<Record<string, number>> = { todo: 0, doing: 1, done: 2 };

/** What the dialog saw when it opened: the line, its card and the access. */
interface Opened {
  readonly raw: string;
  readonly card: CardRecord | undefined;
  readonly access: number;
}

/**
 * Adds the line's card to the chosen boards, creating the new board first when asked; on any
 * failure neither the board nor the card stays. Returns the card.
 */
export function addToBoards(
  w: Work,
  page: string,
  block: string,
  opened: Opened,
  choice: {
    boards: readonly string[];
    create: { name: string; byStatus: boolean; language: 'ru' | 'en' } | null;
    due: string | null;
    /** On a cloud page: the card's one assignee, or null for none. */
    assignee?: string | null;
  },
): CardRecord {
  const row = w.docs.get(page)?.block(block);
  if (!row || row.raw !== opened.raw || w.linked(page, block) !== opened.card || w.accessVersion !== opened.access) fail('view_changed');
  if (choice.boards.length === 0 && !choice.create) fail('invalid_reference');
  const shared = w.data.pages[page]?.shared ?? false;
  return staged(w, () => {
    const boards = [...choice.boards];
    const patch: Record<string, unknown> = {};
    if (choice.create) {
      const made = newBoard(choice.create.name, choice.create.language);
      const record: BoardRecord = choice.create.byStatus ? { ...made, data: { ...made.data, lists: [] } } : made;
      const saved = w.saveBoard(choice.create.name, shared, record);
      boards.push(saved.id);
      const status = opened.card?.data.status ?? (/^[ \t]*[-+*][ \t]+\[[xX]\]/.test(row.raw) ? 'done' : 'todo');
      const list = saved.data.lists?.[STATUS_LISTS[status] ?? 0];
      if (list) patch[`list:${saved.id}`] = list.id;
    }
    if (choice.due !== null && choice.due !== (opened.card?.data.due ?? null)) patch.due = choice.due;
    if (choice.assignee !== undefined && choice.assignee !== (opened.card?.data.assignee ?? null)) {
      // Only a cloud page's card has people, and only someone who may still see the project.
      if (!shared || !w.connection || (choice.assignee !== null && !activePeople(w).has(choice.assignee))) fail('invalid_reference');
      patch.assignee = choice.assignee;
    }
    const held = w.linked(page, block);
    if (held) {
      w.changeCard(held, { ...patch, boards: [...new Set([...held.data.boards, ...boards])] });
      return w.data.tasks[held.id]!;
    }
    return w.bind(page, block, boards, patch);
  });
}

export function AddToBoardDialog({ popup, close }: PopupProps<'taskLink'>) {
  const c = useRoom();
  const w = c.w as unknown as Work;
  const t: CardText = useMemo(() => cardText(c.locale, c.t as CardText), [c.locale, c.t]);
  const { page, block } = popup;
  const record = w.data.pages[page];
  const row = w.docs.get(page)?.block(block);
  const [opened] = useState<Opened | null>(() => (row ? { raw: row.raw, card: w.linked(page, block), access: w.accessVersion } : null));
  const shared = record?.shared ?? false;
  const boards = w.boards.filter((board) => !board.data.closed && w.data.sharedBoards.includes(board.id) === shared);
  const held = opened?.card;
  const [chosen, setChosen] = useState<ReadonlySet<string>>(() => new Set());
  const [create, setCreate] = useState(boards.length === 0);
  const [name, setName] = useState(t('defaultBoardName'));
  const [byStatus, setByStatus] = useState(false);
  const [due, setDue] = useState<string>(typeof held?.data.due === 'string' ? held.data.due : '');
  const people = shared && w.connection ? [...activePeople(w).keys()] : null;
  const [assignee, setAssignee] = useState<string>(typeof held?.data.assignee === 'string' ? held.data.assignee : '');
  const nameOf = (id: string) => projectPeople(w).find((person) => person.id === id)?.name || id;
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  if (!opened || !row || !record) {
    return (
      <Dialog title={t('addToBoard')} onClose={close} size="compact">
        <p className="dialog-message">{t('missing_block')}</p>
      </Dialog>
    );
  }
  const submit = () => {
    if (busy) return;
    setBusy(true);
    setError(null);
    Promise.resolve()
      .then(async () => {
        addToBoards(w, page, block, opened, {
          boards: [...chosen],
          create: create ? { name, byStatus, language: c.locale === 'ru' ? 'ru' : 'en' } : null,
          due: due === '' ? null : due,
          assignee: people ? (assignee === '' ? null : assignee) : undefined,
        });
        await w.flush();
        close();
        const card = w.linked(page, block);
        c.toast({ label: t('cardAddedToBoard'), open: card ? () => c.inspect({ kind: 'task', id: card.id }) : undefined });
      })
      .catch((caught: unknown) => {
        const code = errorCode(caught);
        setError(code === 'view_changed' ? t('reopenAddToBoard') : t(code));
      })
      .finally(() => setBusy(false));
  };
  const nothing = chosen.size === 0 && !create;
  return (
    <Dialog title={t('addToBoard')} onClose={close} onSubmit={submit} busy={busy}>
      <p className="dialog-message add-board-line">{stripInline(row.text).trim() || row.text}</p>
      {boards.length > 0 && (
        <div className="rows">
          {boards.map((board) => {
            const on = !!held?.data.boards.includes(board.id);
            return (
              <label key={board.id} className="choice">
                <input
                  type="checkbox"
                  checked={on || chosen.has(board.id)}
                  disabled={on}
                  onChange={(event) => {
                    const next = new Set(chosen);
                    if (event.target.checked) next.add(board.id);
                    else next.delete(board.id);
                    setChosen(next);
                  }}
                />
                <span>{board.data.name}</span>
              </label>
            );
          })}
        </div>
      )}
      <label className="choice">
        <input type="checkbox" checked={create} onChange={(event) => setCreate(event.target.checked)} />
        <span>{t('newBoard')}</span>
      </label>
      {create && (
        <>
          <label className="field">
            <span className="field-label">{t('boardName')}</span>
            <input value={name} maxLength={BOARD_NAME} onChange={(event) => setName(event.target.value)} />
          </label>
          <label className="choice">
            <input type="checkbox" checked={byStatus} onChange={(event) => setByStatus(event.target.checked)} />
            <span>{t('groupByStatus')}</span>
          </label>
        </>
      )}
      <div className="field">
        <span className="field-label">{t('dueDate')}</span>
        <DateInput value={due} label={t('dueDate')} min={typeof held?.data.start === 'string' ? held.data.start : undefined} onCommit={setDue} />
      </div>
      {people && (
        <label className="field">
          <span className="field-label">{t('part.assignee')}</span>
          <select value={assignee} onChange={(event) => setAssignee(event.target.value)}>
            <option value="">{t('unassigned')}</option>
            {[...new Set(assignee === '' ? people : [assignee, ...people])].map((id) => (
              <option key={id} value={id}>
                {people.includes(id) ? nameOf(id) : t('unavailableMember')}
              </option>
            ))}
          </select>
        </label>
      )}
      {error && (
        <p className="form-error" role="alert">
          {error}
        </p>
      )}
      <div className="dialog-actions">
        <button type="button" className="btn btn-secondary" onClick={close}>
          {t('cancel')}
        </button>
        <button type="submit" className="btn btn-primary" disabled={busy || nothing || (create && name.trim() === '')}>
          {t('addToBoard')}
        </button>
      </div>
    </Dialog>
  );
}
