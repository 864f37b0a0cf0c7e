// An agent's MCP client (the official SDK) against `quillfen --mcp`, started exactly as the
// page's link describes, relaying to the running testing program whose page answers as the
// test's table says.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { startApp, tempHome, waitFor } from '../lib/app.mjs';
import { connectBridge as connect } from '../lib/mcp.mjs';

const WRITABLE = {
  _tools: { value: { ready: true, writable: true } },
  _probe: { value: { ready: true } },
  quillfen_read: { value: { text: 'Hello', path: 'notes/a.md', version: '0b5c3d1e-8f00-4a7b-9c2d-1e2f3a4b5c6d' } },
  quillfen_search: { value: { error: 'invalid_search' } },
  quillfen_status: { silent: true },
};

// Calls the page's link responder; resolves with its value.
async function links(app, name, ...args) {
  const reply = await app.browser.executeAsync(
    (name, args, done) => {
      Promise.resolve()
        .then(() => window.__quillfenLinks[name](...args))
        .then(
          (value) => done({ ok: true, value: value ?? null }),
          (e) => done({ ok: false, message: String(e && (e.message ?? e)) }),
        );
    },
    name,
    args,
  );
  if (!reply.ok) throw new Error(`${name}: ${reply.message}`);
  return reply.value;
}

describe('agent links through quillfen --mcp', () => {
  let home;
  let app;
  before(async () => {
    home = tempHome();
    app = await startApp(home);
    await waitFor(() => app.browser.execute(() => Boolean(window.__quillfenLinks)), 10000, 'the link responder');
  });
  after(async () => {
    await app?.stop();
    home?.cleanup();
  });

  test('initialize, list, call, errors, aborts and close on a writable link', async () => {
    const { id, config } = await links(app, 'open', 15, WRITABLE);
    assert.deepEqual(config.args, ['--mcp']);
    assert.match(config.command, /^\/.*\/quillfen$/);
    assert.deepEqual(Object.keys(config.env), ['QUILLFEN_MCP']);
    const bridge = await connect(config);
    const { client } = bridge;

    assert.deepEqual(client.getServerVersion(), { name: 'quillfen', version: '0.1.0' });
    assert.deepEqual(client.getServerCapabilities(), { tools: {} });
    const instructions = client.getInstructions();
    assert.equal(Buffer.byteLength(instructions), 424);
    assert.match(instructions, /^Only the reviewed Markdown documents/);

    const { tools } = await client.listTools();
    assert.deepEqual(
      tools.map((t) => t.name),
      ['quillfen_status', 'quillfen_list', 'quillfen_search', 'quillfen_read', 'quillfen_create', 'quillfen_append', 'quillfen_replace'],
    );
    assert.deepEqual(tools[6].annotations, { destructiveHint: true, idempotentHint: false, openWorldHint: false, readOnlyHint: false });

    const read = await client.callTool({ name: 'quillfen_read', arguments: { path: 'notes/a.md', offset: 0 } });
    assert.equal(read.isError, false);
    assert.deepEqual(read.structuredContent, WRITABLE.quillfen_read.value);
    assert.equal(
      read.content[0].text,
      '{"path":"notes/a.md","text":"Hello","version":"0b5c3d1e-8f00-4a7b-9c2d-1e2f3a4b5c6d"}',
    );
    const events = await links(app, 'events', id);
    const call = events.find((e) => e.method === 'quillfen_read');
    assert.deepEqual(call.params, { offset: 0, path: 'notes/a.md' });
    assert.match(call.id, /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);

    const failed = await client.callTool({ name: 'quillfen_search', arguments: { query: 'AND' } });
    assert.equal(failed.isError, true);
    assert.deepEqual(failed.structuredContent, { error: 'invalid_search' });

    await assert.rejects(client.callTool({ name: 'Quillfen_read', arguments: {} }), /Unknown Quillfen tool/);

    // The page holds the status call; the agent gives up on it.
    const abort = new AbortController();
    const held = client.callTool({ name: 'quillfen_status', arguments: {} }, undefined, { signal: abort.signal });
    const seen = await waitFor(async () => (await links(app, 'events', id)).find((e) => e.method === 'quillfen_status'), 5000, 'the held call');
    abort.abort();
    await assert.rejects(held);
    await waitFor(async () => (await links(app, 'events', id)).some((e) => e.cancel === seen.id), 5000, 'the cancel');
    await client.ping();

    await bridge.transport.close();
    assert.deepEqual(await bridge.exited, { code: 0, signal: null });
    assert.equal(bridge.stderr(), '');
  });

  test('a read-only link lists the four read tools', async () => {
    const { config } = await links(app, 'open', 60, { _tools: { value: { ready: true, writable: false } } });
    const bridge = await connect(config);
    const { tools } = await bridge.client.listTools();
    assert.deepEqual(tools.map((t) => t.name), ['quillfen_status', 'quillfen_list', 'quillfen_search', 'quillfen_read']);
    await bridge.transport.close();
    assert.equal((await bridge.exited).code, 0);
  });

  test('a stop from the page leaves the bridge running and answering unavailable', async () => {
    const { id, config } = await links(app, 'open', 15, WRITABLE);
    const bridge = await connect(config);
    await bridge.client.ping();
    assert.equal(await links(app, 'control', id, { kind: 'probe' }), true);
    assert.equal(await links(app, 'control', id, { kind: 'stop' }), true);
    await waitFor(async () => (await links(app, 'events', id)).some((e) => e.closed === true), 5000, 'the closed event');
    const result = await bridge.client.callTool({ name: 'quillfen_list', arguments: {} });
    assert.equal(result.isError, true);
    assert.deepEqual(result.structuredContent, { error: 'unavailable' });
    await assert.rejects(bridge.client.ping(), (e) => e.code === -32603 && /Quillfen connection unavailable/.test(e.message));
    assert.deepEqual((await bridge.client.listTools()).tools, []);
    assert.equal(bridge.running(), true);
    assert.equal(await links(app, 'control', id, { kind: 'probe' }), false);
    await bridge.transport.close();
    assert.equal((await bridge.exited).code, 0);
    assert.equal(bridge.stderr(), '');
  });

  test('a reload ends every link', async () => {
    const { config } = await links(app, 'open', 15, WRITABLE);
    const bridge = await connect(config);
    await bridge.client.ping();
    await app.browser.refresh();
    await waitFor(() => app.browser.execute(() => Boolean(window.__quillfenLinks)), 15000, 'the reloaded page');
    await assert.rejects(bridge.client.ping(), (e) => e.code === -32603);
    assert.equal(bridge.running(), true);
    await bridge.transport.close();
    assert.equal((await bridge.exited).code, 0);
  });

  test('minutes the host does not offer are refused', async () => {
    await assert.rejects(links(app, 'open', 30, WRITABLE), /mcp_unavailable/);
  });
});
