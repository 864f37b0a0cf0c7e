// The section definition: the typed fields, views and totals of a list of records. Plugin
// manifests and collection pages carry one; both are data from outside, read strictly here.

import { z } from 'zod';
import { isWellFormed } from '../../workspace/files/text';
import { KEY, type RecordValue } from './format';

// The web view's content policy forbids code generation.
z.config({ jitless: true });

export const FIELD_LIMIT = 16;
export const VIEW_LIMIT = 8;
export const METRIC_LIMIT = 8;
export const FILTER_LIMIT = 8;
export const OPTION_LIMIT = 32;
/** Text values of fields and defaults. */
export const VALUE_LIMIT = 512;

/** Ids a field, column or option may not take: they are the record's own keys or object members. */
export const RESERVED_IDS = new Set(['constructor', 'prototype', 'title', 'archived', 'quillfen-section', 'quillfen-record-id', 'quillfen-relations']);

export const ICONS = ['wallet', 'people', 'book', 'chart', 'list', 'puzzle'] as const;
export type IconName = (typeof ICONS)[number];

const LINE = /^[^\u0000-\u001f\u007f-\u009f\u2028\u2029]*$/;

function line(max: number) {
  return z
    .string()
    .min(1)
    .max(max)
    .refine((text) => isWellFormed(text) && LINE.test(text) && text.trim() !== '');
}

/** A text of the user's language: one text, or one per language. */
export function label(max = 100) {
  return z.union([line(max), z.strictObject({ ru: line(max), en: line(max) })]);
}

export type Label = string | { ru: string; en: string };

export function labelText(value: Label, locale: string): string {
  return typeof value === 'string' ? value : locale === 'ru' ? value.ru : value.en;
}

export const fieldId = z
  .string()
  .regex(KEY)
  .refine((id) => !RESERVED_IDS.has(id));

const scalar = z.union([z.string().max(VALUE_LIMIT).refine(isWellFormed), z.number().finite(), z.boolean()]);

const option = z.strictObject({ id: fieldId, label: label() });

export const FIELD_TYPES = ['text', 'number', 'date', 'check', 'url', 'select'] as const;
export type FieldType = (typeof FIELD_TYPES)[number];

const field = z.discriminatedUnion('type', [
  z.strictObject({ id: fieldId, label: label(), type: z.literal('text'), required: z.boolean().optional() }),
  z.strictObject({ id: fieldId, label: label(), type: z.literal('number'), required: z.boolean().optional(), min: z.number().finite().optional(), max: z.number().finite().optional() }),
  z.strictObject({ id: fieldId, label: label(), type: z.literal('date'), required: z.boolean().optional() }),
  z.strictObject({ id: fieldId, label: label(), type: z.literal('check'), required: z.boolean().optional() }),
  z.strictObject({ id: fieldId, label: label(), type: z.literal('url'), required: z.boolean().optional() }),
  z.strictObject({ id: fieldId, label: label(), type: z.literal('select'), required: z.boolean().optional(), options: z.array(option).min(1).max(OPTION_LIMIT) }),
]);

const condition = z.strictObject({ field: z.string().max(48), equals: scalar });

const VIEW_TYPES = ['table', 'list', 'gallery', 'board', 'calendar'] as const;
export type ViewType = (typeof VIEW_TYPES)[number];

const view = z.strictObject({
  id: fieldId,
  name: label(),
  type: z.enum(VIEW_TYPES),
  groupBy: fieldId.optional(),
  dateBy: fieldId.optional(),
  fields: z.array(fieldId).max(FIELD_LIMIT).optional(),
  filters: z.array(condition).max(FILTER_LIMIT).optional(),
  sort: z.strictObject({ field: z.string().max(48), direction: z.enum(['asc', 'desc']) }).optional(),
});

const metric = z.strictObject({
  id: fieldId,
  label: label(),
  type: z.enum(['count', 'sum', 'balance']),
  field: fieldId.optional(),
  filters: z.array(condition).max(FILTER_LIMIT).optional(),
  subtract: condition.optional(),
});

const sectionShape = {
  name: label(),
  fields: z.array(field).max(FIELD_LIMIT),
  views: z.array(view).min(1).max(VIEW_LIMIT),
  metrics: z.array(metric).max(METRIC_LIMIT).optional(),
};

export type FieldDef = z.infer<typeof field>;
export type ViewDef = z.infer<typeof view>;
export type MetricDef = z.infer<typeof metric>;
export type Condition = z.infer<typeof condition>;

export interface SectionDef {
  name: Label;
  description?: Label;
  icon?: IconName;
  fields: FieldDef[];
  views: ViewDef[];
  metrics?: MetricDef[];
}

