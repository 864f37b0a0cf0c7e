// The web client's side of the agent links of one open project: it opens and ends links, takes
// each agent call, applies the call limits and the link's access plan, runs the tool, answers
// through the bridge and keeps the audit log. Every decision about what an agent may see or
// change is taken here; the native host only relays.
import { QuillfenError } from '../shell/host/errors';
import { cacheEdit } from '../store/cache';
import { agentLogKey } from '../store/cachekeys';
import { projectMarkerPath } from '../workspace/files/sidefiles';
import { yieldTurn } from '../workspace/work/documents';
import { attach } from '../workspace/work/remote';
import type { Work } from '../workspace/work/work';
import { parseLog, LOG_LIMIT } from './audit';
import { McpBridge, type AnyBridge, type LinkEvent, type McpControl } from './bridge';
import { isWrite, parseCall, type AgentRequest } from './calls';
import { CallWindow } from './limits';
import { currentMember, liveGrant, type McpCloud } from './cloud';
import { agentCode, agentFail } from './errors';
import { bindingOf, buildPlan, entryValid, markerCheck, planFileCheck, stampHolds, verifyPlan } from './plan';
import { list, read, saved, search, status, type McpIndex } from './reads';
import { ACTIONS, type McpAction, type McpAuditEntry, type McpCall, type McpClient, type McpLink, type McpPlan, type McpPlanForm, type McpResult, type McpReview } from './types';
import { write, type WriteHost } from './write';

export const MAX_LINKS = 8;
export const CALL_MS = 110_000;
export const RATE_WINDOW_MS = 60_000;
export const RATE_LIMIT = 120;
export const MAX_IN_FLIGHT = 6;

/** Tools whose own disk request carries the project marker's check. */
const READS_MARKER: ReadonlySet<string> = new Set(['quillfen_list', 'quillfen_search', 'quillfen_read']);

/** The calls a link may make per minute; testing programs raise it for benchmarks. */
export const callLimits = { perMinute: RATE_LIMIT };

/**
 * How long a call's log entry waits to be saved: calls come hundreds a second, and each save
 * writes the whole list, so the entries of that time go in one save of the newest list.
 */
export const logSaving = { ms: 1_000 };

/**
 * Log entries saved at once, with any that wait: a link's life, and the calls that change pages,
 * whose record must not be lost to a crash in the second after the change is on disk.
 */
const AT_ONCE: ReadonlySet<McpAction> = new Set(['open', 'revoke', 'expire', 'close', 'create', 'append', 'replace']);

/** What the executor reads of the application session. */
export interface McpSession {
  readonly work: unknown;
  readonly opening: boolean;
  readonly desktop: boolean;
  readonly user: { id: string; session: string; expires?: string | number } | null;
}

export interface McpConsents {
  share: boolean;
  automatic?: boolean;
  cloud?: boolean;
}

const clearTimer = (timer: ReturnType<typeof setTimeout> | null) => timer !== null && clearTimeout(timer);

export class Mcp implements WriteHost {
  readonly links = new Map<string, McpLink>();
  readonly reviews = new Map<string, McpReview>();
  readonly key: string;
  generation = 0;
  enabled = false;
  history: Promise<void> | null = null;
  log: McpAuditEntry[] = [];
  error: 'mcp_audit' | null = null;
  private readonly listeners = new Set<() => void>();
  private readonly calls = new Map<string, McpCall>();
  private scanning: Promise<void> | null = null;
  private ticks = 0;
  private logTimer: ReturnType<typeof setTimeout> | null = null;

  constructor(
    readonly s: McpSession,
    readonly w: Work,
    readonly index: McpIndex | null,
    readonly composingTest: () => boolean,
    readonly bridge: AnyBridge = McpBridge,
    readonly cloud: McpCloud | null = null,
  ) {
    this.key = w.prefix + agentLogKey(w.data.id);
  }

  composing(): boolean {
    return this.composingTest();
  }

  // ---- listeners of the dialogs and the window ----

  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  /** A counter that moves with every change the dialogs show. */
  get version(): number {
    return this.ticks;
  }

