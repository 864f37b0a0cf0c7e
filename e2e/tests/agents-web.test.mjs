// Agent links of the browser build: the web client served by the stand-in at its loopback origin
// in a plain WebKit browser, a cloud project without a folder. The dialogs offer Streamable HTTP,
// the link opens at the service, and the SDK's HTTP client started from the copied text reaches
// the page through the service's relay; revoking ends it at the service; a read-only link.
import assert from 'node:assert/strict';
import { fileURLToPath } from 'node:url';
import { after, before, describe, test } from 'node:test';
import { startApp, tempHome, waitFor } from '../lib/app.mjs';
import { agentHelpers } from '../lib/agents.mjs';
import { connectHttp } from '../lib/mcp.mjs';
import { shootElement } from '../lib/dialogs.mjs';
import { createService, serveWeb, untilSynced, webYjs } from '../lib/service.mjs';
import { installAccounts } from '../lib/service/accounts.mjs';
import { installMcp } from '../lib/service/mcp.mjs';

const LONG = 30000;
const BROWSER = '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser';
const WEB = fileURLToPath(new URL('../../web/dist', import.meta.url));
const TOOLS = ['quillfen_status', 'quillfen_list', 'quillfen_search', 'quillfen_read', 'quillfen_create', 'quillfen_append', 'quillfen_replace'];

describe('agent links of the browser build', () => {
  let home, service, web, app, h, project;
  const clients = [];
  const call = async (client, name, args = {}) => (await client.callTool({ name, arguments: args })).structuredContent;
  const texts = (selector) => app.browser.execute((s) => [...document.querySelectorAll(s)].map((e) => e.textContent.trim()), selector);

  before(async () => {
    home = tempHome();
    service = createService({ Y: await webYjs(), areas: [installAccounts, installMcp] });
    web = await serveWeb(service, WEB);
    service.addUser({ email: 'ann@example.com', password: 'pw-ann-1', name: 'Ann' });
    app = await startApp(home, { binary: BROWSER, url: `${web.origin}/` });
    await app.browser.execute(() => localStorage.setItem('qf:language', 'en'));
    await app.browser.refresh();
    await app.hook('login', { email: 'ann@example.com', password: 'pw-ann-1' });
    ({ project } = await app.hook('createCloud', 'Library'));
    await app.hook('createPage', 'Docs/plan.md', '# Plan\n\nfirst\n');
    await app.hook('createPage', 'Docs/notes.md', '# Notes\n');
    await untilSynced(app);
    await (await app.browser.$('.connect-agents')).waitForExist({ timeout: LONG });
    h = agentHelpers(app.browser);
  });

  after(async () => {
    for (const client of clients) await client.close().catch(() => {});
    await app?.stop();
    await web?.close();
    home?.cleanup();
  });

  test('a Streamable HTTP link: the SDK client from the copied text writes a cloud page; revoking ends it at the service', async () => {
    await h.click('.connect-agents');
    await h.waitTitle('Connect agents');
    assert.equal(await app.browser.execute(() => document.querySelector('dialog[open] .eyebrow')?.textContent), 'MCP · Streamable HTTP');
    assert.deepEqual(await texts('.agents-clients label'), ['Codex', 'Cursor', 'Another MCP client']);
    await app.browser.keys('Escape');
    await waitFor(() => app.browser.execute(() => !document.querySelector('dialog[open]')), LONG, 'the dialog closed');

    await h.createLink({ client: 'Cursor', name: 'Writer', rules: { Docs: true }, automatic: true });
    assert.ok((await texts('.mcp-details details p')).includes('In a Streamable HTTP client, enter the URL and Authorization header from the configuration. Allow at least 120 seconds for edits that need approval.'));
    const { text, bridge } = await h.connectFromClipboard();
    clients.push(bridge.client);
    const config = Object.values(JSON.parse(text).mcpServers)[0];
    assert.deepEqual(Object.keys(config), ['url', 'headers']);
    assert.match(config.url, new RegExp(`^${web.origin}/v1/mcp/[0-9a-f-]{36}$`));
    assert.match(config.headers.Authorization, /^Bearer [A-Za-z0-9_-]{43}$/);
    await shootElement(app.browser, 'dialog[open]', 'agents-web-details', { settle: true });

    const { client } = bridge;
    assert.deepEqual((await client.listTools()).tools.map((tool) => tool.name), TOOLS);
    assert.deepEqual((await call(client, 'quillfen_status')).scope, [{ path: 'Docs', kind: 'folder', write: true, creates: 'cloud' }]);
    const plan = await call(client, 'quillfen_read', { path: 'Docs/plan.md' });
    assert.equal(plan.text, '# Plan\n\nfirst\n');
    assert.equal((await call(client, 'quillfen_append', { path: 'Docs/plan.md', version: plan.version, text: 'from the agent\n' })).saved, true);
    await waitFor(() => service.pageText(project, 'Docs/plan.md') === '# Plan\n\nfirst\nfrom the agent\n', LONG, 'the append at the service');

    await h.click('.mcp-test');
    await waitFor(() => app.browser.execute(() => document.querySelector('.mcp-working')?.textContent === 'The Quillfen connection is working'), LONG, 'the test');
    await h.click('.mcp-revoke');
    await waitFor(() => app.browser.execute(() => !!document.querySelector('.mcp-list')), LONG, 'the list');
    await waitFor(() => service.mcpLinks.size === 0, LONG, 'the link gone at the service');
    await assert.rejects(call(client, 'quillfen_status'));
    await app.browser.keys('Escape');
  });

  test('a read-only Codex link: its tables carry the 120 s tool time; the client started from them lists four tools and reads', async () => {
    await h.createLink({ client: 'Codex', name: 'Reader', kind: 'Files', rules: { 'Docs/notes.md': false } });
    const text = await h.copiedConfig();
    const lines = text.split('\n');
    assert.equal(lines.length, 6);
    assert.match(lines[0], /^\[mcp_servers\.quillfen-[0-9a-f]{8}\]$/);
    assert.equal(lines[2], 'tool_timeout_sec = 120');
    assert.equal(lines[4], `${lines[0].slice(0, -1)}.http_headers]`);
    const url = JSON.parse(lines[1].replace(/^url = /, ''));
    const authorization = JSON.parse(lines[5].replace(/^Authorization = /, ''));
    const bridge = await connectHttp({ url, headers: { Authorization: authorization } });
    clients.push(bridge.client);
    assert.deepEqual((await bridge.client.listTools()).tools.map((tool) => tool.name), TOOLS.slice(0, 4));
    assert.deepEqual((await call(bridge.client, 'quillfen_list')).files, [{ path: 'Docs/notes.md', shared: true, write: false }]);
    assert.equal((await call(bridge.client, 'quillfen_read', { path: 'Docs/notes.md' })).text, '# Notes\n');
    assert.deepEqual(await call(bridge.client, 'quillfen_read', { path: 'Docs/plan.md' }), { error: 'unavailable' });
  });
});
