// Whether a missing page's view offers to restore it.

import { useEffect, useState } from 'react';
import type { RoomWork } from '../room/work';

/**
 * Whether the missing page has a copy to restore; null until the workspace answers for this page
 * (it may have to look in the device cache). Asked again when the page's state, its document or
 * the side files held change; an answer for another page is never shown.
 */
export function useRestorable(w: RoomWork, id: string): boolean | null {
  const [answer, setAnswer] = useState<{ id: string; value: boolean } | null>(null);
  const states = w.pageStateVersion;
  const sides = w.metadata.members;
  const held = w.docs.has(id);
  useEffect(() => {
    let current = true;
    w.restorable(id).then(
      (value) => current && setAnswer({ id, value }),
      () => current && setAnswer({ id, value: false }),
    );
    return () => {
      current = false;
    };
  }, [w, id, states, sides, held]);
  return answer?.id === id ? answer.value : null;
}
