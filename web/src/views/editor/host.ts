// What the page view gives the editor: suggestions from the workspace's pages, check toggles,
// link opening and the page's place in the nav record.

import { openExternal } from '../../shell/host/command';
import { errorCode, fail } from '../../shell/host/errors';
import { setCheck } from '../../workspace/document/blocks';
import { blockTitle, resolveLink } from '../../workspace/document/inline';
import type { PageDoc } from '../../workspace/document/pagedoc';
import { pageTitle, relativePath, stripTextExtension } from '../../workspace/files/paths';
import type { Work } from '../../workspace/work/work';
import type { Bookmark, EditorProps, Suggestion } from './BlockEditor';
import { blockLinkInsert, pageLinkInsert } from './linktext';

const SUGGESTIONS = 30;
const BLOCKS_PER_PAGE = 24;

export interface HostOptions {
  work: Work;
  pageId: string;
  doc: PageDoc;
  onError: (code: string) => void;
}

interface Place {
  bookmark?: Bookmark;
  headingFolds?: string[];
}

export function hostProps({ work, pageId, doc, onError }: HostOptions): Omit<EditorProps, 'readOnly'> {
  const path = () => work.pages.find((p) => p.id === pageId)?.path ?? '';
  const place = (): Place => {
    const value = work.nav.positions[pageId];
    return typeof value === 'object' && value !== null ? (value as Place) : {};
  };
  const store = (patch: Place) => {
    work.model.nav('user', (nav) => (nav.positions[pageId] = { ...place(), ...patch }), 'soon');
  };
  /** Blocks of loaded pages whose path holds `pageQuery` (this page when empty), by their plain titles. */
  const blockSuggestions = (pageQuery: string, blockQuery: string): Suggestion[] => {
    const from = path();
    const pq = pageQuery.toLowerCase();
    const bq = blockQuery.toLowerCase();
    const pages = pq === '' ? work.pages.filter((p) => p.id === pageId) : work.pages.filter((p) => p.path.toLowerCase().includes(pq));
    const out: Suggestion[] = [];
    for (const p of pages) {
      const loaded = p.id === pageId ? doc : work.docs.get(p.id);
      if (!loaded) continue;
      let n = 0;
      for (const b of loaded.blocks) {
        if (out.length >= SUGGESTIONS || n >= BLOCKS_PER_PAGE) break;
        const title = blockTitle(b).trim();
        if (title === '' || !title.toLowerCase().includes(bq)) continue;
        out.push({ id: `${p.id}#${b.id}`, title, description: stripTextExtension(p.path), insert: blockLinkInsert(relativePath(from, p.path), b.id, title) });
        n++;
      }
      if (out.length >= SUGGESTIONS) break;
    }
    return out;
  };

  return {
    doc,
    position: place().bookmark ?? null,
    headingFolds: {
      closed: Array.isArray(place().headingFolds) ? place().headingFolds! : [],
      save: (closed) => store({ headingFolds: closed }),
    },
    onError,
    onCursor: (bookmark) => store({ bookmark }),
    toggle: (id) => {
      const block = doc.block(id);
      if (!block) fail('missing_block');
      doc.boundary();
      doc.replace(id, setCheck(block.raw, !/^\s*[-+*]\s+\[[xX]\]/.test(block.raw)));
      doc.boundary();
    },
    openLink: (target) => {
      if (/^https?:/i.test(target)) {
        void openExternal(target).catch((e: unknown) => onError(errorCode(e)));
        return;
      }
      const paths = work.pages.map((p) => p.path);
      const [found] = resolveLink(paths, path(), target);
      const page = found ? work.pages.find((p) => p.path === found) : undefined;
      if (page) void work.open({ kind: 'page', id: page.id }).catch((e: unknown) => onError(errorCode(e)));
    },
    suggest: (kind, query): Suggestion[] => {
      if (kind !== 'page') return [];
      const from = path();
      const hash = query.indexOf('#');
      if (hash >= 0) return blockSuggestions(query.slice(0, hash), query.slice(hash + 1).split('#')[0]!);
      const q = query.toLowerCase();
      const paths = work.pages.map((p) => p.path);
      return work.pages
        .filter((p) => p.path.toLowerCase().includes(q))
        .slice(0, SUGGESTIONS)
        .map((p) => {
          const name = pageTitle(p.path);
          const alone = resolveLink(paths, from, name);
          return {
            id: p.id,
            title: name,
            description: stripTextExtension(p.path),
            insert: pageLinkInsert(name, relativePath(from, p.path), alone.length === 1 && alone[0] === p.path),
          };
        });
    },
  };
}
