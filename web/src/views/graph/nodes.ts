// Which nodes a graph tab shows: the filter (neighbourhood or page group), the search over it,
// the optional tag and attachment nodes, the colour rules, and the graph input the layout reads.
import { pageParts } from '../../workspace/search/parts';
import { resolveLinks, scanLinks } from '../../workspace/document/inline';
import {
  clusters,
  graphLayout as flatLayout,
  PROJECT_GRAPH,
  shownNodes,
  type Clusters,
  type Network,
  type NetworkNode,
  type NumberedNetwork,
} from '../../workspace/links/network';
import type { GraphInput } from './layout';
import type { GraphState } from './settings';

export const TAG = 'tag:';
export const FILE = 'file:';
/** Longer link targets are not looked at for attachments. */
const MAX_TARGET = 4800;

export interface SourcePage {
  readonly id: string;
  readonly path: string;
  readonly shared?: boolean;
  /** Under review or in file conflict: its text is not scanned for tags and attachments. */
  readonly held?: boolean;
}

export type Found = { readonly ids: readonly string[]; readonly approximate: boolean } | 'invalid';

/** What the node set reads of the project; the view backs it by the page index. */
export interface NodeSource {
  readonly network: Network;
  page(id: string): SourcePage | undefined;
  /** The page's text as indexed. */
  text(id: string): string | undefined;
  /** The project's files that are not pages. */
  readonly files: readonly string[];
  /** Pages among `within` that the query finds, or 'invalid' when it does not parse. */
  search(query: string, within: ReadonlySet<string>): Found;
}

export interface NodeSet {
  readonly input: GraphInput;
  /** The whole network's components, for the page-group choice. */
  readonly clusters: Clusters;
  readonly error?: 'invalid_search';
  readonly approximate: boolean;
  readonly pages: number;
  readonly tags: number;
  readonly files: number;
  /** Node id → palette index of the first colour rule that finds it. */
  readonly ruleColors: ReadonlyMap<string, number>;
  /** Indices of rules whose query does not parse. */
  readonly invalidRules: ReadonlySet<number>;
}

export const isTagNode = (id: string) => id.startsWith(TAG);
export const isFileNode = (id: string) => id.startsWith(FILE);

function node(id: string, path: string): NetworkNode {
  return { id, path, incoming: new Set(), outgoing: new Set() };
}

/** Tags as the search's `tag:` reads them, so that a tag node's query finds exactly its pages. */
function tagsOf(text: string): string[] {
  const names = new Set<string>();
  for (const part of pageParts(text)) if (part.field === 'tag') names.add(part.value);
  return [...names];
}

