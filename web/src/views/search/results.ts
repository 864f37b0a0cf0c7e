// What the search box shows for a text: its mode, its results from every source grouped and
// ranked, the status line, the pager and the offer to create a page. Pure: the sources come
// in through `Sources`, so the whole table of behaviour is testable without a window.

import { isValidName } from '../../workspace/files/paths';
import { parseInline } from '../../workspace/document/inline';
import { finish, type SearchResult, type Steps } from '../../workspace/search/index';
import { expandQuery, parseQuery, transliterateQuery, QUERY_LENGTH, type Query } from '../../workspace/search/query';
import { searchFold } from '../../workspace/search/fold';
import { titleScorer } from '../../workspace/search/words';
import type { Tab } from '../room/work';
import { isCardQuery, parseCardQuery, type CardQuery } from './cardquery';
import { COMMANDS, type CommandEnv, type CommandRun } from './commands';
import { fail } from '../../shell/host/errors';
import type { NavState } from '../../workspace/records/records';

declare module '../../workspace/records/records' {
  interface NavState {
    /** The search box's saved queries, newest first. */
    savedSearches?: unknown;
  }
}

export const PAGE_SIZE = 40;
export const SAVED_LIMIT = 60;
/** Boards, files, sections and commands shown in `all`. */
export const GROUP_CAP = 8;
/** Cards shown in `all` outside card mode. */
const CARD_CAP = 12;
const RECENT_COUNT = 5;

export type Scope = 'device' | 'cloud';
export type Group = 'page' | 'card' | 'board' | 'file' | 'section' | 'command';
export type Category = 'all' | Group;
export type Mode = 'command' | 'card' | 'cloud' | 'plain';

export const GROUPS: readonly Group[] = ['page', 'card', 'board', 'file', 'section', 'command'];
export const GROUP_TITLES: Readonly<Record<Group, string>> = {
  page: 'searchDocuments',
  card: 'tasks',
  board: 'boards',
  file: 'attachments',
  section: 'searchSections',
  command: 'searchCommands',
};

export type Action =
  | { kind: 'page'; page: string; offset?: number; match?: string; cloud?: number }
  | { kind: 'board'; board: string }
  | { kind: 'file'; path: string }
  | { kind: 'section'; section: string }
  | { kind: 'card'; card: string; stamp: string }
  | { kind: 'command'; command: string; run: CommandRun };

export interface Excerpt {
  before: string;
  match: string;
  after: string;
}

export interface Result {
  /** Unique over all sources: a result shows once. */
  id: string;
  group: Group;
  rank: number;
  name: string;
  /** The matched part of the name, as [start, end). */
  mark?: readonly [number, number];
  detail?: string;
  excerpt?: Excerpt;
  action: Action;
}

export interface Sources extends CommandEnv {
  locale: string;
  /** A cloud connection: cloud scope and its texts. */
  connected: boolean;
  /** The project is a folder on this disk: files show only in their own category. */
  folderProject: boolean;
  /** The texts of a dictionary key in both languages. */
  names(key: string): readonly string[];
  /** Recent tabs other than the active one, then favourites, that still exist. */
  recents(): Tab[];
  pageLabel(id: string): { name: string; folder: string } | null;
  boards(): readonly { id: string; name: string }[];
  /** Paths of the listing's files that are not pages. */
  files(): readonly string[];
  /** The enabled plugin sections: their names in both languages, id and plugin name; absent without their view. */
  sections?(): readonly { id: string; names: readonly string[]; plugin: string }[];
  /**
   * The enabled plugins' commands: names in both languages, the plugin's id and name, and a
   * search's query or, for one that makes a page, nothing; absent without a store.
   */
  actions?(): readonly PluginAction[];
  /** The indexer's search, in steps; null when no indexer serves this window. */
  search(query: Query, limit: number): Steps<SearchResult | null>;
  /** The indexed text of a page, to cut its excerpt from. */
  body(id: string): string | undefined;
  indexing(): boolean;
  /** The card search, in steps; absent where no card view can show a card. */
  cards?(query: CardQuery, offset: number, limit: number): Steps<CardResults | null>;
}

export interface PluginAction {
  plugin: string;
  pluginName: string;
  command: string;
  names: readonly string[];
  query?: string;
}

