// Which drawn cards show their bodies. A card that comes into view is drawn at once as its box
// (the same place, size, border and background) and gets its text within a few frames: two dozen
// cards' text laid out in one frame made a zoom over a large canvas stutter as they came in.

import type { Card } from './page';

/** Bodies added per frame while cards come into view. */
export const BODIES_PER_FRAME = 6;

/** No card's body: the set of a plain view. */
export const noBodies: ReadonlySet<string> = new Set();

/** The bodies kept of `prior` for the cards now shown: `prior` itself when all of them still are. */
export function keptBodies(prior: ReadonlySet<string>, shown: readonly Card[]): ReadonlySet<string> {
  if (prior.size === 0) return prior;
  const keys = new Set<string>();
  for (const card of shown) if (prior.has(card.key)) keys.add(card.key);
  return keys.size === prior.size ? prior : keys.size === 0 ? noBodies : keys;
}

/**
 * `prior` with at most `budget` more of the shown cards' bodies, the cards nearest `centre`
 * first (what the eye is on); `prior` itself when every shown card has its body.
 */
export function moreBodies(prior: ReadonlySet<string>, shown: readonly Card[], centre: { x: number; y: number }, budget: number): ReadonlySet<string> {
  const waiting = shown.filter((card) => !prior.has(card.key));
  if (waiting.length === 0) return prior;
  const distance = (card: Card) => {
    const n = card.node;
    return Math.hypot(n.x + n.width / 2 - centre.x, n.y + n.height / 2 - centre.y);
  };
  const next = waiting.length <= budget ? waiting : waiting.map((card) => ({ card, d: distance(card) })).sort((a, b) => a.d - b.d).slice(0, budget).map((x) => x.card);
  const keys = new Set(prior);
  for (const card of next) keys.add(card.key);
  return keys;
}
