// "Rules and sorting": nested condition groups and a list of sort keys, edited as a draft and
// written to the view's options only on Apply. Field, label and value texts reach the page as text.

import { useMemo, useState } from 'react';
import { ArrowDown, ArrowUp, Plus, X } from 'lucide-react';
import { Dialog, FormActions } from '../../popups/Dialog';
import { useBoard, writeOptions } from '../board/context';
import { filterText, type FilterText } from './messages';
import { isGroup, RULE_DEPTH, VALUE_LIMIT, type Condition, type ConditionGroup, type Operator, type SortKey } from './options';
import {
  addTo,
  appliedOptions,
  canApply,
  changeField,
  DATE_WORDS,
  newCondition,
  operatorsFor,
  removeAt,
  replaceAt,
  ruleFields,
  sortFields,
  sortsOf,
  validSorts,
  type Path,
  type RuleField,
} from './rules';
import './filter.css';

const PICK_DATE = '';

interface Editing {
  readonly t: FilterText;
  readonly fields: readonly RuleField[];
  readonly change: (next: (rules: ConditionGroup) => ConditionGroup) => void;
}

export function BoardRulesAndSort({ close }: { close: () => void }) {
  const scope = useBoard();
  const { c, t: boardT, board, options } = scope;
  const t = useMemo(() => filterText(c.locale, boardT), [c.locale, boardT]);
  const fields = useMemo(() => ruleFields(board, t), [board, t]);
  const sortable = sortFields(fields);
  const [rules, setRules] = useState<ConditionGroup>(options.rules ?? { join: 'and', items: [] });
  const [sorts, setSorts] = useState<SortKey[]>(() => sortsOf(options));
  const valid = canApply(rules, fields) && validSorts(sorts, sortable);
  const editing: Editing = { t, fields, change: (next) => setRules((held) => next(held)) };
  const submit = () => {
    if (!valid) return;
    writeOptions(scope, { ...appliedOptions(rules, sorts), presetId: options.presetId });
    close();
  };
  const unused = sortable.filter((field) => !sorts.some((key) => key.field === field.key));
  const setSort = (index: number, key: SortKey | null) => setSorts((held) => (key === null ? held.filter((_, at) => at !== index) : held.map((entry, at) => (at === index ? key : entry))));
  const moveSort = (index: number, step: number) =>
    setSorts((held) => {
      const next = [...held];
      const [moved] = next.splice(index, 1);
      next.splice(index + step, 0, moved!);
      return next;
    });
  return (
    <Dialog title={t('rulesAndSorting')} close={close} size="wide" onSubmit={submit} className="board-rules">
      <section className="rules-section" aria-label={t('rulesHeading')}>
        <h3 className="rules-heading">{t('rulesHeading')}</h3>
        <GroupEditor group={rules} path={[]} depth={1} editing={editing} />
      </section>
      <section className="rules-section" aria-label={t('sortHeading')}>
        <h3 className="rules-heading">{t('sortHeading')}</h3>
        {sorts.length === 0 && <p className="field-hint">{t('noSorts')}</p>}
        {sorts.map((key, index) => {
          const field = sortable.find((entry) => entry.key === key.field);
          const priority = key.field === 'priority';
          return (
            <div key={key.field} className="rules-row sort-row" role="group" aria-label={field?.label ?? t('unavailableProperty')}>
              <select aria-label={t('sortField')} value={key.field} onChange={(event) => setSort(index, { field: event.target.value, direction: key.direction })}>
                {!field && <option value={key.field}>{t('unavailableProperty')}</option>}
                {sortable
                  .filter((entry) => entry.key === key.field || !sorts.some((other) => other.field === entry.key))
                  .map((entry) => (
                    <option key={entry.key} value={entry.key}>
                      {entry.label}
                    </option>
                  ))}
              </select>
              <select aria-label={t('direction')} value={key.direction} onChange={(event) => setSort(index, { field: key.field, direction: event.target.value as SortKey['direction'] })}>
                <option value="asc">{priority ? t('highFirst') : t('ascending')}</option>
                <option value="desc">{priority ? t('lowFirst') : t('descending')}</option>
              </select>
              <button type="button" className="icon-button size-sm" aria-label={t('moveUp')} disabled={index === 0} onClick={() => moveSort(index, -1)}>
                <ArrowUp aria-hidden />
              </button>
              <button type="button" className="icon-button size-sm" aria-label={t('moveDown')} disabled={index === sorts.length - 1} onClick={() => moveSort(index, 1)}>
                <ArrowDown aria-hidden />
              </button>
              <button type="button" className="icon-button size-sm" aria-label={t('remove')} onClick={() => setSort(index, null)}>
                <X aria-hidden />
              </button>
            </div>
          );
        })}
        {unused.length > 0 && (
          <div>
            <button type="button" className="btn btn-quiet size-sm" onClick={() => setSorts((held) => [...held, { field: unused[0]!.key, direction: 'asc' }])}>
              <Plus aria-hidden />
              <span>{t('addSort')}</span>
            </button>
          </div>
        )}
      </section>
      {!valid && (
        <p className="form-error" role="alert">
          {t('checkFields')}
        </p>
      )}
      <FormActions back={close} submit={t('apply')} disabled={!valid} />
    </Dialog>
  );
}

