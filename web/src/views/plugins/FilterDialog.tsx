// "View filters" of a collection view: conditions on properties, all or any of them, kept for
// this view on this device.

import { useState } from 'react';
import { errorCode, fail } from '../../shell/host/errors';
import { Dialog, ErrorLine } from '../popups/Dialog';
import type { FieldDef } from '../records/section';
import { labelText } from '../records/section';
import { operatorsFor, ruleValue, RULE_LIMIT, type FieldKind, type Rule, type RuleSet } from '../records/view';

type T = (key: string, ...args: unknown[]) => string;

interface Draft {
  field: string;
  op: Rule['op'];
  text: string;
}

export function FilterDialog(p: { locale: string; kinds: ReadonlyMap<string, { kind: FieldKind; field?: FieldDef }>; label: (id: string) => string; rules: RuleSet; t: T; close: () => void; apply: (rules: RuleSet) => void }) {
  const { t } = p;
  const [mode, setMode] = useState(p.rules.mode);
  const [drafts, setDrafts] = useState<Draft[]>(() => p.rules.rules.map((r) => ({ field: r.field, op: r.op, text: r.value === undefined ? '' : String(r.value) })));
  const [error, setError] = useState<string | null>(null);
  const set = (k: number, patch: Partial<Draft>) => setDrafts((d) => d.map((x, i) => (i === k ? { ...x, ...patch } : x)));

  const submit = () => {
    try {
      const rules: Rule[] = drafts.map((d) => {
        const kind = p.kinds.get(d.field)!.kind;
        if (d.op === 'empty' || d.op === 'filled') return { field: d.field, op: d.op };
        const value = ruleValue(kind, d.text);
        if (value === null) fail('invalid_field');
        return { field: d.field, op: d.op, value };
      });
      p.apply({ mode, rules });
    } catch (e) {
      setError(errorCode(e));
    }
  };

  return (
    <Dialog title={t('viewFilters')} close={p.close} onSubmit={submit} className="records-filters">
      <p className="field-hint">{t('filtersHint')}</p>
      <div className="segmented" role="group">
        <button type="button" aria-pressed={mode === 'all'} onClick={() => setMode('all')}>
          {t('matchAll')}
        </button>
        <button type="button" aria-pressed={mode === 'any'} onClick={() => setMode('any')}>
          {t('matchAny')}
        </button>
      </div>
      {drafts.map((d, k) => {
        const entry = p.kinds.get(d.field)!;
        const ops = operatorsFor(entry.kind);
        const field = entry.field;
        return (
          <div key={k} className="records-rule">
            <select aria-label={t('propertyName')} value={d.field} onChange={(e) => set(k, { field: e.target.value, op: operatorsFor(p.kinds.get(e.target.value)!.kind)[0]!, text: '' })}>
              {[...p.kinds.keys()].map((id) => (
                <option key={id} value={id}>
                  {p.label(id)}
                </option>
              ))}
            </select>
            <select aria-label={t('operator')} value={d.op} onChange={(e) => set(k, { op: e.target.value as Rule['op'] })}>
              {ops.map((op) => (
                <option key={op} value={op}>
                  {t(`op.${op}`)}
                </option>
              ))}
            </select>
            {d.op !== 'empty' && d.op !== 'filled' &&
              (field?.type === 'select' || field?.type === 'check' ? (
                <select aria-label={t('propertyValue')} value={d.text} onChange={(e) => set(k, { text: e.target.value })}>
                  <option value="">{t('none')}</option>
                  {field.type === 'check' ? (
                    <>
                      <option value="true">{t('yes')}</option>
                      <option value="false">{t('no')}</option>
                    </>
                  ) : (
                    field.options.map((o) => (
                      <option key={o.id} value={o.id}>
                        {labelText(o.label, p.locale)}
                      </option>
                    ))
                  )}
                </select>
              ) : (
                <input aria-label={t('propertyValue')} value={d.text} maxLength={512} type={entry.kind === 'date' ? 'date' : 'text'} onChange={(e) => set(k, { text: e.target.value })} />
              ))}
            <button type="button" className="btn btn-quiet" onClick={() => setDrafts((x) => x.filter((_, i) => i !== k))}>
              {t('removeCondition')}
            </button>
          </div>
        );
      })}
      <ErrorLine error={error} />
      <div className="dialog-actions">
        {drafts.length < RULE_LIMIT && (
          <button type="button" className="btn btn-secondary" onClick={() => setDrafts((d) => [...d, { field: 'title', op: 'contains', text: '' }])}>
            {t('addCondition')}
          </button>
        )}
        <button type="button" className="btn btn-secondary" onClick={() => p.apply({ mode: 'all', rules: [] })}>
          {t('clearFilters')}
        </button>
        <button type="submit" className="btn btn-primary">
          {t('apply')}
        </button>
      </div>
    </Dialog>
  );
}
