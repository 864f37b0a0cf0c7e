// The window's frame around the active view: the sidebar and the head (tab strip and toolbar).
// They show nothing of cards, so a write of cards alone (an item ticked, a card moved on its
// board) leaves them as drawn. The window provides them a context value that stays the same
// object until the workspace changes otherwise, the session or the registry moves, or a field of
// the window's context differs; the rest of the window reads the value of each draw from a
// provider of its own below (a provider nested inside a changing one would not keep its part
// from being drawn). Their own subscriptions (the save state, the plugins) still draw them.

import { memo, useRef, type ComponentType } from 'react';
import type { RoomContextValue } from '../room/context';

/** The window's context as the frame last took it, kept while `key` and every field are the same. */
export function useFrameContext(context: RoomContextValue, key: readonly unknown[]): RoomContextValue {
  const held = useRef<{ context: RoomContextValue; key: readonly unknown[] } | null>(null);
  const last = held.current;
  if (last && same(last.key, key) && same(Object.values(last.context), Object.values(context))) return last.context;
  held.current = { context, key };
  return context;
}

function same(a: readonly unknown[], b: readonly unknown[]): boolean {
  return a.length === b.length && a.every((value, k) => Object.is(value, b[k]));
}

/** A part of the frame: drawn again by a change of the frame's context, not by each draw of the window. */
export const FramePart = memo(function FramePart({ part: Part }: { part: ComponentType }) {
  return <Part />;
});
