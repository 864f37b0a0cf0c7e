// The window's page indexer.

import { useEffect, useState } from 'react';
import { PageIndexer } from '../indexer';
import type { RoomWork } from '../room/work';

type IndexedWork = ConstructorParameters<typeof PageIndexer>[0];

/**
 * Made when the window mounts and started in a microtask, so the first paint comes first;
 * stopped when the window goes. A development double mount stops the first indexer before the
 * second starts, and `stop` takes off only that indexer's own hooks.
 */
export function usePageIndexer(w: RoomWork): PageIndexer | null {
  const [index, setIndex] = useState<PageIndexer | null>(null);
  useEffect(() => {
    // The window reads the workspace through its narrow view; the indexer is the one part
    // that registers on the workspace itself.
    const made = new PageIndexer(w as unknown as IndexedWork);
    let gone = false;
    queueMicrotask(() => {
      if (!gone && !w.isClosed) made.start();
    });
    setIndex(made);
    return () => {
      gone = true;
      made.stop();
    };
  }, [w]);
  return index;
}
