// Agent links of a cloud project in the real program against the stand-in over HTTPS: the consent
// shows the audience the service lists, the SDK client started from the copied text reads and
// writes cloud pages, each call checked at the service first; a revoked link and a read-only one;
// an audience changed at the service ends the link.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { startApp, tempHome, waitFor } from '../lib/app.mjs';
import { agentHelpers } from '../lib/agents.mjs';
import { shootElement } from '../lib/dialogs.mjs';
import { startCloud, untilSynced } from '../lib/service.mjs';
import { installAccounts } from '../lib/service/accounts.mjs';

const LONG = 30000;
const TOOLS = ['quillfen_status', 'quillfen_list', 'quillfen_search', 'quillfen_read', 'quillfen_create', 'quillfen_append', 'quillfen_replace'];

describe('agent links of a cloud project', () => {
  let home, cloud, app, h, project;
  const ids = {};
  const bridges = [];
  const call = async (client, name, args = {}) => (await client.callTool({ name, arguments: args })).structuredContent;
  const serviceText = (path) => cloud.service.pageText(project, path);
  const texts = (selector) => app.browser.execute((s) => [...document.querySelectorAll(s)].map((e) => e.textContent), selector);

  before(async () => {
    home = tempHome();
    home.env.LANGUAGE = 'en';
    cloud = await startCloud(home, { areas: [installAccounts] });
    const ann = cloud.service.addUser({ email: 'ann@example.com', password: 'pw-ann-1', name: 'Ann' });
    const bob = cloud.service.addUser({ email: 'bob@example.com', name: 'Bob' });
    app = await startApp(home);
    await app.hook('login', { email: 'ann@example.com', password: 'pw-ann-1' });
    ({ project } = await app.hook('createCloud', 'Library'));
    ids.plan = await app.hook('createPage', 'Docs/plan.md', '# Plan\n\nfirst\n');
    ids.notes = await app.hook('createPage', 'Docs/notes.md', '# Notes\n');
    await untilSynced(app);
    const held = cloud.service.projects.get(project);
    held.members.set(bob.id, { role: 3 });
    cloud.service.addGrant({ project, kind: 'invite', resource: 'project', email: 'cara@example.com' });
    cloud.service.addGrant({ project, kind: 'public', resource: 'page', target: ids.plan });
    assert.equal(held.owner, ann.id);
    await (await app.browser.$('.connect-agents')).waitForExist({ timeout: LONG });
    h = agentHelpers(app.browser);
  });

  after(async () => {
    for (const bridge of bridges) await bridge.client.close().catch(() => {});
    await app?.stop();
    await cloud?.stop();
    home?.cleanup();
  });

  test('the consent names the service’s audience; a link writes cloud pages that reach the service; revoke', async () => {
    await h.createLink({
      name: 'Writer',
      rules: { Docs: true },
      automatic: true,
      shoot: async (selector, name) => {
        // The audience the consent shows comes from the service's grants, read as the view opened.
        const lines = await texts('.mcp-consent .mcp-plan p');
        assert.ok(lines.includes('Project members: Ann, Bob'), lines.join(' | '));
        assert.ok(lines.includes('Pending project invitations: 1'), lines.join(' | '));
        assert.ok(lines.includes('Pages accessible to guests or by link: 1'), lines.join(' | '));
        const rows = await texts('.mcp-consent .mcp-plan-pages li');
        assert.deepEqual(rows.map((row) => row.replace(/^[☁▣]/u, '').trim()).sort(), ['Docs/notes.md · Cloud · Edit', 'Docs/plan.md · Cloud · Edit · Guest access']);
        assert.ok((await texts('.mcp-consent label')).some((label) => label === 'Allow edits to sync to “Library”. People with access to these pages can see them.'));
        await shootElement(app.browser, selector, 'agents-cloud-consent', { settle: true });
      },
    });
    const { bridge } = await h.connectFromClipboard();
    bridges.push(bridge);
    const { client } = bridge;
    assert.deepEqual((await client.listTools()).tools.map((tool) => tool.name), TOOLS);
    assert.deepEqual((await call(client, 'quillfen_status')).scope, [{ path: 'Docs', kind: 'folder', write: true, creates: 'cloud' }]);
    assert.deepEqual((await call(client, 'quillfen_list')).files, [
      { path: 'Docs/notes.md', shared: true, write: true },
      { path: 'Docs/plan.md', shared: true, write: true },
    ]);
    const plan = await call(client, 'quillfen_read', { path: 'Docs/plan.md' });
    assert.equal(plan.text, '# Plan\n\nfirst\n');
    const appended = await call(client, 'quillfen_append', { path: 'Docs/plan.md', version: plan.version, text: 'from the agent\n' });
    assert.equal(appended.saved, true);
    assert.ok(['queued', 'synced'].includes(appended.delivery), appended.delivery);
    await waitFor(() => serviceText('Docs/plan.md') === '# Plan\n\nfirst\nfrom the agent\n', LONG, 'the append at the service');
    assert.equal((await call(client, 'quillfen_create', { path: 'Docs/new.md', text: '# New\n\nmade by the agent\n' })).saved, true);
    await waitFor(() => serviceText('Docs/new.md') === '# New\n\nmade by the agent\n', LONG, 'the new page at the service');
    assert.equal((await call(client, 'quillfen_read', { path: 'Docs/new.md' })).text, '# New\n\nmade by the agent\n');
    // Every call asked the service whether anything is newer before it ran.
    const asked = cloud.service.log.filter((entry) => entry.method === 'GET' && entry.path === `/projects/${project}/changes`);
    assert.ok(asked.length >= 6, `changes asked ${asked.length} times`);

    await h.click('.mcp-revoke');
    await waitFor(() => app.browser.execute(() => !!document.querySelector('.mcp-list')), LONG, 'the list');
    assert.deepEqual(await call(client, 'quillfen_status'), { error: 'unavailable' });
    await app.browser.keys('Escape');
    await untilSynced(app);
  });

  test('a read-only link lists four tools; an audience changed at the service ends it', async () => {
    await h.createLink({ name: 'Reader', kind: 'Files', rules: { 'Docs/notes.md': false } });
    const { bridge } = await h.connectFromClipboard();
    bridges.push(bridge);
    assert.deepEqual((await bridge.client.listTools()).tools.map((tool) => tool.name), TOOLS.slice(0, 4));
    assert.deepEqual((await call(bridge.client, 'quillfen_list')).files, [{ path: 'Docs/notes.md', shared: true, write: false }]);
    assert.equal((await call(bridge.client, 'quillfen_read', { path: 'Docs/notes.md' })).text, '# Notes\n');
    await app.browser.keys('Escape');
    await waitFor(() => app.browser.execute(() => !!document.querySelector('.mcp-indicator')), LONG, 'the toolbar indicator');
    // Someone else's share changes who can see the project: the next call finds it at the service.
    cloud.service.projects.get(project).visibility++;
    const answer = await call(bridge.client, 'quillfen_read', { path: 'Docs/notes.md' }).catch((e) => ({ thrown: e.message }));
    assert.ok(answer.error === 'unavailable' || answer.error === 'cloud_unverified' || answer.thrown, JSON.stringify(answer));
    await waitFor(() => app.browser.execute(() => !document.querySelector('.mcp-indicator')), LONG, 'the link to end');
    assert.deepEqual(await call(bridge.client, 'quillfen_status'), { error: 'unavailable' });
  });
});
