// What the page view shows in the preview of a row: an image from the project, a file to open,
// an embedded board, a linked collection, or the row's own text. Page text reaches the DOM as text only.

import { memo, Suspense, useEffect, useRef, useState } from 'react';
import { File, FileText, SquareKanban } from 'lucide-react';
import { errorCode } from '../../shell/host/errors';
import { stripInline } from '../../workspace/document/inline';
import type { Work } from '../../workspace/work/work';
import { useRoom } from '../room/context';
import { viewFor } from '../room/registry';
import { isCollectionViewLine } from '../collections/viewlink';
import { MediaView } from './MediaView';
import type { PageText } from './messages';
import { mediaPreview } from './preview';

export interface BlockPreviewProps {
  page: string;
  id: string;
  kind: string;
  raw: string;
  /** The board or linked view the row's layout names. */
  view?: string;
  t: PageText;
}

/**
 * Whether the element has come within a screen of the view. A long page with many images reads
 * each file only as it nears; once read it stays, so scrolling back does not read it again.
 */
function useNear(): [React.RefObject<HTMLElement | null>, boolean] {
  const ref = useRef<HTMLElement | null>(null);
  const [near, setNear] = useState(() => typeof IntersectionObserver === 'undefined');
  useEffect(() => {
    const el = ref.current;
    if (near || !el) return;
    // The page's own scroll area as the root, so the margin reaches past what it clips.
    const observer = new IntersectionObserver(
      (entries) => {
        if (entries.some((e) => e.isIntersecting)) setNear(true);
      },
      { root: el.closest('.scroll-area'), rootMargin: '100% 0px' },
    );
    observer.observe(el);
    return () => observer.disconnect();
  }, [near]);
  return [ref, near];
}

function Figure({ path, label, width }: { path: string; label: string; width?: number }) {
  const [ref, near] = useNear();
  return (
    <figure ref={ref} className="block-figure" style={width ? { maxWidth: `${width}px` } : undefined}>
      {near ? <MediaView path={path} alt={label} /> : <div className="media-loading" />}
      {label && <figcaption>{label}</figcaption>}
    </figure>
  );
}

/** Redrawn only when the row's kind, text or view changes, not on every keystroke elsewhere. */
export const BlockPreview = memo(function BlockPreview({ page, id, kind, raw, view, t }: BlockPreviewProps) {
  const c = useRoom();
  const w = c.w as unknown as Work;
  const report = (caught: unknown) => w.report?.(errorCode(caught));
  if (view) {
    const board = w.data.boards[view];
    if (!board) {
      const text = stripInline(raw).trim();
      return <p className="preview-text muted">{text || t('boardGone')}</p>;
    }
    // The board's own view, with options of its own for this row; without it only the name.
    const Board = viewFor('board');
    if (Board) {
      return (
        <Suspense fallback={<div className="embedded-board loading" />}>
          <Board tab={{ kind: 'board', id: view }} embed={{ instance: `${page}:${id}` }} />
        </Suspense>
      );
    }
    return (
      <div className="embedded-board">
        <SquareKanban size={16} aria-hidden="true" />
        <span className="embedded-board-name">{board.data.name}</span>
      </div>
    );
  }
  if (kind !== 'image' && kind !== 'attachment') return <p className="preview-text">{raw}</p>;
  const pagePath = w.data.pages[page]?.path ?? '';
  // A row that is only a link to a collection's view shows that view; its code loads on first use.
  const Collection = kind === 'attachment' && isCollectionViewLine(raw) ? viewFor('collection') : undefined;
  if (Collection) {
    return (
      <Suspense fallback={<div className="records-embedded loading" />}>
        <Collection tab={{ kind: 'collection', id: page }} embed={{ instance: `${page}:${id}`, row: { page, block: id, raw } }} />
      </Suspense>
    );
  }
  const shown = mediaPreview(kind, raw, pagePath, (path) => w.files.some((f) => f.path === path && !f.dir));
  switch (shown.show) {
    case 'text':
      return <p className="preview-text">{shown.text}</p>;
    case 'image':
      return <Figure path={shown.path} label={shown.label} width={shown.width} />;
    case 'file': {
      const Icon = shown.page ? FileText : File;
      const open = shown.open;
      return (
        <button
          type="button"
          className="attachment-link"
          onClick={() => void ('file' in open ? c.open({ kind: 'file', id: open.file }) : c.link(open.link, page, () => !w.isClosed && w.docs.has(page))).catch(report)}
        >
          <Icon size={16} aria-hidden="true" />
          <span className="attachment-name">{shown.label}</span>
        </button>
      );
    }
  }
});