function GroupEditor({ group, path, depth, editing }: { group: ConditionGroup; path: Path; depth: number; editing: Editing }) {
  const { t, fields, change } = editing;
  const first = fields[0]!;
  return (
    <div className="rules-group" role="group" aria-label={group.join === 'and' ? t('joinAnd') : t('joinOr')} data-depth={depth}>
      <div className="rules-row">
        <label className="rules-join">
          <span className="field-label">{t('groupLogic')}</span>
          <select value={group.join} onChange={(event) => change((rules) => replaceAt(rules, path, { ...group, join: event.target.value as ConditionGroup['join'] }))}>
            <option value="and">{t('joinAnd')}</option>
            <option value="or">{t('joinOr')}</option>
          </select>
        </label>
        {depth > 1 && (
          <button type="button" className="btn btn-quiet size-sm" onClick={() => change((rules) => removeAt(rules, path))}>
            {t('removeGroup')}
          </button>
        )}
      </div>
      {depth === 1 && group.items.length === 0 && <p className="field-hint">{t('noConditions')}</p>}
      {group.items.map((item, index) =>
        isGroup(item) ? (
          <GroupEditor key={index} group={item} path={[...path, index]} depth={depth + 1} editing={editing} />
        ) : (
          <ConditionRow key={index} condition={item} path={[...path, index]} editing={editing} />
        ),
      )}
      <div className="rules-row">
        <button type="button" className="btn btn-quiet size-sm" onClick={() => change((rules) => addTo(rules, path, newCondition(first)))}>
          <Plus aria-hidden />
          <span>{t('condition')}</span>
        </button>
        {depth < RULE_DEPTH && (
          <button type="button" className="btn btn-quiet size-sm" onClick={() => change((rules) => addTo(rules, path, { join: group.join === 'and' ? 'or' : 'and', items: [] }))}>
            <Plus aria-hidden />
            <span>{t('group')}</span>
          </button>
        )}
      </div>
    </div>
  );
}

function operatorLabel(t: FilterText, field: RuleField | undefined, op: Operator): string {
  if (field?.kind === 'multiple' && op === 'eq') return t('has');
  if (field?.kind === 'multiple' && op === 'neq') return t('hasNot');
  return t(op);
}

function ConditionRow({ condition, path, editing }: { condition: Condition; path: Path; editing: Editing }) {
  const { t, fields, change } = editing;
  const field = fields.find((entry) => entry.key === condition.field);
  const set = (next: Condition) => change((rules) => replaceAt(rules, path, next));
  const ops = field ? operatorsFor(field.kind) : [condition.op];
  const blankOp = condition.op === 'empty' || condition.op === 'filled';
  return (
    <div className="rules-row condition-row" role="group" aria-label={field?.label ?? t('unavailableProperty')}>
      <select
        aria-label={t('field')}
        value={field ? field.key : ''}
        onChange={(event) => {
          const next = fields.find((entry) => entry.key === event.target.value);
          if (next) set(changeField(condition, next));
        }}
      >
        {!field && <option value="">{t('unavailableProperty')}</option>}
        {fields.map((entry) => (
          <option key={entry.key} value={entry.key}>
            {entry.label}
          </option>
        ))}
      </select>
      <select aria-label={t('operator')} value={condition.op} onChange={(event) => set(valueFor({ ...condition, op: event.target.value as Operator }, field))}>
        {ops.map((op) => (
          <option key={op} value={op}>
            {operatorLabel(t, field, op)}
          </option>
        ))}
      </select>
      {field && !blankOp && <ValueEditor condition={condition} field={field} t={t} set={set} />}
      <button type="button" className="icon-button size-sm" aria-label={t('removeCondition')} onClick={() => change((rules) => removeAt(rules, path))}>
        <X aria-hidden />
      </button>
    </div>
  );
}

/** A condition whose operator changed: a blank test holds no value, any other one gets the field's default back. */
function valueFor(condition: Condition, field: RuleField | undefined): Condition {
  if (condition.op === 'empty' || condition.op === 'filled') return { field: condition.field, op: condition.op };
  if (condition.value !== undefined || !field) return condition;
  return { ...condition, value: newCondition(field).value };
}

function ValueEditor({ condition, field, t, set }: { condition: Condition; field: RuleField; t: FilterText; set: (next: Condition) => void }) {
  const value = condition.value ?? '';
  if (field.choices) {
    return (
      <select aria-label={t('value')} value={value} onChange={(event) => set({ ...condition, value: event.target.value })}>
        {!field.choices.some((choice) => choice.value === value) && <option value={value}>{t('unavailableProperty')}</option>}
        {field.choices.map((choice) => (
          <option key={choice.value} value={choice.value}>
            {choice.label}
          </option>
        ))}
      </select>
    );
  }
  if (field.kind === 'date') {
    const word = (DATE_WORDS as readonly string[]).includes(value) ? value : PICK_DATE;
    return (
      <>
        <select aria-label={t('value')} value={word} onChange={(event) => set({ ...condition, value: event.target.value })}>
          {DATE_WORDS.map((entry) => (
            <option key={entry} value={entry}>
              {t(entry)}
            </option>
          ))}
          <option value={PICK_DATE}>{t('pickDate')}</option>
        </select>
        {word === PICK_DATE && <input type="date" aria-label={t('pickDate')} min="0001-01-01" max="9999-12-31" value={value} onChange={(event) => set({ ...condition, value: event.target.value })} />}
      </>
    );
  }
  return (
    <input
      type={field.kind === 'number' ? 'number' : 'text'}
      step={field.kind === 'number' ? 'any' : undefined}
      aria-label={t('value')}
      maxLength={VALUE_LIMIT}
      value={value}
      onChange={(event) => set({ ...condition, value: event.target.value })}
    />
  );
}
