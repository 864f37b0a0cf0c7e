// Agent links of projects on the cloud, checked at the in-process stand-in: a folder linked to
// the cloud (its own project id differs from the service's), a cloud replica without a folder
// with the owner's audience from the service's grants, and a project whose audience changed at
// the service. The folder case runs on the real folder store (skipped without the driver).
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { afterEach, describe, expect, test } from 'vitest';
import type { ApiClient } from '../cloud/api/client';
import { SyncEngine } from '../cloud/sync/engine';
import { relay, relayedApi, standIn, type Service } from '../cloud/testing/relay';
import { openReplica, type Replica } from '../cloud/testing/replica';
import { Folder } from '../workspace/files/folder';
import { installAccounts } from '../../../e2e/lib/service/accounts.mjs';
import { installMcp } from '../../../e2e/lib/service/mcp.mjs';
import { DriverHost, findDriver, until } from '../workspace/testing/driver';
import { Work } from '../workspace/work/work';
import type { AgentBridge, CloudClientConfig, LinkEvent, McpClientConfig, McpControl } from './bridge';
import { checkChangesHead, checkGrants, liveGrant, restCloud, type McpGrant } from './cloud';
import { Mcp } from './executor';
import { HttpMcp, mcpRest } from './http';
import type { McpLink, McpPlanForm } from './types';

const binary = findDriver();
const QUICK = { events: null, firstRetryMs: 5, maxRetryMs: 40, followMs: 1, checkMs: 60_000 };

/** The host's side of the links: relays calls and answers the executor's controls. */
class Script implements AgentBridge {
  readonly handlers = new Map<string, (event: LinkEvent) => void>();
  private readonly waiting = new Map<string, (answer: unknown) => void>();
  private calls = 0;

  async open(id: string, _minutes: number, onEvent: (event: LinkEvent) => void): Promise<McpClientConfig> {
    this.handlers.set(id, onEvent);
    return { args: ['--mcp'], command: '/usr/bin/quillfen', env: { QUILLFEN_MCP: `secret-${id}` } };
  }

  async control(id: string, command: McpControl): Promise<boolean> {
    if (command.kind === 'reply') {
      this.waiting.get(command.request)?.(command.response);
      this.waiting.delete(command.request);
    }
    if (command.kind === 'stop') this.handlers.delete(id);
    return true;
  }

  call(link: McpLink, method: string, params: Record<string, unknown> = {}): Promise<any> {
    const id = `call-${++this.calls}`;
    const answer = new Promise((resolve) => this.waiting.set(id, resolve));
    this.handlers.get(link.id)!({ id, method, params });
    return answer;
  }
}

/** An executor over the stand-in: the REST client's two calls counted by project id. */
function executor(work: Work, api: ApiClient, engine: SyncEngine, user: { id: string; session: string; expires: number }) {
  const asked: string[] = [];
  const cloud = restCloud({
    grants: (project) => api.grants(project),
    changes: (project, after) => {
      asked.push(project);
      return api.changes(project, after);
    },
    engine: () => engine,
  });
  const bridge = new Script();
  const mcp = new Mcp({ work, opening: false, desktop: true, user }, work, null, () => false, bridge, cloud);
  return { mcp, bridge, asked, stop: mcp.start() };
}

const form = (rules: McpPlanForm['rules'], over: Partial<McpPlanForm> = {}): McpPlanForm => ({ name: 'Editor', minutes: 60, rules, automatic: false, ...over });