  changed(): void {
    this.ticks++;
    for (const listener of [...this.listeners]) listener();
  }

  // ---- availability ----

  ensure(plan?: McpPlan, call?: McpCall): void {
    const { s, w } = this;
    const user = s.user;
    const expiry = user?.expires === undefined ? NaN : typeof user.expires === 'number' ? user.expires : Date.parse(user.expires);
    const lost =
      !this.enabled ||
      (!s.desktop && !(w.data.connection && !w.folder)) ||
      s.work !== w ||
      s.opening ||
      w.isClosed ||
      (w.user?.id ?? null) !== (user?.id ?? null) ||
      (w.user?.session ?? null) !== (user?.session ?? null) ||
      w.state === 'expired' ||
      w.state === 'revoked' ||
      (!!user && expiry <= Date.now());
    if (lost) {
      if (this.links.size > 0) this.stopAll();
      agentFail('unavailable');
    }
    if (w.readOnly || w.awaitingDisk || this.error || (plan && plan.binding !== bindingOf(w))) agentFail('unavailable');
    if (call) {
      // Page timers stand still while the computer sleeps; the wall clock does not.
      if (this.links.get(call.link.id) === call.link && Date.now() >= call.link.expires) this.end(call.link, 'expire');
      if (this.links.get(call.link.id) !== call.link || call.signal.aborted || Date.now() >= call.expires) agentFail('cancelled');
    }
  }

  // ---- lifecycle ----

  start(): () => void {
    this.enabled = true;
    const detach = attach(this.w, {
      onFilesInstalled: (installed, expected) => this.filesInstalled(installed, expected),
      onAccessEnd: () => this.stopAll(),
    });
    const unsubscribe = this.w.subscribe(() => this.workChanged());
    return () => {
      unsubscribe();
      this.enabled = false;
      this.stopAll();
      detach();
    };
  }

  private workChanged(): void {
    if (this.links.size === 0) return;
    const binding = bindingOf(this.w);
    const gone = this.w.state === 'expired' || this.w.state === 'revoked';
    for (const link of [...this.links.values()]) if (gone || link.plan.binding !== binding) this.end(link, 'close');
  }

  /** The workspace replaced files on disk: entries of those files follow them to their new identity. */
  private filesInstalled(installed: ReadonlyMap<string, string>, expected: ReadonlyMap<string, string>): void {
    for (const link of this.links.values()) {
      for (const [path, id] of installed) {
        const entry = link.plan.pages.get(path);
        if (entry && entry.fileId !== undefined && entry.fileId === expected.get(path) && entryValid(this.w, entry)) entry.fileId = id;
      }
    }
  }

  stopAll(): void {
    this.generation++;
    for (const link of [...this.links.values()]) this.end(link, 'close');
  }

  closeConnections = (): void => this.stopAll();

  rescan(): void {
    if (this.scanning) return;
    this.scanning = this.w.reconcileDisk(true).catch(() => undefined).finally(() => (this.scanning = null));
  }

  // ---- audit log ----

  load(): Promise<void> {
    this.history ??= this.w.serial.run(async () => {
      try {
        this.log = parseLog(await this.w.db.get(this.key));
      } catch {
        this.fault();
      }
      this.changed();
    });
    return this.history;
  }

  private fault(): void {
    this.error = 'mcp_audit';
    this.stopAll();
    this.changed();
  }

  record(name: string, action: McpAction, result: McpResult = 'ok'): void {
    if (this.error || this.w.isClosed || this.w.state === 'revoked') return;
    // A new list for each entry (a save or a dialog keeps the one it took), made once: calls come
    // hundreds a second.
    const size = Math.min(this.log.length + 1, LOG_LIMIT);
    const log = new Array<McpAuditEntry>(size);
    log[0] = { at: Date.now(), name, action, result };
    for (let k = 1; k < size; k++) log[k] = this.log[k - 1]!;
    this.log = log;
    // A link's opening and end are saved at once, with the calls before them: the window's
    // close ends every link, so no entry is left waiting.
    if (AT_ONCE.has(action) || this.links.size === 0) this.saveLog();
    else this.logTimer ??= setTimeout(() => this.saveLog(), logSaving.ms);
  }

