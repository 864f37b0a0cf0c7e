// The stand-in service's accounts, sharing and guest views: registration with e-mail or user
// names, verify and reset tokens (the "mail" is kept for the test to read), a second factor
// with one fixed authenticator code and single-use recovery codes, profile pictures, devices,
// invitations, grants, members and the guest view with its long poll and once-per-operation
// actions. Install with `createService({areas: [installAccounts]})` or `startCloud(home,
// {areas: [installAccounts]})`.
import { randomBytes, randomUUID } from 'node:crypto';

import { refuse } from '../service.mjs';

/** The one code the stand-in's authenticator shows. */
export const TOTP_CODE = '246810';
export const SETUP_KEY = 'JBSWY3DPEHPK3PXPJBSWY3DP';
/** How long a guest view's waiting request is held before {unchanged} (`service.guestHold`). */
const HOLD_MS = 20_000;

const token43 = () => randomBytes(32).toString('base64url').slice(0, 43);
const text = (value, max = 200) => typeof value === 'string' && value.length > 0 && value.length <= max;
const USERNAME = /^[a-z0-9._-]{3,32}$/;

function sessionOfCall(service, call) {
  const header = call.headers.authorization ?? '';
  if (!header.startsWith('Bearer ')) return null;
  const session = service.sessions.get(header.slice(7));
  if (!session || session.expires <= service.now()) return null;
  return session;
}

function checkPassword(password) {
  if (typeof password !== 'string' || password.length < 12 || password.length > 512) refuse(400, 'password_length');
}

/** A code of the user's second factor: the authenticator's, or an unused recovery code (used up). */
function takeCode(user, code) {
  if (typeof code !== 'string') return false;
  if (code === TOTP_CODE) return true;
  const at = (user.recovery ?? []).indexOf(code);
  if (at < 0) return false;
  user.recovery.splice(at, 1);
  return true;
}

function recoveryCodes(user) {
  user.recovery = Array.from({ length: 8 }, () => `${randomBytes(2).toString('hex')}-${randomBytes(2).toString('hex')}`);
  return [...user.recovery];
}

