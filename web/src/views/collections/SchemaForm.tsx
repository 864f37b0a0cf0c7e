// The properties of a collection as a form: fields with type, options, required and default,
// relations to other collections and rollups over them.

import type { CollectionDefinition } from './definition';
import { FIELD_LIMIT } from '../records/section';
import { FIELD_TYPES } from '../records/section';
import { labelText } from '../records/section';
import { newField, NAME_MAX, OPTIONS_MAX, type Draft } from './schema';

type T = (key: string, ...args: unknown[]) => string;

export function SchemaForm(p: { drafts: Draft[]; set: (drafts: Draft[]) => void; editing: boolean; targets: readonly CollectionDefinition[]; locale: string; t: T }) {
  const { drafts, t } = p;
  const put = (k: number, patch: Partial<Draft>) => p.set(drafts.map((d, i) => (i === k ? ({ ...d, ...patch } as Draft) : d)));
  const full = drafts.length >= FIELD_LIMIT;
  const relations = drafts.filter((d) => d.kind === 'relation');
  return (
    <div className="collection-schema">
      {drafts.map((d, k) => (
        <fieldset key={k} className="collection-property" data-kind={d.kind}>
          <label className="field">
            <span className="field-label">{d.kind === 'field' ? t('fieldName') : d.kind === 'relation' ? t('relationLabel') : t('addRollup')}</span>
            <input value={d.name} maxLength={NAME_MAX} required onChange={(e) => put(k, { name: e.target.value })} />
          </label>
          {d.kind === 'field' && (
            <>
              <label className="field">
                <span className="field-label">{t('fieldType')}</span>
                <select value={d.type} disabled={!!d.id} onChange={(e) => put(k, { type: e.target.value as typeof d.type })}>
                  {FIELD_TYPES.map((type) => (
                    <option key={type} value={type}>
                      {t(`type.${type}`)}
                    </option>
                  ))}
                </select>
              </label>
              {d.type === 'select' && (
                <label className="field">
                  <span className="field-label">{t('fieldOptions')}</span>
                  {d.kept && d.kept.length > 0 && <span className="field-hint">{d.kept.map((o) => labelText(o.label, p.locale)).join(', ')}</span>}
                  <textarea value={d.options} maxLength={OPTIONS_MAX} rows={3} onChange={(e) => put(k, { options: e.target.value })} />
                </label>
              )}
              {(!p.editing || !d.id || d.required) && (
                <label className="check">
                  <input type="checkbox" checked={d.required} disabled={p.editing && (!d.id || d.required)} onChange={(e) => put(k, { required: e.target.checked })} /> {t('fieldRequired')}
                </label>
              )}
              {p.editing && (
                <label className="field">
                  <span className="field-label">{t('fieldDefault')}</span>
                  <input value={d.default} maxLength={512} onChange={(e) => put(k, { default: e.target.value })} />
                </label>
              )}
            </>
          )}
          {d.kind === 'relation' && (
            <>
              <label className="field">
                <span className="field-label">{t('relationTarget')}</span>
                <select value={d.target} disabled={!!d.id} onChange={(e) => put(k, { target: e.target.value })}>
                  {p.targets.map((c) => (
                    <option key={c.id} value={c.id}>
                      {labelText(c.section.name, p.locale)}
                    </option>
                  ))}
                </select>
              </label>
              <label className="check">
                <input type="checkbox" checked={d.many} disabled={!!d.id} onChange={(e) => put(k, { many: e.target.checked })} /> {t('relationMany')}
              </label>
            </>
          )}
          {d.kind === 'rollup' && (
            <>
              <label className="field">
                <span className="field-label">{t('rollupRelation')}</span>
                <select value={d.relation} onChange={(e) => put(k, { relation: e.target.value })}>
                  {relations.map((r, i) => (
                    <option key={i} value={r.id ?? ''}>
                      {r.name}
                    </option>
                  ))}
                </select>
              </label>
              <label className="field">
                <span className="field-label">{t('rollupOperation')}</span>
                <select value={d.operation} onChange={(e) => put(k, { operation: e.target.value as typeof d.operation })}>
                  {(['count', 'sum', 'average', 'min', 'max'] as const).map((op) => (
                    <option key={op} value={op}>
                      {t(`rollup.${op}`)}
                    </option>
                  ))}
                </select>
              </label>
              {d.operation !== 'count' && (
                <label className="field">
                  <span className="field-label">{t('rollupField')}</span>
                  <select value={d.field} onChange={(e) => put(k, { field: e.target.value })}>
                    <option value="">{t('none')}</option>
                    {(() => {
                      const relation = relations.find((r) => r.id === d.relation);
                      const target = p.targets.find((c) => relation && relation.kind === 'relation' && c.id === relation.target);
                      return (target?.stored.fields ?? [])
                        .filter((f) => f.type === 'number')
                        .map((f) => (
                          <option key={f.id} value={f.id}>
                            {labelText(f.label, p.locale)}
                          </option>
                        ));
                    })()}
                  </select>
                </label>
              )}
            </>
          )}
          {!d.id && (
            <button type="button" className="btn btn-quiet" onClick={() => p.set(drafts.filter((_, i) => i !== k))}>
              {t('removeProperty')}
            </button>
          )}
        </fieldset>
      ))}
      {!full && (
        <div className="dialog-actions collection-add">
          <button type="button" className="btn btn-secondary" onClick={() => p.set([...drafts, newField()])}>
            {t('addProperty')}
          </button>
          {p.editing && p.targets.length > 0 && (
            <button type="button" className="btn btn-secondary" onClick={() => p.set([...drafts, { kind: 'relation', name: '', target: p.targets[0]!.id, many: true }])}>
              {t('addRelation')}
            </button>
          )}
          {p.editing && relations.some((r) => r.id) && (
            <button type="button" className="btn btn-secondary" onClick={() => p.set([...drafts, { kind: 'rollup', name: '', relation: relations.find((r) => r.id)!.id!, operation: 'count', field: '' }])}>
              {t('addRollup')}
            </button>
          )}
        </div>
      )}
    </div>
  );
}