  private saveLog(): void {
    clearTimer(this.logTimer);
    this.logTimer = null;
    if (this.error || this.w.isClosed) return;
    const held = this.log;
    void this.w.serial
      .run(async () => {
        // A later entry's save carries this one too: only the newest list is written.
        if (this.log === held) await this.w.db.save([cacheEdit(this.key, held)]);
      })
      .catch(() => this.fault());
  }

  async clearLog(): Promise<void> {
    this.log = [];
    await this.w.serial.run(() => this.w.db.save([cacheEdit(this.key)]));
    this.error = null;
    this.history = null;
    await this.load();
  }

  // ---- plans and links ----

  async preview(form: McpPlanForm): Promise<McpPlan> {
    await this.load();
    const generation = this.generation;
    this.ensure();
    // The plan the records give now is built and has its files checked while the disk is
    // reconciled, once the reconciliation's listing is asked for: built first, a plan of
    // thousands of pages held that listing back. The check is kept when the reconciliation
    // moved nothing that plan was built from.
    const reconciled = this.w.folder ? this.w.reconcileDisk(true) : null;
    reconciled?.catch(() => undefined);
    if (reconciled) await yieldTurn();
    const early = reconciled && !this.w.busy ? this.earlyCheck(form) : null;
    await reconciled;
    await saved(this.w);
    this.ensure();
    const kept = early && stampHolds(this.w, early.plan) && this.w.hashes.get(projectMarkerPath) === early.marker ? early : null;
    const plan = kept ? kept.plan : buildPlan(this.w, form);
    await this.authorize(plan);
    const connection = this.w.data.connection;
    if (plan.cloud && this.cloud && connection?.role === 4) {
      let grants;
      try {
        grants = await this.cloud.grants(connection.id);
      } catch {
        agentFail('cloud_unverified');
      }
      this.ensure();
      const now = Date.now();
      const live = grants.links.filter((grant) => liveGrant(grant, now));
      const ids = new Set([...plan.pages.values()].filter((entry) => entry.shared).map((entry) => entry.id));
      plan.audience = {
        members: grants.people.filter((person) => currentMember(person, now)).map((person) => person.name),
        invited: live.filter((grant) => grant.kind === 'invite' && grant.resource === 'project' && !grant.accepted).length,
        pages: [...new Set(live.flatMap((grant) => (grant.resource === 'page' && grant.target && ids.has(grant.target) ? [grant.target] : [])))],
      };
    }
    if (!(kept && (await kept.checked))) await planFileCheck(this.w, plan);
    this.ensure(plan);
    verifyPlan(this.w, plan);
    if (this.generation !== generation) agentFail('view_changed');
    return plan;
  }

  /** A plan built from the records as they stand, and whether its file check passed; null when none can be built. */
  private earlyCheck(form: McpPlanForm): { plan: McpPlan; marker: string | undefined; checked: Promise<boolean> } | null {
    let plan;
    try {
      plan = buildPlan(this.w, form);
    } catch {
      return null;
    }
    const marker = this.w.hashes.get(projectMarkerPath);
    return { plan, marker, checked: planFileCheck(this.w, plan).then(() => true, () => false) };
  }

  private openCheck(plan: McpPlan, generation: number): void {
    this.ensure(plan);
    verifyPlan(this.w, plan);
    if (this.generation !== generation) agentFail('view_changed');
    if (this.links.size >= MAX_LINKS) agentFail('mcp_limit');
    const name = normalisedName(plan.name);
    for (const link of this.links.values()) if (normalisedName(link.plan.name) === name) agentFail('already_exists');
  }

