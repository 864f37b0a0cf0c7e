// "Dates and reminders": the card's start and due dates, due time, reminder and repeat in one
// form; and the inline due date of the detail with its summary. Both write through the same
// checked patch, refused when the card changed since the form was opened.

import { useState } from 'react';
import { errorCode } from '../../../../shell/host/errors';
import { Dialog } from '../../../../shell/ui/dialog';
import { cardStamp, schedulePatch, scheduleOf, type Schedule } from '../../../../workspace/cards/schedule';
import type { BoardRecord, CardRecord } from '../../../../workspace/cards/cards';
import type { Work } from '../../../../workspace/work/work';
import { DateInput } from '../DateInput';
import type { CardText } from '../messages';
import { statusName } from '../place';
import { reminderLabel, reminderOffsets, repeatLabel, repeatRules, scheduleHints, scheduleProblem, scheduleSummary } from './form';
import { reminderScope } from './reminders';

const FIRST_DAY = '0001-01-01';
const LAST_DAY = '9999-12-31';

function isBlockCard(card: CardRecord): boolean {
  return card.page !== null && card.block !== null;
}

/** Writes a schedule as the form wanted it, checked against the card as it was when shown. */
function writeSchedule(w: Work, card: CardRecord, stamp: ReturnType<typeof cardStamp>, wanted: Schedule): boolean {
  const { card: current, patch } = schedulePatch(reminderScope(w), stamp, wanted);
  if (Object.keys(patch).length === 0) return false;
  w.changeCard(current, patch);
  return true;
}

export function InlineDue({ w, card, t, locale, writable, open, fail }: { w: Work; card: CardRecord; t: CardText; locale: string; writable: boolean; open: () => void; fail: (text: string | null) => void }) {
  const summary = scheduleSummary(t, locale, card);
  return (
    <div className="field card-due">
      <span className="field-label">{t('dueDate')}</span>
      <div className="card-row-actions">
        <DateInput
          value={card.data.due ?? ''}
          label={t('dueDate')}
          disabled={!writable}
          min={typeof card.data.start === 'string' ? card.data.start : undefined}
          onCommit={(value) => {
            try {
              fail(null);
              if (writeSchedule(w, card, cardStamp(reminderScope(w), card), { ...scheduleOf(card), due: value === '' ? null : value })) w.action(() => w.flush());
            } catch (caught) {
              fail(t(errorCode(caught)));
            }
          }}
        />
        {writable && (
          <button type="button" className="btn btn-quiet size-sm card-dates-button" onClick={open}>
            {t('datesAndReminders')}
          </button>
        )}
      </div>
      {summary && <span className="field-hint card-due-summary">{summary}</span>}
    </div>
  );
}

export function CardSchedule({ w, card, board, t, locale, close }: { w: Work; card: CardRecord; board: BoardRecord | null; t: CardText; locale: string; close: () => void }) {
  const [stamp] = useState(() => cardStamp(reminderScope(w), card));
  const [wanted, setWanted] = useState<Schedule>(() => scheduleOf(card));
  const [error, setError] = useState<string | null>(null);
  const set = (patch: Partial<Schedule>) => setWanted((held) => {
    const next = { ...held, ...patch };
    return next.due === null ? { ...next, dueTime: null, reminder: null, repeat: null } : next;
  });
  const problem = scheduleProblem(wanted);
  const hints = scheduleHints(t, locale, card, wanted, statusName(board, 'todo', t));
  const free = !isBlockCard(card);
  const save = () => {
    if (problem) return;
    try {
      if (writeSchedule(w, card, stamp, wanted)) w.action(() => w.flush());
      close();
    } catch (caught) {
      setError(t(errorCode(caught)));
    }
  };
  return (
    <Dialog title={t('datesAndReminders')} onClose={close} onSubmit={save} className="card-schedule">
      <div className="field-row">
        <div className="field">
          <span className="field-label">{t('startDate')}</span>
          <DateInput value={wanted.start ?? ''} label={t('startDate')} min={FIRST_DAY} max={wanted.due ?? LAST_DAY} onCommit={(value) => set({ start: value === '' ? null : value })} />
        </div>
        <div className="field">
          <span className="field-label">{t('dueDate')}</span>
          <DateInput value={wanted.due ?? ''} label={t('dueDate')} min={wanted.start ?? FIRST_DAY} max={LAST_DAY} onCommit={(value) => set({ due: value === '' ? null : value })} />
        </div>
        <div className="field">
          <span className="field-label">{t('dueTime')}</span>
          <DateInput type="time" value={wanted.dueTime ?? ''} label={t('dueTime')} disabled={wanted.due === null} onCommit={(value) => set({ dueTime: value === '' ? null : value })} />
        </div>
      </div>
      <div className="field-row">
        <label className="field">
          <span className="field-label">{t('reminderField')}</span>
          <select value={wanted.reminder === null ? '' : String(wanted.reminder)} disabled={wanted.due === null} onChange={(event) => set({ reminder: event.target.value === '' ? null : Number(event.target.value) })}>
            <option value="">{t('none')}</option>
            {reminderOffsets.map((minutes) => (
              <option key={minutes} value={String(minutes)}>
                {reminderLabel(t, minutes)}
              </option>
            ))}
          </select>
        </label>
        {free && (
          <label className="field">
            <span className="field-label">{t('repeat')}</span>
            <select value={wanted.repeat ?? ''} disabled={wanted.due === null} onChange={(event) => set({ repeat: event.target.value === '' ? null : event.target.value })}>
              <option value="">{t('none')}</option>
              {repeatRules.map((rule) => (
                <option key={rule} value={rule}>
                  {repeatLabel(t, rule)}
                </option>
              ))}
            </select>
          </label>
        )}
      </div>
      {problem && (
        <p className="form-error" role="alert">
          {t(problem)}
        </p>
      )}
      {hints.map((hint) => (
        <p key={hint} className="field-hint">
          {hint}
        </p>
      ))}
      {error && (
        <p className="form-error" role="alert">
          {error}
        </p>
      )}
      <div className="dialog-actions">
        <button type="button" className="btn btn-secondary" onClick={close}>
          {t('cancel')}
        </button>
        <button type="submit" className="btn btn-primary" disabled={!!problem}>
          {t('save')}
        </button>
      </div>
    </Dialog>
  );
}
