// The properties form of a collection as data: drafts of fields, relations and rollups, and the
// definition they make. Editing keeps what records depend on: ids and types of existing fields,
// existing select options, the target of a relation.

import { fail } from '../../shell/host/errors';
import { newUuid } from '../../workspace/files/text';
import type { Column } from '../records/save';
import { FIELD_LIMIT, OPTION_LIMIT, parseDecimal, RESERVED_IDS, type FieldDef, type FieldType, type Label, type SectionDef } from '../records/section';
import { parseDefinitionJson, type CollectionDefinition, type DefinitionJson } from './definition';

export interface FieldDraft {
  kind: 'field';
  /** Set for a field that exists: its id and type stay. */
  id?: string;
  name: string;
  type: FieldType;
  options: string;
  required: boolean;
  default: string;
  /** The options it had, which stay. */
  kept?: { id: string; label: Label }[];
}

export interface RelationDraft {
  kind: 'relation';
  id?: string;
  name: string;
  target: string;
  many: boolean;
}

export interface RollupDraft {
  kind: 'rollup';
  id?: string;
  name: string;
  relation: string;
  operation: 'count' | 'sum' | 'average' | 'min' | 'max';
  field: string;
}

export type Draft = FieldDraft | RelationDraft | RollupDraft;

export const NAME_MAX = 100;
export const OPTIONS_MAX = 3_232;

export function newField(): FieldDraft {
  return { kind: 'field', name: '', type: 'text', options: '', required: false, default: '' };
}

/** An id from a name: lower-case Latin letters, digits and hyphens, free among `taken`. */
export function idFor(name: string, taken: Set<string>): string {
  let base = name
    .normalize('NFKD')
    .toLowerCase()
    .replace(/[^a-z0-9]+/g, '-')
    .replace(/^-+|-+$/g, '')
    .slice(0, 40);
  if (!/^[a-z]/.test(base)) base = `p${base ? `-${base}` : ''}`;
  if (RESERVED_IDS.has(base)) base = `${base}-field`;
  let id = base;
  for (let k = 2; taken.has(id); k++) id = `${base}-${k}`;
  taken.add(id);
  return id;
}

function labelOf(name: string) {
  const text = name.trim();
  if (text === '' || text.length > NAME_MAX || /[\r\n]/.test(text)) fail('invalid_field');
  return text;
}

/** The drafts of an existing definition. */
export function draftsOf(definition: CollectionDefinition, locale: string): Draft[] {
  const text = (l: string | { ru: string; en: string }) => (typeof l === 'string' ? l : locale === 'ru' ? l.ru : l.en);
  const fields: Draft[] = definition.stored.fields.map((f) => ({
    kind: 'field',
    id: f.id,
    name: text(f.label),
    type: f.type,
    options: '',
    required: !!f.required,
    default: definition.defaults.has(f.id) ? String(definition.defaults.get(f.id)) : '',
    kept: f.type === 'select' ? f.options : undefined,
  }));
  const columns: Draft[] = definition.columns.map((c) =>
    c.type === 'relation'
      ? { kind: 'relation', id: c.id, name: text(c.label), target: c.target, many: c.many }
      : { kind: 'rollup', id: c.id, name: text(c.label), relation: c.relation, operation: c.operation, field: c.field ?? '' },
  );
  return [...fields, ...columns];
}

function defaultValue(field: FieldDef, text: string): string | number | boolean | undefined {
  const t = text.trim();
  if (t === '') return undefined;
  if (field.type === 'number') {
    const n = parseDecimal(t);
    if (n === null) fail('invalid_field');
    return n;
  }
  if (field.type === 'check') return t === 'true';
  return t;
}

/**
 * The definition the drafts make. With `previous`, existing fields keep id and type, select
 * fields keep their options, no new field is required and relations keep target and `many`.
 */
