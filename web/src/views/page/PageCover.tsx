// The page cover with its vertical focus; repositioning turns the image inert and hands the keys
// and the drag to a slider. Saving or removing checks the page is still the one it began with.

import { useEffect, useRef, useState } from 'react';
import { errorCode, fail } from '../../shell/host/errors';
import type { PageDoc } from '../../workspace/document/pagedoc';
import { useRoom } from '../room/context';
import { coverDistance, coverKey, dragCover } from './cover';
import type { PageText } from './messages';
import { MediaView } from './MediaView';

export interface CoverHost {
  writable: () => boolean;
  current: () => PageDoc | undefined;
  report: (code: string) => void;
}

export function PageCover({ page, doc, host, t }: { page: string; doc: PageDoc; host: CoverHost; t: PageText }) {
  const c = useRoom();
  const layout = doc.meta('page');
  const cover = layout.cover!;
  const stored = layout.coverY ?? 50;
  const [moving, setMoving] = useState<{ value: number; cover: string; y: number | undefined } | null>(null);
  const frame = useRef<HTMLDivElement>(null);
  const slider = useRef<HTMLDivElement>(null);
  const writable = host.writable();
  useEffect(() => {
    if (moving) slider.current?.focus();
  }, [!!moving]);

  // Writes against the cover shown when repositioning began.
  const write = (patch: { cover?: undefined; coverY?: number | undefined }, began: { cover: string; y: number | undefined }) => {
    try {
      if (!host.writable()) fail('read_only');
      const now = host.current();
      const meta = now?.meta('page');
      if (now !== doc || meta?.cover !== began.cover || meta?.coverY !== began.y) fail('stale_edit');
      doc.configure('page', patch);
      setMoving(null);
    } catch (caught) {
      host.report(errorCode(caught));
    }
  };
  const value = moving?.value ?? stored;
  const drag = (event: React.PointerEvent) => {
    if (!moving || event.button !== 0) return;
    const img = frame.current?.querySelector('img');
    const box = frame.current?.getBoundingClientRect();
    if (!img || !box) return;
    const distance = coverDistance(box, { width: img.naturalWidth, height: img.naturalHeight });
    const start = moving.value;
    const pressY = event.clientY;
    const move = (e: PointerEvent) => setMoving((m) => (m ? { ...m, value: dragCover(start, pressY, e.clientY, distance) } : m));
    const up = () => {
      window.removeEventListener('pointermove', move);
      window.removeEventListener('pointerup', up);
    };
    window.addEventListener('pointermove', move);
    window.addEventListener('pointerup', up);
  };
  return (
    <div ref={frame} className={`page-cover${moving ? ' repositioning' : ''}`} style={{ '--cover-y': `${value}%` } as React.CSSProperties} onPointerDown={drag}>
      <div className="page-cover-image" inert={moving ? true : undefined}>
        <MediaView path={cover} cover />
      </div>
      {moving && (
        <div
          ref={slider}
          className="page-cover-slider"
          role="slider"
          tabIndex={0}
          aria-orientation="vertical"
          aria-label={t('repositionCover')}
          aria-valuemin={0}
          aria-valuemax={100}
          aria-valuenow={value}
          aria-valuetext={`${value}%`}
          onKeyDown={(event) => {
            if (event.key === 'Escape' && !document.querySelector('dialog[open]')) {
              event.preventDefault();
              setMoving(null);
              return;
            }
            const next = coverKey(value, event.key, event.shiftKey);
            if (next === null) return;
            event.preventDefault();
            setMoving((m) => (m ? { ...m, value: next } : m));
          }}
        >
          {t('coverHint', value)}
        </div>
      )}
      {writable && (
        <div className="page-cover-actions">
          {moving ? (
            <>
              <button type="button" className="btn btn-quiet size-sm" onClick={() => setMoving(null)}>
                {t('cancel')}
              </button>
              <button type="button" className="btn btn-primary size-sm" onClick={() => write({ coverY: moving.value }, moving)}>
                {t('save')}
              </button>
            </>
          ) : (
            <>
              <button type="button" className="btn btn-quiet size-sm" onClick={() => c.show({ type: 'media', page, cover: true, id: `media:${page}` })}>
                {t('changeCover')}
              </button>
              <button type="button" className="btn btn-quiet size-sm" onClick={() => setMoving({ value: stored, cover, y: layout.coverY })}>
                {t('repositionCover')}
              </button>
              <button type="button" className="btn btn-quiet size-sm" aria-label={t('removeCover')} title={t('removeCover')} onClick={() => write({ cover: undefined, coverY: undefined }, { cover, y: layout.coverY })}>
                ✕
              </button>
            </>
          )}
        </div>
      )}
    </div>
  );
}
