// Records: Markdown pages whose YAML front matter names a section. Reading takes a bounded slice
// of the page and accepts only what reads cleanly as YAML 1.2 core; writing changes the front
// matter and nothing else, editing the parsed document in place so that keys this program does
// not know and comments stay where they were.

import { isAlias, isMap, isScalar, isSeq, parseDocument, type Document, type Pair, type YAMLMap } from 'yaml';
import { fail } from '../../shell/host/errors';
import { isUuid } from '../../workspace/files/sidefiles';
import { isWellFormed } from '../../workspace/files/text';

/** How much of a page is looked at for its front matter. */
export const FRONT_MATTER_LIMIT = 32_768;
export const TITLE_LIMIT = 240;
export const RELATION_LIMIT = 32;
/** Past this many aliases a document is refused: a few lines can otherwise expand to gigabytes. */
const ALIAS_LIMIT = 100;

export const KEY = /^[a-z][a-z0-9-]{0,47}$/;
export const SECTION_KEY = 'quillfen-section';
export const IDENTITY_KEY = 'quillfen-record-id';
export const RELATIONS_KEY = 'quillfen-relations';
const OWN_KEYS = new Set(['title', 'archived', SECTION_KEY, IDENTITY_KEY, RELATIONS_KEY]);

export type RecordValue = string | number | boolean;

export interface SectionRecord {
  bom: boolean;
  /** The line end after the opening `---`. */
  eol: string;
  /** Where the YAML text starts and ends (the closing line starts at `yamlEnd`). */
  yamlStart: number;
  yamlEnd: number;
  /** The text after the closing line. */
  rest: string;
  title: string;
  archived: boolean;
  values: Map<string, RecordValue>;
  yaml: Document.Parsed;
  identity: string | null;
  relations: Map<string, string[]>;
}

const CONTROL_OR_BIDI = /[\u0000-\u001f\u007f-\u009f\u202a-\u202e\u2066-\u2069]/;

export function isValidTitle(title: unknown): title is string {
  return typeof title === 'string' && title.trim() !== '' && title.length <= TITLE_LIMIT && isWellFormed(title) && !CONTROL_OR_BIDI.test(title);
}

export function isCollectionSection(sectionId: string): boolean {
  return sectionId.startsWith('collection.');
}

const LINE_END = /\r\n|\n|\r/y;

/** The line end at `at`, or '' when none starts there. */
function lineEndAt(text: string, at: number): string {
  LINE_END.lastIndex = at;
  const m = LINE_END.exec(text);
  return m ? m[0] : '';
}

/** The front matter's place in the page: after the opening line up to the closing line. */
export function frontMatter(text: string): { bom: boolean; eol: string; yamlStart: number; yamlEnd: number; restStart: number } | null {
  const bom = text.charCodeAt(0) === 0xfeff;
  const open = bom ? 1 : 0;
  if (!text.startsWith('---', open)) return null;
  const eol = lineEndAt(text, open + 3);
  if (eol === '') return null;
  const yamlStart = open + 3 + eol.length;
  const slice = text.slice(0, FRONT_MATTER_LIMIT);
  let at = yamlStart;
  while (at < slice.length) {
    const end = slice.slice(at).search(/\r\n|\n|\r/);
    const lineEnd = end < 0 ? slice.length : at + end;
    if (slice.slice(at, lineEnd) === '---') {
      const close = lineEndAt(text, lineEnd);
      // A closing line must end inside the slice, or be the page's last line: at the slice's
      // end the line might go on past it.
      if (close !== '' ? lineEnd + close.length <= FRONT_MATTER_LIMIT : lineEnd === text.length) {
        return { bom, eol, yamlStart, yamlEnd: at, restStart: lineEnd + close.length };
      }
      return null;
    }
    if (end < 0) return null;
    at = lineEnd + lineEndAt(slice, lineEnd).length;
  }
  return null;
}