describe('cloud answers as the executor reads them', () => {
  const now = Date.parse('2027-01-01T12:00:00Z');
  const grant = (over: Partial<McpGrant>): McpGrant => ({ kind: 'public', resource: 'page', target: 'p', expires: null, accepted: false, revoked: false, deadline: null, ...over });
  test.each([
    ['a link without expiry', true, grant({})],
    ['a link expired a moment ago', false, grant({ expires: '2027-01-01T11:59:59Z' })],
    ['a revoked link', false, grant({ revoked: true })],
    ['an open invitation without a deadline', true, grant({ kind: 'invite' })],
    ['an invitation past its deadline', false, grant({ kind: 'invite', deadline: now - 1 })],
    ['an accepted invitation past its deadline', true, grant({ kind: 'invite', deadline: now - 1, accepted: true })],
  ])('%s is live: %s', (_name, live, value) => {
    expect(liveGrant(value, now)).toBe(live);
  });

  test('grants and changes that break their shape are refused', () => {
    expect(checkGrants({ links: [{ id: 'g', kind: 'invite', role: 1, resource: 'project', target: null, email: 'a@b.c', expires: null, accepted_by: 'u' }], people: [{ name: 'Ann', expires: null }] })).toEqual({
      links: [{ kind: 'invite', resource: 'project', target: null, expires: null, accepted: true, revoked: false, deadline: null }],
      people: [{ name: 'Ann', expires: null }],
    });
    for (const bad of [null, [], { links: {} }, { links: [{ kind: 1, resource: 'page' }] }, { links: [{ kind: 'public', resource: 'page', target: 5 }] }, { links: [], people: 'x' }]) {
      expect(() => checkGrants(bad)).toThrow('invalid_response');
    }
    expect(checkChangesHead({ project: { id: 'p', visibility: 2, role: 4, version: 7 }, cursor: 7, more: false, pages: [] })).toEqual({ project: { id: 'p', visibility: 2, role: 4, version: 7 }, cursor: 7, more: false });
    for (const bad of [{}, { project: { id: 'p', visibility: '2', role: 4, version: 7 }, cursor: 7, more: false }, { project: { id: 'p', visibility: 2, role: 4, version: 7 }, cursor: -1, more: false }, { project: { id: 'p', visibility: 2, role: 4, version: 7 }, cursor: 7 }]) {
      expect(() => checkChangesHead(bad)).toThrow('invalid_response');
    }
  });
});

describe('a cloud replica without a folder', () => {
  const replicas: Replica[] = [];
  const stops: (() => void)[] = [];
  afterEach(async () => {
    for (const stop of stops.splice(0)) stop();
    for (const r of replicas.splice(0)) await r.close().catch(() => {});
  });

  async function owned() {
    const service: Service = standIn({ areas: [installAccounts] });
    const ann = service.addUser({ email: 'ann@example.com', name: 'Ann' });
    const bob = service.addUser({ email: 'bob@example.com', name: 'Bob' });
    const cara = service.addUser({ email: 'cara@example.com', name: 'Cara' });
    const project = service.createProject({ name: 'Plans', owner: ann.id });
    project.members.set(bob.id, { role: 3 });
    project.members.set(cara.id, { role: 1, expires: '2000-01-01T00:00:00Z' });
    const r = await openReplica(service, project.id, { idle: true });
    replicas.push(r);
    const page = await r.work.createPage('Docs/plan.md', '# Plan\n', false);
    await r.work.createPage('Docs/other.md', '# Other\n', false);
    await r.work.flush();
    await r.engine.sync();
    const user = r.work.user as { id: string; session: string; expires: number };
    const e = executor(r.work, r.api, r.engine, user);
    stops.push(e.stop);
    return { service, project, r, page: page.id, ...e };
  }

  test('the owner’s consent shows the service’s audience: current members, open project invitations, pages reached by guests', async () => {
    const { service, project, page, mcp } = await owned();
    service.addGrant({ project: project.id, kind: 'invite', resource: 'project', email: 'dan@example.com' });
    service.addGrant({ project: project.id, kind: 'public', resource: 'page', target: page });
    service.addGrant({ project: project.id, kind: 'public', resource: 'page', target: page, expires: '2000-01-01T00:00:00Z' });
    service.addGrant({ project: project.id, kind: 'invite', resource: 'page', target: 'elsewhere', email: 'eve@example.com' });
    const plan = await mcp.preview(form([{ path: 'Docs', kind: 'folder', write: false }]));
    expect(plan.cloud).toBe(true);
    expect(plan.audience).toEqual({ members: ['Ann', 'Bob'], invited: 1, pages: [page] });
  });

  test('a link reads a cloud page once the service shows nothing newer; an audience changed at the service ends it', async () => {
    const { service, project, mcp, bridge, asked } = await owned();
    const plan = await mcp.preview(form([{ path: 'Docs', kind: 'folder', write: false }]));
    const link = await mcp.open(plan, { share: true }, 'codex');
    expect(await bridge.call(link, 'quillfen_read', { path: 'Docs/plan.md' })).toMatchObject({ path: 'Docs/plan.md', text: '# Plan\n' });
    expect(new Set(asked)).toEqual(new Set([project.id]));
    project.visibility++;
    // The link ends before the call is answered: an ended link's calls get no reply.
    void bridge.call(link, 'quillfen_read', { path: 'Docs/plan.md' });
    await until(() => mcp.links.size === 0, 8000, 'the link to end');
    expect(mcp.log[0]).toMatchObject({ name: 'Editor', action: 'close' });
    expect(link.config).toMatchObject({ env: { QUILLFEN_MCP: '' } });
  });
});

