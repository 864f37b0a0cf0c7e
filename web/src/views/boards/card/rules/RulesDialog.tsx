// "Board rules": the personal rules of one board on this device, listed with their summaries,
// switched on and off, created, edited and deleted. The dialog works only while the project,
// the access and the board's sharedness it opened with stand and the board can be edited.

import { useMemo, useState } from 'react';
import { Pencil, Trash2 } from 'lucide-react';
import { errorCode } from '../../../../shell/host/errors';
import { newId } from '../../../../shell/host/command';
import { Dialog } from '../../../../shell/ui/dialog';
import { openLists } from '../../../../workspace/cards/order';
import type { BoardRecord } from '../../../../workspace/cards/cards';
import { ruleProblem, RULES_PER_BOARD, type Rule } from '../../../../workspace/work/rules';
import type { Work } from '../../../../workspace/work/work';
import { useRoom } from '../../../room/context';
import type { PopupProps } from '../../../room/registry';
import { cardText, type CardText } from '../messages';
import { statusName } from '../place';
import { ACTIONS, defaultRule, defaultTrigger, problemText, ruleSummary, switchAction, TRIGGERS, type Action, type Trigger } from './summary';

const STATUSES = ['todo', 'doing', 'done'] as const;
const PRIORITIES = ['low', 'normal', 'high'] as const;
const DAYS = 3650;

type Form = { mode: 'create' | 'edit' | 'delete'; prior: Rule | null; rule: Rule };

export function RulesDialog({ popup, close }: PopupProps<'cardRules'>) {
  const c = useRoom();
  const w = c.w as unknown as Work;
  const t: CardText = useMemo(() => cardText(c.locale, c.t as CardText), [c.locale, c.t]);
  const [opened] = useState(() => ({ project: w.data.id, access: w.accessVersion, shared: w.data.sharedBoards.includes(popup.board) }));
  const [form, setForm] = useState<Form | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const board = w.data.boards[popup.board];
  const usable = !!board && w.data.id === opened.project && w.accessVersion === opened.access && w.data.sharedBoards.includes(popup.board) === opened.shared && w.rulesActive(board);
  if (!board || !usable) {
    return (
      <Dialog title={t('boardRules')} onClose={close} size="compact">
        <p className="dialog-message">{t('rulesReadOnly')}</p>
        <div className="dialog-actions">
          <button type="button" className="btn btn-primary" onClick={close}>
            {t('close')}
          </button>
        </div>
      </Dialog>
    );
  }
  const rules = w.boardRules(board.id);
  const save = (prior: Rule | null, next: Rule | null, after?: () => void) => {
    if (busy) return;
    setBusy(true);
    setError(null);
    w.saveRule(board, prior, next)
      .then(() => after?.())
      .catch((caught: unknown) => setError(t(errorCode(caught))))
      .finally(() => setBusy(false));
  };

  if (form) return <RuleForm t={t} board={board} rules={rules ?? []} form={form} setForm={setForm} busy={busy} error={error} close={() => setForm(null)} save={save} />;

  const enabled = (rules ?? []).filter((rule) => rule.enabled).length;
  return (
    <Dialog title={t('boardRules')} onClose={close} className="rules-dialog">
      <p className="field-hint">{board.data.name}</p>
      <p className="dialog-message">{t('rulesNote')}</p>
      {rules === null ? (
        <p className="form-error">{t('rulesUnreadable')}</p>
      ) : (
        <>
          <div className="rules-head">
            <button type="button" className="btn btn-secondary size-sm" disabled={rules.length >= RULES_PER_BOARD} onClick={() => setForm({ mode: 'create', prior: null, rule: defaultRule(newId()) })}>
              {t('createRule')}
            </button>
            <span className="field-hint">{t('rulesEnabled', enabled, rules.length)}</span>
          </div>
          {rules.length === 0 && <p className="field-hint">{t('rulesExample', statusName(board, 'done', t))}</p>}
          <ul className="rows rule-list">
            {rules.map((rule) => {
              const summary = ruleSummary(t, board, rule);
              const problem = ruleProblem(board, rule, rules);
              const turnedOn = { ...rule, enabled: true };
              const cannotTurnOn = !rule.enabled && ruleProblem(board, turnedOn, rules.map((other) => (other.id === rule.id ? turnedOn : other))) !== null;
              return (
                <li key={rule.id} className="rule-row">
                  <label className="choice rule-switch">
                    <input type="checkbox" role="switch" checked={rule.enabled} disabled={busy || cannotTurnOn} aria-label={t('ruleSwitch', summary)} onChange={(event) => save(rule, { ...rule, enabled: event.target.checked })} />
                    <span className="rule-state">{rule.enabled ? t('ruleOn') : t('ruleOff')}</span>
                  </label>
                  <div className="rule-text">
                    <span>{summary}</span>
                    {problem && <span className="field-hint form-error">{problemText(t, problem)}</span>}
                  </div>
                  <button type="button" className="icon-button size-sm" aria-label={t('editRuleNamed', summary)} onClick={() => setForm({ mode: 'edit', prior: rule, rule })}>
                    <Pencil aria-hidden />
                  </button>
                  <button type="button" className="icon-button size-sm" aria-label={t('deleteRuleNamed', summary)} onClick={() => setForm({ mode: 'delete', prior: rule, rule })}>
                    <Trash2 aria-hidden />
                  </button>
                </li>
              );
            })}
          </ul>
          {rules.length >= RULES_PER_BOARD && <p className="field-hint">{t('rulesLimit')}</p>}
        </>
      )}
      {error && (
        <p className="form-error" role="alert">
          {error}
        </p>
      )}
      <div className="dialog-actions">
        <button type="button" className="btn btn-primary" onClick={close}>
          {t('done2')}
        </button>
      </div>
    </Dialog>
  );
}

