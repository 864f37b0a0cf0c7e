// "Move list to another board": the plan of the move for the board chosen, what blocks it,
// then the move as one transfer; its toast opens the destination or undoes the move.

import { useMemo, useState } from 'react';
import { errorCode } from '../../../shell/host/errors';
import type { Work } from '../../../workspace/work/work';
import { Dialog, FormActions } from '../../popups/Dialog';
import { useRoom } from '../../room/context';
import type { PopupProps } from '../../room/registry';
import { LIST_NAME_POINTS } from '../copy/names';
import { moveText, type MoveText } from './messages';
import { applyListMove, planListMove, type MovePlan } from './model';
import './move.css';

type Plan = ReturnType<typeof planListMove>;

function blockText(plan: MovePlan, t: MoveText): string | null {
  if (!plan.block) return null;
  return plan.block.kind === 'duplicate' ? t('duplicate', plan.block.count) : t(plan.block.kind);
}

function titleOf(w: Work, card: MovePlan['cards'][number], t: MoveText): string {
  if (typeof card.data.title === 'string' && card.data.title !== '') return card.data.title;
  return w.cardLabel(card) || t('unavailable');
}

export function MoveListDialog({ popup, close }: PopupProps<'moveList'>) {
  const c = useRoom();
  const w = c.w as unknown as Work;
  const t = useMemo(() => moveText(c.locale, c.t), [c.locale, c.t]);
  const sourceId = popup.board as string;
  const listId = popup.list as string;
  const source = w.data.boards[sourceId];
  const cloud = w.data.sharedBoards.includes(sourceId);
  const boards = useMemo(() => w.boards.filter((board) => board.id !== sourceId && !board.data.closed && w.data.sharedBoards.includes(board.id) === cloud), []);
  const [target, setTarget] = useState(boards[0]?.id ?? '');
  const [round, setRound] = useState(0);
  const planned = useMemo((): { plan: Plan | null; error: string | null } => {
    if (!target) return { plan: null, error: null };
    try {
      return { plan: planListMove(w, sourceId, listId, target), error: null };
    } catch (caught) {
      return { plan: null, error: errorCode(caught) };
    }
  }, [target, round]);
  const plan = planned.plan;
  const [name, setName] = useState<string | null>(null);
  const [position, setPosition] = useState<string>('end');
  const [understood, setUnderstood] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const shownName = name ?? plan?.name ?? '';
  const list = (source?.data.lists ?? []).find((entry) => entry.id === listId);

  const submit = () => {
    if (!plan || busy || plan.block) return;
    setBusy(true);
    setError(null);
    applyListMove(w, plan, position === 'end' ? null : position, shownName).then(
      (result) => {
        setBusy(false);
        close();
        c.toast({
          label: t('moved', result.target.data.name),
          open: () => c.open({ kind: 'board', id: result.target.id }),
          undo: () => result.undo(),
        });
      },
      (caught: unknown) => {
        setBusy(false);
        setError(errorCode(caught));
      },
    );
  };

  const stale = error === 'stale_edit' || error === 'audience_changed' || planned.error === 'stale_edit';
  const blocked = plan ? blockText(plan, t) : null;
  return (
    <Dialog title={t('moveList')} close={close} size="normal" onSubmit={submit} className="move-dialog">
      <p className="field">
        <span className="field-label">{source?.data.name ?? ''}</span>
        <span>{list?.name ?? ''}</span>
      </p>
      {boards.length === 0 ? (
        <p className="field-hint">{t('noBoard')}</p>
      ) : (
        <label className="field">
          <span className="field-label">{t('chooseBoard')}</span>
          <select
            value={target}
            onChange={(event) => {
              setTarget(event.target.value);
              setName(null);
              setPosition('end');
              setError(null);
            }}
          >
            {boards.map((board) => (
              <option key={board.id} value={board.id}>
                {board.data.name}
              </option>
            ))}
          </select>
        </label>
      )}
      {stale && (
        <>
          <p className="form-error" role="alert">
            {t('changed')}
          </p>
          <button
            type="button"
            className="btn btn-secondary size-sm"
            onClick={() => {
              setError(null);
              setName(null);
              setRound((n) => n + 1);
            }}
          >
            {t('refreshPreview')}
          </button>
        </>
      )}
      {planned.error && !stale && (
        <p className="form-error" role="alert">
          {t(planned.error)}
        </p>
      )}
      {plan && blocked && (
        <p className="form-error" role="alert">
          {blocked}
        </p>
      )}
      {plan && !blocked && (
        <>
          <label className="field">
            <span className="field-label">{t('listName')}</span>
            <input value={shownName} maxLength={LIST_NAME_POINTS} required onChange={(event) => setName(event.target.value)} />
          </label>
          <label className="field">
            <span className="field-label">{t('position')}</span>
            <select value={position} onChange={(event) => setPosition(event.target.value)}>
              {plan.positions.map((entry, i) => (
                <option key={entry.before ?? 'end'} value={entry.before ?? 'end'}>
                  {entry.before === null ? t('atEnd') : t('before', i + 1, entry.name)}
                </option>
              ))}
            </select>
          </label>
          <p className="field-hint">
            {t('cards', plan.cards.length)} · {t('archived', plan.archived)}
          </p>
          <p className="field-hint">
            {t('includes')}
            {plan.members}
          </p>
          <ol className="move-cards">
            {plan.cards.map((card) => (
              <li key={card.id}>
                {titleOf(w, card, t)}
                {card.data[`archived:${sourceId}`] === true ? t('archivedMark') : ''}
              </li>
            ))}
          </ol>
          {plan.labels.length > 0 && (
            <p className="field">
              <span className="field-label">{t('newLabels')}</span>
              <span>{plan.labels.map((entry) => entry.label.name).join(', ')}</span>
            </p>
          )}
          {plan.fields.length > 0 && (
            <p className="field">
              <span className="field-label">{t('fieldsToAdd')}</span>
              <span>{plan.fields.map((entry) => entry.name).join(', ')}</span>
            </p>
          )}
          {plan.shared && (
            <label className="choice">
              <input type="checkbox" checked={understood} onChange={(event) => setUnderstood(event.target.checked)} />
              <span>{t('guests')}</span>
            </label>
          )}
        </>
      )}
      {error && !stale && (
        <p className="form-error" role="alert">
          {t(error)}
        </p>
      )}
      <FormActions back={close} submit={t('move')} disabled={busy || !plan || !!blocked || stale || shownName.trim() === '' || (plan.shared && !understood)} />
    </Dialog>
  );
}
