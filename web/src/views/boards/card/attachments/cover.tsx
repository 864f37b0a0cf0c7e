// Card covers on tiles and gallery cards. A cover loads its bytes only while its element is on
// screen and the page is visible: one intersection observer serves every cover, and scrolling a
// cover out or hiding the page leaves its load, which drops the preview.

import { createContext, memo, useContext, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import { Image } from 'lucide-react';
import type { ApiClient } from '../../../../cloud/api/client';
import type { Work } from '../../../../workspace/work/work';
import { loadFile } from './load';
import { showsCovers, type Asset } from './model';

type Seen = (visible: boolean) => void;

interface Observed {
  observe(element: Element): void;
  unobserve(element: Element): void;
}

/** The page as a cover watch sees it: whether it is shown, and when that changes. */
export interface PageShown {
  readonly hidden: boolean;
  addEventListener(type: 'visibilitychange', listener: () => void): void;
  removeEventListener(type: 'visibilitychange', listener: () => void): void;
}

export type MakeObserver = (seen: (entries: readonly { target: Element; isIntersecting: boolean }[]) => void) => Observed;

/** Tells each watched element whether it is on screen while the page is visible. */
export class CoverWatch {
  private readonly watched = new Map<Element, { seen: Seen; on: boolean; told: boolean }>();
  private observer: Observed | null = null;
  private readonly shown = () => {
    for (const entry of this.watched.values()) this.tell(entry);
  };

  constructor(
    private readonly make: MakeObserver,
    private readonly page: PageShown,
  ) {}

  /** Watches the element; returns the function that stops. */
  watch(element: Element, seen: Seen): () => void {
    if (!this.observer) {
      this.observer = this.make((entries) => {
        for (const { target, isIntersecting } of entries) {
          const entry = this.watched.get(target);
          if (!entry) continue;
          entry.on = isIntersecting;
          this.tell(entry);
        }
      });
      this.page.addEventListener('visibilitychange', this.shown);
    }
    const entry = { seen, on: false, told: false };
    this.watched.set(element, entry);
    this.observer.observe(element);
    return () => {
      if (this.watched.get(element) !== entry) return;
      this.watched.delete(element);
      this.observer?.unobserve(element);
      if (this.watched.size === 0) this.page.removeEventListener('visibilitychange', this.shown);
      if (this.watched.size === 0) this.observer = null;
    };
  }

  private tell(entry: { seen: Seen; on: boolean; told: boolean }): void {
    const now = entry.on && !this.page.hidden;
    if (now === entry.told) return;
    entry.told = now;
    entry.seen(now);
  }
}

let shared: CoverWatch | null = null;

function coverWatch(): CoverWatch | null {
  if (typeof IntersectionObserver !== 'function' || typeof document === 'undefined') return null;
  // A margin of half a screen starts the covers about to scroll in a little early.
  shared ??= new CoverWatch((seen) => new IntersectionObserver(seen, { rootMargin: '50% 0px' }), document);
  return shared;
}

/** What covers load under; a new value (another access, session or offline state) loads them again. */
export interface CoverSource {
  readonly work: Work;
  readonly api: Pick<ApiClient, 'assets'>;
  readonly key: string;
}

export const CoverContext = createContext<CoverSource | null>(null);

/** The source of a view's covers, or null when the signed-in user is not the project's cloud account. */
export function useCoverSource(work: Work, api: Pick<ApiClient, 'assets'> | null): CoverSource | null {
  const connection = work.data.connection;
  const key =
    api && connection && work.user && showsCovers(work)
      ? JSON.stringify([work.prefix, work.user.id, work.user.session ?? null, work.accessVersion, work.state === 'offline', connection.role ?? null, connection.visibility ?? null])
      : null;
  return useMemo(() => (key === null || !api ? null : { work, api, key }), [work, api, key]);
}

export const CardCover = memo(function CardCover({ asset }: { asset: Asset }) {
  const source = useContext(CoverContext);
  const box = useRef<HTMLDivElement>(null);
  const [seen, setSeen] = useState(false);
  const [url, setUrl] = useState<string | null>(null);
  useLayoutEffect(() => {
    const element = box.current;
    if (!element) return;
    return coverWatch()?.watch(element, setSeen);
  }, [source === null]); // eslint-disable-line react-hooks/exhaustive-deps
  useEffect(() => {
    if (!seen || !source) return;
    const leave = loadFile(source.work, source.api, asset, (event) => setUrl('url' in event ? event.url : null));
    return () => {
      leave();
      setUrl(null);
    };
    // The asset's record is made again with each face; what loads is its id, version and digest.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [seen, source, asset.id, asset.version, asset.digest]);
  // A view that provides no source (another account's project) shows no covers.
  if (!source) return null;
  return (
    <div ref={box} className="card-cover" data-cover={asset.id} data-loaded={url !== null || undefined}>
      {url ? <img src={url} alt="" decoding="async" draggable={false} /> : <Image aria-hidden />}
    </div>
  );
});
