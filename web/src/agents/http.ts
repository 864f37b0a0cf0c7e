// Agent links of a cloud project in the browser build: the cloud service opens an MCP endpoint
// for the link and relays the agent's calls, which the page fetches by long polling, and takes
// the answers back.
import { QuillfenError } from '../shell/host/errors';
import type { AgentBridge, LinkEvent, McpControl } from './bridge';
import { agentFail } from './errors';
import type { CloudClientConfig } from './bridge';

/** The REST calls the cloud link makes, under "/v1" with the REST client's headers and limits. */
export interface McpRest {
  post(path: string, body: unknown, signal?: AbortSignal): Promise<unknown>;
  /** A DELETE that completes even while the page unloads. */
  remove(path: string): Promise<unknown>;
}

/** The link calls over the REST client's transport. */
export function mcpRest(send: (method: 'POST' | 'DELETE', path: string, body?: unknown, signal?: AbortSignal) => Promise<unknown>): McpRest {
  return {
    post: (path, body, signal) => send('POST', path, body, signal),
    remove: (path) => send('DELETE', path),
  };
}

type PollEvent = { link: string; closed: true } | { link: string; messages: LinkEvent[] };

const BEARER = /^[A-Za-z0-9_-]{43}$/;

/** Whether the service's answer to opening a link may be shown to the user. */
export function acceptableLink(id: string, url: unknown, bearer: unknown): boolean {
  if (typeof url !== 'string' || typeof bearer !== 'string' || !BEARER.test(bearer)) return false;
  let parsed: URL;
  try {
    parsed = new URL(url);
  } catch {
    return false;
  }
  const loopback = parsed.hostname === '127.0.0.1' || parsed.hostname === 'localhost';
  if (parsed.protocol !== 'https:' && !(parsed.protocol === 'http:' && loopback)) return false;
  if (parsed.username || parsed.password || parsed.search || parsed.hash || url.includes('?') || url.includes('#')) return false;
  return parsed.pathname === `/v1/mcp/${id}`;
}

export class HttpMcp implements AgentBridge<CloudClientConfig> {
  readonly links = new Map<string, (event: LinkEvent) => void>();
  polling: AbortController | null = null;

  constructor(
    readonly api: McpRest,
    readonly project: string,
    readonly session: string,
  ) {}

  private base(): string {
    return `/projects/${encodeURIComponent(this.project)}/mcp`;
  }

  async open(id: string, minutes: number, onEvent: (event: LinkEvent) => void): Promise<CloudClientConfig> {
    let answer: { url?: unknown; bearer?: unknown } | null;
    try {
      answer = (await this.api.post(this.base(), { id, minutes, session: this.session })) as typeof answer;
    } catch {
      agentFail('mcp_unavailable');
    }
    if (!answer || typeof answer !== 'object' || !acceptableLink(id, answer.url, answer.bearer)) {
      await this.api.remove(`${this.base()}/${encodeURIComponent(id)}`).catch(() => undefined);
      agentFail('mcp_unavailable');
    }
    this.links.set(id, onEvent);
    if (!this.polling) void this.poll((this.polling = new AbortController()));
    return { url: answer.url as string, headers: { Authorization: `Bearer ${answer.bearer as string}` } };
  }

  private closeFromCloud(id: string): void {
    const handler = this.links.get(id);
    if (!handler) return;
    handler({ closed: true });
    if (this.links.has(id)) void this.control(id, { kind: 'stop' }).catch(() => undefined);
  }

  private async poll(loop: AbortController): Promise<void> {
    while (!loop.signal.aborted) {
      let answer: { events?: PollEvent[] } | null;
      try {
        answer = (await this.api.post(`${this.base()}/poll`, [...this.links.keys()], loop.signal)) as typeof answer;
      } catch {
        if (loop.signal.aborted) return;
        for (const id of [...this.links.keys()]) this.closeFromCloud(id);
        if (this.polling === loop) this.polling = null;
        loop.abort();
        return;
      }
      if (loop.signal.aborted) return;
      const closed = new Set<string>();
      for (const event of Array.isArray(answer?.events) ? answer.events : []) {
        if (!event || typeof event.link !== 'string' || closed.has(event.link)) continue;
        if ('closed' in event && event.closed) {
          closed.add(event.link);
          this.closeFromCloud(event.link);
          continue;
        }
        const messages = 'messages' in event && Array.isArray(event.messages) ? event.messages : [];
        for (const message of messages) this.links.get(event.link)?.(message);
      }
    }
  }

  async control(id: string, command: McpControl): Promise<boolean> {
    if (!this.links.has(id)) return false;
    const path = `${this.base()}/${encodeURIComponent(id)}`;
    if (command.kind === 'stop') {
      this.links.delete(id);
      if (this.links.size === 0 && this.polling) {
        this.polling.abort();
        this.polling = null;
      }
      try {
        return (await this.api.remove(path)) === true;
      } catch (e) {
        if (e instanceof QuillfenError && e.status === 404) return false;
        throw e;
      }
    }
    return (await this.api.post(path, command)) === true;
  }
}