/** The YAML of a front matter as a document, or null when it has any error or warning. */
export function parseYaml(source: string): Document.Parsed | null {
  let doc: Document.Parsed;
  try {
    doc = parseDocument(source, { version: '1.2', schema: 'core', uniqueKeys: true, strict: true, prettyErrors: false });
  } catch {
    return null;
  }
  if (doc.errors.length > 0 || doc.warnings.length > 0) return null;
  // An alias is written with an asterisk: without one there is nothing to expand, and the
  // conversion that counts expansions is skipped (it costs about as much as the parse).
  if (!source.includes('*')) return doc;
  try {
    // Resolves every alias once under the limit: a document that expands past it is refused.
    doc.toJS({ maxAliasCount: ALIAS_LIMIT });
  } catch {
    return null;
  }
  return doc;
}

function scalarValue(node: unknown): RecordValue | undefined {
  if (!isScalar(node)) return undefined;
  const value = node.value;
  if (typeof value === 'boolean') return value;
  if (typeof value === 'number') return Number.isFinite(value) ? value : undefined;
  if (typeof value === 'string') return isWellFormed(value) ? value : undefined;
  return undefined;
}

function keyOf(pair: Pair): string | null {
  return isScalar(pair.key) && typeof pair.key.value === 'string' ? pair.key.value : null;
}

function readRelations(node: unknown): Map<string, string[]> {
  const out = new Map<string, string[]>();
  if (!isMap(node)) return out;
  for (const pair of node.items) {
    const key = keyOf(pair);
    if (key === null || !KEY.test(key) || key === 'constructor' || !isSeq(pair.value)) continue;
    const ids: string[] = [];
    const seen = new Set<string>();
    let valid = pair.value.items.length <= RELATION_LIMIT;
    for (const item of pair.value.items) {
      const id = isScalar(item) ? item.value : undefined;
      if (!isUuid(id) || seen.has(id.toLowerCase())) {
        valid = false;
        break;
      }
      seen.add(id.toLowerCase());
      ids.push(id);
    }
    if (valid) out.set(key, ids);
  }
  return out;
}

/** The record a page holds for the section, or null. */
export function parseSectionRecord(text: string, sectionId: string): SectionRecord | null {
  const place = frontMatter(text);
  if (!place) return null;
  const source = text.slice(place.yamlStart, place.yamlEnd);
  if (!source.includes(SECTION_KEY)) return null;
  // The YAML reader knows CR LF but not a lone CR: it reads the lines with LF, and the writer
  // puts the record's own line end back.
  const yaml = parseYaml(source.replace(/\r\n?/g, '\n'));
  if (!yaml || !isMap(yaml.contents)) return null;
  const values = new Map<string, RecordValue>();
  let section: RecordValue | undefined;
  let title: RecordValue | undefined;
  let archived: RecordValue | undefined = false;
  let identity: string | null = null;
  let relations = new Map<string, string[]>();
  const collection = isCollectionSection(sectionId);
  for (const pair of (yaml.contents as YAMLMap).items) {
    const key = keyOf(pair);
    if (key === null || !KEY.test(key)) continue;
    if (key === RELATIONS_KEY) {
      if (collection) relations = readRelations(pair.value);
      continue;
    }
    if (isAlias(pair.value)) {
      if (key === 'title' || key === 'archived' || key === SECTION_KEY) return null;
      continue;
    }
    const value = scalarValue(pair.value);
    if (key === SECTION_KEY) section = value;
    else if (key === 'title') title = value;
    else if (key === 'archived') archived = value;
    else if (key === IDENTITY_KEY) identity = collection && isUuid(value) ? value : null;
    else if (value !== undefined && !OWN_KEYS.has(key)) values.set(key, value);
  }
  if (section !== sectionId || !isValidTitle(title) || typeof archived !== 'boolean') return null;
  return {
    bom: place.bom,
    eol: place.eol,
    yamlStart: place.yamlStart,
    yamlEnd: place.yamlEnd,
    rest: text.slice(place.restStart),
    title,
    archived,
    values,
    yaml,
    identity,
    relations,
  };
}

export interface RecordContent {
  title: string;
  archived: boolean;
  /** Values by field id; a field not in the map is removed. */
  values: ReadonlyMap<string, RecordValue>;
  relations: ReadonlyMap<string, readonly string[]>;
  identity?: string | null;
}

