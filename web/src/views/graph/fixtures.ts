// Small link networks for the graph's tests and benchmarks: pages named p0, p1… with links
// given as pairs of numbers.
import { graphLayout as flatLayout, type LinkSource, type Network, type NetworkNode } from '../../workspace/links/network';
import type { GraphInput } from './layout';

export function network(count: number, links: readonly (readonly [number, number])[], name = (k: number) => `p${String(k).padStart(3, '0')}`): Network {
  const out: Network = new Map();
  const ids = Array.from({ length: count }, (_, k) => name(k));
  for (const id of [...ids].sort()) out.set(id, { id, path: `${id}.md`, incoming: new Set(), outgoing: new Set() } satisfies NetworkNode);
  for (const [a, b] of links) {
    if (a === b) continue;
    out.get(ids[a]!)!.outgoing.add(ids[b]!);
    out.get(ids[b]!)!.incoming.add(ids[a]!);
  }
  return out;
}

/** The pages and written links that make `net` again: each link written as its target's path. */
export function sourceOf(net: Network): LinkSource {
  const nodes = [...net.values()];
  const links = new Map(nodes.filter((node) => node.outgoing.size > 0).map((node) => [node.path, [...node.outgoing].map((id) => net.get(id)!.path)]));
  return { pages: nodes.map(({ id, path }) => ({ id, path })), links };
}

export function inputOf(net: Network, focus?: string): GraphInput {
  const flat = flatLayout(net, focus ?? null);
  return { dots: flat.dots, edges: flat.edges, links: flat.links };
}

/** A star: page 0 linked to pages 1…n−1. */
export const star = (n: number, offset = 0): [number, number][] => Array.from({ length: n - 1 }, (_, k) => [offset, offset + k + 1]);

/** A chain: 0 → 1 → … → n−1. */
export const chain = (n: number, offset = 0): [number, number][] => Array.from({ length: n - 1 }, (_, k) => [offset + k, offset + k + 1]);

/** Seeded pseudo-random draws for generated graphs (not the layout's own generator). */
export function draws(seed: number): () => number {
  let s = seed >>> 0;
  return () => {
    s = (Math.imul(s ^ (s >>> 15), 2_246_822_519) + 0x9e3779b9) >>> 0;
    s ^= s >>> 13;
    return (s >>> 0) / 4_294_967_296;
  };
}
