// The owner's published links of the open project, kept current: fetched at once, every 60 s
// and when the browser comes back online, and filtered again when the earliest expiry passes.
// The project window restarts it when the session, the audience or the access version changes.
import { browserTimers, timerAt, type Timers } from '../guest/timers';
import { nextExpiry, publications, type GrantLink } from './request';

export const WATCH_INTERVAL_MS = 60_000;

export interface WatchApi {
  grants(project: string): Promise<{ links?: GrantLink[] } | null | undefined>;
}

export class LinkWatcher {
  private links: GrantLink[] = [];
  private interval: unknown = null;
  private expiry: unknown = null;
  private stopped = false;
  private fetches = 0;
  private readonly online = () => void this.fetch();

  constructor(
    private readonly api: WatchApi,
    private readonly project: string,
    private readonly onChange: (map: Map<string, GrantLink>) => void,
    private readonly timers: Timers & { every?(fn: () => void, ms: number): unknown; stopEvery?(handle: unknown): void } = browserTimers,
  ) {}

  start(): void {
    void this.fetch();
    this.interval = this.timers.every ? this.timers.every(() => void this.fetch(), WATCH_INTERVAL_MS) : setInterval(() => void this.fetch(), WATCH_INTERVAL_MS);
    if (typeof window !== 'undefined') window.addEventListener('online', this.online);
  }

  stop(): void {
    this.stopped = true;
    if (this.timers.stopEvery) this.timers.stopEvery(this.interval);
    else clearInterval(this.interval as ReturnType<typeof setInterval>);
    if (this.expiry !== null) this.timers.clear(this.expiry);
    this.expiry = null;
    if (typeof window !== 'undefined') window.removeEventListener('online', this.online);
  }

  async fetch(): Promise<void> {
    const mine = ++this.fetches;
    let answer;
    try {
      answer = await this.api.grants(this.project);
    } catch {
      // A failed fetch keeps what was shown; the next round tries again.
      return;
    }
    // An older answer that arrives after a newer one must not replace it.
    if (this.stopped || mine !== this.fetches) return;
    this.links = Array.isArray(answer?.links) ? answer.links : [];
    this.refilter();
  }

  private refilter(): void {
    const now = Date.now();
    this.onChange(publications(this.links, now));
    if (this.expiry !== null) this.timers.clear(this.expiry);
    const next = nextExpiry(this.links, now);
    this.expiry = next === null ? null : timerAt(this.timers, next, () => !this.stopped && this.refilter(), now);
  }
}