/** The card search's answer as results of the box. */
export interface CardResults {
  results: Result[];
  more: boolean;
  approximate: boolean;
}

/** A page the cloud search found: where the match is, and the page version it was found in. */
export interface CloudHit {
  id: string;
  path: string;
  version: number;
  offset?: number;
  match?: string;
  excerpt?: string;
}

/** The cloud search for the box's text and offset: still running (null), answered, or failed with a code. */
export type CloudSearch = null | { hits: CloudHit[]; more: boolean } | { error: string };

export interface State {
  text: string;
  scope: Scope;
  category: Category;
  offset: number;
}

export interface Shown {
  mode: Mode;
  groups: { group: Group; title: string; results: Result[] }[];
  results: Result[];
  /** A dictionary key, or null. */
  status: string | null;
  error: string | null;
  approximate: boolean;
  /** The name "Create page" would use, or null when it is not offered. */
  create: string | null;
  pager: { previous: boolean; next: boolean; first: number; last: number } | null;
}

// ---- modes ----

export function modeOf(text: string, scope: Scope, connected: boolean): Mode {
  const trimmed = text.trim();
  if (trimmed.startsWith('>')) return 'command';
  if (isCardQuery(trimmed)) return 'card';
  return scope === 'cloud' && connected ? 'cloud' : 'plain';
}

/** At most one group of plain words without exclusion, and no quote or bar in the text. */
export function isSimple(text: string, query: Query): boolean {
  if (text.includes('"') || text.includes('|') || query.groups.length > 1) return false;
  return (query.groups[0] ?? []).every((term) => term.field === 'any' && !term.exclude);
}

// ---- the cloud search ----

export type CloudBody = { groups: Query['groups']; offset: number; limit: number };

/** The body of the cloud search for the box's text: null where the box sends none (not cloud mode, an empty filter). */
export function cloudQuery(state: Pick<State, 'text' | 'scope' | 'offset'>, connected: boolean): CloudBody | null {
  const trimmed = state.text.trim();
  if (modeOf(state.text, state.scope, connected) !== 'cloud' || trimmed === '' || state.text.length > QUERY_LENGTH) return null;
  let query: Query;
  try {
    query = parseQuery(trimmed);
  } catch {
    return null;
  }
  return { groups: expandQuery(query).groups, offset: state.offset, limit: PAGE_SIZE };
}

const optional = (value: unknown, type: 'string' | 'number') => value === undefined || typeof value === type;

/** The service's answer, checked: hits of ids and paths, versions, and text locations; else `invalid_response`. */
export function cloudAnswer(answer: unknown): { hits: CloudHit[]; more: boolean } {
  const held = answer as { hits?: unknown; more?: unknown } | null;
  if (!held || typeof held !== 'object' || !Array.isArray(held.hits)) fail('invalid_response');
  const hits: CloudHit[] = [];
  for (const entry of held.hits as unknown[]) {
    const hit = entry as Record<string, unknown> | null;
    if (!hit || typeof hit !== 'object' || typeof hit.id !== 'string' || typeof hit.path !== 'string' || !Number.isSafeInteger(hit.version)) fail('invalid_response');
    if (!optional(hit.match, 'string') || !optional(hit.excerpt, 'string') || !(hit.offset === undefined || (Number.isSafeInteger(hit.offset) && (hit.offset as number) >= 0))) fail('invalid_response');
    const out: CloudHit = { id: hit.id, path: hit.path, version: hit.version as number };
    if (hit.offset !== undefined && hit.match) Object.assign(out, { offset: hit.offset, match: hit.match });
    if (hit.excerpt !== undefined) out.excerpt = hit.excerpt as string;
    hits.push(out);
  }
  return { hits, more: held.more === true };
}

const cloudExcerpt = (excerpt: string, match: string | undefined): Excerpt => {
  const text = excerpt.replace(BIDI_CONTROLS, '');
  const at = match ? text.indexOf(match) : -1;
  return at < 0 ? { before: text, match: '', after: '' } : { before: text.slice(0, at), match: match!, after: text.slice(at + match!.length) };
};

