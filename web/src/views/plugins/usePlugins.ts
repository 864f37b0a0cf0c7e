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
