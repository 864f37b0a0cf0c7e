// The graph tab's data as the view reads it: the node set once per frame of index changes at
// most, the layout only when nodes, links or forces changed, and the scene built from both.
import { useEffect, useMemo, useRef, useState } from 'react';
import { errorCode } from '../../shell/host/errors';
import { parseQuery } from '../../workspace/search/query';
import type { Work } from '../../workspace/work/work';
import type { PageIndexer } from '../indexer';
import { graphGeometry, type Scene } from './geometry';
import { graphLayout, type GraphInput, type Layout } from './layout';
import { nodeSet, type Found, type NodeSet, type NodeSource } from './nodes';
import { MAX_QUERY, type GraphState, type GraphStyle } from './settings';

/** Re-renders at most once per animation frame however often the index notifies. */
export function useIndexTick(index: PageIndexer | null): number {
  const [tick, setTick] = useState(0);
  useEffect(() => {
    if (!index) return;
    let frame = 0;
    const off = index.subscribe(() => {
      if (frame) return;
      frame = requestAnimationFrame(() => {
        frame = 0;
        setTick((n) => n + 1);
      });
    });
    return () => {
      off();
      if (frame) cancelAnimationFrame(frame);
    };
  }, [index]);
  return tick;
}

export function indexSource(index: PageIndexer, work: Work): NodeSource {
  const pagePaths = new Set(work.pages.map((page) => page.path));
  const files = work.files.filter((entry) => !entry.dir && !pagePaths.has(entry.path)).map((entry) => entry.path);
  return {
    network: index.graph(),
    page(id) {
      const page = work.data.pages[id];
      if (!page) return undefined;
      return { id, path: page.path, shared: !!page.shared, held: page.review !== undefined || !!work.conflicts[id] };
    },
    text(id) {
      const entry = index.entries.get(id);
      return entry && entry.path === work.data.pages[id]?.path ? entry.body : undefined;
    },
    files,
    search(query, within): Found {
      let parsed;
      try {
        parsed = parseQuery(query.slice(0, MAX_QUERY));
      } catch (error) {
        if (errorCode(error) === 'invalid_search') return 'invalid';
        throw error;
      }
      const result = index.search(parsed, Math.max(1, within.size), (page) => within.has(page.id));
      return { ids: result.hits.map((hit) => hit.id), approximate: result.approximate };
    },
  };
}

function sameInput(a: GraphInput, b: GraphInput): boolean {
  if (a.dots.size !== b.dots.size || a.edges.length !== b.edges.length) return false;
  const left = a.dots.values();
  for (const dot of b.dots.values()) {
    const other = left.next().value!;
    if (other.id !== dot.id || other.group !== dot.group || other.degree !== dot.degree) return false;
  }
  return a.edges.every((edge, k) => {
    const other = b.edges[k]!;
    return edge.from === other.from && edge.to === other.to && edge.both === other.both;
  });
}

const forcesKey = (style: GraphStyle) => `${style.gravity}|${style.repulsion}|${style.attraction}|${style.distance}`;

export interface GraphModel {
  readonly nodes: NodeSet | null;
  readonly layout: Layout | null;
  readonly scene: Scene | null;
}

export function useGraphModel(index: PageIndexer | null, work: Work, tab: string, state: GraphState, portrait: boolean): GraphModel {
  const network = index?.available ? index.graph() : null;
  const rulesKey = JSON.stringify(state.style.rules);
  const nodes = useMemo(
    () => (index && network ? nodeSet(indexSource(index, work), tab, state) : null),
    // The node set depends on the network, the filters, the tag and attachment switches and the rules.
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [network, tab, state.query, state.direction, state.depth, state.group, state.style.tags, state.style.attachments, rulesKey, work.treeVersion],
  );
  const held = useRef<{ input: GraphInput; forces: string; layout: Layout } | null>(null);
  const layout = useMemo(() => {
    if (!nodes) return null;
    const forces = forcesKey(state.style);
    const last = held.current;
    if (last && last.forces === forces && sameInput(last.input, nodes.input)) return last.layout;
    const made = graphLayout(nodes.input, state.style);
    held.current = { input: nodes.input, forces, layout: made };
    return made;
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [nodes, forcesKey(state.style)]);
  const focus = tab === 'project' ? undefined : tab;
  const scene = useMemo(() => (nodes && layout ? graphGeometry(nodes.input, state.style, focus, portrait, layout) : null), [nodes, layout, focus, portrait]); // eslint-disable-line react-hooks/exhaustive-deps
  return { nodes, layout, scene };
}