function cloudResult(hit: CloudHit, rank: number, words: readonly string[]): Result {
  const slash = hit.path.lastIndexOf('/');
  const file = hit.path.slice(slash + 1);
  const name = file.replace(/\.(md|markdown|txt)$/i, '') || file;
  const action: Action = { kind: 'page', page: hit.id, cloud: hit.version };
  if (hit.offset !== undefined && hit.match) Object.assign(action, { offset: hit.offset, match: hit.match });
  const result: Result = { id: `page:${hit.id}`, group: 'page', rank, name, detail: slash < 0 ? '' : hit.path.slice(0, slash), action };
  const mark = nameMark(name, words);
  if (mark) result.mark = mark;
  if (hit.excerpt) result.excerpt = cloudExcerpt(hit.excerpt, hit.match);
  return result;
}

// ---- excerpts and marks ----

const BIDI_CONTROLS = /[\u061c\u200e\u200f\u202a-\u202e\u2066-\u2069]/g;
const EXCERPT_BEFORE = 38;
const EXCERPT_AFTER = 80;
const isLow = (c: number) => c >= 0xdc00 && c <= 0xdfff;
const isHigh = (c: number) => c >= 0xd800 && c <= 0xdbff;

const BLOCK_PREFIX = /^(?:[ \t]{0,3}(?:#{1,6}[ \t]+|>[ \t]?|(?:[-*+]|\d{1,9}[.)])[ \t]+(?:\[[ xX]\][ \t]+)?))+/;
const IMAGE = /!\[\[([^\]|\r\n]+)(?:\|[^\]\r\n]*)?\]\]|!\[([^\]\r\n]*)\]\([^)\r\n]*\)/g;

/**
 * Which characters of a line a reader sees: its block marks (heading, quote, list, check box),
 * image syntax (an image shows as its alternative text) and inline delimiters are markup.
 */
function visibleMask(line: string): Uint8Array {
  const keep = new Uint8Array(line.length).fill(1);
  const prefix = BLOCK_PREFIX.exec(line);
  if (prefix) keep.fill(0, 0, prefix[0].length);
  for (const m of line.matchAll(IMAGE)) {
    const start = m.index!;
    const end = start + m[0].length;
    const label = m[1] ?? m[2]!;
    const from = start + (m[1] !== undefined ? 3 : 2);
    keep.fill(0, start, from);
    keep.fill(0, from + label.length, end);
  }
  for (const token of parseInline(line)) {
    keep.fill(0, token.start, token.from);
    keep.fill(0, token.to, token.end);
  }
  return keep;
}

/**
 * The line around a match in three parts, so the mark sits at the match's own offset and not
 * at the first equal text; shown as the reader sees the text, without its Markdown marks, unless
 * the match lies in the marks themselves (an address). Bidirectional controls are dropped so no
 * file can reorder it.
 */
export function excerptParts(body: string, start: number, end: number): Excerpt {
  const lineStart = Math.max(body.lastIndexOf('\n', start - 1), body.lastIndexOf('\r', start - 1)) + 1;
  const breakAt = body.slice(start).search(/\r|\n/);
  const lineEnd = breakAt < 0 ? body.length : start + breakAt;
  const matchEnd = Math.max(start, Math.min(end, lineEnd));
  const keep = visibleMask(body.slice(lineStart, lineEnd));
  let raw = matchEnd > start;
  for (let k = start; k < matchEnd && raw; k++) if (keep[k - lineStart]) raw = false;
  const seen = (k: number) => raw || keep[k - lineStart] === 1;
  // The window counts the characters a reader sees, and never splits a surrogate pair.
  let from = start;
  for (let n = 0; from > lineStart && n < EXCERPT_BEFORE; from--) if (seen(from - 1)) n++;
  if (from > 0 && from < start && isLow(body.charCodeAt(from)) && isHigh(body.charCodeAt(from - 1))) from++;
  let to = matchEnd;
  for (let n = 0; to < lineEnd && n < EXCERPT_AFTER; to++) if (seen(to)) n++;
  if (to < body.length && isHigh(body.charCodeAt(to - 1)) && isLow(body.charCodeAt(to))) to--;
  const shown = (a: number, b: number) => {
    let out = '';
    for (let k = a; k < b; k++) if (seen(k)) out += body[k];
    return out.replace(BIDI_CONTROLS, '');
  };
  const match = shown(start, matchEnd);
  const before = shown(from, start).trimStart();
  const after = shown(matchEnd, to).trimEnd();
  return match === '' ? { before: before.trimEnd(), match: '', after: after.trimStart() } : { before, match, after };
}

