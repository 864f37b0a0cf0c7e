// A collection's definition: one JSON line in the front matter of its page. The records live in
// the folder named like the page; relations and rollups are columns over other collections.

import { z } from 'zod';
import { isUuid } from '../../workspace/files/sidefiles';
import { isWellFormed } from '../../workspace/files/text';
import { FRONT_MATTER_LIMIT } from '../records/format';
import type { Column } from '../records/save';
import { checkSection, fieldId, FIELD_LIMIT, label, sectionObject, validValue, VALUE_LIMIT, withAutomaticViews, type Label, type SectionDef } from '../records/section';

z.config({ jitless: true });

export const DEFINITION_KEY = 'quillfen-collection';
const HEAD = /^\ufeff?---(\r\n|\n|\r)quillfen-collection: ([^\r\n]*)(\r\n|\n|\r)---(?:\r\n|\n|\r|$)/;

const relation = z.strictObject({ type: z.literal('relation'), id: fieldId, label: label(), target: z.string().refine(isUuid), many: z.boolean() });
const rollup = z.strictObject({
  type: z.literal('rollup'),
  id: fieldId,
  label: label(),
  relation: fieldId,
  operation: z.enum(['count', 'sum', 'average', 'min', 'max']),
  field: fieldId.optional(),
});

const definitionSchema = z.strictObject({
  format: z.literal(1),
  id: z.string().refine(isUuid),
  section: sectionObject,
  columns: z.array(z.discriminatedUnion('type', [relation, rollup])).max(FIELD_LIMIT).optional(),
  defaults: z.record(z.string(), z.union([z.string().max(VALUE_LIMIT).refine(isWellFormed), z.number().finite(), z.boolean()])).optional(),
});

export type DefinitionJson = z.infer<typeof definitionSchema>;

export interface CollectionDefinition {
  id: string;
  /** The section with the automatic board and calendar views. */
  section: SectionDef;
  /** The section as stored, for writing it back. */
  stored: SectionDef;
  columns: Column[];
  defaults: Map<string, string | number | boolean>;
  /** The records' folder, with a final `/`. */
  folder: string;
  sectionId: string;
  page: string;
  path: string;
  text: string;
}

export const AUTOMATIC_NAMES: { board: Label; calendar: Label } = { board: { ru: 'Доска', en: 'Board' }, calendar: { ru: 'Календарь', en: 'Calendar' } };

export function recordsFolder(path: string): string {
  return `${path.replace(/\.md$/i, '')}/`;
}

export function collectionSectionId(id: string): string {
  return `collection.${id.toLowerCase()}/records`;
}

/** Whether a page text is a collection page (cheap: the head only). */
export function isDefinitionText(text: string): boolean {
  return HEAD.test(text.slice(0, FRONT_MATTER_LIMIT));
}

/** The definition's rules beyond the schema: ids, counts, columns and defaults that fit. */
export function checkDefinition(json: DefinitionJson, ctx: z.RefinementCtx): void {
  const bad = (message: string) => ctx.addIssue({ code: 'custom', message });
  const columns = json.columns ?? [];
  const fields = new Map(json.section.fields.map((f) => [f.id, f]));
  const ids = new Set([...fields.keys(), ...columns.map((c) => c.id)]);
  if (json.section.fields.length + columns.length > FIELD_LIMIT || ids.size !== json.section.fields.length + columns.length) bad('columns');
  for (const column of columns) {
    if (column.type !== 'rollup') continue;
    const target = columns.find((c) => c.id === column.relation);
    if (!target || target.type !== 'relation') bad(`rollup ${column.id} relation`);
    if ((column.operation === 'count') !== (column.field === undefined)) bad(`rollup ${column.id} field`);
  }
  const defaults = Object.entries(json.defaults ?? {});
  if (defaults.length > FIELD_LIMIT) bad('defaults');
  for (const [key, value] of defaults) {
    const field = fields.get(key);
    if (!field || !validValue(field, value)) bad(`default ${key}`);
  }
  checkSection(json.section, ctx, new Set(columns.map((c) => c.id)));
}

const checked = definitionSchema.superRefine(checkDefinition);

export function parseDefinitionJson(json: unknown): DefinitionJson | null {
  const parsed = checked.safeParse(json);
  return parsed.success ? parsed.data : null;
}

/** The collection a page defines, or null. */
export function readCollectionDefinition(page: { id: string; path: string }, text: string): CollectionDefinition | null {
  const m = HEAD.exec(text.slice(0, FRONT_MATTER_LIMIT));
  if (!m || !/\.md$/i.test(page.path)) return null;
  let json: unknown;
  try {
    json = JSON.parse(m[2]!);
  } catch {
    return null;
  }
  const definition = parseDefinitionJson(json);
  if (!definition) return null;
  return {
    id: definition.id.toLowerCase(),
    section: withAutomaticViews(definition.section, AUTOMATIC_NAMES),
    stored: definition.section,
    columns: (definition.columns ?? []) as Column[],
    defaults: new Map(Object.entries(definition.defaults ?? {})),
    folder: recordsFolder(page.path),
    sectionId: collectionSectionId(definition.id),
    page: page.id,
    path: page.path,
    text,
  };
}

export function definitionLine(json: DefinitionJson): string {
  return `${DEFINITION_KEY}: ${JSON.stringify(json)}`;
}

/** A new collection page: the definition, a blank line and the name as a heading. */
export function newCollectionText(json: DefinitionJson, name: string): string {
  return `---\n${definitionLine(json)}\n---\n\n# ${name}\n`;
}

/** The page text with its definition line replaced, every other byte kept. */
export function replaceDefinition(text: string, json: DefinitionJson): { text: string; span: { from: number; to: number; insert: string } } | null {
  const m = HEAD.exec(text.slice(0, FRONT_MATTER_LIMIT));
  if (!m) return null;
  const start = m[0].indexOf(DEFINITION_KEY);
  const end = start + DEFINITION_KEY.length + 2 + m[2]!.length;
  const insert = definitionLine(json);
  return { text: text.slice(0, start) + insert + text.slice(end), span: { from: start, to: end, insert } };
}

export { collectionViewLink, parseCollectionViewLink } from './viewlink';
