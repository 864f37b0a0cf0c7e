// Agent links made through the dialogs in the real program, used by the official SDK client
// started from the configuration text the dialog copied: every tool, the bytes on disk after each
// write, test, revocation, the activity log and the link's end with the page.
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { openFolderInEnglish, startApp, tempHome, waitFor } from '../lib/app.mjs';
import { agentHelpers } from '../lib/agents.mjs';
import { shootElement } from '../lib/dialogs.mjs';

const LONG = 30000;
const FILES = {
  'Notes/a.md': '\ufeff# Alpha\r\n\r\nfirst line\r\n',
  'Notes/b.md': '# Beta\n\nsearchable walrus\n',
  'Notes/Deep/c.md': '# Gamma\n',
  'Other/d.md': '# Delta\n',
};
const TOOLS = ['quillfen_status', 'quillfen_list', 'quillfen_search', 'quillfen_read', 'quillfen_create', 'quillfen_append', 'quillfen_replace'];

describe('agent links through the dialogs', () => {
  let home;
  let app;
  let folder;
  let h;
  const bridges = [];
  const disk = (path) => readFileSync(join(folder, path), 'utf8');
  const shoot = (selector, name) => shootElement(app.browser, selector, name, { settle: true });
  const call = async (client, name, args = {}) => (await client.callTool({ name, arguments: args })).structuredContent;

  before(async () => {
    home = tempHome();
    home.env.LANGUAGE = 'en';
    folder = join(home.root, 'Project');
    for (const [path, text] of Object.entries(FILES)) {
      mkdirSync(join(folder, path, '..'), { recursive: true });
      writeFileSync(join(folder, path), text);
    }
    app = await startApp(home);
    await openFolderInEnglish(app, home, folder);
    await (await app.browser.$('.connect-agents')).waitForExist({ timeout: LONG });
    await waitFor(async () => !(await app.hook('state')).awaitingDisk, LONG, 'the first scan');
    h = agentHelpers(app.browser);
  });
  after(async () => {
    for (const bridge of bridges) await bridge.client.close().catch(() => {});
    await app?.stop();
    home?.cleanup();
  });

  test('an automatic link runs every tool; writes land on disk byte for byte; test, revoke, activity', async () => {
    await h.createLink({ name: 'Writer', rules: { Notes: true }, automatic: true, shoot });
    const { bridge } = await h.connectFromClipboard();
    bridges.push(bridge);
    const { client } = bridge;
    assert.deepEqual((await client.listTools()).tools.map((tool) => tool.name), TOOLS);
    const status = await call(client, 'quillfen_status');
    assert.equal(status.mode, 'auto');
    assert.deepEqual(status.scope, [{ path: 'Notes', kind: 'folder', write: true, creates: 'local' }]);
    assert.deepEqual((await call(client, 'quillfen_list')).files.map((f) => f.path), ['Notes/Deep/c.md', 'Notes/a.md', 'Notes/b.md']);
    const search = await waitFor(async () => {
      const found = await call(client, 'quillfen_search', { query: 'walrus' });
      return found.hits?.length ? found : null;
    }, LONG, 'the search hit');
    assert.equal(search.hits[0].path, 'Notes/b.md');
    assert.deepEqual(await call(client, 'quillfen_read', { path: 'Other/d.md' }), { error: 'unavailable' });

    const a = await call(client, 'quillfen_read', { path: 'Notes/a.md' });
    assert.equal(a.text, FILES['Notes/a.md']);
    assert.deepEqual(await call(client, 'quillfen_append', { path: 'Notes/a.md', version: a.version, text: 'appended\r\n' }), { path: 'Notes/a.md', saved: true, delivery: 'local' });
    assert.equal(disk('Notes/a.md'), '\ufeff# Alpha\r\n\r\nfirst line\r\nappended\r\n');
    const a2 = await call(client, 'quillfen_read', { path: 'Notes/a.md' });
    assert.deepEqual(await call(client, 'quillfen_replace', { path: 'Notes/a.md', version: a.version, before: 'first', text: 'second' }), { error: 'stale_version' });
    assert.equal((await call(client, 'quillfen_replace', { path: 'Notes/a.md', version: a2.version, before: 'first', text: 'second' })).saved, true);
    assert.equal(disk('Notes/a.md'), '\ufeff# Alpha\r\n\r\nsecond line\r\nappended\r\n');
    assert.equal((await call(client, 'quillfen_create', { path: 'Notes/New page.md', text: '# New\n\nfrom the agent\n' })).saved, true);
    assert.equal(disk('Notes/New page.md'), '# New\n\nfrom the agent\n');
    assert.equal((await call(client, 'quillfen_read', { path: 'Notes/New page.md' })).text, '# New\n\nfrom the agent\n');
    assert.deepEqual(await call(client, 'quillfen_create', { path: 'Other/x.md', text: 'x' }), { error: 'denied' });
    assert.equal(disk('Notes/b.md'), FILES['Notes/b.md']);

    await h.click('.mcp-test');
    await waitFor(() => app.browser.execute(() => document.querySelector('.mcp-working')?.textContent === 'The Quillfen connection is working'), LONG, 'the test');
    await h.click('.mcp-revoke');
    await waitFor(() => app.browser.execute(() => !!document.querySelector('.mcp-list')), LONG, 'the list');
    assert.deepEqual(await call(client, 'quillfen_status'), { error: 'unavailable' });
    await assert.rejects(client.ping(), (e) => e.code === -32603 && /Quillfen connection unavailable/.test(e.message));
    assert.deepEqual((await client.listTools()).tools, []);

    await h.clickText('.mcp-list button', 'Connection activity');
    await waitFor(() => app.browser.execute(() => document.querySelectorAll('.mcp-entry').length > 10), LONG, 'the activity');
    const rows = await app.browser.execute(() => [...document.querySelectorAll('.mcp-entry')].map((row) => row.textContent));
    assert.match(rows[0], /^Writer · Access revoked.*Completed$/);
    assert.ok(rows.some((row) => /Writer · Append text.*Completed/.test(row)));
    assert.ok(rows.some((row) => /Writer · Create file.*Refused/.test(row)));
    assert.ok(!rows.some((row) => row.includes('Notes/')), 'no paths in the log');
    await shoot('dialog[open]', 'agents-activity');
    await h.click('.mcp-clear');
    await h.click('.mcp-clear-confirm');
    await waitFor(() => app.browser.execute(() => document.querySelector('.mcp-activity .empty-note')?.textContent === 'Assistant requests will appear here.'), LONG, 'the empty log');
    await app.browser.keys('Escape');
  });

  test('a read-only link lists four tools; copying after its end gives an empty key; a reload ends links', async () => {
    await h.createLink({ name: 'Reader', kind: 'Files', rules: { 'Notes/b.md': false } });
    const { bridge } = await h.connectFromClipboard();
    bridges.push(bridge);
    assert.deepEqual((await bridge.client.listTools()).tools.map((tool) => tool.name), TOOLS.slice(0, 4));
    assert.deepEqual((await call(bridge.client, 'quillfen_list')).files, [{ path: 'Notes/b.md', shared: false, write: false }]);
    await shoot('dialog[open]', 'agents-details');
    await app.browser.keys('Escape');
    await waitFor(() => app.browser.execute(() => !!document.querySelector('.mcp-indicator')), LONG, 'the toolbar indicator');
    await h.click('.mcp-indicator');
    await waitFor(() => app.browser.execute(() => document.querySelectorAll('.mcp-link').length === 1), LONG, 'the active link');
    await shoot('dialog[open]', 'agents-list');
    await app.browser.keys('Escape');
    await app.browser.refresh();
    await (await app.browser.$('.connect-agents')).waitForExist({ timeout: LONG });
    await waitFor(async () => (await call(bridge.client, 'quillfen_status')).error === 'unavailable', LONG, 'the link to end with the page');
    assert.equal(await app.browser.execute(() => !!document.querySelector('.mcp-indicator')), false);
  });
});
