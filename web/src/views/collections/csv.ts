// CSV into a collection: columns mapped by header, values checked against their fields, and
// rows already present (the same page text but for the identity line) left out. CSV text enters
// the YAML only as JSON strings, through the record writer.

import { QuillfenError } from '../../shell/host/errors';
import { newUuid } from '../../workspace/files/text';
import { newRecordText, withoutIdentity, type RecordValue } from '../records/format';
import { labelText, parseDecimal, isDate, type FieldDef, type SectionDef } from '../records/section';

export type Target = 'title' | 'body' | string;

const TITLE_NAMES = new Set(['title', 'name', 'название', 'имя']);
const BODY_NAMES = new Set(['body', 'markdown', 'тело markdown', 'текст markdown']);

export function headerKey(text: string): string {
  return text.trim().normalize('NFKC').toLowerCase();
}

function namesOf(field: FieldDef): string[] {
  const label = field.label;
  const labels = typeof label === 'string' ? [label] : [label.ru, label.en];
  return [field.id, ...labels].map(headerKey);
}

/** A column's target by its header; ambiguous or repeated matches stay unmapped (null). */
export function mapColumns(headers: readonly string[], section: SectionDef): (Target | null)[] {
  const candidates = headers.map((header) => {
    const key = headerKey(header);
    const found: Target[] = [];
    if (TITLE_NAMES.has(key)) found.push('title');
    if (BODY_NAMES.has(key)) found.push('body');
    for (const field of section.fields) if (namesOf(field).includes(key)) found.push(field.id);
    return found.length === 1 ? found[0]! : null;
  });
  const counts = new Map<Target, number>();
  for (const target of candidates) if (target !== null) counts.set(target, (counts.get(target) ?? 0) + 1);
  const mapping = candidates.map((target) => (target !== null && counts.get(target) === 1 ? target : null));
  if (!mapping.includes('title') && mapping.length > 0) mapping[0] = 'title';
  return mapping;
}

/** Exactly one title column, no target twice, every required field mapped. */
export function checkMapping(mapping: readonly (Target | null)[], section: SectionDef): void {
  const used = mapping.filter((t): t is Target => t !== null);
  const ok = used.filter((t) => t === 'title').length === 1 && new Set(used).size === used.length && section.fields.every((f) => !f.required || used.includes(f.id));
  if (!ok) throw new QuillfenError('collection_csv_mapping');
}

const YES = new Set(['yes', 'true', 'да', '1']);
const NO = new Set(['no', 'false', 'нет', '0']);

/** `/…`, `~/…`, `file:`, a drive letter or a UNC path. */
export function isLocalPath(text: string): boolean {
  return /^(?:\/|~\/|file:|[A-Za-z]:[\\/]|\\\\)/i.test(text.trim());
}

/** A cell's value for its field: undefined for no value, null when it does not fit. */
export function csvValue(field: FieldDef, cell: string): RecordValue | undefined | null {
  const text = field.type === 'text' ? cell : cell.trim();
  if (text.trim() === '') return undefined;
  switch (field.type) {
    case 'check': {
      const key = text.toLowerCase();
      return YES.has(key) ? true : NO.has(key) ? false : null;
    }
    case 'number': {
      const n = parseDecimal(text);
      if (n === null) return null;
      if ((field.min !== undefined && n < field.min) || (field.max !== undefined && n > field.max)) return null;
      return n;
    }
    case 'select': {
      const byId = field.options.find((o) => o.id === text);
      if (byId) return byId.id;
      const key = headerKey(text);
      const byLabel = field.options.filter((o) => (typeof o.label === 'string' ? [o.label] : [o.label.ru, o.label.en]).some((l) => headerKey(l) === key));
      return byLabel.length === 1 ? byLabel[0]!.id : null;
    }
    case 'date':
      return isDate(text) ? text : null;
    case 'url':
    case 'text':
      return text.length <= 512 ? text : null;
  }
}

export class CsvRowError extends QuillfenError {
  constructor(
    readonly row: number,
    readonly column: string,
    readonly localPath: boolean,
  ) {
    super(localPath ? 'collection_csv_path' : 'collection_csv_value');
  }
}

export interface PlannedRecord {
  title: string;
  text: string;
}

export interface ImportPlan {
  add: PlannedRecord[];
  present: number;
  skipped: number;
  /** The first 10 rows as they will be written, bodies cut at 120 characters. */
  preview: { title: string; values: [string, string][]; body: string }[];
}

/** The records the rows make; `existing` are the texts of the collection's records now. */
export function planImport(
  table: { headers: string[]; rows: string[][] },
  mapping: readonly (Target | null)[],
  sectionId: string,
  section: SectionDef,
  existing: readonly string[],
  options: { shared: boolean; locale: string },
): ImportPlan {
  checkMapping(mapping, section);
  const known = new Set(existing.map(withoutIdentity));
  const fields = new Map(section.fields.map((f) => [f.id, f]));
  const plan: ImportPlan = { add: [], present: 0, skipped: mapping.filter((m) => m === null).length, preview: [] };
  table.rows.forEach((row, k) => {
    let title = '';
    let body = '';
    const values = new Map<string, RecordValue>();
    mapping.forEach((target, column) => {
      if (target === null) return;
      const cell = row[column] ?? '';
      const header = table.headers[column] ?? String(column + 1);
      if (target === 'title') title = cell.trim();
      else if (target === 'body') body = cell;
      else {
        if (options.shared && isLocalPath(cell)) throw new CsvRowError(k + 2, header, true);
        const value = csvValue(fields.get(target)!, cell);
        if (value === null) throw new CsvRowError(k + 2, header, false);
        if (value !== undefined) values.set(target, value);
      }
    });
    for (const field of section.fields) if (field.required && !values.has(field.id)) throw new CsvRowError(k + 2, table.headers[mapping.indexOf(field.id)] ?? field.id, false);
    let text: string;
    try {
      text = newRecordText(sectionId, title, values, body, newUuid());
    } catch {
      throw new CsvRowError(k + 2, table.headers[mapping.indexOf('title')] ?? '1', false);
    }
    const key = withoutIdentity(text);
    if (known.has(key)) {
      plan.present++;
      return;
    }
    known.add(key);
    plan.add.push({ title, text });
    if (plan.preview.length < 10) {
      plan.preview.push({
        title,
        values: [...values].map(([id, v]) => [labelText(fields.get(id)!.label, options.locale), String(v)]),
        body: body.length > 120 ? `${body.slice(0, 120)}…` : body,
      });
    }
  });
  return plan;
}