/** Cross-references of a section: ids unique, views and totals naming fields of the right type. */
export function checkSection(section: SectionDef, ctx: z.RefinementCtx, extraFields: ReadonlySet<string> = new Set()): void {
  const bad = (message: string) => ctx.addIssue({ code: 'custom', message });
  const fields = new Map(section.fields.map((f) => [f.id, f]));
  if (fields.size !== section.fields.length) bad('duplicate field');
  for (const f of section.fields) {
    if (f.type === 'select') {
      const ids = new Set(f.options.map((o) => o.id));
      if (ids.size !== f.options.length) bad(`duplicate option in ${f.id}`);
    }
    if (f.type === 'number' && f.min !== undefined && f.max !== undefined && f.min > f.max) bad(`range of ${f.id}`);
  }
  const known = (id: string) => id === 'title' || fields.has(id) || extraFields.has(id);
  const conditionOk = (c: Condition) => c.field === 'title' || fields.has(c.field);
  const viewIds = new Set<string>();
  for (const v of section.views) {
    if (viewIds.has(v.id)) bad(`duplicate view ${v.id}`);
    viewIds.add(v.id);
    if (v.type === 'board' && fields.get(v.groupBy ?? '')?.type !== 'select') bad(`board ${v.id} needs a select field`);
    if (v.type === 'calendar' && fields.get(v.dateBy ?? '')?.type !== 'date') bad(`calendar ${v.id} needs a date field`);
    if (v.fields?.some((id) => !known(id))) bad(`view ${v.id} shows an unknown field`);
    if (v.filters?.some((c) => !conditionOk(c))) bad(`view ${v.id} filters an unknown field`);
    if (v.sort && !known(v.sort.field)) bad(`view ${v.id} sorts by an unknown field`);
  }
  const metricIds = new Set<string>();
  for (const m of section.metrics ?? []) {
    if (metricIds.has(m.id)) bad(`duplicate metric ${m.id}`);
    metricIds.add(m.id);
    if (m.type === 'count' ? m.field !== undefined : fields.get(m.field ?? '')?.type !== 'number') bad(`metric ${m.id} field`);
    if (m.type !== 'balance' && m.subtract) bad(`metric ${m.id} subtract`);
    if (m.filters?.some((c) => !conditionOk(c)) || (m.subtract && !conditionOk(m.subtract))) bad(`metric ${m.id} condition`);
  }
}

/** A section without its cross-checks, for definitions that check it with their own columns. */
export const sectionObject = z.strictObject(sectionShape);
export const sectionSchema = sectionObject.superRefine((section, ctx) => checkSection(section, ctx));

/** A plugin's section: the definition with its own id and icon. */
export const pluginSectionSchema = z
  .strictObject({ id: fieldId, ...sectionShape, description: label(2000).optional(), icon: z.enum(ICONS) })
  .superRefine((section, ctx) => checkSection(section, ctx));

export type PluginSectionDef = z.infer<typeof pluginSectionSchema>;

/** Whether a value may be stored for the field. */
export function validValue(field: FieldDef, value: RecordValue): boolean {
  switch (field.type) {
    case 'text':
      return typeof value === 'string' && value.length <= VALUE_LIMIT && isWellFormed(value);
    case 'url':
      return typeof value === 'string' && value.length <= VALUE_LIMIT && isWellFormed(value) && !/[\u0000-\u001f\u007f]/.test(value);
    case 'number':
      return typeof value === 'number' && Number.isFinite(value) && (field.min === undefined || value >= field.min) && (field.max === undefined || value <= field.max);
    case 'date':
      return typeof value === 'string' && isDate(value);
    case 'check':
      return typeof value === 'boolean';
    case 'select':
      return typeof value === 'string' && field.options.some((o) => o.id === value);
  }
}

export function isDate(text: string): boolean {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(text);
  if (!m) return false;
  const date = new Date(Date.UTC(Number(m[1]), Number(m[2]) - 1, Number(m[3])));
  return date.getUTCFullYear() === Number(m[1]) && date.getUTCMonth() === Number(m[2]) - 1 && date.getUTCDate() === Number(m[3]);
}

/**
 * A number typed as decimal text: an optional minus, digits without a leading zero, up to two
 * decimals after `.` or `,`. The text must print back as itself, or a double could not hold it
 * (9007199254740993 would turn into 9007199254740992).
 */
export function parseDecimal(text: string): number | null {
  const m = /^(-?)(0|[1-9]\d*)(?:[.,](\d{1,2}))?$/.exec(text);
  if (!m) return null;
  const canonical = `${m[1]}${m[2]}${m[3] ? `.${m[3]}` : ''}`;
  const value = Number(canonical);
  if (!Number.isFinite(value)) return null;
  const printed = m[3] ? value.toFixed(m[3].length) : String(value);
  const same = printed === canonical || (m[1] === '-' && value === 0 && printed === canonical.slice(1));
  return same ? (Object.is(value, -0) ? 0 : value) : null;
}

/** Adds the automatic board and calendar views when room is left, with ids free of the others. */
export function withAutomaticViews(section: SectionDef, names: { board: Label; calendar: Label }): SectionDef {
  const views = [...section.views];
  const taken = new Set(views.map((v) => v.id));
  const free = (base: string) => {
    let id = base;
    for (let k = 2; taken.has(id); k++) id = `${base}-${k}`;
    taken.add(id);
    return id;
  };
  const select = section.fields.find((f) => f.type === 'select');
  if (select && views.length < VIEW_LIMIT && !views.some((v) => v.type === 'board')) views.push({ id: free('board'), name: names.board, type: 'board', groupBy: select.id });
  const date = section.fields.find((f) => f.type === 'date');
  if (date && views.length < VIEW_LIMIT && !views.some((v) => v.type === 'calendar')) views.push({ id: free('calendar'), name: names.calendar, type: 'calendar', dateBy: date.id });
  return views.length === section.views.length ? section : { ...section, views };
}
