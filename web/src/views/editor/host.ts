// What the page view will give the editor, stood in for until it exists: suggestions from the
// workspace's pages, check toggles, link opening and the page's place in the nav record.

import { openExternal } from '../../shell/command';
import { errorCode } from '../../shell/errors';
import { setCheck } from '../../workspace/document/blocks';
import { resolveLink } from '../../workspace/document/inline';
import type { PageDoc } from '../../workspace/document/pagedoc';
import { pageTitle, relativePath, stripTextExtension } from '../../workspace/files/paths';
import type { Work } from '../../workspace/work/work';
import type { Bookmark, EditorProps, Suggestion } from './BlockEditor';
import { pageLinkInsert } from './links';

const SUGGESTIONS = 30;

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
    work.nav.positions[pageId] = { ...place(), ...patch };
    void work.navigator.persist(false);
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
      if (!block) throw new Error('missing_block');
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