  async open(plan: McpPlan, consents: McpConsents, client: McpClient): Promise<McpLink> {
    const generation = this.generation;
    this.ensure(plan);
    if (!consents.share || (plan.mode === 'auto' && !consents.automatic) || (plan.writesCloud && !consents.cloud)) agentFail('mcp_consent');
    this.openCheck(plan, generation);
    await saved(this.w);
    await planFileCheck(this.w, plan);
    await this.authorize(plan);
    this.openCheck(plan, generation);
    const id = crypto.randomUUID();
    const expires = Date.now() + plan.minutes * 60_000;
    let config;
    try {
      config = await this.bridge.open(id, plan.minutes, (event) => this.receive(id, event));
    } catch {
      agentFail('mcp_unavailable');
    }
    try {
      this.openCheck(plan, generation);
    } catch (e) {
      void this.bridge.control(id, { kind: 'stop' }).catch(() => undefined);
      throw e;
    }
    const link: McpLink = { id, config, plan, expires, client, versions: new Map(), calls: new Map(), recent: new CallWindow(RATE_WINDOW_MS), timeout: null };
    this.links.set(id, link);
    link.timeout = setTimeout(() => this.end(link, 'expire'), Math.max(0, expires - Date.now()));
    this.record(plan.name, 'open');
    this.changed();
    return link;
  }

  end(link: McpLink, reason: 'close' | 'expire' | 'revoke'): void {
    if (this.links.get(link.id) !== link) return;
    this.links.delete(link.id);
    clearTimer(link.timeout);
    link.timeout = null;
    for (const controller of link.calls.values()) controller.abort();
    link.calls.clear();
    link.versions.clear();
    // A configuration copied from now on cannot connect.
    if ('env' in link.config) link.config = { ...link.config, env: { ...link.config.env, QUILLFEN_MCP: '' } };
    else link.config = { ...link.config, headers: { Authorization: '' } };
    this.bridge.control(link.id, { kind: 'stop' }).then(
      (stopped) => void stopped,
      () => this.w.message('mcp_unavailable'),
    );
    this.record(link.plan.name, reason);
    this.changed();
  }

  revoke(link: McpLink): void {
    this.end(link, 'revoke');
  }

  async test(link: McpLink): Promise<void> {
    await this.authorize(link.plan).catch(() => agentFail('mcp_unavailable'));
    if (this.links.get(link.id) !== link) agentFail('mcp_unavailable');
    const answered = await this.bridge.control(link.id, { kind: 'probe' }).catch(() => false);
    if (!answered || this.links.get(link.id) !== link) agentFail('mcp_unavailable');
  }

  setClient(link: McpLink, client: McpClient): void {
    link.client = client;
    this.changed();
  }

  // ---- cloud checks ----

  async authorize(plan: McpPlan, call?: McpCall): Promise<void> {
    this.ensure(plan, call);
    if (!plan.cloud) return;
    const w = this.w;
    const connection = w.data.connection;
    if (!this.cloud || !connection || connection.account !== this.s.user?.id || w.data.issue) agentFail('cloud_unverified');
    const cloud = this.cloud;
    // A folder linked to the cloud keeps its own project id; the service knows the connection's.
    const project = connection.id;
    for (let round = 0; round < 2; round++) {
      const cursor = connection.cursor as number;
      let answer;
      try {
        answer = await cloud.changes(project, cursor);
      } catch (e) {
        if (e instanceof QuillfenError && [401, 403, 404].includes(e.status)) {
          this.stopAll();
          cloud.scheduleSync();
        }
        agentFail('cloud_unverified');
      }
      this.ensure(plan, call);
      const record = answer.project;
      if (record.id !== project || record.visibility !== connection.visibility || record.role !== connection.role || record.role < 1) {
        this.stopAll();
        cloud.scheduleSync();
        agentFail('cloud_unverified');
      }
      if (!answer.more && answer.cursor === cursor && record.version === cursor && w.data.connection?.cursor === cursor && !w.data.issue) return;
      if (round === 0) {
        const sync = cloud.sync();
        if (sync) await sync.catch(() => undefined);
        this.ensure(plan, call);
      }
    }
    agentFail('cloud_unverified');
  }

  // ---- calls ----

