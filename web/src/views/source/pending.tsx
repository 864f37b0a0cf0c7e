// The source editor's place while its code loads. Its own placeholder, not a suspended lazy
// component's fallback: React shows content that suspended no sooner than ~300 ms after its
// fallback, while a module loaded before the component renders is shown at once. Meanwhile the
// page's document is told its view is not drawn yet, so the work it puts after the first frame
// (a long page's whole state, for its cache) waits for the editor's first frame.

import { Suspense, useLayoutEffect, useState, type ReactNode } from 'react';
import type { Documents } from '../../workspace/work/documents';
import type { Preloadable } from '../../shell/ui/preloadable';

const spinner = <div className="spinner" aria-busy="true" />;

export function SourceLoaded({ chunk, documents, page, children }: { chunk: Pick<Preloadable<any>, 'preload' | 'ready'>; documents: Pick<Documents, 'undrawnView'>; page: string; children: ReactNode }) {
  const [ready, setReady] = useState(() => chunk.ready());
  useLayoutEffect(() => {
    if (ready) return;
    const release = documents.undrawnView(page);
    let live = true;
    // A failed load is left to the lazy component, which loads again and reports it as before.
    const done = () => void (live && setReady(true));
    chunk.preload().then(done, done);
    return () => {
      live = false;
      // The editor in this place is made in an effect after the commit that shows it, and drawn
      // in the frame after that: released once that frame is drawn.
      requestAnimationFrame(() => requestAnimationFrame(release));
    };
  }, [chunk, documents, page, ready]);
  return ready ? <Suspense fallback={spinner}>{children}</Suspense> : spinner;
}