export function installAccounts(service) {
  /** Every e-mail sent: {to, kind ('verify' | 'reset' | 'invite'), token, link}. */
  service.mail = [];
  /** How new accounts sign up: 'email' (verified by mail) or 'username' (at once). */
  service.registrationMode = 'email';
  /** Grants by id: {id, project, kind, role, resource, target, email, expires, login, fields, token, accepted_by, revoked}. */
  service.grants = new Map();
  /** Guest views by grant id, set by the test: {resource, revision, lines, comments, name, columns, fields, cards, files}. */
  service.guestViews = new Map();
  /** Operations applied by guests: operation id → the answer given. */
  service.operations = new Map();
  service.history = [];
  const waiters = new Set();

  const baseAccount = service.account;
  service.account = (user, session) => ({ ...baseAccount(user, session), avatar: user.avatar?.id ?? null, cover: user.cover?.id ?? null });

  const mailTo = (to, kind, token) => service.mail.push({ to, kind, token, link: `${service.origin ?? 'https://127.0.0.1'}/#${kind}=${token}` });

  service.route('GET', '/auth/options', () => ({ registration: service.registrationMode }), { auth: false });

  service.route(
    'POST',
    '/auth/register',
    ({ body }) => {
      if (!body || !text(body.name, 100)) refuse(400, 'invalid_name');
      checkPassword(body.password);
      if (service.registrationMode === 'username') {
        if (typeof body.username !== 'string' || !USERNAME.test(body.username)) refuse(400, 'invalid_username');
        if ([...service.users.values()].some((u) => u.username === body.username)) refuse(409, 'username_taken');
        const user = service.addUser({ email: `${body.username}@users.invalid`, password: body.password, name: body.name, username: body.username, locale: body.locale ?? 'en' });
        user.email = null;
        return { ok: true };
      }
      if (!text(body.email, 254) || !body.email.includes('@')) refuse(400, 'invalid_email');
      if (service.userByEmail(body.email)) refuse(409, 'already_exists');
      const user = service.addUser({ email: body.email, password: body.password, name: body.name, locale: body.locale ?? 'en' });
      user.unverified = token43();
      mailTo(body.email, 'verify', user.unverified);
      return { ok: true };
    },
    { auth: false },
  );

  const devices = new Map();
  const byIdentifier = (identifier) => [...service.users.values()].find((u) => u.email === identifier || u.username === identifier);

  service.route(
    'POST',
    '/auth/login',
    ({ body }) => {
      let user;
      let device = typeof body?.device === 'string' ? body.device : '';
      if (body && typeof body.challenge === 'string') {
        const id = service.challenges.get(body.challenge);
        device = devices.get(body.challenge) ?? '';
        user = id && service.users.get(id);
        if (!user) refuse(401, 'factor_expired');
        if (!takeCode(user, body.code)) refuse(401, 'invalid_factor');
        service.challenges.delete(body.challenge);
      } else {
        if (!body || !text(body.email, 254) || !text(body.password, 512)) refuse(400, 'invalid_request');
        user = byIdentifier(body.email);
        if (!user || user.password !== body.password) refuse(401, 'invalid_credentials');
        if (user.unverified) refuse(403, 'unverified');
        if (user.factor || user.code) {
          const challenge = randomUUID();
          service.challenges.set(challenge, user.id);
          // The second step signs in the device the first one named.
          devices.set(challenge, device);
          refuse(401, 'factor_required', { challenge });
        }
      }
      const session = service.openSession(user, device);
      return { token: session.token, user: { id: user.id, name: user.name } };
    },
    { auth: false },
  );

  service.route(
    'POST',
    '/auth/resend',
    ({ body }) => {
      const user = body && byIdentifier(body.email);
      if (user?.unverified) mailTo(user.email, 'verify', user.unverified);
      return { ok: true };
    },
    { auth: false },
  );

  service.route(
    'POST',
    '/auth/forgot',
    ({ body }) => {
      const user = body && typeof body.email === 'string' ? service.userByEmail(body.email) : null;
      if (user) {
        user.reset = token43();
        mailTo(user.email, 'reset', user.reset);
      }
      return { ok: true };
    },
    { auth: false },
  );

  service.route(
    'POST',
    '/auth/verify',
    ({ body }) => {
      const user = [...service.users.values()].find((u) => u.unverified && u.unverified === body?.token);
      if (!user) refuse(410, 'expired');
      if (user.password !== body.password) refuse(401, 'invalid_credentials');
      delete user.unverified;
      return { ok: true };
    },
    { auth: false },
  );

  service.route(
    'POST',
    '/auth/reset',
    ({ body }) => {
      const user = [...service.users.values()].find((u) => u.reset && u.reset === body?.token);
      if (!user) refuse(410, 'expired');
      checkPassword(body.password);
      user.password = body.password;
      delete user.reset;
      service.expireSessions(user.id);
      return { ok: true };
    },
    { auth: false },
  );

  service.route('PATCH', '/auth/me', ({ user, body }) => {
    if (!body || typeof body !== 'object') refuse(400, 'invalid_request');
    if (body.username !== undefined) {
      if (body.password !== user.password) refuse(401, 'invalid_credentials');
      if (user.factor && body.code === undefined) refuse(401, 'factor_required');
      if (user.factor && !takeCode(user, body.code)) refuse(401, 'invalid_factor');
      if (typeof body.username !== 'string' || !USERNAME.test(body.username)) refuse(400, 'invalid_username');
      if ([...service.users.values()].some((u) => u !== user && u.username === body.username)) refuse(409, 'username_taken');
      user.username = body.username;
    }
    if (body.name !== undefined) {
      if (!text(body.name, 100)) refuse(400, 'invalid_name');
      user.name = body.name;
    }
    if (body.locale !== undefined) {
      if (body.locale !== 'en' && body.locale !== 'ru') refuse(400, 'invalid_request');
      user.locale = body.locale;
    }
    if (body.preferences !== undefined) user.preferences = { ...user.preferences, ...body.preferences };
    return { ok: true };
  });

  service.route('DELETE', '/auth/me', ({ user, body }) => {
    if (!body || (body.email !== user.email && body.email !== user.username) || body.password !== user.password) refuse(401, 'invalid_credentials');
    if (user.factor && body.code === undefined) refuse(401, 'factor_required');
    if (user.factor && !takeCode(user, body.code)) refuse(401, 'invalid_factor');
    service.expireSessions(user.id);
    service.users.delete(user.id);
    for (const [id, project] of service.projects) if (project.owner === user.id) service.projects.delete(id);
    return { ok: true };
  });

  service.route('GET', '/auth/me/security', ({ user }) => ({ enabled: !!user.factor, available: true, recoveryRemaining: user.factor ? (user.recovery ?? []).length : 0 }));

  service.route('POST', '/auth/me/security', ({ user, session, body }) => {
    const action = body?.action;
    const password = () => body.password === user.password || refuse(401, 'invalid_credentials');
    const code = () => takeCode(user, body.code) || refuse(401, 'invalid_factor');
    switch (action) {
      case 'start':
        password();
        if (user.factor) refuse(409, 'factor_enabled');
        user.pendingFactor = true;
        return { key: SETUP_KEY, uri: `otpauth://totp/Quillfen:${encodeURIComponent(user.email ?? user.username)}?secret=${SETUP_KEY}&issuer=Quillfen` };
      case 'confirm':
        if (!user.pendingFactor) refuse(409, 'factor_expired');
        if (body.code !== TOTP_CODE) refuse(401, 'invalid_factor');
        delete user.pendingFactor;
        user.factor = true;
        return { codes: recoveryCodes(user) };
      case 'disable':
        password();
        if (!user.factor) refuse(409, 'factor_disabled');
        code();
        user.factor = false;
        user.recovery = [];
        return { ok: true };
      case 'regenerate':
        password();
        if (!user.factor) refuse(409, 'factor_disabled');
        code();
        return { codes: recoveryCodes(user) };
      case 'password':
        password();
        if (user.factor) code();
        checkPassword(body.newPassword);
        user.password = body.newPassword;
        for (const [token, other] of service.sessions) if (other.user === user.id && other !== session) service.sessions.delete(token);
        return { ok: true };
      default:
        refuse(400, 'invalid_request');
    }
  });

  service.route('GET', '/auth/me/images/:kind', ({ user, params }) => {
    const image = user[params.kind];
    if (!image) refuse(404, 'not_found');
    return { status: 200, headers: { 'content-type': 'image/png' }, body: image.bytes };
  });

  service.route('PUT', '/auth/me/images/:kind', ({ user, params, body }) => {
    if (params.kind !== 'avatar' && params.kind !== 'cover') refuse(404, 'not_found');
    if (!body || !('image' in body)) refuse(400, 'invalid_request');
    if (body.image === null) {
      delete user[params.kind];
      return { ok: true };
    }
    const match = typeof body.image === 'string' ? /^data:image\/png;base64,([A-Za-z0-9+/=]+)$/.exec(body.image) : null;
    if (!match || body.image.length >= 900_000) refuse(400, 'invalid_profile_image');
    const bytes = Buffer.from(match[1], 'base64');
    if (bytes.subarray(1, 4).toString() !== 'PNG') refuse(400, 'invalid_profile_image');
    user[params.kind] = { id: randomUUID(), bytes };
    return { ok: true };
  });

  service.route('GET', '/auth/sessions', ({ user, session }) =>
    [...service.sessions.values()]
      .filter((s) => s.user === user.id)
      .map((s) => ({ id: s.id, device: s.device, seen: new Date(s.seen).toISOString(), current: s === session })),
  );

  service.route('DELETE', '/auth/sessions/:session', ({ user, params }) => {
    const entry = [...service.sessions.entries()].find(([, s]) => s.id === params.session && s.user === user.id);
    if (!entry) refuse(404, 'not_found');
    service.sessions.delete(entry[0]);
    return { ok: true };
  });

  installSharing(service, waiters);
}

