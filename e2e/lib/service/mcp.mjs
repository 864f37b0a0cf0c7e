// The stand-in service's relay behind cloud agent links. The page opens a link (`POST
// /projects/:p/mcp` {id, minutes, session} → {url, bearer}), fetches the agent's calls by long
// polling (`POST /projects/:p/mcp/poll` [link ids] → {events}), sends its control messages
// (`POST /projects/:p/mcp/:link`) and ends the link (`DELETE`, 404 once gone). The agent speaks
// JSON-RPC over Streamable HTTP at `/v1/mcp/:link` with `Authorization: Bearer <token>`; each
// tools/call becomes a link event and waits for the page's reply.
import { randomBytes, randomUUID, timingSafeEqual } from 'node:crypto';
import { refuse } from '../service.mjs';

const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/;
/** How long a poll waits for an event before it answers none; well inside the client's 70 s. */
const POLL_MS = 20_000;
/** How long an agent's call waits for the page's reply, as the desktop host does. */
const REPLY_MS = 120_000;
const TOOLS = ['quillfen_status', 'quillfen_list', 'quillfen_search', 'quillfen_read', 'quillfen_create', 'quillfen_append', 'quillfen_replace'];

export function installMcp(service) {
  /** Open links by id: {id, project, user, session, bearer, expires, queue, waiting: Map, closed}. */
  const links = new Map();
  service.mcpLinks = links;
  /** Poll requests waiting for an event: functions that answer them. */
  const waiters = new Set();
  /** How long a poll waits; tests may shorten it. */
  service.mcpPollMs = POLL_MS;

  const wake = () => {
    for (const waiter of [...waiters]) waiter();
  };

  const linkFor = (call) => {
    const project = service.projectFor(call);
    const link = links.get(call.params.link);
    if (!link || link.project !== project.id || link.user !== call.user.id) refuse(404, 'not_found');
    return link;
  };

  /** Ends a link from the service's side: its waiting calls fail, the page hears `closed`. */
  service.closeMcp = (id) => {
    const link = links.get(id);
    if (!link || link.closed) return;
    link.closed = true;
    for (const waiter of link.waiting.values()) waiter.resolve(null);
    link.waiting.clear();
    link.queue.push({ closed: true });
    wake();
  };

  service.route('POST', '/projects/:project/mcp', (call) => {
    const project = service.projectFor(call);
    const body = call.body;
    if (!body || typeof body.id !== 'string' || !UUID.test(body.id) || ![15, 60, 240, 480].includes(body.minutes) || body.session !== call.session.id) refuse(400, 'invalid_request');
    if (links.has(body.id)) refuse(409, 'already_exists');
    const bearer = randomBytes(32).toString('base64url');
    links.set(body.id, { id: body.id, project: project.id, user: call.user.id, session: call.session.id, bearer, expires: service.now() + body.minutes * 60_000, queue: [], waiting: new Map(), closed: false });
    return { url: `${service.origin ?? 'https://127.0.0.1'}/v1/mcp/${body.id}`, bearer };
  });

  service.route('POST', '/projects/:project/mcp/:link', (call) => {
    const link = linkFor(call);
    const command = call.body;
    if (!command || typeof command.kind !== 'string') refuse(400, 'invalid_request');
    if (link.closed) return false;
    switch (command.kind) {
      case 'probe':
        return service.now() < link.expires;
      case 'pending':
        return link.waiting.has(command.request);
      case 'reply': {
        const waiter = link.waiting.get(command.request);
        if (!waiter) return false;
        link.waiting.delete(command.request);
        waiter.resolve(command.response);
        return true;
      }
      default:
        refuse(400, 'invalid_request');
    }
  });

  service.route('DELETE', '/projects/:project/mcp/:link', (call) => {
    const link = linkFor(call);
    links.delete(link.id);
    for (const waiter of link.waiting.values()) waiter.resolve(null);
    return true;
  });

  // Registered after the link's own routes: later routes match first.
  service.route('POST', '/projects/:project/mcp/poll', async (call) => {
    const project = service.projectFor(call);
    const ids = Array.isArray(call.body) ? call.body.filter((id) => typeof id === 'string') : refuse(400, 'invalid_request');
    const mine = () => ids.map((id) => links.get(id)).filter((link) => link && link.project === project.id && link.user === call.user.id);
    const take = () => {
      const events = [];
      for (const link of mine()) {
        if (link.queue.length === 0) continue;
        const queued = link.queue.splice(0);
        const closed = queued.findIndex((event) => event.closed);
        const messages = closed < 0 ? queued : queued.slice(0, closed);
        if (messages.length > 0) events.push({ link: link.id, messages });
        if (closed >= 0) {
          events.push({ link: link.id, closed: true });
          links.delete(link.id);
        }
      }
      return events;
    };
    let events = take();
    if (events.length > 0) return { events };
    await new Promise((resolve) => {
      const waiter = () => {
        if (mine().some((link) => link.queue.length > 0)) finish();
      };
      const timer = setTimeout(() => finish(), service.mcpPollMs);
      function finish() {
        clearTimeout(timer);
        waiters.delete(waiter);
        resolve();
      }
      waiters.add(waiter);
    });
    events = take();
    return { events };
  });

  // ---- the agent's side ----

  const rpc = (id, result) => ({ status: 200, json: { jsonrpc: '2.0', id, result } });
  const rpcError = (id, code, message) => ({ status: 200, json: { jsonrpc: '2.0', id, error: { code, message } } });
  const sameToken = (a, b) => a.length === b.length && timingSafeEqual(Buffer.from(a), Buffer.from(b));

  /** One JSON-RPC message of the agent; notifications answer 202 without a body. */
  const answer = async (link, message) => {
    const { id, method, params } = message ?? {};
    if (id === undefined) return { status: 202, headers: {}, body: '' };
    switch (method) {
      case 'initialize':
        return {
          ...rpc(id, { protocolVersion: params?.protocolVersion ?? '2025-06-18', capabilities: { tools: {} }, serverInfo: { name: 'quillfen', version: '0.1.3' } }),
          headers: { 'content-type': 'application/json', 'mcp-session-id': randomUUID() },
        };
      case 'ping':
        return rpc(id, {});
      case 'tools/list': {
        const tools = await relay(link, '_tools', {});
        if (!tools || tools.error) return rpc(id, { tools: [] });
        return rpc(id, { tools: TOOLS.slice(0, tools.writable ? 7 : 4).map((name) => ({ name, inputSchema: { type: 'object' } })) });
      }
      case 'tools/call': {
        if (typeof params?.name !== 'string' || !TOOLS.includes(params.name)) return rpcError(id, -32602, 'Unknown tool');
        const result = await relay(link, params.name, params.arguments ?? {});
        if (result === null) return rpcError(id, -32603, 'Quillfen connection unavailable');
        return rpc(id, { content: [{ type: 'text', text: JSON.stringify(result) }], structuredContent: result, isError: !!result?.error });
      }
      default:
        return rpcError(id, -32601, 'Method not found');
    }
  };

  /** Hands a call to the page and waits for its reply; null when the link ends first. */
  const relay = (link, method, params) =>
    new Promise((resolve) => {
      if (link.closed || !links.has(link.id)) return resolve(null);
      const request = randomUUID();
      const timer = setTimeout(() => {
        link.waiting.delete(request);
        link.queue.push({ cancel: request });
        wake();
        resolve(null);
      }, REPLY_MS);
      link.waiting.set(request, {
        resolve: (value) => {
          clearTimeout(timer);
          resolve(value);
        },
      });
      link.queue.push({ id: request, method, params });
      wake();
    });

  /** The agent's endpoint; the core hands `/mcp/:link` requests here before its own checks. */
  service.handleMcp = async (path, headers, raw) => {
    const match = /^\/mcp\/([^/]+)$/.exec(path);
    const link = match && links.get(decodeURIComponent(match[1]));
    const header = headers.authorization ?? '';
    if (!link || !header.startsWith('Bearer ') || !sameToken(header.slice(7), link.bearer) || link.closed || service.now() >= link.expires) {
      return { status: 401, headers: { 'content-type': 'application/json' }, body: JSON.stringify({ error: 'unauthenticated' }) };
    }
    let message;
    try {
      message = JSON.parse(Buffer.from(raw ?? []).toString('utf8'));
    } catch {
      return { status: 400, headers: { 'content-type': 'application/json' }, body: JSON.stringify({ jsonrpc: '2.0', id: null, error: { code: -32700, message: 'Parse error' } }) };
    }
    const reply = await answer(link, message);
    if ('json' in reply) return { status: reply.status, headers: { 'content-type': 'application/json', ...(reply.headers ?? {}) }, body: JSON.stringify(reply.json) };
    return reply;
  };
}
