// Reviews of agent edits in the real program: the notice bar, accept, decline, a review the user
// outdated by typing, agent markup and invisible characters shown as text, a review the client
// gave up on, and one kept alive by progress; and typing while an automatic link appends.
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { openFolderInEnglish, startApp, tempHome, waitFor } from '../lib/app.mjs';
import { agentHelpers } from '../lib/agents.mjs';
import { shootElement } from '../lib/dialogs.mjs';
import { pressChord, pressKeys } from '../lib/keys.mjs';

const LONG = 30000;
const FILES = {
  'Notes/review.md': '# Review\n\nbody\n',
  'Notes/typed.md': '# Typed\n\nstart\n',
};

describe('reviews of agent edits', () => {
  let home;
  let app;
  let folder;
  let h;
  let client;
  const bridges = [];
  const disk = (path) => readFileSync(join(folder, path), 'utf8');
  const call = async (name, args = {}, options) => (await client.callTool({ name, arguments: args }, undefined, options)).structuredContent;
  const version = async (path) => (await call('quillfen_read', { path })).version;
  const reviewShown = () => waitFor(() => app.browser.execute(() => !!document.querySelector('.mcp-review-view')), LONG, 'the review');
  const openFromBar = async () => {
    await waitFor(() => app.browser.execute(() => document.querySelector('.mcp-suggested .alert-text')?.textContent === 'Suggested changes: 1'), LONG, 'the notice bar');
    await h.click('.mcp-suggested button');
    await reviewShown();
  };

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
    await h.createLink({ name: 'Reviewer', kind: 'Files', rules: { 'Notes/review.md': true } });
    const { bridge } = await h.connectFromClipboard();
    bridges.push(bridge);
    client = bridge.client;
    await app.browser.keys('Escape');
  });
  after(async () => {
    for (const bridge of bridges) await bridge.client.close().catch(() => {});
    await app?.stop();
    home?.cleanup();
  });

  test('accept from the notice bar saves; decline refuses; markup and invisible characters show as marked text', async () => {
    let answer = call('quillfen_append', { path: 'Notes/review.md', version: await version('Notes/review.md'), text: 'accepted\n' });
    await openFromBar();
    await shootElement(app.browser, 'dialog[open]', 'agents-review', { settle: true });
    assert.equal(await app.browser.execute(() => document.querySelector('.mcp-after ins').textContent), 'accepted\n');
    await h.click('.mcp-accept');
    assert.deepEqual(await answer, { path: 'Notes/review.md', saved: true, delivery: 'local' });
    assert.equal(disk('Notes/review.md'), '# Review\n\nbody\naccepted\n');

    answer = call('quillfen_append', { path: 'Notes/review.md', version: await version('Notes/review.md'), text: '<img src=x onerror=alert(1)><b>bold</b>\u200b\n' });
    await openFromBar();
    const shown = await app.browser.execute(() => {
      const pane = document.querySelector('.mcp-after');
      return { text: pane.textContent, elements: pane.querySelectorAll('img, b').length, marks: [...pane.querySelectorAll('mark.mcp-invisible')].map((m) => m.textContent) };
    });
    assert.equal(shown.elements, 0);
    assert.match(shown.text, /<img src=x onerror=alert\(1\)><b>bold<\/b>U\+200B/);
    assert.deepEqual(shown.marks, ['U+200B']);
    await h.click('.mcp-decline');
    assert.deepEqual(await answer, { error: 'refused' });
    assert.equal(disk('Notes/review.md'), '# Review\n\nbody\naccepted\n');
  });

  test('a review the user outdated by typing cannot be accepted and its decline answers stale_version', async () => {
    const answer = call('quillfen_append', { path: 'Notes/review.md', version: await version('Notes/review.md'), text: 'stale\n' });
    await waitFor(() => app.browser.execute(() => !!document.querySelector('.mcp-suggested')), LONG, 'the notice bar');
    // The user changes the page meanwhile.
    await app.hook('edit', 'Notes/review.md', '# Review\n\nbody\naccepted\ntyped\n');
    await h.click('.mcp-suggested button');
    await reviewShown();
    await waitFor(() => app.browser.execute(() => !!document.querySelector('.mcp-stale') && document.querySelector('.mcp-accept').disabled), LONG, 'the stale warning');
    assert.equal(await app.browser.execute(() => document.querySelector('.mcp-stale').textContent), 'Document changed. Ask the assistant to reread it and suggest a new edit.');
    await h.click('.mcp-decline');
    assert.deepEqual(await answer, { error: 'stale_version' });
    await waitFor(() => !disk('Notes/review.md').includes('stale'), LONG, 'no agent text');
  });

  test('typing while an automatic link appends five times a second: every key and append on disk, one Ctrl+Z takes back only the last append', async () => {
    await h.createLink({ name: 'Appender', kind: 'Files', rules: { 'Notes/typed.md': true }, automatic: true });
    const { bridge } = await h.connectFromClipboard();
    bridges.push(bridge);
    await app.browser.keys('Escape');
    const append = async (text) => {
      // A page with typing not yet saved answers busy: the agent reads again and retries.
      for (;;) {
        const read = (await bridge.client.callTool({ name: 'quillfen_read', arguments: { path: 'Notes/typed.md' } })).structuredContent;
        if (read.error) {
          assert.ok(['busy', 'stale_version'].includes(read.error), JSON.stringify(read));
          continue;
        }
        const { version } = read;
        const answer = (await bridge.client.callTool({ name: 'quillfen_append', arguments: { path: 'Notes/typed.md', version, text } })).structuredContent;
        if (answer.saved) return;
        assert.ok(['busy', 'stale_version'].includes(answer.error), JSON.stringify(answer));
      }
    };
    const treeRow = (title) => app.browser.execute((t) => [...document.querySelectorAll('.tree [role="treeitem"]')].findIndex((el) => el.textContent === t), title);
    await waitFor(async () => (await treeRow('Notes')) >= 0 || (await treeRow('typed')) >= 0, LONG, 'the tree');
    if ((await treeRow('typed')) < 0) await (await app.browser.$$('.tree [role="treeitem"]'))[await treeRow('Notes')].click();
    await waitFor(async () => (await treeRow('typed')) >= 0, LONG, 'the page in the tree');
    await (await app.browser.$$('.tree [role="treeitem"]'))[await treeRow('typed')].click();
    const row = () => app.browser.$(`//main//div[contains(@class,'block-content')][. = "start"]`);
    await (await row()).waitForExist({ timeout: LONG });
    await app.browser.action('pointer').move({ origin: await row() }).down().up().perform();
    await pressKeys(app.browser, 'End');
    const typed = 'abcdefghijklmnopqrstuvwxyz0123';
    let typing = true;
    const appended = [];
    const appends = (async () => {
      for (let k = 1; typing || k <= 5; k++) {
        const started = Date.now();
        await append(`A${k}\n`);
        appended.push(`A${k}\n`);
        await new Promise((resolve) => setTimeout(resolve, Math.max(0, 200 - (Date.now() - started))));
      }
    })();
    for (const ch of typed) {
      await pressKeys(app.browser, ch);
      await new Promise((resolve) => setTimeout(resolve, 150));
    }
    typing = false;
    await appends;
    const expected = `# Typed\n\nstart${typed}\n${appended.join('')}`;
    await waitFor(() => disk('Notes/typed.md') === expected, LONG, 'every key and append on disk').catch(() => assert.equal(disk('Notes/typed.md'), expected));
    assert.ok(appended.length >= 5);
    await append('LAST\n');
    await waitFor(() => disk('Notes/typed.md') === `${expected}LAST\n`, LONG, 'the last append');
    await pressChord(app.browser, ['Control'], 'z');
    await waitFor(() => disk('Notes/typed.md') === expected, LONG, 'the last append undone').catch(() => assert.equal(disk('Notes/typed.md'), expected));
  });

  test('a review past the client’s own 20 s limit is withdrawn; with progress it is still accepted at 45 s', async () => {
    const started = Date.now();
    await assert.rejects(call('quillfen_append', { path: 'Notes/review.md', version: await version('Notes/review.md'), text: 'late\n' }, { timeout: 20000 }), /timed out/i);
    assert.ok(Date.now() - started >= 19000);
    await waitFor(() => app.browser.execute(() => !document.querySelector('.mcp-suggested')), LONG, 'the review withdrawn');
    let progress = 0;
    const answer = call('quillfen_append', { path: 'Notes/review.md', version: await version('Notes/review.md'), text: 'patient\n' }, { timeout: 20000, resetTimeoutOnProgress: true, onprogress: () => progress++ });
    await waitFor(() => app.browser.execute(() => !!document.querySelector('.mcp-suggested')), LONG, 'the notice bar');
    const shown = Date.now();
    await waitFor(() => Date.now() - shown >= 45000, 60000, '45 s');
    await h.click('.mcp-suggested button');
    await reviewShown();
    await h.click('.mcp-accept');
    assert.equal((await answer).saved, true);
    assert.ok(progress >= 2, `progress ${progress}`);
    assert.ok(disk('Notes/review.md').endsWith('patient\n'));
  });
});