// ---- grants, members and guest views ----

function grantRecord(grant) {
  const { id, kind, role, resource, target, email, expires, accepted_by } = grant;
  return { id, kind, role, resource, target: target ?? null, email: email ?? null, expires: expires ?? null, accepted_by: accepted_by ?? null };
}

function live(service, grant) {
  return !grant.revoked && (!grant.expires || Date.parse(grant.expires) > service.now());
}

function installSharing(service, waiters) {
  /** A grant made by the test (or by `share`); answers it with its one-time token. */
  service.addGrant = ({ project, kind = 'public', role = 1, resource = 'page', target = null, email = null, expires = null, login = false, fields = [], view }) => {
    const grant = { id: randomUUID(), project, kind, role, resource, target, email, expires, login, fields, token: token43(), accepted_by: null, revoked: false };
    service.grants.set(grant.id, grant);
    if (view) service.guestViews.set(grant.id, { revision: 1, comments: [], files: [], ...view });
    service.history.push({ project, action: 'share', at: new Date(service.now()).toISOString(), grant: grant.id });
    if (kind === 'invite') service.mail.push({ to: email, kind: 'invite', token: grant.token, link: `${service.origin ?? ''}/#invite=${grant.token}` });
    return grant;
  };

  /** Changes a guest view as another visitor or the owner would; answers waiting polls. */
  service.changeGuestView = (grantId, change) => {
    const view = service.guestViews.get(grantId);
    change(view);
    view.revision++;
    for (const waiter of [...waiters]) waiter();
  };

  /** The guest view of a project's page or board as it stands: its text as lines. */
  const renderTarget = (project, request) => {
    if (request.resource === 'page') {
      const page = project.pages?.get(request.target);
      if (!page || page.deleted) refuse(404, 'not_found');
      const lines = page.doc.getText('markdown').toString().split('\n');
      if (lines.at(-1) === '') lines.pop();
      return { resource: 'page', revision: 1, lines: lines.map((text) => ({ text, editable: request.role >= 2 })), comments: [], files: [] };
    }
    const board = project.boards?.get(request.target);
    if (!board || board.deleted) refuse(404, 'not_found');
    return { resource: 'board', revision: 1, name: board.data?.name ?? '', columns: {}, fields: [], cards: [], files: [] };
  };

  service.route('POST', '/projects/:project/preview', (call) => {
    const project = service.projectFor(call, 4);
    const request = call.body ?? {};
    if (request.resource === 'project') refuse(400, 'invalid_request');
    return { ...renderTarget(project, request), role: request.role ?? 1 };
  });

  service.route('GET', '/projects/:project/grants', (call) => {
    const project = service.projectFor(call);
    const links = [...service.grants.values()].filter((g) => g.project === project.id && live(service, g)).map(grantRecord);
    const people = [
      { id: project.owner, name: service.users.get(project.owner)?.name, email: service.users.get(project.owner)?.email, role: 4, expires: null },
      ...[...(project.members ?? new Map()).entries()].map(([id, m]) => ({ id, name: service.users.get(id)?.name, email: service.users.get(id)?.email, role: m.role, expires: m.expires ?? null })),
    ];
    return { links, people, history: service.history.filter((h) => h.project === project.id).map(({ action, at }) => ({ action, at })) };
  });

  service.route('POST', '/projects/:project/grants', (call) => {
    const project = service.projectFor(call, 4);
    const body = call.body ?? {};
    if (!['invite', 'public', 'temporary'].includes(body.kind) || ![1, 2, 3].includes(body.role)) refuse(400, 'invalid_request');
    if (body.expires !== null && !(Date.parse(body.expires) > service.now())) refuse(400, 'expired');
    if (body.kind === 'temporary' && body.expires === null) refuse(400, 'expired');
    const view = body.resource === 'project' ? undefined : renderTarget(project, body);
    const grant = service.addGrant({ project: project.id, ...body, view });
    return body.kind === 'invite' ? { id: grant.id } : { id: grant.id, url: `${service.origin ?? ''}/#guest=${grant.token}` };
  });

  service.route('DELETE', '/projects/:project/grants/:grant', (call) => {
    const project = service.projectFor(call, 4);
    const grant = service.grants.get(call.params.grant);
    if (!grant || grant.project !== project.id) refuse(404, 'not_found');
    grant.revoked = true;
    service.history.push({ project: project.id, action: 'revoke', at: new Date(service.now()).toISOString() });
    return { ok: true };
  });

  service.route('PATCH', '/projects/:project/members/:member', (call) => {
    const project = service.projectFor(call, 4);
    const member = project.members.get(call.params.member);
    if (!member || ![1, 2, 3].includes(call.body?.role)) refuse(400, 'invalid_request');
    member.role = call.body.role;
    member.expires = call.body.expires ?? null;
    service.history.push({ project: project.id, action: 'permission', at: new Date(service.now()).toISOString() });
    return { ok: true };
  });

  service.route('DELETE', '/projects/:project/members/:member', (call) => {
    const project = service.projectFor(call);
    if (call.params.member !== call.user.id && service.role(project, call.user.id) < 4) refuse(403, 'forbidden');
    if (!project.members.delete(call.params.member)) refuse(404, 'not_found');
    service.history.push({ project: project.id, action: 'remove', at: new Date(service.now()).toISOString() });
    return { ok: true };
  });

  service.route('POST', '/invitations/accept', ({ user, body }) => {
    const grant = [...service.grants.values()].find((g) => g.kind === 'invite' && g.token === body?.token);
    if (!grant || !live(service, grant)) refuse(410, 'expired');
    grant.accepted_by = user.id;
    const project = service.projects.get(grant.project);
    if (project && grant.resource === 'project' && project.owner !== user.id) project.members.set(user.id, { role: grant.role, expires: grant.expires });
    service.history.push({ project: grant.project, action: 'accept', at: new Date(service.now()).toISOString() });
    return { grant: grant.id, project: grant.project };
  });

  service.route('GET', '/inbox', ({ user }) =>
    [...service.grants.values()]
      .filter((g) => g.accepted_by === user.id && g.resource !== 'project' && live(service, g))
      .map((g) => ({ id: g.id, kind: g.resource, expires: g.expires ?? null })),
  );

  const viewOf = (grant) => {
    const view = service.guestViews.get(grant.id);
    if (!view) refuse(404, 'not_found');
    const answer = { ...structuredClone({ ...view, operations: undefined }), role: grant.role, resource: grant.resource };
    if (grant.expires) answer.expires = grant.expires;
    delete answer.operations;
    delete answer.bytes;
    answer.files = (view.files ?? []).map(({ file, name }) => ({ file, name }));
    return answer;
  };

  service.route(
    'POST',
    '/guest',
    async (call) => {
      const body = call.body ?? {};
      const session = sessionOfCall(service, call);
      const user = session ? service.users.get(session.user) : null;
      let grant;
      if (typeof body.token === 'string') grant = [...service.grants.values()].find((g) => g.token === body.token && g.kind !== 'invite');
      else if (typeof body.grant === 'string') {
        grant = service.grants.get(body.grant);
        if (grant && grant.accepted_by !== user?.id) refuse(403, 'denied');
      } else if (body.preview !== undefined) {
        if (!user) refuse(401, 'unauthenticated');
        grant = typeof body.preview === 'string' ? service.grants.get(body.preview) : null;
        if (!grant) refuse(404, 'not_found');
        if (service.projects.get(grant.project)?.owner !== user.id) refuse(403, 'denied');
      }
      if (!grant) refuse(404, 'not_found');
      if (grant.revoked) refuse(403, 'denied');
      if (!live(service, grant)) refuse(410, 'expired');
      if (grant.login && !user) refuse(401, 'unauthenticated');
      const view = service.guestViews.get(grant.id);
      if (!view) refuse(404, 'not_found');

      if (typeof body.file === 'string') {
        const file = (view.files ?? []).find((f) => f.file === body.file);
        if (!file) refuse(404, 'not_found');
        return { status: 200, headers: { 'content-type': file.type ?? 'application/octet-stream' }, body: file.bytes };
      }

      if (body.action !== undefined) {
        if (!user) refuse(401, 'unauthenticated');
        if (body.preview !== undefined) refuse(403, 'denied');
        const done = service.operations.get(body.operation);
        if (done) return done;
        if (body.revision !== view.revision) refuse(409, 'view_changed');
        const action = body.action;
        const need = action.kind === 'comment' ? 2 : 3;
        if (grant.role < need && !(action.kind === 'line' && grant.role >= 2)) refuse(403, 'denied');
        service.changeGuestView(grant.id, (v) => {
          if (action.kind === 'comment') v.comments.push({ name: user.name, text: action.body, resolved: false, ...(action.card ? { card: action.card } : {}) });
          else if (action.kind === 'line') v.lines[action.line].text = action.text;
          else if (action.kind === 'card') Object.assign(v.cards.find((c) => c.card === action.card), action.patch);
        });
        const answer = viewOf(grant);
        if (typeof body.operation === 'string') service.operations.set(body.operation, answer);
        return answer;
      }

      if (body.wait !== undefined && body.wait === view.revision) {
        const changed = await new Promise((resolve) => {
          const waiter = () => {
            waiters.delete(waiter);
            clearTimeout(timer);
            resolve(true);
          };
          const timer = setTimeout(() => {
            waiters.delete(waiter);
            resolve(false);
          }, service.guestHold ?? HOLD_MS);
          waiters.add(waiter);
        });
        if (!changed) return { unchanged: true };
        if (!live(service, grant)) refuse(410, 'expired');
      }
      return viewOf(grant);
    },
    { auth: false },
  );

  service.onClose(() => {
    for (const waiter of [...waiters]) waiter();
  });
}
