// The window's agent tool executor, loaded on demand once the window has its indexer: on the
// desktop always, over the agent host; in the browser build only for a cloud project without a
// folder, over the cloud service's link relay. A project linked to the cloud checks its plans
// at the service. Rebuilt when the project, its connection or the user's session changes, and
// stopped when the window goes. Pages being left end every link.
import { useEffect, useState } from 'react';
import type { Mcp } from '../../agents/executor';
import type { McpIndex } from '../../agents/reads';
import type { Work } from '../../workspace/work/work';
import type { PageIndexer } from '../indexer';
import type { RoomSession } from '../room/context';
import type { RoomWork } from '../room/work';

/**
 * The indexer as the search tool reads it: its counter is taken once the texts of pages that
 * changed in the last moments are indexed, as the search itself indexes them first.
 */
function agentIndex(index: PageIndexer): McpIndex {
  return {
    get indexing() {
      return index.indexing;
    },
    snapshot() {
      void index.entries;
      return index.snapshot();
    },
    search: (query, limit, accept) => index.search(query, limit, accept),
  };
}

export function useAgents(session: RoomSession, w: RoomWork, index: PageIndexer | null, composing: () => boolean): Mcp | undefined {
  const [mcp, setMcp] = useState<Mcp | undefined>(undefined);
  const [, tick] = useState(0);
  const connection = w.connection?.id ?? null;
  const user = session.user?.session ?? null;
  const api = session.cloud ? session.api : null;
  // The browser build reaches agents only through the cloud service's relay of a folderless project.
  const relay = !session.desktop && !!session.web && !!connection && !w.folder && !!api && !!user;
  const wanted = !!index && (!!session.desktop || relay);
  useEffect(() => {
    if (!wanted || !index) return;
    let gone = false;
    let stop: (() => void) | null = null;
    let unsubscribe: (() => void) | null = null;
    let made: Mcp | null = null;
    const pagehide = () => made?.closeConnections();
    void Promise.all([import('../../agents/executor'), import('../../agents/bridge'), import('../../agents/cloud'), import('../../agents/http')]).then(([{ Mcp }, { McpBridge }, { restCloud }, { HttpMcp, mcpRest }]) => {
      if (gone) return;
      const cloud =
        api && connection
          ? restCloud({
              grants: (project) => api.grants(project),
              changes: (project, after) => api.changes(project, after),
              // Only the engine of this very replica speaks for it.
              engine: () => (session.live && session.live.work === (w as unknown) ? session.live : null),
            })
          : null;
      const bridge = relay && api && connection && user ? new HttpMcp(mcpRest(api.send), connection, user) : McpBridge;
      made = new Mcp(session as unknown as ConstructorParameters<typeof Mcp>[0], w as unknown as Work, agentIndex(index), composing, bridge, cloud);
      stop = made.start();
      // The window shows only whether links are open and the waiting reviews; redrawing it for
      // every answered call (a log entry each) would cost each call a redraw of the whole window.
      const shown = (m: Mcp) => `${m.links.size}/${m.reviews.size}/${m.firstReview?.id ?? ''}`;
      let seen = shown(made);
      unsubscribe = made.subscribe(() => {
        const now = shown(made!);
        if (now === seen) return;
        seen = now;
        tick((n) => n + 1);
      });
      window.addEventListener('pagehide', pagehide);
      setMcp(made);
    });
    return () => {
      gone = true;
      window.removeEventListener('pagehide', pagehide);
      unsubscribe?.();
      stop?.();
      setMcp(undefined);
    };
    // The composing test reads the editor's ref at call time: a new function changes nothing.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [wanted, relay, w, index, connection, user, api, session]);
  return mcp;
}