/** Where the first query word stands in the name, when folding kept the name's length. */
export function nameMark(name: string, words: readonly string[]): readonly [number, number] | undefined {
  const folded = searchFold(name);
  if (folded.length !== name.length) return undefined;
  let best: [number, number] | undefined;
  for (const word of words) {
    const at = folded.indexOf(word);
    if (at >= 0 && (!best || at < best[0])) best = [at, at + word.length];
  }
  return best;
}

// ---- sources ----

function commandResults(sources: Sources, filter: string): Result[] {
  const score = titleScorer(filter);
  const out: Result[] = [];
  for (const command of COMMANDS) {
    if (!command.available(sources)) continue;
    const names = sources.names(command.id);
    let rank = 0;
    for (const name of [...names, ...command.synonyms]) rank = Math.max(rank, score(name));
    if (rank <= 0) continue;
    out.push({ id: `command:${command.id}`, group: 'command', rank, name: names[sources.locale === 'ru' ? 0 : 1] ?? command.id, action: { kind: 'command', command: command.id, run: command.run(sources) } });
  }
  // A page-creating action opens its form, so it needs the form and the right to edit.
  const forms = sources.popup('template') && sources.canEdit();
  for (const action of sources.actions?.() ?? []) {
    if (action.query === undefined && !forms) continue;
    const rank = Math.max(...action.names.map(score), score(action.pluginName), score(action.plugin));
    if (rank <= 0) continue;
    const id = `${action.plugin}/${action.command}`;
    const run: CommandRun = action.query === undefined ? { kind: 'popup', type: 'template', fields: { plugin: action.plugin, command: action.command } } : { kind: 'query', query: action.query };
    out.push({ id: `action:${id}`, group: 'command', rank, name: action.names[sources.locale === 'ru' ? 0 : 1] ?? action.command, detail: `${action.pluginName} · ${action.plugin}`, action: { kind: 'command', command: id, run } });
  }
  return out;
}

function pageResult(sources: Sources, id: string, rank: number, words: readonly string[], hit?: { offset?: number; match?: string }): Result | null {
  const label = sources.pageLabel(id);
  if (!label) return null;
  const result: Result = { id: `page:${id}`, group: 'page', rank, name: label.name, detail: label.folder, action: { kind: 'page', page: id } };
  const mark = nameMark(label.name, words);
  if (mark) result.mark = mark;
  if (hit?.offset !== undefined) {
    result.action = { kind: 'page', page: id, offset: hit.offset, match: hit.match ?? '' };
    const body = sources.body(id);
    if (body !== undefined && hit.match) result.excerpt = excerptParts(body, hit.offset, hit.offset + hit.match.length);
  }
  return result;
}

const byRank = (a: Result, b: Result) => b.rank - a.rank;

/** Everything the box shows for the state. */
export function compute(sources: Sources, state: State, cloud: CloudSearch = null): Shown {
  return finish(computing(sources, state, cloud));
}