  receive(linkId: string, event: LinkEvent): void {
    const link = this.links.get(linkId);
    if (!link) return;
    if ('closed' in event) {
      this.end(link, Date.now() >= link.expires ? 'expire' : 'close');
      return;
    }
    if ('cancel' in event) {
      link.calls.get(event.cancel)?.abort();
      return;
    }
    if (link.calls.has(event.id)) return;
    const controller = new AbortController();
    link.calls.set(event.id, controller);
    const expires = Math.min(link.expires, Date.now() + CALL_MS);
    const call: McpCall = { link, id: event.id, signal: controller.signal, expires, accepted: false, saved: false, landed: false };
    const timer = setTimeout(() => controller.abort(), Math.max(0, expires - Date.now()));
    this.calls.set(event.id, call);
    void this.respond(call, event.method, event.params)
      .catch(() => this.end(link, 'close'))
      .finally(() => {
        clearTimeout(timer);
        if (link.calls.get(event.id) === controller) link.calls.delete(event.id);
        this.calls.delete(event.id);
      });
  }

  private async respond(call: McpCall, method: string, params: unknown): Promise<void> {
    const link = call.link;
    let answer: unknown;
    let result: McpResult = 'ok';
    let code: string | null = null;
    try {
      this.ensure(link.plan, call);
      if (link.calls.size > MAX_IN_FLIGHT || !link.recent.take(performance.now(), callLimits.perMinute)) agentFail('busy');
      answer = await this.execute(call, method, params);
      this.ensure(link.plan, call);
      if (method !== '_probe') link.lastContact = Date.now();
    } catch (e) {
      code = agentCode(e);
      answer = { error: code };
      result = code === 'refused' || code === 'denied' ? 'refused' : code === 'cancelled' ? 'cancelled' : 'failed';
    }
    const registered = this.links.get(link.id) === link;
    // A write that reached the document is on its way to disk even when its link ended
    // meanwhile: it leaves its trace in the log and a message, though no reply goes out.
    if (!registered && !call.saved) return;
    if (code === 'cancelled' && call.landed) {
      code = null;
      result = 'ok';
    }
    if (call.accepted) this.w.message(code === null ? 'mcp_saved' : code === 'stale_version' ? 'mcp_stale' : 'mcp_failed');
    if (method !== '_tools' && code !== 'busy') this.record(link.plan.name, actionOf(method), result);
    // Answered calls are no longer in flight: an agent may send its next one as soon as the
    // reply reaches it, before the bridge confirms the send.
    if (link.calls.get(call.id)?.signal === call.signal) link.calls.delete(call.id);
    if (registered) await this.bridge.control(link.id, { kind: 'reply', request: call.id, response: answer } satisfies McpControl);
    this.changed();
  }

  private async execute(call: McpCall, method: string, params: unknown): Promise<unknown> {
    const request: AgentRequest = parseCall(method, params);
    const plan = call.link.plan;
    if (request.method === '_tools') return { ready: true, writable: plan.mode !== 'read' };
    await saved(this.w);
    this.ensure(plan, call);
    // The reading tools check the project marker in the same host request as their files.
    if (!READS_MARKER.has(request.method)) await markerCheck(this.w).catch(() => agentFail('unavailable'));
    await this.authorize(plan, call);
    this.ensure(plan, call);
    if (isWrite(request)) return write(this, call, request);
    switch (request.method) {
      case '_probe':
        return { ready: true };
      case 'quillfen_status':
        return status(call.link);
      case 'quillfen_list':
        return list(this, call, request.offset, request.limit);
      case 'quillfen_search':
        return search(this, call, request.query, request.offset, request.limit);
      case 'quillfen_read':
        return read(this, call, request);
    }
  }

  /** The first waiting review, for the window's notice bar. */
  get firstReview(): McpReview | undefined {
    return this.reviews.values().next().value;
  }
}

function normalisedName(name: string): string {
  return name.normalize('NFKC').toLowerCase();
}

function actionOf(method: string): McpAction {
  if (method === '_probe') return 'probe';
  const name = method.startsWith('quillfen_') ? method.slice('quillfen_'.length) : '';
  return (ACTIONS as readonly string[]).includes(name) && !['open', 'revoke', 'expire', 'close', 'probe', 'unknown'].includes(name) ? (name as McpAction) : 'unknown';
}