export function definitionFrom(name: string, drafts: readonly Draft[], previous: CollectionDefinition | null, numberFields: (target: string) => Set<string> | null): DefinitionJson {
  if (drafts.length > FIELD_LIMIT) fail('invalid_field');
  // Properties are renamed, reordered or added; existing ones stay, with their values.
  for (const id of [...(previous?.stored.fields ?? []), ...(previous?.columns ?? [])].map((f) => f.id)) if (!drafts.some((d) => d.id === id)) fail('invalid_field');
  const taken = new Set<string>(drafts.flatMap((d) => (d.id ? [d.id] : [])));
  const fields: FieldDef[] = [];
  const columns: Column[] = [];
  const defaults: Record<string, string | number | boolean> = {};
  const relationIds = new Map<RelationDraft, string>();
  for (const d of drafts) if (d.kind === 'relation') relationIds.set(d, d.id ?? idFor(d.name, taken));
  for (const d of drafts) {
    if (d.kind === 'field') {
      const old = previous?.stored.fields.find((f) => f.id === d.id);
      if (d.id && (!old || old.type !== d.type)) fail('invalid_field');
      if (!old && previous && d.required) fail('invalid_field');
      const id = d.id ?? idFor(d.name, taken);
      const label = labelOf(d.name);
      let field: FieldDef;
      if (d.type === 'select') {
        if (d.options.length > OPTIONS_MAX) fail('invalid_field');
        const kept = d.kept ?? [];
        const names = d.options.split(/\r\n|\n|\r/).map((o) => o.trim()).filter(Boolean);
        const seen = new Set(kept.map((o) => (typeof o.label === 'string' ? o.label : o.label.en).toLowerCase()));
        const optionIds = new Set(kept.map((o) => o.id));
        const options = [...kept];
        for (const option of names) {
          if (seen.has(option.toLowerCase())) {
            if (!previous) fail('invalid_field');
            continue;
          }
          seen.add(option.toLowerCase());
          options.push({ id: idFor(option, optionIds), label: labelOf(option) });
        }
        if (options.length === 0 || options.length > OPTION_LIMIT) fail('invalid_field');
        field = { id, label, type: 'select', options, ...(d.required ? { required: true } : {}) };
      } else field = { id, label, type: d.type, ...(d.required ? { required: true } : {}) } as FieldDef;
      fields.push(field);
      const value = defaultValue(field, d.default);
      if (value !== undefined) defaults[id] = value;
    } else if (d.kind === 'relation') {
      const old = previous?.columns.find((c) => c.id === d.id);
      if (d.id && (!old || old.type !== 'relation' || old.target !== d.target || old.many !== d.many)) fail('invalid_field');
      columns.push({ type: 'relation', id: relationIds.get(d)!, label: labelOf(d.name), target: d.target, many: d.many });
    } else {
      const relation = [...relationIds].find(([r, id]) => id === d.relation || r.id === d.relation);
      if (!relation) fail('invalid_field');
      if (d.operation !== 'count') {
        const numbers = numberFields(relation[0].target);
        if (!numbers || !numbers.has(d.field)) fail('invalid_field');
      }
      columns.push({ type: 'rollup', id: d.id ?? idFor(d.name, taken), label: labelOf(d.name), relation: relation[1], operation: d.operation, ...(d.operation === 'count' ? {} : { field: d.field }) });
    }
  }
  const section: SectionDef = previous
    ? { ...previous.stored, name: labelOf(name), fields }
    : {
        name: labelOf(name),
        fields,
        views: [
          { id: 'table', name: { ru: 'Таблица', en: 'Table' }, type: 'table' },
          { id: 'list', name: { ru: 'Список', en: 'List' }, type: 'list' },
          { id: 'gallery', name: { ru: 'Галерея', en: 'Gallery' }, type: 'gallery' },
        ],
      };
  // Views and totals that named a field no longer there would not read back: they lose it.
  const ids = new Set([...fields.map((f) => f.id), ...columns.map((c) => c.id), 'title']);
  section.views = section.views.map((v) => ({ ...v, fields: v.fields?.filter((f) => ids.has(f)) }));
  const json: DefinitionJson = {
    format: 1,
    id: previous?.id ?? newUuid(),
    section: section as DefinitionJson['section'],
    ...(columns.length > 0 ? { columns: columns as DefinitionJson['columns'] } : {}),
    ...(Object.keys(defaults).length > 0 ? { defaults } : {}),
  };
  if (!parseDefinitionJson(json)) fail('invalid_field');
  return json;
}
