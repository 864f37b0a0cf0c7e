import { useEffect, useReducer } from 'react';
import type { RoomWork } from './work';

/** Re-renders the caller whenever the workspace notifies its subscribers. */
export function useWork(work: RoomWork): number {
  const [tick, bump] = useReducer((n: number) => n + 1, 0);
  useEffect(() => work.subscribe(bump), [work]);
  return tick;
}

export function useMedia(query: string): boolean {
  const [matches, update] = useReducer(() => window.matchMedia(query).matches, query, (q) => window.matchMedia(q).matches);
  useEffect(() => {
    const list = window.matchMedia(query);
    list.addEventListener('change', update);
    update();
    return () => list.removeEventListener('change', update);
  }, [query]);
  return matches;
}
