import { useCallback, useEffect, useReducer, useSyncExternalStore } from 'react';
import type { RoomWork } from './work';

/**
 * Re-renders the caller whenever the workspace notifies its subscribers, including a change
 * between the first render and the subscription.
 */
export function useWork(work: RoomWork): number {
  const subscribe = useCallback((listener: () => void) => work.subscribe(listener), [work]);
  return useSyncExternalStore(subscribe, work.snapshot);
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
