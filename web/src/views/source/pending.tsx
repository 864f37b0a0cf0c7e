// The source editor's place while its code loads. The page's document is told its view is not
// drawn yet, so the work it puts after the first frame (a long page's whole state, for its cache)
// waits for the editor's first frame instead of holding it up.

import { useLayoutEffect } from 'react';
import type { Documents } from '../../workspace/work/documents';

export function SourcePending({ documents, page }: { documents: Pick<Documents, 'undrawnView'>; page: string }) {
  useLayoutEffect(() => documents.undrawnView(page), [documents, page]);
  return <div className="spinner" aria-busy="true" />;
}
