// The filter menu of a board view: search, status, assignee, sort, grouping and label display,
// the way to "Rules and sorting", and the chips that name the filters in force.

import { useRef, useState } from 'react';
import { ListFilter } from 'lucide-react';
import { Popover } from '../../../shell/ui/popover';
import { statuses } from '../../../workspace/files/sidefiles';
import { activePeople } from '../model';
import { useBoard, writeOptions, type BoardScope } from '../board/context';
import { clearedFilters } from '../board/options';
import { BoardRulesAndSort } from './BoardRulesAndSort';
import { filterText } from './messages';
import { ruleCount } from './options';

export interface FilterChip {
  readonly key: string;
  readonly label: string;
  /** The options patch that takes the chip away. */
  readonly clear: Readonly<Record<string, unknown>>;
}

const SORT_NAMES: Record<string, string> = { priority: 'priority', due: 'dueDate', title: 'titleSort' };

function personName(scope: BoardScope, id: string): string {
  if (id === '@me') return scope.t('me');
  if (id === '-') return scope.t('unassigned');
  return activePeople(scope.w).get(id)?.name ?? id;
}

/** The active filters as removable chips, in the order the menu offers them. */
export function filterChips(scope: BoardScope): FilterChip[] {
  const { t, options, board } = scope;
  const chips: FilterChip[] = [];
  const chip = (key: string, label: string, value: string | number, clear: Record<string, unknown>) => chips.push({ key, label: t('chip', label, value), clear });
  if (options.query.trim() !== '') chip('query', t('search'), options.query.trim(), { query: '' });
  if (options.stage) chip('stage', t('status'), board.data.columns[options.stage as 'todo'] || t(options.stage), { stage: '' });
  if (options.assignee) chip('assignee', t('assignee'), personName(scope, options.assignee), { assignee: '' });
  const rules = ruleCount(options.rules);
  if (rules > 0) chip('rules', t('rules'), rules, { rules: undefined });
  const sorts = options.sorts?.length ?? 0;
  if (sorts > 0) chip('sort', t('sortBy'), sorts, { sort: 'order', sorts: undefined });
  else if (options.sort !== 'order') chip('sort', t('sortBy'), t(SORT_NAMES[options.sort] ?? options.sort), { sort: 'order' });
  if (options.view === 'board' && options.group === 'priority') chip('group', t('groupBy'), t('priority'), { group: 'status' });
  return chips;
}

export function BoardFilterButton({ active }: { active: boolean }) {
  const scope = useBoard();
  const { t, options, board, shared, w } = scope;
  const button = useRef<HTMLButtonElement>(null);
  const [open, setOpen] = useState(false);
  const [rules, setRules] = useState(false);
  const set = (patch: Record<string, unknown>) => writeOptions(scope, { ...patch, presetId: options.presetId });
  const sorts = options.sorts?.length ?? 0;
  const people = shared ? [...activePeople(w).values()] : [];
  return (
    <>
      <button
        ref={button}
        type="button"
        className={`btn btn-secondary size-sm board-filter-trigger${active ? ' active' : ''}`}
        aria-pressed={active}
        aria-expanded={open}
        onClick={() => setOpen((held) => !held)}
      >
        <ListFilter aria-hidden />
        <span>{t('filters')}</span>
      </button>
      {open && button.current && (
        <Popover anchor={button.current} trigger={button.current} onClose={() => setOpen(false)} label={t('filters')} className="board-filter" keyboard={false}>
          <label className="field">
            <span className="field-label">{t('searchCards')}</span>
            <input type="search" autoFocus placeholder={t('titleOrValue')} value={options.query} onChange={(event) => set({ query: event.target.value })} />
          </label>
          <label className="field">
            <span className="field-label">{t('status')}</span>
            <select value={options.stage} onChange={(event) => set({ stage: event.target.value })}>
              <option value="">{t('all')}</option>
              {statuses.map((key) => (
                <option key={key} value={key}>
                  {board.data.columns[key] || t(key)}
                </option>
              ))}
            </select>
          </label>
          {shared && (
            <label className="field">
              <span className="field-label">{t('assignee')}</span>
              <select value={options.assignee} onChange={(event) => set({ assignee: event.target.value })}>
                <option value="">{t('all')}</option>
                <option value="-">{t('unassigned')}</option>
                <option value="@me">{t('me')}</option>
                {people.map((person) => (
                  <option key={person.id} value={person.id}>
                    {person.name ?? person.id}
                  </option>
                ))}
              </select>
            </label>
          )}
          <label className="field">
            <span className="field-label">{t('sortBy')}</span>
            <select value={sorts > 0 ? 'custom' : options.sort} onChange={(event) => set({ sort: event.target.value, sorts: undefined })}>
              <option value="order">{t('manual')}</option>
              <option value="priority">{t('priority')}</option>
              <option value="due">{t('dueDate')}</option>
              <option value="title">{t('titleSort')}</option>
              {sorts > 0 && (
                <option value="custom" disabled>
                  {t('custom', sorts)}
                </option>
              )}
            </select>
          </label>
          {options.view === 'board' && (
            <label className="field">
              <span className="field-label">{t('groupBy')}</span>
              <select value={options.group} onChange={(event) => set({ group: event.target.value })}>
                <option value="status">{t('status')}</option>
                <option value="priority">{t('priority')}</option>
                <option value="lists">{t('lists')}</option>
              </select>
            </label>
          )}
          {(board.data.labels ?? []).length > 0 && (
            <label className="choice">
              <input type="checkbox" checked={!options.compactLabels} onChange={(event) => set({ compactLabels: !event.target.checked })} />
              <span>{t('showLabelNames')}</span>
            </label>
          )}
          <button
            type="button"
            className="btn btn-secondary size-sm board-rules-trigger"
            onClick={() => {
              setOpen(false);
              setRules(true);
            }}
          >
            {filterText(scope.c.locale, t)('rulesAndSorting')}
          </button>
          <div className="dialog-actions">
            <button type="button" className="btn btn-quiet size-sm" onClick={() => set(clearedFilters(options))}>
              {t('clearFilters')}
            </button>
            <button type="button" className="btn btn-primary size-sm" onClick={() => setOpen(false)}>
              {t('done2')}
            </button>
          </div>
        </Popover>
      )}
      {rules && <BoardRulesAndSort close={() => setRules(false)} />}
    </>
  );
}