describe('a cloud link in the browser build, through the service’s relay', () => {
  const replicas: Replica[] = [];
  const stops: (() => void)[] = [];
  afterEach(async () => {
    for (const stop of stops.splice(0)) stop();
    for (const r of replicas.splice(0)) await r.close().catch(() => {});
  });

  /** What an agent's Streamable HTTP client sends: one JSON-RPC request with the link's header. */
  /** A folderless cloud project with one page, its replica synced, and the browser build's link over the relay. */
  const relayed = async () => {
    const service: Service = standIn({ areas: [installAccounts, installMcp] });
    service.mcpPollMs = 50;
    const ann = service.addUser({ email: 'ann@example.com', name: 'Ann' });
    const project = service.createProject({ name: 'Plans', owner: ann.id });
    const r = await openReplica(service, project.id, { idle: true });
    replicas.push(r);
    await r.work.createPage('Docs/plan.md', '# Plan\n', false);
    await r.work.flush();
    await r.engine.sync();
    const user = r.work.user as { id: string; session: string; expires: number };
    const http = new HttpMcp(mcpRest(r.api.send), project.id, user.session);
    const cloud = restCloud({ grants: (p) => r.api.grants(p), changes: (p, after) => r.api.changes(p, after), engine: () => r.engine });
    const mcp = new Mcp({ work: r.work, opening: false, desktop: false, user }, r.work, null, () => false, http, cloud);
    stops.push(mcp.start());
    return { service, project, r, http, mcp };
  };
  const agent = (service: Service, config: CloudClientConfig) => async (method: string, params: unknown = {}) => {
    const reply = await service.handle({
      method: 'POST',
      url: new URL(config.url).pathname,
      headers: { authorization: config.headers.Authorization, 'content-type': 'application/json' },
      body: new TextEncoder().encode(JSON.stringify({ jsonrpc: '2.0', id: 1, method, params })),
    });
    return { status: reply.status, body: reply.body ? JSON.parse(String(reply.body)) : null };
  };

  test('a link opens at the service, its calls come by polling and their answers go back; revoking ends it there', async () => {
    const { service, project, http, mcp } = await relayed();
    const plan = await mcp.preview(form([{ path: 'Docs', kind: 'folder', write: false }]));
    const link = await mcp.open(plan, { share: true }, 'codex');
    const config = link.config as CloudClientConfig;
    expect(config.url).toBe(`https://127.0.0.1/v1/mcp/${link.id}`);
    expect(config.headers.Authorization).toMatch(/^Bearer [A-Za-z0-9_-]{43}$/);
    const ask = agent(service, config);
    expect((await ask('tools/list')).body.result.tools.map((tool: { name: string }) => tool.name)).toEqual(['quillfen_status', 'quillfen_list', 'quillfen_search', 'quillfen_read']);
    const read = await ask('tools/call', { name: 'quillfen_read', arguments: { path: 'Docs/plan.md' } });
    expect(read.body.result.structuredContent).toMatchObject({ path: 'Docs/plan.md', text: '# Plan\n' });
    expect(mcp.log.map((entry) => `${entry.action}:${entry.result}`)).toEqual(['read:ok', 'open:ok']);
    await mcp.test(link);
    const wrong = await agent(service, { ...config, headers: { Authorization: `Bearer ${'A'.repeat(43)}` } })('ping');
    expect(wrong.status).toBe(401);

    mcp.revoke(link);
    await until(() => !service.mcpLinks.has(link.id), 8000, 'the link to go at the service');
    expect(http.polling).toBeNull();
    expect((await ask('ping')).status).toBe(401);
    expect(service.log.filter((entry) => entry.path.includes('/mcp')).map((entry) => `${entry.method} ${entry.path.replace(link.id, 'L').replace(project.id, 'P')}`)).toEqual(
      expect.arrayContaining(['POST /projects/P/mcp', 'POST /projects/P/mcp/poll', 'POST /projects/P/mcp/L', 'DELETE /projects/P/mcp/L']),
    );
  });

  test('a link the service ends is recorded as closed and its configuration blanked', async () => {
    const { service, mcp } = await relayed();
    const link = await mcp.open(await mcp.preview(form([{ path: 'Docs', kind: 'folder', write: false }])), { share: true }, 'cursor');
    service.closeMcp(link.id);
    await until(() => mcp.links.size === 0, 8000, 'the link to end');
    expect(mcp.log[0]).toMatchObject({ action: 'close', result: 'ok' });
    expect((link.config as CloudClientConfig).headers.Authorization).toBe('');
  });
});

