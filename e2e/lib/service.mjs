// A stand-in for the cloud service, in plain ESM so that both the e2e tests (over HTTPS, through
// the program's relay) and the web client's unit tests (in the same process) can run it. It
// keeps accounts, sessions and projects in memory. Routes are registered by area: this file
// holds the core (sign-in, the session, the project list); e2e/lib/service/<area>.mjs modules
// export an `install(service)` that adds their own routes with `service.route`.
import { randomBytes, randomUUID } from 'node:crypto';

import { existsSync, mkdirSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { extname, join, resolve } from 'node:path';

import { makeCertificates, startKeyring, startStandIn } from './cloud.mjs';
import { installLive } from './service/live.mjs';
import { installSync } from './service/sync.mjs';

const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/;
const DAY_MS = 86_400_000;

export class ServiceError extends Error {
  constructor(status, code, details) {
    super(code);
    this.status = status;
    this.code = code;
    this.details = details;
  }
}

/** Throws the service's error answer: {error, details} with the status. */
export function refuse(status, code, details) {
  throw new ServiceError(status, code, details);
}

function jsonReply(status, value) {
  return { status, headers: { 'content-type': 'application/json' }, body: JSON.stringify(value ?? null) };
}

// '/projects/:project/changes' → a matcher giving {project}.
function compile(pattern) {
  const names = [];
  const source = pattern
    .split('/')
    .map((piece) => {
      if (!piece.startsWith(':')) return piece.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
      names.push(piece.slice(1));
      return '([^/]+)';
    })
    .join('/');
  const regex = new RegExp(`^${source}$`);
  return (path) => {
    const match = regex.exec(path);
    if (!match) return null;
    const params = {};
    names.forEach((name, i) => {
      params[name] = decodeURIComponent(match[i + 1]);
    });
    return params;
  };
}

/**
 * The service. `Y` is the caller's yjs (the web client's pin), used for page states; `now` its
 * clock. Options `areas`: install functions of further route modules.
 */
export function createService({ Y, now = () => Date.now(), areas = [] } = {}) {
  const routes = [];
  const faults = [];
  const stops = [];
  const service = {
    Y,
    now,
    /** Accounts by id: {id, email, password, name, username, locale, preferences, code?}. */
    users: new Map(),
    /** Sessions by token: {token, id, user, device, expires, seen}. */
    sessions: new Map(),
    /** Projects by id, as each area keeps them; the core keeps {id, name, owner, personal, members, version, visibility}. */
    projects: new Map(),
    /** Second-factor challenges: challenge → user id. */
    challenges: new Map(),
    /** Every call handled: {method, path, status, account, body}. */
    log: [],
    registration: true,

    /**
     * Adds a route. `handler(call)` answers a JSON value (or {status, json} / {status, headers,
     * body} for other answers) or throws `refuse`; `call` has method, path, params, query,
     * headers, body (parsed JSON, or the bytes for an upload), raw, user and session. Routes are
     * public only with {auth: false}; a later route for the same method and pattern wins.
     */
    route(method, pattern, handler, { auth = true } = {}) {
      routes.unshift({ method, pattern, match: compile(pattern), handler, auth });
    },

    /**
     * Arms a fault for the next `times` calls (default 1) matching method and pattern:
     * {status, error?, details?} answers that error; {drop: true} applies the call and drops its answer;
     * {malformed: true} applies it and answers broken JSON; {before: true} with drop drops
     * without applying; {skip: n} lets the first n matching calls through first. Returns the
     * fault, whose `hits` counts what it caught.
     */
    fault(method, pattern, fault) {
      const entry = { method, match: compile(pattern), times: 1, hits: 0, ...fault };
      faults.push(entry);
      return entry;
    },

    clearFaults() {
      faults.length = 0;
    },

    /** Registers what `close` must end (sockets of an area). */
    onClose(stop) {
      stops.push(stop);
    },

    close() {
      for (const stop of stops.splice(0)) stop();
    },

    addUser({ email, password = 'secret-pw', name = email.split('@')[0], username, locale = 'en', preferences = {}, code, id = randomUUID() }) {
      const user = { id, email, password, name, username: username ?? name.toLowerCase(), locale, preferences, code };
      service.users.set(id, user);
      return user;
    },

    userByEmail(email) {
      return [...service.users.values()].find((user) => user.email === email);
    },

    /** Opens a session for the user and answers its token, as a sign-in does. */
    openSession(user, device = 'test') {
      const token = randomBytes(32).toString('base64url');
      const session = { token, id: randomUUID(), user: user.id, device, expires: now() + 30 * DAY_MS, seen: now() };
      service.sessions.set(token, session);
      return session;
    },

    /** Ends every session of the user (the next call answers 401). */
    expireSessions(userId) {
      for (const [token, session] of service.sessions) if (session.user === userId) service.sessions.delete(token);
    },

    account(user, session) {
      return {
        id: user.id,
        session: session.id,
        expires: new Date(session.expires).toISOString(),
        name: user.name,
        username: user.username,
        email: user.email,
        locale: user.locale,
        preferences: user.preferences,
        avatar: !!user.avatar,
        cover: !!user.cover,
      };
    },

    /** The project's role for the user: 4 owner, 3 edit, 2 comment, 1 read, 0 none. */
    role(project, userId) {
      if (project.owner === userId) return 4;
      return project.members?.get(userId)?.role ?? 0;
    },

    /** The project record for a caller: refused unless the user may see it. */
    projectFor(call, least = 1) {
      const project = service.projects.get(call.params.project);
      if (!project || service.role(project, call.user.id) === 0) refuse(404, 'not_found');
      if (service.role(project, call.user.id) < least) refuse(403, 'forbidden');
      return project;
    },

    /** One request as the relay or the browser sends it; answers {status, headers, body} or {drop: true}. */
    async handle({ method, url, headers = {}, body }) {
      const parsed = new URL(url, 'https://service.invalid');
      if (!parsed.pathname.startsWith('/v1/')) return service.webRoot && method === 'GET' ? webFile(service.webRoot, parsed.pathname) : jsonReply(404, { error: 'not_found' });
      const path = parsed.pathname.slice(3);
      // Down: every connection closes unanswered, as an unreachable service looks to a client.
      if (service.down) return { drop: true };
      let fault = faults.find((f) => f.times > 0 && f.method === method && f.match(path));
      if (fault?.skip > 0) {
        fault.skip--;
        fault = undefined;
      }
      if (fault) {
        fault.times--;
        fault.hits++;
        if (fault.status) return jsonReply(fault.status, { error: fault.error ?? 'unavailable', ...(fault.details === undefined ? {} : { details: fault.details }) });
        if (fault.drop && fault.before) return { drop: true };
      }
      // An agent's MCP requests for a cloud link carry none of the client's headers.
      if (path.startsWith('/mcp/') && service.handleMcp) {
        if (method !== 'POST') return { status: 405, headers: { allow: 'POST' }, body: '' };
        return service.handleMcp(path, headers, body);
      }
      const reply = browserSession(method, path, headers, await service.dispatch(method, path, parsed.searchParams, headers, body));
      if (fault?.drop) return { drop: true };
      if (fault?.malformed) return { status: 200, headers: { 'content-type': 'application/json' }, body: '{"broken' };
      return reply;
    },

    async dispatch(method, path, query, headers, raw) {
      let params = null;
      const route = routes.find((r) => r.method === method && (params = r.match(path)) !== null);
      const entry = { method, path, query: Object.fromEntries(query ?? []), status: 0, account: headers['x-quillfen-account'] ?? null };
      service.log.push(entry);
      try {
        if (!route) refuse(404, 'not_found');
        if (headers['x-quillfen'] !== '1') refuse(400, 'invalid_request');
        const call = { method, path, params, query, headers, raw, service, user: null, session: null };
        call.body = parseBody(headers, raw);
        entry.body = call.body;
        if (route.auth) {
          const session = sessionOf(headers);
          if (!session) refuse(401, 'unauthenticated');
          call.session = session;
          call.user = service.users.get(session.user);
          if (!call.user) refuse(401, 'unauthenticated');
          const named = headers['x-quillfen-account'];
          if (named !== undefined && named !== call.user.id) refuse(401, 'unauthenticated');
          session.seen = now();
        }
        const answer = await route.handler(call);
        const reply = toReply(answer);
        entry.status = reply.status;
        return reply;
      } catch (error) {
        if (!(error instanceof ServiceError)) throw error;
        entry.status = error.status;
        const value = { error: error.code };
        if (error.details !== undefined) value.details = error.details;
        return jsonReply(error.status, value);
      }
    },
  };

  function sessionOf(headers) {
    const header = headers.authorization ?? '';
    // The browser build holds its session in a cookie; the desktop relay sends the token.
    const token = header.startsWith('Bearer ') ? header.slice(7) : headers['x-quillfen-native'] ? null : cookieToken(headers);
    if (!token) return null;
    const session = service.sessions.get(token);
    if (!session || session.expires <= now()) return null;
    return session;
  }

  installCore(service);
  installSync(service);
  installLive(service);
  for (const install of areas) install(service);
  return service;
}

const COOKIE = 'qf_session';

function cookieToken(headers) {
  for (const part of String(headers.cookie ?? '').split(';')) {
    const [name, ...value] = part.trim().split('=');
    if (name === COOKIE) return value.join('=');
  }
  return null;
}

/**
 * A browser's sign-in gets its session as a cookie, never in the answer; its sign-out clears it.
 * The desktop relay (`x-quillfen-native`) keeps the token itself.
 */
function browserSession(method, path, headers, reply) {
  if (headers['x-quillfen-native'] || method !== 'POST' || reply.status !== 200) return reply;
  if (path === '/auth/logout') return { ...reply, headers: { ...reply.headers, 'set-cookie': `${COOKIE}=; Path=/; HttpOnly; SameSite=Strict; Max-Age=0` } };
  if (path !== '/auth/login') return reply;
  const { token, ...rest } = JSON.parse(reply.body);
  return { ...reply, headers: { ...reply.headers, 'set-cookie': `${COOKIE}=${token}; Path=/; HttpOnly; SameSite=Strict` }, body: JSON.stringify(rest) };
}

const TYPES = { '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.css': 'text/css', '.json': 'application/json', '.svg': 'image/svg+xml', '.png': 'image/png', '.woff2': 'font/woff2', '.ico': 'image/x-icon', '.wasm': 'application/wasm' };

/**
 * A file of the web build, for the browser build's tests; the index for any other path. The
 * index turns on the page's test hooks, as the testing program's own page script does.
 */
function webFile(root, pathname) {
  const base = resolve(root);
  let file = resolve(base, `.${decodeURIComponent(pathname)}`);
  if (file !== base && !file.startsWith(`${base}/`)) return jsonReply(404, { error: 'not_found' });
  if (!existsSync(file) || !statSync(file).isFile()) file = join(base, 'index.html');
  let body = readFileSync(file);
  if (file === join(base, 'index.html')) body = body.toString('utf8').replace('<head>', '<head><script>window.__QUILLFEN_TESTING__ = true;</script>');
  return { status: 200, headers: { 'content-type': TYPES[extname(file)] ?? 'application/octet-stream', 'cache-control': 'no-store' }, body };
}

function parseBody(headers, raw) {
  if (raw === undefined || raw === null || raw.length === 0) return undefined;
  const type = headers['content-type'] ?? '';
  if (type.startsWith('application/json')) {
    try {
      return JSON.parse(Buffer.from(raw).toString('utf8'));
    } catch {
      refuse(400, 'invalid_request');
    }
  }
  return Buffer.from(raw);
}

function toReply(answer) {
  if (answer && typeof answer === 'object' && 'status' in answer && ('json' in answer || 'body' in answer)) {
    if ('json' in answer) return jsonReply(answer.status, answer.json);
    return { status: answer.status, headers: answer.headers ?? {}, body: answer.body };
  }
  return jsonReply(200, answer === undefined ? { ok: true } : answer);
}

const text = (value, max = 200) => typeof value === 'string' && value.length > 0 && value.length <= max;

// Sign-in, the session and the project list.
function installCore(service) {
  service.route('GET', '/auth/options', () => ({ registration: service.registration }), { auth: false });

  service.route(
    'POST',
    '/auth/login',
    ({ body }) => {
      let user;
      if (body && typeof body.challenge === 'string') {
        const id = service.challenges.get(body.challenge);
        user = id && service.users.get(id);
        if (!user || body.code !== user.code) refuse(401, 'invalid_code');
        service.challenges.delete(body.challenge);
      } else {
        if (!body || !text(body.email) || !text(body.password)) refuse(400, 'invalid_request');
        user = service.userByEmail(body.email);
        if (!user || user.password !== body.password) refuse(401, 'invalid_credentials');
        if (user.code) {
          const challenge = randomUUID();
          service.challenges.set(challenge, user.id);
          refuse(401, 'factor_required', { challenge });
        }
      }
      const session = service.openSession(user, typeof body.device === 'string' ? body.device : '');
      return { token: session.token, user: { id: user.id, name: user.name } };
    },
    { auth: false },
  );

  service.route('POST', '/auth/logout', ({ session }) => {
    service.sessions.delete(session.token);
    return { ok: true };
  });

  service.route('GET', '/auth/me', ({ user, session }) => service.account(user, session));

  service.route('PATCH', '/auth/me', ({ user, body }) => {
    if (!body || typeof body !== 'object') refuse(400, 'invalid_request');
    if (body.locale !== undefined) {
      if (body.locale !== 'en' && body.locale !== 'ru') refuse(400, 'invalid_request');
      user.locale = body.locale;
    }
    if (body.preferences !== undefined) user.preferences = { ...user.preferences, ...body.preferences };
    if (body.name !== undefined) {
      if (!text(body.name, 80)) refuse(400, 'invalid_name');
      user.name = body.name;
    }
    return { ok: true };
  });

  service.route('GET', '/projects', ({ user }) =>
    [...service.projects.values()].filter((p) => service.role(p, user.id) > 0).map((p) => projectRecord(service, p, user.id)),
  );

  service.route('POST', '/projects', ({ user, body }) => {
    if (!body || typeof body.id !== 'string' || !UUID.test(body.id) || !text(body.name, 160)) refuse(400, 'invalid_request');
    const existing = service.projects.get(body.id);
    if (existing) {
      // A repeated creation (its first answer lost) gives the same project.
      if (existing.owner !== user.id) refuse(409, 'conflict');
      return projectRecord(service, existing, user.id);
    }
    const project = service.createProject({ id: body.id, name: body.name, owner: user.id });
    return projectRecord(service, project, user.id);
  });

  service.route('GET', '/inbox', () => []);

  /** A new project record; areas add their own members to it. */
  service.createProject = ({ id = randomUUID(), name, owner, personal = false }) => {
    const project = { id, name, owner, personal, members: new Map(), version: 0, visibility: 1, folderStatus: undefined };
    service.projects.set(id, project);
    for (const init of service.projectInits) init(project);
    return project;
  };
  /** Functions that add an area's state to every new project. */
  service.projectInits = [];
  service.projectRecord = (project, userId) => projectRecord(service, project, userId);
}

/** The project as the list and `create` answer it. */
export function projectRecord(service, project, userId) {
  const record = {
    id: project.id,
    name: project.name,
    owner: project.owner,
    personal: project.personal,
    role: service.role(project, userId),
    version: project.version,
    visibility: project.visibility,
  };
  if (project.folderStatus !== undefined) record.folderStatus = project.folderStatus;
  return record;
}

/** Serves the service over the stand-in's HTTPS server (e2e/lib/cloud.mjs). */
export async function serveService(service, certs) {
  const server = await startStandIn(
    certs,
    (req, body) => service.handle({ method: req.method, url: req.url, headers: req.headers, body }),
    { upgrade: (req, socket, head) => (service.upgrade ? service.upgrade(req, socket, head) : socket.destroy()) },
  );
  return {
    ...server,
    close: async () => {
      service.close();
      await server.close();
    },
  };
}

/**
 * The service and the web build at one plain loopback origin (a secure context for the page),
 * for the browser build's tests: `service.webRoot` is the built web client.
 */
export async function serveWeb(service, webRoot) {
  service.webRoot = webRoot;
  const server = createServer((req, res) => {
    const chunks = [];
    req.on('data', (c) => chunks.push(c));
    req.on('end', async () => {
      let reply;
      try {
        reply = await service.handle({ method: req.method, url: req.url, headers: req.headers, body: Buffer.concat(chunks) });
      } catch (error) {
        reply = jsonReply(500, { error: 'internal', details: String(error?.stack ?? error) });
      }
      if (reply.drop) return req.socket.destroy();
      res.writeHead(reply.status, reply.headers ?? {});
      res.end(reply.body ?? '');
    });
  });
  await new Promise((done) => server.listen(0, '127.0.0.1', done));
  service.origin = `http://127.0.0.1:${server.address().port}`;
  return {
    origin: service.origin,
    close: () =>
      new Promise((done) => {
        service.close();
        server.close(done);
        server.closeAllConnections?.();
      }),
  };
}

/**
 * Waits until the program's open cloud project is synced with nothing queued; answers its state.
 * The driver helpers load only here: unit tests import this file for the stand-in alone.
 */
export async function untilSynced(app, what = 'synced') {
  const { waitFor } = await import('./app.mjs');
  return waitFor(async () => {
    const state = await app.hook('syncState');
    return state?.state === 'synced' && state.queue.length === 0 ? state : null;
  }, 30000, what);
}

/**
 * Makes the folder and links the program's cloud project `name` to it: "Link to a folder" in the
 * project switcher, the folder picked by the scripted dialog. The driver helpers load only here.
 */
export async function linkToFolder(app, home, name, folder) {
  const { waitFor } = await import('./app.mjs');
  const { press } = await import('./forms.mjs');
  mkdirSync(folder);
  // The project window mounts a moment after the project opens.
  await waitFor(() => app.hook('showPopup', { type: 'projects' }).then(() => true, () => false), 30000, 'the project switcher');
  const more = await waitFor(async () => {
    const found = await app.browser.$(`button[aria-label="More · ${name}"]`);
    return (await found.isExisting()) ? found : null;
  }, 30000, `${name} in the list`);
  await more.click();
  writeFileSync(home.env.QUILLFEN_TEST_DIALOGS, JSON.stringify([folder]));
  await press(app.browser, 'Link to a folder');
}

/** The web client's own yjs (its pinned version), for the e2e side of page states. */
export async function webYjs() {
  return import(new URL('../../web/node_modules/yjs/dist/yjs.mjs', import.meta.url).href);
}

// GIO's own network monitor calls the page online only when the machine has a default route;
// without one (a sandboxed machine) the page would think itself offline and never sync, so there
// the plain monitor, which always says online, is chosen. Only there: with the plain monitor the
// engine's network process can deadlock as it starts (GLib making its socket types on two
// threads at once), and the engine ends the hung process and the driver's session with it.
function networkMonitor() {
  return hasDefaultRoute() ? {} : { GIO_USE_NETWORK_MONITOR: 'base' };
}

function hasDefaultRoute() {
  const lines = (file) => {
    try {
      return readFileSync(file, 'utf8').split('\n').map((line) => line.trim().split(/\s+/));
    } catch {
      return [];
    }
  };
  // Columns: interface, destination, gateway, flags (1 = up), …, mask.
  const v4 = lines('/proc/net/route').some((f) => f[1] === '00000000' && f[7] === '00000000' && (parseInt(f[3], 16) & 1) === 1);
  // Columns: destination, prefix length, …, interface last.
  const v6 = lines('/proc/net/ipv6_route').some((f) => f.length === 10 && /^0{32}$/.test(f[0]) && f[1] === '00' && f[9] !== 'lo');
  return v4 || v6;
}

/**
 * The service over HTTPS with a private keyring, and the program's environment for both set in
 * `home.env`. `stop()` ends all three.
 */
export async function startCloud(home, { areas = [] } = {}) {
  const certs = makeCertificates(join(home.root, 'certs'));
  const keyring = await startKeyring(join(home.root, 'keyring'));
  const service = createService({ Y: await webYjs(), areas });
  const server = await serveService(service, certs);
  Object.assign(home.env, {
    DBUS_SESSION_BUS_ADDRESS: keyring.address,
    QUILLFEN_TEST_CLOUD_ORIGIN: server.origin,
    QUILLFEN_TEST_CA: certs.ca,
    QUILLFEN_TEST_SERVER_CERT: certs.cert,
    ...networkMonitor(),
  });
  return {
    service,
    server,
    keyring,
    certs,
    origin: server.origin,
    async stop() {
      await server.close();
      keyring.stop();
    },
  };
}

/** Another program's home for the same service: its own private keyring, the same origin. */
export async function joinCloud(home, cloud) {
  const keyring = await startKeyring(join(home.root, 'keyring'));
  Object.assign(home.env, {
    DBUS_SESSION_BUS_ADDRESS: keyring.address,
    QUILLFEN_TEST_CLOUD_ORIGIN: cloud.origin,
    QUILLFEN_TEST_CA: cloud.certs.ca,
    QUILLFEN_TEST_SERVER_CERT: cloud.certs.cert,
    ...networkMonitor(),
  });
  return keyring;
}
