// Links written in a page, followed in the real program: a web address goes to the system's
// browser through the host (click, Ctrl+click, Enter), a fragment alone scrolls its heading
// into view, and a missing page is offered in the folder it will be written to.
import assert from 'node:assert/strict';
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fixture, openFolderInEnglish, startApp, tempHome, waitFor } from '../lib/app.mjs';
import { pressChord, pressKeys } from '../lib/keys.mjs';

describe('links in a page', () => {
  let home;
  let app;
  let folder;
  const $ = (selector) => app.browser.$(selector);
  const opened = () => readFileSync(home.env.QUILLFEN_TEST_OPENER, 'utf8');
  const link = async (text) => {
    const find = () => app.browser.execute((t) => [...document.querySelectorAll('.workspace-view [data-link]')].findIndex((el) => el.textContent === t), text);
    await waitFor(async () => (await find()) >= 0, 10000, `the link ${text}`);
    return (await app.browser.$$('.workspace-view [data-link]'))[await find()];
  };
  const openPage = async (path, title) => {
    await app.hook('openTab', path);
    await waitFor(async () => (await app.browser.getTitle()).startsWith(title), 8000, `${title} open`);
    await (await $('.workspace-view .visual-editor .block')).waitForExist({ timeout: 10000 });
  };
  // Where a heading's row stands in the page's scroll area: [row top, area top, area bottom].
  const headingPlace = (text) =>
    app.browser.execute((t) => {
      const row = [...document.querySelectorAll('.workspace-view .block[data-kind="h2"]')].find((el) => el.textContent.includes(t));
      const area = document.querySelector('.workspace-view .document-scroll');
      if (!row || !area) return 'none';
      const a = area.getBoundingClientRect();
      return [Math.round(row.getBoundingClientRect().top), Math.round(a.top), Math.round(a.bottom)];
    }, text);
  const inView = async (text) => {
    const place = await headingPlace(text);
    return Array.isArray(place) && place[0] >= place[1] && place[0] < place[2];
  };

  before(async () => {
    home = tempHome();
    home.env.LANGUAGE = 'en';
    folder = fixture(home, 'links');
    app = await startApp(home);
    await openFolderInEnglish(app, home, folder);
    await waitFor(async () => (await app.browser.$$('.tree [role="treeitem"]')).length >= 2 && !(await app.hook('state')).awaitingDisk, 20000, 'the tree');
  });

  after(async () => {
    await app?.stop();
    home?.cleanup();
  });

  test('a web link opens in the system browser on a click, a Ctrl+click and Enter', async () => {
    await openPage('Home.md', 'Home');
    const cases = [
      ['click', async (el) => el.click()],
      ['Ctrl+click', async (el) => app.browser.action('key').down('\uE009').perform(true).then(() => el.click()).finally(() => app.browser.action('key').up('\uE009').perform())],
      [
        // From the keyboard: the caret in the link (Alt+click places it), the menu key, then
        // Enter on "Open link".
        'Enter',
        async (el) => {
          await app.browser.action('key').down('\uE00A').perform(true);
          await el.click();
          await app.browser.action('key').up('\uE00A').perform();
          await pressChord(app.browser, ['Shift'], '\uE03A');
          const entry = await $('.text-menu').$('button=Open link');
          await entry.waitForExist({ timeout: 3000 });
          await app.browser.execute((e) => e.focus(), entry);
          await pressKeys(app.browser, 'Enter');
        },
      ],
    ];
    for (const [how, follow] of cases) {
      writeFileSync(home.env.QUILLFEN_TEST_OPENER, '');
      await follow(await link('site'));
      await waitFor(async () => opened() !== '', 5000, `the opener called on a ${how}`).catch(() => {
        throw new Error(`${how}: the opener log stayed empty`);
      });
      assert.equal(opened(), 'open https://example.com/x\n', how);
      // The page itself stays where it was.
      assert.ok((await app.browser.getTitle()).startsWith('Home'), how);
    }
  });

  test('a link to a heading of the same page scrolls that heading into view', async () => {
    await openPage('Home.md', 'Home');
    await app.browser.execute(() => (document.querySelector('.workspace-view .document-scroll').scrollTop = 0));
    assert.equal(await inView('Overview'), false, 'the heading starts below the fold');
    for (const [label, heading] of [
      ['Overview', 'Overview'],
      ['Getting started', 'Getting started'],
    ]) {
      // The paragraph's row may be drawn anew after the last follow (caret, row building), and the
      // last follow brings its heading into view once more a few frames later, which can take the
      // page back down after it was put at the top: put it there again, let the frames pass, find
      // the link again, until the click lands.
      await waitFor(
        async () => {
          await app.browser.execute(
            () =>
              new Promise((resolve) => {
                document.querySelector('.workspace-view .document-scroll').scrollTop = 0;
                requestAnimationFrame(() => requestAnimationFrame(resolve));
              }),
          );
          await (await link(label)).click();
          return waitFor(() => inView(heading), 5000, `${heading} in view`);
        },
        30000,
        `${heading} followed`,
      ).catch(() => {});
      await waitFor(() => inView(heading), 5000, `${heading} in view`).catch(async () => {
        const seen = await app.browser.execute(() => ({
          title: document.title,
          kinds: [...document.querySelectorAll('.workspace-view .block')].map((el) => el.dataset.kind + ':' + el.textContent.slice(0, 20)).filter((k) => !k.startsWith('paragraph')),
          area: !!document.querySelector('.workspace-view .document-scroll'),
          scroll: document.querySelector('.document-scroll')?.scrollTop,
          alert: document.querySelector('.workspace [role=alert]')?.textContent ?? null,
        }));
        throw new Error(`${heading}: ${JSON.stringify(await headingPlace(heading))} ${JSON.stringify(seen)}`);
      });
      assert.ok((await app.browser.getTitle()).startsWith('Home'));
      assert.equal(await app.browser.execute(() => document.querySelectorAll('.tab-strip .tab').length), 1, 'no second tab');
    }
    assert.equal(await app.browser.execute(() => document.querySelector('.workspace [role=alert]')?.textContent ?? null), null);
  });

  test('a link to a missing page offers "New page" in the folder it will write to', async () => {
    await openPage('Notes/Index.md', 'Index');
    await (await link('missing page')).click();
    const dialog = await $('dialog[open]');
    await dialog.waitForExist({ timeout: 5000 });
    const form = () =>
      app.browser.execute(() => {
        const d = document.querySelector('dialog[open]');
        const select = d.querySelector('select');
        return { title: d.querySelector('h2')?.textContent, name: d.querySelector('input')?.value, folder: select ? select.options[select.selectedIndex].textContent : d.querySelectorAll('input')[1]?.value };
      });
    assert.deepEqual(await form(), { title: 'New page', name: 'Missing.md', folder: 'Notes/Nowhere' });
    await (await dialog.$('button[type=submit]')).click();
    await waitFor(async () => existsSync(join(folder, 'Notes', 'Nowhere', 'Missing.md')), 8000, 'the page written');
    assert.equal(existsSync(join(folder, 'Missing.md')), false);
    await waitFor(async () => (await app.browser.getTitle()).startsWith('Missing'), 5000, 'the new page open');
  });
});