function attachmentsOf(text: string, path: string, resolve: ReturnType<typeof resolveLinks>): string[] {
  const found = new Set<string>();
  for (const link of scanLinks(text)) {
    if (link.value.length > MAX_TARGET || /^[a-z][a-z0-9+.-]*:/i.test(link.value) || link.value.startsWith('//')) continue;
    const cut = link.value.search(/[|#]/);
    const target = cut < 0 ? link.value : link.value.slice(0, cut);
    if (target === '') continue;
    const hits = resolve(path, target);
    if (hits.length === 1) found.add(hits[0]!);
  }
  return [...found];
}

/** Which pages a graph shows, and what the search and the tag and attachment scan add. */
export interface Selection {
  readonly ids: ReadonlySet<string>;
  /** Tag and attachment nodes, by path. */
  readonly extra: readonly ExtraNode[];
  /** Each scanned page's links to them, in the order its text has them. */
  readonly extraLinks: ReadonlyMap<string, readonly string[]>;
  readonly error?: 'invalid_search';
  readonly approximate: boolean;
  readonly tags: number;
  readonly files: number;
  readonly ruleColors: ReadonlyMap<string, number>;
  readonly invalidRules: ReadonlySet<number>;
}

export interface ExtraNode {
  readonly id: string;
  readonly path: string;
}

/** Everything of the node set but the flat input: the part that needs the page index. */
export function selectNodes(source: NodeSource, tab: string, state: GraphState, found: Clusters): Selection {
  const { network } = source;
  let ids = shownNodes(network, tab, state, found);
  let error: Selection['error'];
  let approximate = false;
  if (state.query.trim() !== '') {
    const hits = source.search(state.query, ids);
    if (hits === 'invalid') {
      error = 'invalid_search';
      ids = new Set();
    } else {
      approximate = hits.approximate;
      const next = new Set(hits.ids.filter((id) => ids.has(id)));
      if (tab !== PROJECT_GRAPH && next.size > 0 && ids.has(tab)) next.add(tab);
      ids = next;
    }
  }

  let tags = 0;
  let files = 0;
  const extra: ExtraNode[] = [];
  const extraLinks = new Map<string, string[]>();
  if (state.style.tags || state.style.attachments) {
    const resolve = state.style.attachments ? resolveLinks(source.files) : null;
    const found = new Map<string, ExtraNode>();
    for (const id of network.keys()) {
      if (!ids.has(id)) continue;
      const page = source.page(id);
      const text = source.text(id);
      if (!page || page.held || text === undefined) continue;
      const link = (targetId: string, path: string) => {
        if (!found.has(targetId)) found.set(targetId, { id: targetId, path });
        const list = extraLinks.get(id);
        if (list) list.push(targetId);
        else extraLinks.set(id, [targetId]);
      };
      if (state.style.tags) for (const name of tagsOf(text)) link(TAG + name, `#${name}`);
      // A shared page's attachments are cloud assets, which this device does not list.
      if (resolve && !page.shared) for (const path of attachmentsOf(text, page.path, resolve)) link(FILE + path, path);
    }
    for (const entry of [...found.values()].sort((a, b) => (a.path < b.path ? -1 : a.path > b.path ? 1 : 0))) {
      extra.push(entry);
      if (isTagNode(entry.id)) tags++;
      else files++;
    }
  }

  const ruleColors = new Map<string, number>();
  const invalidRules = new Set<number>();
  state.style.rules.forEach((rule, k) => {
    if (rule.query.trim() === '') return;
    const hits = source.search(rule.query, ids);
    if (hits === 'invalid') {
      invalidRules.add(k);
      return;
    }
    for (const id of hits.ids) if (ids.has(id) && !ruleColors.has(id)) ruleColors.set(id, rule.color);
  });
  const result: Selection = { ids, extra, extraLinks, approximate, tags, files, ruleColors, invalidRules };
  return error ? { ...result, error } : result;
}

/** The shown part of the network, links kept inside it, in the network's order; extra nodes last. */
export function shownNetwork(network: Network, ids: ReadonlySet<string>, extra: readonly ExtraNode[], extraLinks: ReadonlyMap<string, readonly string[]>): Network {
  const shown: Network = new Map();
  for (const [id, page] of network) if (ids.has(id)) shown.set(id, node(id, page.path));
  for (const [id, entry] of shown) {
    for (const target of network.get(id)!.outgoing) {
      const other = shown.get(target);
      if (!other) continue;
      entry.outgoing.add(target);
      other.incoming.add(id);
    }
  }
  if (extra.length === 0) return shown;
  const made = new Map(extra.map((entry) => [entry.id, node(entry.id, entry.path)]));
  for (const [id, page] of shown) {
    for (const target of extraLinks.get(id) ?? []) {
      const other = made.get(target);
      if (!other) continue;
      page.outgoing.add(target);
      other.incoming.add(id);
    }
  }
  for (const [id, entry] of made) shown.set(id, entry);
  return shown;
}

/** The flat input of the layout from a shown network; `found` are its clusters and `numbered` the network numbered, when known. */
export function flatInput(shown: Network, tab: string, found?: Clusters, numbered?: NumberedNetwork): GraphInput {
  const flat = flatLayout(shown, tab === PROJECT_GRAPH ? null : tab, undefined, found, numbered);
  return { dots: flat.dots, edges: flat.edges, links: flat.links };
}

/** The whole node set at once; the view splits it between the page and a worker. */
export function nodeSet(source: NodeSource, tab: string, state: GraphState): NodeSet {
  const found = clusters(source.network);
  const picked = selectNodes(source, tab, state, found);
  const input = flatInput(shownNetwork(source.network, picked.ids, picked.extra, picked.extraLinks), tab);
  const { ids, extra: _extra, extraLinks: _links, ...rest } = picked;
  return { ...rest, input, clusters: found, pages: ids.size };
}