describe.skipIf(!binary)('a folder linked to the cloud', () => {
  let temp: string;
  let host: DriverHost;
  const works: Work[] = [];
  const engines: SyncEngine[] = [];
  const stops: (() => void)[] = [];
  afterEach(async () => {
    for (const stop of stops.splice(0)) stop();
    for (const engine of engines.splice(0)) engine.stop();
    for (const work of works.splice(0)) await work.close().catch(() => {});
    await host?.end();
    if (temp) rmSync(temp, { recursive: true, force: true });
  });

  test('a link over its shared folder is checked under the service’s project id, not the folder’s own', async () => {
    temp = mkdtempSync(join(tmpdir(), 'qf-agents-cloud-'));
    host = new DriverHost(binary!, join(temp, 'data'));
    const service = standIn({ areas: [installAccounts] });
    const ann = service.addUser({ email: 'ann@example.com', name: 'Ann' });
    const relayed = relay(service);
    const session = service.openSession(ann);
    relayed.token = session.token;
    const api = relayedApi(relayed, () => ann.id);
    const user = { id: ann.id, session: session.id, expires: session.expires };
    const root = join(temp, 'Notes');
    for (const [path, text] of Object.entries({ 'docs/a.md': '# A\r\n\r\nshared\r\n', 'mine.md': '# Mine\n' })) {
      mkdirSync(dirname(join(root, path)), { recursive: true });
      writeFileSync(join(root, path), text);
    }
    await host.dialogs(root);
    const work = await Work.fromFolder(host.store, (await Folder.pick(undefined, host.driver))!, { ...user });
    works.push(work);
    await work.startup();
    await work.observe();
    await until(() => !work.busy, 8000, 'the first saves');
    const preview = await work.previewFolders(['docs']);
    await work.publish(async () => (await api.create({ id: crypto.randomUUID(), name: 'Docs' })) as never, preview.scopes, [], [], preview.versions);
    const engine = new SyncEngine(work, api, 'https://service', QUICK);
    engines.push(engine);
    await engine.sync();
    await until(() => !work.busy && work.scanner.idle, 8000, 'the saves and scans');
    expect(work.data.id).not.toBe(work.connection!.id);

    const { mcp, bridge, asked, stop } = executor(work, api, engine, user);
    stops.push(stop);
    const plan = await mcp.preview(form([{ path: 'docs', kind: 'folder', write: true }], { automatic: true }));
    expect(plan.writesCloud).toBe(true);
    const link = await mcp.open(plan, { share: true, automatic: true, cloud: true }, 'codex');
    const read = await bridge.call(link, 'quillfen_read', { path: 'docs/a.md' });
    expect(read.text).toBe('# A\r\n\r\nshared\r\n');
    expect(await bridge.call(link, 'quillfen_append', { path: 'docs/a.md', version: read.version, text: 'more\r\n' })).toEqual({ path: 'docs/a.md', saved: true, delivery: 'queued' });
    await engine.sync();
    expect(service.pageText(work.connection!.id, 'docs/a.md')).toBe('# A\r\n\r\nshared\r\nmore\r\n');
    expect(new Set(asked)).toEqual(new Set([work.connection!.id]));
    expect(mcp.links.has(link.id)).toBe(true);
  });
});