function RuleForm({
  t,
  board,
  rules,
  form,
  setForm,
  busy,
  error,
  close,
  save,
}: {
  t: CardText;
  board: BoardRecord;
  rules: readonly Rule[];
  form: Form;
  setForm: (form: Form | null) => void;
  busy: boolean;
  error: string | null;
  close: () => void;
  save: (prior: Rule | null, next: Rule | null, after?: () => void) => void;
}) {
  const rule = form.rule;
  const lists = openLists(board);
  const labels = board.data.labels ?? [];
  const set = (next: Rule) => setForm({ ...form, rule: next });
  const others = rules.filter((other) => other.id !== rule.id);
  const problem = ruleProblem(board, rule, [...others, rule]);
  const title = form.mode === 'delete' ? t('deleteRule') : form.mode === 'edit' ? t('editRule') : t('createRule');
  if (form.mode === 'delete') {
    return (
      <Dialog title={title} onClose={close} size="compact" className="dialog-danger">
        <p className="dialog-message">{ruleSummary(t, board, rule)}</p>
        {error && <p className="form-error">{error}</p>}
        <div className="dialog-actions">
          <button type="button" className="btn btn-secondary" data-autofocus onClick={close}>
            {t('cancel')}
          </button>
          <button type="button" className="btn btn-danger" disabled={busy} onClick={() => save(form.prior, null, close)}>
            {t('delete')}
          </button>
        </div>
      </Dialog>
    );
  }
  const disabledTrigger = (kind: Trigger) => (kind === 'label' && labels.length === 0) || (kind === 'list' && lists.length === 0);
  const disabledAction = (kind: Action) => (kind === 'labels' && labels.length === 0) || (kind === 'list' && lists.length === 0);
  const whenValue = (rule.when as { value?: string | null }).value;
  return (
    <Dialog title={title} onClose={close} onSubmit={() => !problem && save(form.prior, rule, close)} className="rule-form">
      <p className="field-hint">{board.data.name}</p>
      <div className="field-row">
        <label className="field">
          <span className="field-label">{t('when')}</span>
          <select value={rule.when.kind} onChange={(event) => set({ ...rule, when: defaultTrigger(event.target.value as Trigger) })}>
            {TRIGGERS.map((kind) => (
              <option key={kind} value={kind} disabled={disabledTrigger(kind)}>
                {t(`when.${kind}`)}
              </option>
            ))}
          </select>
        </label>
        {rule.when.kind !== 'created' && rule.when.kind !== 'completed' && (
          <label className="field">
            <span className="field-label">{t(`when.${rule.when.kind}`)}</span>
            <select
              value={whenValue === undefined ? '' : whenValue === null ? 'null' : whenValue}
              onChange={(event) => {
                const value = event.target.value;
                const next = { kind: rule.when.kind, ...(value === '' ? {} : { value: value === 'null' ? null : value }) } as Rule['when'];
                set({ ...rule, when: next });
              }}
            >
              <option value="">{t('anyValue')}</option>
              {rule.when.kind === 'list' && <option value="null">{t('noList')}</option>}
              {rule.when.kind === 'list' && lists.map((list) => <option key={list.id} value={list.id}>{list.name}</option>)}
              {rule.when.kind === 'status' && STATUSES.map((status) => <option key={status} value={status}>{statusName(board, status, t)}</option>)}
              {rule.when.kind === 'priority' && PRIORITIES.map((priority) => <option key={priority} value={priority}>{t(priority)}</option>)}
              {rule.when.kind === 'label' && labels.map((label) => <option key={label.id} value={label.id}>{label.name}</option>)}
              {typeof whenValue === 'string' && (rule.when.kind === 'list' ? !lists.some((list) => list.id === whenValue) : rule.when.kind === 'label' && !labels.some((label) => label.id === whenValue)) && <option value={whenValue}>{t('unavailable')}</option>}
            </select>
          </label>
        )}
      </div>
      <div className="field-row">
        <label className="field">
          <span className="field-label">{t('then')}</span>
          <select value={rule.then.kind} onChange={(event) => set(switchAction(board, rule, event.target.value as Action))}>
            {ACTIONS.map((kind) => (
              <option key={kind} value={kind} disabled={disabledAction(kind)}>
                {t(`then.${kind}`)}
              </option>
            ))}
          </select>
        </label>
        {rule.then.kind === 'priority' && (
          <label className="field">
            <span className="field-label">{t('priority')}</span>
            <select value={rule.then.value} onChange={(event) => set({ ...rule, then: { kind: 'priority', value: event.target.value as 'high' } })}>
              {PRIORITIES.map((priority) => <option key={priority} value={priority}>{t(priority)}</option>)}
            </select>
          </label>
        )}
        {rule.then.kind === 'status' && (
          <label className="field">
            <span className="field-label">{t('status')}</span>
            <select value={rule.then.value} onChange={(event) => set({ ...rule, then: { kind: 'status', value: event.target.value as 'done' } })}>
              {STATUSES.map((status) => <option key={status} value={status}>{statusName(board, status, t)}</option>)}
            </select>
          </label>
        )}
        {rule.then.kind === 'list' && (
          <label className="field">
            <span className="field-label">{t('list')}</span>
            <select value={rule.then.value} onChange={(event) => set({ ...rule, then: { kind: 'list', value: event.target.value } })}>
              {lists.map((list) => <option key={list.id} value={list.id}>{list.name}</option>)}
              {!lists.some((list) => list.id === (rule.then as { value: string }).value) && <option value={rule.then.value}>{t('unavailable')}</option>}
            </select>
          </label>
        )}
        {rule.then.kind === 'due' && (
          <label className="field">
            <span className="field-label">{t('daysFromToday')}</span>
            <input type="number" min={0} max={DAYS} step={1} value={Number.isFinite(rule.then.days) ? rule.then.days : ''} onChange={(event) => set({ ...rule, then: { kind: 'due', days: event.target.value === '' ? Number.NaN : Number(event.target.value) } })} />
          </label>
        )}
      </div>
      {rule.then.kind === 'labels' && (
        <fieldset className="rule-labels">
          <legend className="field-label">{t('labelsStay')}</legend>
          {labels.map((label) => {
            const ids = (rule.then as { ids: string[] }).ids;
            return (
              <label key={label.id} className="choice">
                <input type="checkbox" checked={ids.includes(label.id)} onChange={(event) => set({ ...rule, then: { kind: 'labels', ids: event.target.checked ? [...ids, label.id] : ids.filter((id) => id !== label.id) } })} />
                <span className="card-label" data-color={label.color}>
                  {label.name}
                </span>
              </label>
            );
          })}
        </fieldset>
      )}
      {(lists.length === 0 || labels.length === 0) && <p className="field-hint">{t('listsLabelsLater')}</p>}
      <label className="choice">
        <input type="checkbox" checked={rule.enabled} onChange={(event) => set({ ...rule, enabled: event.target.checked })} />
        <span>{t('ruleEnabled')}</span>
      </label>
      <p className="field-hint">{`${t('rulePriority')}${rule.when.kind === 'created' ? t('ruleCreation') : ''}`}</p>
      {problem && (
        <p className="form-error" role="alert">
          {problemText(t, problem)}
        </p>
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
        <button type="submit" className="btn btn-primary" disabled={busy || !!problem}>
          {t('save')}
        </button>
      </div>
    </Dialog>
  );
}
