// A side panel shows only while its page exists: a page deleted or gone missing closes it.

import { useEffect } from 'react';
import type { PageRecord } from '../../workspace/records/records';
import type { Work } from '../../workspace/work/work';

export function useGonePage(w: Work, id: string, close: () => void): PageRecord | null {
  const page = w.data.pages[id];
  const gone = !page || !!page.missing;
  useEffect(() => {
    if (gone) close();
  }, [gone, close]);
  return gone ? null : page;
}
