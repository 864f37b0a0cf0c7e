// The guest view's connection: the view asked with `POST /guest`, kept current by long
// polling with the revision shown, and the guest's changes, each under one operation id for
// the action and the revision it was made on, so a retry after a lost answer is applied once.
import { fail, QuillfenError } from '../../shell/host/errors';
import { browserTimers, MAX_TIMER_MS, type Timers } from './timers';

const TOKEN = /^[A-Za-z0-9_-]{43}$/;
/** An `{unchanged}` that came back sooner than this waits out the rest before asking again. */
export const UNCHANGED_HOLD_MS = 1000;

export type GuestRequest = { token: string } | { grant: string } | { preview: unknown };

export interface GuestLine {
  text: string;
  editable?: boolean;
}
export interface GuestComment {
  name?: string;
  text: string;
  resolved?: boolean;
  card?: string;
}
export interface GuestCard {
  card: string;
  title: string;
  status: 'todo' | 'doing' | 'done';
  due?: string | null;
  assignee?: string | null;
  comments?: number | GuestComment[];
  [field: string]: unknown;
}
export interface GuestField {
  key: string;
  name: string;
  kind: 'text' | 'number' | 'date' | 'check';
}
export interface GuestView {
  resource: 'page' | 'board';
  role: number;
  revision: number | string;
  expires?: string | null;
  lines?: GuestLine[];
  comments?: GuestComment[];
  name?: string;
  columns?: Partial<Record<'todo' | 'doing' | 'done', string>>;
  fields?: GuestField[];
  cards?: GuestCard[];
  files?: { file: string; name: string }[];
}

export type GuestAction =
  | { kind: 'comment'; body: string; card?: string }
  | { kind: 'line'; line: number; text: string }
  | { kind: 'card'; card: string; patch: Record<string, unknown> };

export interface GuestApi {
  guest(body: Record<string, unknown>, signal?: AbortSignal): Promise<GuestView | { unchanged: true } | null | undefined>;
}

export type GuestState =
  | { kind: 'loading' }
  | { kind: 'view'; view: GuestView }
  | { kind: 'inactive' }
  | { kind: 'offline' }
  | { kind: 'signIn' }
  | { kind: 'failed'; code: string };

export const COMMENT_MAX = 10_000;
export const LINE_MAX = 16_384;

export function validToken(request: GuestRequest): boolean {
  return !('token' in request) || TOKEN.test(request.token);
}

function isUnchanged(answer: unknown): boolean {
  return typeof answer === 'object' && answer !== null && 'unchanged' in answer;
}

function isView(answer: unknown): answer is GuestView {
  const view = answer as GuestView | null;
  return typeof view === 'object' && view !== null && (view.resource === 'page' || view.resource === 'board') && view.revision !== undefined;
}

export function expiredAt(view: GuestView, now: number): boolean {
  if (!view.expires) return false;
  const at = Date.parse(view.expires);
  return Number.isFinite(at) && at <= now;
}

function failureState(error: unknown): GuestState {
  const code = error instanceof QuillfenError ? error.code : 'unexpected';
  if (code === 'network') return { kind: 'offline' };
  if (code === 'unauthenticated') return { kind: 'signIn' };
  if (code === 'denied' || code === 'not_found' || code === 'expired' || (error instanceof QuillfenError && error.status === 403)) return { kind: 'inactive' };
  return { kind: 'failed', code };
}

/** Keys an action by what it does and the revision it was made on. */
function actionKey(action: GuestAction, revision: GuestView['revision']): string {
  return JSON.stringify([revision, action]);
}

export interface LoopOptions {
  /** The signed-in user's session, or null for a visitor. */
  signedIn: () => string | null;
  onState(state: GuestState): void;
  timers?: Timers;
  newId?: () => string;
}

export class GuestLoop {
  private generation = 0;
  private view: GuestView | null = null;
  private expiry: unknown = null;
  private operation: { key: string; id: string } | null = null;
  private waiting: AbortController | null = null;
  private readonly timers: Timers;
  private readonly newId: () => string;

  constructor(
    private readonly api: GuestApi,
    private readonly request: GuestRequest,
    private readonly options: LoopOptions,
  ) {
    this.timers = options.timers ?? browserTimers;
    this.newId = options.newId ?? (() => crypto.randomUUID());
  }

  get current(): GuestView | null {
    return this.view;
  }

  get preview(): boolean {
    return 'preview' in this.request;
  }

