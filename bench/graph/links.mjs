// The link shape of the graph benchmarks' generated projects, shared by the Node half
// (bench/web/graph.bench.ts) and the real program's (bench/graph/bench.mjs).

/**
 * Links among pages 0 … linked − 1, in page order: chains of 30 and clusters of 40–399 pages
 * whose first page (the hub) links every member, with `inner` × size links among the members;
 * then `cross` links between any two linked pages, as a real project's single large component
 * has. `link` may be handed a page linking itself.
 * @param {{ linked: number, inner: number, cross: number, draw: () => number, link: (from: number, to: number) => void }} shape
 */
export function projectLinks({ linked, inner, cross, draw, link }) {
  for (let k = 0; k < linked; ) {
    if (draw() < 0.3) {
      const end = Math.min(linked, k + 30);
      for (let i = k; i + 1 < end; i++) link(i, i + 1);
      k = end;
    } else {
      const size = Math.min(linked - k, 40 + Math.floor(draw() * 360));
      for (let i = 1; i < size; i++) link(k, k + i);
      for (let i = 0; i < size * inner; i++) link(k + Math.floor(draw() * size), k + Math.floor(draw() * size));
      k += size;
    }
  }
  for (let i = 0; i < cross; i++) link(Math.floor(draw() * linked), Math.floor(draw() * linked));
}
