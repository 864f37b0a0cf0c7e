// The window's plugin store, redrawing the caller whenever it changes.

import { useCallback, useEffect, useSyncExternalStore } from 'react';
import type { Work } from '../../workspace/work/work';
import { useRoom } from '../room/context';
import { pluginStore, type PluginStore } from './store';

export function usePlugins(): PluginStore {
  const c = useRoom();
  const store = (c.plugins as PluginStore | null) ?? pluginStore(c.w as unknown as Work);
  useSyncExternalStore(
    useCallback((listener: () => void) => store.subscribe(listener), [store]),
    () => store.installed,
  );
  useSyncExternalStore(
    useCallback((listener: () => void) => store.subscribe(listener), [store]),
    () => store.state,
  );
  useEffect(() => {
    if (store.state === 'loading') void store.load();
  }, [store]);
  return store;
}

/**
 * Redraws on every change of the workspace, page texts included: a records view shows what the
 * pages' front matter says, which the window's own redraws leave out.
 */
export function useWorkVersion(work: Pick<Work, 'subscribe' | 'version'>): number {
  return useSyncExternalStore(
    useCallback((listener: () => void) => work.subscribe(listener), [work]),
    () => work.version,
  );
}