  /** Starts (or restarts) the poll; the one before it ends. */
  start(): void {
    this.endWait();
    const generation = ++this.generation;
    if (!validToken(this.request)) return this.show({ kind: 'inactive' });
    if (!this.view) this.options.onState({ kind: 'loading' });
    void this.poll(generation);
  }

  stop(): void {
    this.generation++;
    this.endWait();
    this.clearExpiry();
  }

  /** The browser went offline: the view says so until it is back. */
  offline(): void {
    this.generation++;
    this.endWait();
    this.options.onState({ kind: 'offline' });
  }

  /** Cancels the held request of a poll that ended: its late answer is for nobody. */
  private endWait(): void {
    this.waiting?.abort();
    this.waiting = null;
  }

  private alive(generation: number): boolean {
    return generation === this.generation;
  }

  private show(state: GuestState): void {
    if (state.kind !== 'view') {
      this.generation++;
      this.endWait();
      this.clearExpiry();
    }
    this.options.onState(state);
  }

  private async poll(generation: number): Promise<void> {
    while (this.alive(generation)) {
      const asked = Date.now();
      let answer;
      const waiting = new AbortController();
      this.waiting = waiting;
      try {
        answer = await this.api.guest({ ...this.request, ...(this.view ? { wait: this.view.revision } : {}) }, waiting.signal);
      } catch (e) {
        if (this.alive(generation) && !waiting.signal.aborted) this.show(failureState(e));
        return;
      } finally {
        if (this.waiting === waiting) this.waiting = null;
      }
      if (!this.alive(generation)) return;
      if (isUnchanged(answer)) {
        // A service that answers without holding the request must not make this spin.
        const early = UNCHANGED_HOLD_MS - (Date.now() - asked);
        if (early > 0) await new Promise<void>((resolve) => this.timers.set(() => resolve(), early));
        continue;
      }
      if (!isView(answer)) return this.show({ kind: 'failed', code: 'invalid_response' });
      this.accept(answer);
      if (!this.view) return;
    }
  }

  /** A new view replaces the one shown, unless it has expired. */
  private accept(view: GuestView): void {
    if (expiredAt(view, Date.now())) {
      this.view = null;
      return this.show({ kind: 'inactive' });
    }
    this.view = view;
    this.armExpiry(view);
    this.options.onState({ kind: 'view', view });
  }

  private clearExpiry(): void {
    if (this.expiry !== null) this.timers.clear(this.expiry);
    this.expiry = null;
  }

  private armExpiry(view: GuestView): void {
    this.clearExpiry();
    const at = view.expires ? Date.parse(view.expires) : NaN;
    if (!Number.isFinite(at)) return;
    const step = Math.min(Math.max(0, at - Date.now()), MAX_TIMER_MS);
    this.expiry = this.timers.set(() => {
      this.expiry = null;
      if (this.view !== view) return;
      if (expiredAt(view, Date.now())) {
        this.view = null;
        this.show({ kind: 'inactive' });
      } else this.armExpiry(view);
    }, step);
  }

  /**
   * Sends a change made on `revision`. A retry of the same action on the same revision keeps
   * its operation id; anything else gets a new one. Answers the new view.
   */
  async act(action: GuestAction, revision: GuestView['revision']): Promise<GuestView> {
    if (!this.options.signedIn() || this.preview || !this.view) fail('denied');
    if (revision !== this.view.revision) fail('view_changed');
    if (action.kind === 'comment') {
      const body = action.body.trim();
      if (body === '' || body.length > COMMENT_MAX) fail('invalid_comment');
      action = { ...action, body };
    }
    if (action.kind === 'line' && action.text.length > LINE_MAX) fail('too_large');
    const key = actionKey(action, revision);
    if (this.operation?.key !== key) this.operation = { key, id: this.newId() };
    const session = this.options.signedIn();
    let answer;
    try {
      answer = await this.api.guest({ ...this.request, action, revision, operation: this.operation.id });
    } catch (e) {
      if (e instanceof QuillfenError && e.status === 403) this.show({ kind: 'inactive' });
      else if (e instanceof QuillfenError && e.code === 'view_changed') this.start();
      throw e;
    }
    // Another user meanwhile: the answer is not theirs to see.
    if (this.options.signedIn() !== session) fail('denied');
    this.operation = null;
    if (!isView(answer)) {
      this.start();
      fail('view_changed');
    }
    this.accept(answer);
    // The poll asks with the new revision from here.
    this.start();
    return answer;
  }
}
