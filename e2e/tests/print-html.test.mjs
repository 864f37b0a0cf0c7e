// Save as HTML in the real program: the window menu saves the open page as one inert document
// through the save dialog; its bytes carry the content policy, the page's text and structure,
// and no address or path from the page.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fixture, openFolderInEnglish, startApp, tempHome, waitFor } from '../lib/app.mjs';

const PAGE = [
  '# Trip <plan>',
  '',
  'See [the map](https://maps.example.com/x?y=1) and ../private/notes.md, mail me@example.com.',
  '',
  '## Days',
  '',
  '3. Pack',
  '4. Go',
  '',
  '- [x] Tickets',
  '',
  '![Photo](img/trip.png)',
  '',
].join('\n');

describe('Save as HTML', () => {
  let home;
  let app;
  let folder;
  const $ = (selector) => app.browser.$(selector);
  const menuEntry = async (label) => {
    await (await $('.window-menu-trigger')).click();
    const entry = await $(`[role="menuitem"]=${label}`);
    await entry.waitForExist({ timeout: 3000 });
    await entry.click();
  };

  before(async () => {
    home = tempHome();
    home.env.LANGUAGE = 'en';
    folder = fixture(home, 'boards');
    writeFileSync(join(folder, 'Trip.md'), PAGE);
    app = await startApp(home);
    await openFolderInEnglish(app, home, folder);
    const row = () => app.browser.execute(() => [...document.querySelectorAll('.tree [role="treeitem"]')].findIndex((el) => el.textContent === 'Trip'));
    await waitFor(async () => (await row()) >= 0, 20000, 'Trip in the tree');
    await (await app.browser.$$('.tree [role="treeitem"]'))[await row()].click();
    await waitFor(async () => (await app.browser.getTitle()).startsWith('Trip'), 5000, 'Trip open');
    await (await $('.workspace-view .visual-editor .block')).waitForExist({ timeout: 10000 });
  });

  after(async () => {
    await app?.stop();
    home?.cleanup();
  });

  test('the saved document: policy, title, structure, nothing that leads anywhere', async () => {
    const out = join(home.root, 'saved');
    mkdirSync(out);
    const target = join(out, 'Trip <plan>.html');
    writeFileSync(home.env.QUILLFEN_TEST_DIALOGS, JSON.stringify([target]));
    await menuEntry('Save as HTML');
    await waitFor(async () => existsSync(target) && readFileSync(target).length > 0, 8000, 'the saved file');
    const html = readFileSync(target, 'utf8');
    const lines = html.split('\n');
    assert.equal(lines[0], '<!doctype html>');
    assert.ok(lines.includes(`<meta http-equiv="Content-Security-Policy" content="default-src 'none'; style-src 'unsafe-inline'; base-uri 'none'; form-action 'none'">`));
    assert.ok(lines.includes('<title>Trip &lt;plan&gt;</title>'));
    assert.ok(lines.includes('<h1>Trip &lt;plan&gt;</h1>'));
    const body = lines.slice(lines.indexOf('<h1>Trip &lt;plan&gt;</h1>') + 1, lines.indexOf('</main>'));
    assert.deepEqual(body, [
      '<nav aria-label="Contents"><strong>Contents</strong><ol><li><a href="#section-1">Days</a></li></ol></nav>',
      '<p>See the map and … mail …</p>',
      '<h2 id="section-1" tabindex="-1">Days</h2>',
      '<ol>',
      '<li value="3">Pack</li>',
      '<li value="4">Go</li>',
      '</ol>',
      '<ul>',
      '<li><span role="img" aria-label="Done">☑</span> Tickets</li>',
      '</ul>',
      '<p>Photo</p>',
    ]);
    assert.doesNotMatch(html, /https?:|example|private|img\/|<script/);
    assert.equal(readFileSync(join(folder, 'Trip.md'), 'utf8'), PAGE);
  });
});
