// The collections of a project and the relations between them: which page defines which
// collection, the records a relation column points at, and rollups over them.

import type { PageRecord } from '../../workspace/records/records';
import type { Work } from '../../workspace/work/work';
import { heldText, listRecords, type ListedRecord } from '../records/list';
import type { Column, RelationColumn } from '../records/save';
import { hundredths, type Row } from '../records/view';
import { isDefinitionText, readCollectionDefinition, type CollectionDefinition } from './definition';

type CollectionsWork = Parameters<typeof listRecords>[0];

const definitions = new WeakMap<object, Map<string, { path: string; text: string; definition: CollectionDefinition | null }>>();

/** The collection a page defines, read again only when its path or text changed. */
export function definitionOf(work: CollectionsWork, page: PageRecord): CollectionDefinition | null {
  const text = heldText(work, page);
  if (text === undefined || !/\.md$/i.test(page.path)) return null;
  let cache = definitions.get(work);
  if (!cache) definitions.set(work, (cache = new Map()));
  const held = cache.get(page.id);
  if (held && held.path === page.path && held.text === text) return held.definition;
  const definition = isDefinitionText(text) ? readCollectionDefinition(page, text) : null;
  cache.set(page.id, { path: page.path, text, definition });
  return definition;
}

/** The readable collection pages of one shared state. */
export function collectionsOf(work: CollectionsWork, shared: boolean): CollectionDefinition[] {
  const out: CollectionDefinition[] = [];
  for (const page of work.pages) {
    if (page.missing || page.review || work.conflicts[page.id] || !!page.shared !== shared) continue;
    const definition = definitionOf(work, page);
    if (definition) out.push(definition);
  }
  return out;
}

export interface TargetRecords {
  ready: boolean;
  definition: CollectionDefinition | null;
  /** Records by identity, lower case; a record without one by its page id until it gets one. */
  records: Map<string, ListedRecord>;
}

/** The records a relation column may point at: none when the target is missing or ambiguous. */
export function targetRecords(work: CollectionsWork, column: RelationColumn, shared: boolean): TargetRecords {
  const matches = collectionsOf(work, shared).filter((d) => d.id === column.target.toLowerCase());
  if (matches.length !== 1) return { ready: false, definition: null, records: new Map() };
  const definition = matches[0]!;
  const list = listRecords(work, { id: definition.sectionId, folder: definition.folder, shared });
  const records = new Map<string, ListedRecord>();
  const dropped = new Set<string>();
  for (const listed of list.records) {
    const key = (listed.record.identity ?? listed.page.id).toLowerCase();
    if (records.has(key)) dropped.add(key);
    else records.set(key, listed);
  }
  for (const key of dropped) records.delete(key);
  return { ready: list.pending.local + list.pending.shared === 0, definition, records };
}

const JOIN_LIMIT = 512;

/** Rows with relation columns as the related titles and rollups as numbers. */
export function projectRows(work: CollectionsWork, columns: readonly Column[], shared: boolean, listed: readonly ListedRecord[]): Row[] {
  const targets = new Map<string, TargetRecords>();
  for (const column of columns) if (column.type === 'relation') targets.set(column.id, targetRecords(work as Work, column, shared));
  // Without columns a row is the record itself: its values stay the same object while the page
  // is unchanged, so what the views keep per row (the searched text) is kept too.
  if (columns.length === 0) return listed.map((item) => ({ page: item.page.id, title: item.record.title, archived: item.record.archived, values: item.record.values }));
  return listed.map((item) => {
    const values = new Map(item.record.values);
    for (const column of columns) {
      if (column.type === 'relation') {
        const target = targets.get(column.id)!;
        const ids = item.record.relations.get(column.id) ?? [];
        const titles = (column.many ? ids : ids.slice(0, 1)).map((id) => target.records.get(id.toLowerCase())?.record.title).filter((x): x is string => !!x);
        const joined = titles.join(', ');
        if (joined) values.set(column.id, joined.length > JOIN_LIMIT ? joined.slice(0, JOIN_LIMIT) : joined);
      } else {
        const relation = columns.find((c): c is RelationColumn => c.type === 'relation' && c.id === column.relation);
        const target = relation ? targets.get(relation.id) : undefined;
        if (!relation || !target) continue;
        const ids = item.record.relations.get(relation.id) ?? [];
        const related = (relation.many ? ids : ids.slice(0, 1)).map((id) => target.records.get(id.toLowerCase())).filter((x): x is ListedRecord => !!x);
        const value = rollupValue(column.operation, related.map((r) => (column.field ? r.record.values.get(column.field) : undefined)));
        if (value !== undefined) values.set(column.id, value);
      }
    }
    return { page: item.page.id, title: item.record.title, archived: item.record.archived, values };
  });
}

/** A rollup over related values: count, or over valid numbers in hundredths. */
export function rollupValue(operation: 'count' | 'sum' | 'average' | 'min' | 'max', values: readonly unknown[]): number | undefined {
  if (operation === 'count') return values.length;
  const numbers = values.filter((v): v is number => typeof v === 'number' && Number.isFinite(v)).map(hundredths);
  if (numbers.length === 0) return operation === 'sum' ? 0 : undefined;
  const sum = numbers.reduce((a, b) => a + b, 0);
  switch (operation) {
    case 'sum':
      return sum / 100;
    case 'average':
      return Math.round(sum / numbers.length) / 100;
    case 'min':
      return Math.min(...numbers) / 100;
    case 'max':
      return Math.max(...numbers) / 100;
  }
}
