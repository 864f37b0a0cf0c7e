// The page peek: another page beside the current one (side) or over it (center, and always on
// narrow windows), with its own cursor record, mode and find bar.

import { useEffect, useMemo, useRef, useState } from 'react';
import { X } from 'lucide-react';
import { errorCode } from '../../shell/host/errors';
import type { Work } from '../../workspace/work/work';
import { useRoom } from '../room/context';
import type { PanelProps } from '../room/registry';
import { pageText } from './messages';
import { PageView, type Place } from './PageView';
import { keepBookmark } from './place';
import { Name, shownName } from '../../shell/ui/name';

const NARROW = '(max-width: 1060px)';

export function PagePeek({ panel, close }: PanelProps<'pagePeek'>) {
  const c = useRoom();
  const w = c.w as unknown as Work;
  const t = useMemo(() => pageText(c.locale), [c.locale]);
  const id = String(panel.page ?? '');
  const page = w.data.pages[id];
  const doc = w.docs.get(id);
  const [error, setError] = useState<string | null>(null);
  const [, redraw] = useState(0);
  const [narrow, setNarrow] = useState(() => window.matchMedia?.(NARROW).matches ?? false);
  // A copy of the page's record at opening: the peek's caret and mode are its own.
  const place = useRef<Place>({ ...(w.nav.positions[id] ?? {}) });
  const dialog = useRef<HTMLDialogElement>(null);
  const center = panel.mode === 'center' || narrow;
  const plain = !!page && /\.txt$/i.test(page.path);

  useEffect(() => {
    const media = window.matchMedia?.(NARROW);
    const change = () => setNarrow(media.matches);
    media?.addEventListener('change', change);
    return () => media?.removeEventListener('change', change);
  }, []);
  useEffect(() => {
    if (page && !page.missing && !doc) {
      setError(null);
      w.load(id).then(
        () => redraw((n) => n + 1),
        (caught: unknown) => setError(errorCode(caught)),
      );
    }
  }, [w, id, page, doc]);
  // The peek goes away with its page: deleted, gone missing, or now the page of the tab itself.
  const gone = !page || page.missing || w.page?.id === id;
  useEffect(() => {
    if (gone) close();
  }, [gone, close]);
  // A page that opens as a canvas is shown as a tab instead.
  useEffect(() => {
    if (doc && (w as { opensOnCanvas?: (page: string) => boolean }).opensOnCanvas?.(id)) {
      close();
      void c.open({ kind: 'page', id });
    }
  }, [doc, w, id, c, close]);
  useEffect(() => {
    const element = dialog.current;
    if (center && element && !element.open) element.showModal();
    element?.querySelector<HTMLElement>('.peek-close')?.focus();
  }, [center]);

  if (!page || page.missing) return null;
  const setMode = (source: boolean, block?: string) => {
    place.current.source = source;
    if (block) {
      const found = doc?.block(block);
      if (found) keepBookmark(place.current, { block, offset: found.prefix.length, relative: '' });
    }
    redraw((n) => n + 1);
  };
  const full = () => {
    w.model.nav('user', (nav) => (nav.positions[id] = { ...place.current }), 'later');
    close();
    void c.open({ kind: 'page', id });
  };
  const title = w.tabName({ kind: 'page', id });
  const body = (
    <div className={`page-peek${narrow ? ' page-peek-mobile' : ''}`}>
      <div className="page-peek-head">
        <Name className="page-peek-title" text={title} />
        <button type="button" className="btn btn-quiet size-sm" disabled={!doc} onClick={() => window.dispatchEvent(new CustomEvent('quillfen:page-find', { detail: doc }))}>
          {t('findInPage')}
        </button>
        {!plain && (
          <button type="button" className="btn btn-quiet size-sm" onClick={() => setMode(!place.current.source)}>
            {place.current.source ? t('blocks') : t('source')}
          </button>
        )}
        {!narrow && (
          <button type="button" className="btn btn-quiet size-sm" onClick={() => c.openPage(id, center ? 'side' : 'center')}>
            {center ? c.t('sidePeek') : c.t('centerPeek')}
          </button>
        )}
        <button type="button" className="btn btn-quiet size-sm" onClick={full}>
          {t('fullPage')}
        </button>
        <button type="button" className="icon-button size-sm peek-close" aria-label={t('closePanel')} onClick={close}>
          <X aria-hidden />
        </button>
      </div>
      {error ? (
        <p className="form-error" role="alert">
          {c.t(error)}
        </p>
      ) : doc ? (
        <PageView tab={{ kind: 'page', id }} peek={{ place: place.current, mode: setMode }} />
      ) : (
        <div className="spinner" aria-busy="true" />
      )}
    </div>
  );
  if (!center) return body;
  return (
    <dialog
      ref={dialog}
      className="dialog wide page-peek-dialog"
      aria-label={shownName(title)}
      onCancel={(event) => {
        event.preventDefault();
        close();
      }}
    >
      {body}
    </dialog>
  );
}