/** `compute` in steps: the page search stops between its slices of pages, and each source ends a step. */
export function* computing(sources: Sources, state: State, cloud: CloudSearch = null): Steps<Shown> {
  const shown: Shown = { mode: modeOf(state.text, state.scope, sources.connected), groups: [], results: [], status: null, error: null, approximate: false, create: null, pager: null };
  const text = state.text;
  const trimmed = text.trim();
  const mode = shown.mode;
  if (text.length > QUERY_LENGTH) {
    shown.error = 'invalid_search';
    return shown;
  }
  const category: Category = mode === 'command' || mode === 'card' ? 'all' : state.category;
  const offset = state.offset;
  let query: Query = { groups: [] };
  let cardQuery: CardQuery | null = null;
  let simple = false;
  const filter = mode === 'command' ? trimmed.slice(1).trim() : trimmed;
  try {
    if (mode === 'card') {
      cardQuery = parseCardQuery(trimmed);
    } else if (mode !== 'command') {
      query = parseQuery(trimmed);
      simple = isSimple(trimmed, query);
    }
  } catch {
    shown.error = 'invalid_search';
    return shown;
  }
  const words = query.groups.flatMap((group) => group.filter((term) => term.field === 'any' || term.field === 'file').map((term) => term.value));
  const buckets = new Map<Group, Result[]>(GROUPS.map((group) => [group, []]));
  const seen = new Set<string>();
  const add = (result: Result | null) => {
    if (!result || seen.has(result.id)) return;
    seen.add(result.id);
    buckets.get(result.group)!.push(result);
  };
  const scoreName = titleScorer(filter);
  // A board or file result opens its tab: without the view for it the result would be dead.
  const boardsOpen = sources.view('board');
  const filesOpen = sources.view('file');
  let more = false;
  let searchedPages = false;

  // Recents come first so that they win over the same page or board found later.
  if (mode === 'plain' && trimmed === '' && category === 'all' && offset === 0) {
    for (const tab of sources.recents().slice(0, RECENT_COUNT)) {
      if (tab.kind === 'page') add(pageResult(sources, tab.id, 1, []));
      else if (tab.kind === 'board' && boardsOpen) {
        const board = sources.boards().find((b) => b.id === tab.id);
        if (board) add({ id: `board:${board.id}`, group: 'board', rank: 1, name: board.name, detail: sources.names('board')[sources.locale === 'ru' ? 0 : 1], action: { kind: 'board', board: board.id } });
      }
    }
  }

  if (mode === 'plain' && (category === 'all' || category === 'page')) {
    searchedPages = true;
    const limit = trimmed === '' ? 5 : PAGE_SIZE;
    let result = yield* sources.search({ ...query, offset }, limit);
    if (result && result.hits.length === 0 && query.groups.length > 0) {
      const other = transliterateQuery(query);
      if (other) {
        const found = yield* sources.search({ ...other, offset }, limit);
        if (found && found.hits.length > 0) result = { ...found, approximate: true };
      }
    }
    if (result) {
      more = result.more;
      shown.approximate = result.approximate;
      for (const hit of result.hits) {
        const label = sources.pageLabel(hit.id);
        add(pageResult(sources, hit.id, Math.max(1, label ? scoreName(label.name) : 1), words, hit));
      }
    }
  }

  // The cloud's pages, which the box searched beforehand.
  let cloudRunning = false;
  if (mode === 'cloud' && trimmed !== '') {
    if (cloud === null) cloudRunning = true;
    else if ('error' in cloud) shown.error = cloud.error;
    else {
      more = cloud.more;
      for (const hit of cloud.hits) {
        const label = sources.pageLabel(hit.id);
        add(cloudResult(hit, Math.max(1, scoreName(label?.name ?? hit.path)), words));
      }
    }
  }

  yield;
  const commandsHere = (mode === 'command' || (mode === 'plain' && simple)) && (category === 'all' || category === 'command') && !(category === 'all' && offset > 0);
  if (commandsHere) for (const result of commandResults(sources, filter)) add(result);

  if (mode === 'plain' && simple && boardsOpen && (category === 'all' || category === 'board')) {
    for (const board of sources.boards()) {
      const rank = scoreName(board.name);
      if (rank > 0 && trimmed !== '') add({ id: `board:${board.id}`, group: 'board', rank, name: board.name, mark: nameMark(board.name, words), detail: sources.names('board')[sources.locale === 'ru' ? 0 : 1], action: { kind: 'board', board: board.id } });
    }
  }

  if (mode === 'plain' && simple && sources.sections && trimmed !== '' && (category === 'all' || category === 'section')) {
    const detail = sources.names('pluginSection')[sources.locale === 'ru' ? 0 : 1];
    for (const section of sources.sections()) {
      const rank = Math.max(...section.names.map(scoreName), scoreName(section.id), scoreName(section.plugin));
      const name = section.names[sources.locale === 'ru' ? 0 : 1] ?? section.id;
      if (rank > 0) add({ id: `section:${section.id}`, group: 'section', rank, name, mark: nameMark(name, words), detail, action: { kind: 'section', section: section.id } });
    }
  }

  yield;
  // Cards: a card query, or the words of a simple query each as a term of any card field.
  if (mode === 'plain' && simple && trimmed !== '') cardQuery = { groups: query.groups.map((group) => group.map((term) => ({ field: 'any' as const, value: term.value, exclude: false }))), unsupported: false };
  if (cardQuery && sources.cards && (category === 'all' || category === 'card')) {
    const here = mode === 'card' || category === 'card';
    const found = yield* sources.cards(cardQuery, here ? offset : 0, here ? PAGE_SIZE : CARD_CAP);
    if (found) {
      for (const result of found.results) add(result);
      if (here) more ||= found.more;
      shown.approximate ||= found.approximate;
    }
  }

  // The files are a source of their own; with none to search, what is left is the grouping,
  // which ends the search in the slice that found the cards instead of a frame later.
  const filesHere = mode === 'plain' && simple && filesOpen && trimmed !== '' && (category === 'file' || (category === 'all' && !sources.folderProject));
  if (filesHere) {
    yield;
    for (const path of sources.files()) {
      const slash = path.lastIndexOf('/');
      const name = path.slice(slash + 1);
      const rank = scoreName(name) || scoreName(path);
      if (rank > 0) add({ id: `file:${path}`, group: 'file', rank, name, mark: nameMark(name, words), detail: slash < 0 ? '' : path.slice(0, slash), action: { kind: 'file', path } });
    }
  }

  for (const group of GROUPS) {
    let list = buckets.get(group)!;
    if (list.length === 0) continue;
    if (group !== 'page' && group !== 'card') {
      list = [...list].sort(byRank);
      const here = category === group || mode === 'command';
      if (list.length > (here ? offset + PAGE_SIZE : GROUP_CAP)) more ||= here;
      list = here ? list.slice(offset, offset + PAGE_SIZE) : list.slice(0, GROUP_CAP);
    }
    if (list.length > 0) shown.groups.push({ group, title: GROUP_TITLES[group], results: list });
  }
  if (filter !== '') {
    const order = new Map(shown.groups.map((entry, k) => [entry, k]));
    shown.groups.sort((a, b) => b.results[0]!.rank - a.results[0]!.rank || order.get(a)! - order.get(b)!);
  }
  shown.results = shown.groups.flatMap((entry) => entry.results);

  const indexing = searchedPages && sources.indexing();
  if (cloudRunning) shown.status = 'searchCloudRunning';
  else if (indexing) shown.status = 'searchIndexing';
  else if (shown.approximate) shown.status = 'searchSimilar';
  else if (mode === 'cloud' && filter === '') shown.status = 'searchCloudEnter';
  else if (shown.results.length === 0 && !shown.error) shown.status = mode === 'card' ? 'searchNoCards' : 'searchNoMatches';

  const pageCount = buckets.get('page')!.length;
  if (more || offset > 0) {
    const counted = category === 'all' || category === 'page' ? pageCount : shown.results.length;
    shown.pager = { previous: offset > 0, next: more, first: counted > 0 ? offset + 1 : offset, last: offset + counted };
  }

  if (
    mode === 'plain' &&
    simple &&
    category === 'all' &&
    state.scope === 'device' &&
    offset === 0 &&
    trimmed !== '' &&
    shown.results.length === 0 &&
    !indexing &&
    sources.canEdit() &&
    !/[#"|]/.test(trimmed) &&
    isValidName(trimmed)
  ) {
    shown.create = trimmed;
  }
  return shown;
}

// ---- saved searches ----

/** The list with the text starred (newest first) or unstarred; `search_saved_limit` past 60. */
export function toggleSaved(list: readonly string[], text: string): string[] {
  const query = text.trim();
  if (list.includes(query)) return list.filter((entry) => entry !== query);
  if (list.length >= SAVED_LIMIT) fail('search_saved_limit');
  return [query, ...list];
}

export function savedOf(nav: Pick<NavState, 'savedSearches'>): string[] {
  const held = nav.savedSearches;
  return Array.isArray(held) ? held.filter((entry): entry is string => typeof entry === 'string').slice(0, SAVED_LIMIT) : [];
}