function relationsObject(relations: ReadonlyMap<string, readonly string[]>): Record<string, string[]> | null {
  const out: Record<string, string[]> = Object.create(null) as Record<string, string[]>;
  let any = false;
  for (const [key, ids] of relations) {
    if (ids.length === 0) continue;
    out[key] = [...ids];
    any = true;
  }
  return any ? out : null;
}

/**
 * The new YAML text of the record's front matter: the parsed document edited in place, printed
 * without line wrapping, with the record's own line end.
 */
export function writeSectionRecord(sectionId: string, record: SectionRecord, next: RecordContent, fields: readonly string[]): string {
  const doc = record.yaml.clone();
  const map = doc.contents as YAMLMap;
  if (record.title !== next.title) doc.set('title', next.title);
  if (record.archived !== next.archived) doc.set('archived', next.archived);
  for (const field of fields) {
    const value = next.values.get(field);
    if (value === undefined) {
      if (record.values.has(field)) doc.delete(field);
    } else if (record.values.get(field) !== value) doc.set(field, value);
  }
  if (isCollectionSection(sectionId)) {
    const before = relationsObject(record.relations);
    const after = relationsObject(next.relations);
    if (JSON.stringify(before) !== JSON.stringify(after)) {
      if (after) doc.set(RELATIONS_KEY, doc.createNode(after, { flow: true }));
      else doc.delete(RELATIONS_KEY);
    }
  }
  if (!isMap(map)) fail('too_large');
  const printed = doc.toString({ lineWidth: 0, flowCollectionPadding: false });
  return record.eol === '\n' ? printed : printed.replace(/\n/g, record.eol);
}

/** The page text with the front matter's YAML replaced, and the span that does it. */
export function replaceFrontMatter(text: string, record: SectionRecord, yaml: string): { text: string; span: { from: number; to: number; insert: string } } {
  const span = { from: record.yamlStart, to: record.yamlEnd, insert: yaml };
  return { text: text.slice(0, span.from) + yaml + text.slice(span.to), span };
}

/** Title characters that Markdown would read as syntax. */
const HEADING_SPECIAL = /[\\`*_{}[\]()<>#!|]/g;

export function escapeHeading(title: string): string {
  return title.replace(HEADING_SPECIAL, (c) => `\\${c}`);
}

/** A new record page: the front matter, the title as a heading, a blank line and the body. */
export function newRecordText(
  sectionId: string,
  title: string,
  values: ReadonlyMap<string, RecordValue>,
  body: string,
  identity?: string,
  relations?: ReadonlyMap<string, readonly string[]>,
): string {
  if (!isValidTitle(title)) fail('invalid_name');
  const lines = ['---', `${SECTION_KEY}: ${JSON.stringify(sectionId)}`, `title: ${JSON.stringify(title)}`, 'archived: false'];
  if (isCollectionSection(sectionId)) {
    if (identity) lines.push(`${IDENTITY_KEY}: ${JSON.stringify(identity)}`);
    const object = relations ? relationsObject(relations) : null;
    if (object) lines.push(`${RELATIONS_KEY}: ${JSON.stringify(object)}`);
  }
  for (const [key, value] of values) lines.push(`${key}: ${JSON.stringify(value)}`);
  lines.push('---', `# ${escapeHeading(title)}`, '', body);
  const text = lines.join('\n');
  if (!parseSectionRecord(text, sectionId)) fail('too_large');
  return text;
}

/** The line that gives a record without one its identity, right after the opening `---`. */
export function identityInsert(record: SectionRecord, id: string): { from: number; to: number; insert: string } {
  if (record.yaml.has(IDENTITY_KEY)) fail('invalid_field');
  return { from: record.yamlStart, to: record.yamlStart, insert: `${IDENTITY_KEY}: ${JSON.stringify(id)}${record.eol}` };
}

/** The page text without its identity line, for telling imported rows already present. */
export function withoutIdentity(text: string): string {
  const place = frontMatter(text);
  if (!place) return text;
  const yaml = text.slice(place.yamlStart, place.yamlEnd).replace(/^quillfen-record-id: "[^"\r\n]*"(?:\r\n|\n|\r)/m, '');
  return text.slice(0, place.yamlStart) + yaml + text.slice(place.yamlEnd);
}
