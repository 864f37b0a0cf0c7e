// The cloud account and sync in the real program, against the stand-in service over HTTPS with a
// private keyring: what the page shows, what the service recorded, the bytes on disk.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';

import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

import { startApp, tempHome, waitFor } from '../lib/app.mjs';
import { sha256 } from '../lib/cloud.mjs';
import { pressChord, pressKeys } from '../lib/keys.mjs';
import { shootElement } from '../lib/dialogs.mjs';
import { fill, press } from '../lib/forms.mjs';
import { joinCloud, startCloud, untilSynced } from '../lib/service.mjs';
import { viewHelpers } from '../lib/views.mjs';

describe('cloud sync', () => {
  let home, cloud, ann;

  before(async () => {
    home = tempHome();
    // The texts asserted here are the English ones.
    home.env.LANGUAGE = 'en';
    cloud = await startCloud(home);
    ann = cloud.service.addUser({ email: 'ann@example.com', password: 'pw-ann-1', name: 'Ann' });
  });

  after(async () => {
    await cloud?.stop();
    home?.cleanup();
  });

  test('signing in keeps the token in the keyring; a restart resumes the account; signing out ends it', async () => {
    cloud.service.createProject({ name: 'Plans', owner: ann.id });
    let app = await startApp(home);
    try {
      const signedIn = await app.hook('login', { email: 'ann@example.com', password: 'pw-ann-1' });
      assert.equal(signedIn.user.id, ann.id);
      assert.deepEqual(signedIn.projects.map((p) => p.name), ['Plans']);
      const [session] = cloud.service.sessions.values();
      assert.equal(session.device, 'Quillfen · linux');
      assert.equal(cloud.keyring.lookup(sha256(cloud.origin)), session.token);
      await assert.rejects(app.hook('login', { email: 'ann@example.com', password: 'wrong' }), /invalid_credentials/);
    } finally {
      await app.stop();
    }

    app = await startApp(home);
    try {
      const resumed = await waitFor(async () => {
        const state = await app.hook('account');
        return state.user && !state.unverified && !state.offline ? state : null;
      }, 30000, 'the account confirmed');
      assert.equal(resumed.user.name, 'Ann');
      const out = await app.hook('logout');
      assert.equal(out.user, null);
      assert.equal(cloud.service.sessions.size, 0);
      assert.equal(cloud.keyring.lookup(sha256(cloud.origin)), null);
    } finally {
      await app.stop();
    }

    app = await startApp(home);
    try {
      const state = await app.hook('account');
      assert.equal(state.user, null);
    } finally {
      await app.stop();
    }
  });

  /** Types into the open page's editor at the end of its text, with real key events. */
  async function typeAtEnd(app, text) {
    const b = app.browser;
    const editor = await b.$('.ProseMirror');
    await editor.waitForExist({ timeout: 30000 });
    await b.action('pointer').move({ origin: editor }).down().up().perform();
    // Two programs share the display: only one window holds the system's focus, so the test
    // asks for the editor's own focus alone.
    await waitFor(() => b.execute(() => document.activeElement?.closest('.ProseMirror') !== null && document.activeElement?.closest('.ProseMirror') !== undefined), 30000, 'the editor focused');
    await pressChord(b, ['Control'], 'End');
    await pressKeys(b, ...text);
  }

  test('a cloud project: typing reaches the service; restarted while it is down, the cache opens and the edits arrive later', async () => {
    cloud.service.down = false;
    let app = await startApp(home);
    let project;
    try {
      await app.hook('login', { email: 'ann@example.com', password: 'pw-ann-1' });
      ({ project } = await app.hook('createCloud', 'Journal'));
      assert.equal(cloud.service.projects.get(project).name, 'Journal');
      await app.hook('createPage', 'Today.md', '# Today\n');
      await typeAtEnd(app, ['Enter', ...'Rain all day']);
      await waitFor(() => cloud.service.pageText(project, 'Today.md')?.includes('Rain all day'), 30000, 'the typed text at the service');
      await waitFor(async () => (await app.hook('syncState')).state === 'synced', 30000, 'synced');
    } finally {
      await app.stop();
    }

    cloud.service.down = true;
    app = await startApp(home);
    try {
      const opened = await waitFor(async () => {
        const state = await app.hook('syncState');
        return state?.project === project ? state : null;
      }, 30000, 'the cached replica open');
      assert.notEqual(opened.state, 'synced');
      const cached = await app.hook('text', 'Today.md');
      assert.equal(cached, cloud.service.pageText(project, 'Today.md'));
      assert.match(cached, /Rain all day/);
      await typeAtEnd(app, ['Enter', ...'Then sun']);
      await waitFor(async () => (await app.hook('syncState')).queue.length > 0, 30000, 'the edit queued');
      assert.equal(cloud.service.pageText(project, 'Today.md').includes('Then sun'), false);
      cloud.service.down = false;
      await waitFor(() => cloud.service.pageText(project, 'Today.md')?.includes('Then sun'), 30000, 'the queued edit at the service');
      await untilSynced(app, 'synced again');
      const text = await app.hook('text', 'Today.md');
      assert.match(text, /Rain all day\n+Then sun/);
      assert.equal(cloud.service.pageText(project, 'Today.md'), text);
    } finally {
      await app.stop();
      cloud.service.down = false;
    }
  });

  test('a page edit the cloud refuses: the status dialog saves my version, then takes the server\'s', async () => {
    const app = await startApp(home);
    try {
      const { project } = await waitFor(async () => {
        const state = await app.hook('syncState');
        return state?.state === 'synced' ? state : null;
      }, 30000, 'the last project open and synced');
      const server = cloud.service.pageText(project, 'Today.md');
      cloud.service.fault('POST', '/projects/:project/commands', { status: 409, error: 'stale_edit' });
      await typeAtEnd(app, ['Enter', ...'Mine only']);
      await waitFor(async () => (await app.hook('syncState')).issue?.code === 'stale_edit', 30000, 'the issue');
      const { clickText, crop } = viewHelpers(() => app.browser);
      await clickText('.workspace-alert button', 'Resolve');
      await (await app.browser.$('.dialog.project-status')).waitForExist({ timeout: 30000 });
      const use = await app.browser.$('button=Use server version');
      assert.equal(await use.isEnabled(), false);
      await crop('.dialog.project-status', 'sync-refused-page');
      const copy = join(home.root, 'Today mine.md');
      writeFileSync(home.env.QUILLFEN_TEST_DIALOGS, JSON.stringify([copy]));
      await clickText('.dialog.project-status button', 'Save my version');
      await waitFor(() => existsSync(copy) && readFileSync(copy, 'utf8').includes('Mine only'), 30000, 'my version saved');
      await waitFor(() => use.isEnabled(), 30000, 'the server version offered');
      await use.click();
      await waitFor(async () => {
        const state = await app.hook('syncState');
        return state.state === 'synced' && state.issue === null && state.queue.length === 0;
      }, 30000, 'synced with the server version');
      assert.equal(await app.hook('text', 'Today.md'), server);
      assert.equal(cloud.service.pageText(project, 'Today.md'), server);
      // The page takes edits again, and they arrive.
      await app.browser.keys('Escape');
      await typeAtEnd(app, ['Enter', ...'After']);
      await waitFor(() => cloud.service.pageText(project, 'Today.md')?.includes('After'), 30000, 'a later edit at the service');
    } finally {
      await app.stop();
    }
  });

  test('a command the service applied whose answer was lost goes again with its id and is applied once', async () => {
    const app = await startApp(home);
    try {
      const { project } = await waitFor(async () => {
        const state = await app.hook('syncState');
        return state?.state === 'synced' ? state : null;
      }, 30000, 'the last project open and synced');
      const held = cloud.service.projects.get(project);
      const [from, version] = [cloud.service.log.length, held.version];
      const lost = cloud.service.fault('POST', '/projects/:project/commands', { drop: true });
      await typeAtEnd(app, ['Enter', ...'Said once']);
      await waitFor(() => lost.hits === 1, 30000, 'the answer dropped');
      await untilSynced(app, 'synced after the lost answer');
      const sent = cloud.service.log.slice(from).filter((l) => l.method === 'POST' && l.path.endsWith('/commands')).map((l) => l.body.id);
      assert.ok(sent.filter((id) => id === sent[0]).length >= 2, JSON.stringify(sent));
      // Each command raised the project's version once: the one sent again was answered from its record.
      assert.equal(held.version - version, new Set(sent).size);
      const text = cloud.service.pageText(project, 'Today.md');
      assert.equal(text.split('Said once').length, 2);
      assert.equal(await app.hook('text', 'Today.md'), text);
    } finally {
      await app.stop();
    }
  });

  test('an audience the service widened: the edit waits for "Confirm sync", then goes', async () => {
    const app = await startApp(home);
    try {
      const { project } = await untilSynced(app, 'the last project open and synced');
      // Queued before the program can learn of the wider audience: no pull answers meanwhile.
      cloud.service.down = true;
      await typeAtEnd(app, ['Enter', ...'Seen by more']);
      await waitFor(async () => (await app.hook('syncState')).queue.length > 0, 30000, 'the edit queued');
      cloud.service.projects.get(project).visibility += 1;
      cloud.service.down = false;
      await app.hook('syncNow').catch(() => {});
      await waitFor(async () => (await app.hook('syncState')).issue?.code === 'audience_changed', 30000, 'the issue');
      assert.ok(!cloud.service.pageText(project, 'Today.md').includes('Seen by more'));
      const { clickText, crop } = viewHelpers(() => app.browser);
      await clickText('.workspace-alert button', 'Resolve');
      const dialog = '.dialog.project-status';
      await (await app.browser.$(`${dialog} .status-issue`)).waitForExist({ timeout: 30000 });
      assert.match(await app.browser.execute((d) => document.querySelector(d).innerText, dialog), /New readers can see this project\. Check edits before syncing\./);
      // The edit waits in the outbox, a line for each of its entries.
      const lines = await app.browser.execute((d) => [...document.querySelectorAll(`${d} .status-outbox-line`)].map((line) => line.textContent), dialog);
      assert.deepEqual(lines, (await app.hook('syncState')).queue.map(() => 'page · Today.md'));
      assert.ok(lines.length > 0);
      await crop(dialog, 'sync-audience-changed');
      await clickText(`${dialog} button`, 'Confirm sync');
      await waitFor(() => cloud.service.pageText(project, 'Today.md')?.includes('Seen by more'), 30000, 'the edit at the service');
      assert.equal((await untilSynced(app, 'synced again')).issue, null);
    } finally {
      cloud.service.down = false;
      await app.stop();
    }
  });

  test('two programs typing in one page end with one text, through the live channel', async () => {
    const other = tempHome();
    other.env.LANGUAGE = 'en';
    const keyring = await joinCloud(other, cloud);
    const bob = cloud.service.addUser({ email: 'bob@example.com', password: 'pw-bob-1', name: 'Bob' });
    const a = await startApp(home);
    let b;
    try {
      const { project } = await waitFor(async () => {
        const state = await a.hook('syncState');
        return state?.state === 'synced' ? state : null;
      }, 30000, 'A open and synced');
      cloud.service.projects.get(project).members.set(bob.id, { role: 3 });
      b = await startApp(other);
      await b.hook('login', { email: 'bob@example.com', password: 'pw-bob-1' });
      await b.hook('openCloud', project);
      await b.hook('openTab', 'Today.md');
      await waitFor(() => [...cloud.service.liveChannels].filter((c) => c.joined && c.project === project).length === 2, 30000, 'both on the live channel');
      const changesBefore = cloud.service.log.filter((l) => l.path.includes('/changes')).length;
      await typeAtEnd(a, ['Enter', ...'from Ann']);
      await typeAtEnd(b, ['Enter', ...'from Bob']);
      const same = async () => {
        const [ta, tb] = [await a.hook('text', 'Today.md'), await b.hook('text', 'Today.md')];
        return ta === tb && ta.includes('from Ann') && ta.includes('from Bob') && ta === cloud.service.pageText(project, 'Today.md') ? ta : null;
      };
      const text = await waitFor(same, 30000, 'one text in both programs and at the service');
      // And the same blocks under the same ids in both windows.
      const ids = (app) => app.browser.execute(() => [...document.querySelectorAll('.page-view .block[data-block]')].map((row) => row.dataset.block));
      const blocks = await waitFor(async () => {
        const [x, y] = [await ids(a), await ids(b)];
        return x.length > 2 && JSON.stringify(x) === JSON.stringify(y) ? x : null;
      }, 30000, 'the same block ids in both windows');
      assert.equal(new Set(blocks).size, blocks.length);
      // Each sees where the other's cursor is.
      await waitFor(async () => (await b.hook('syncState')).presence.includes(ann.id), 30000, 'Ann\'s cursor at Bob');
      // Bob's window draws it: Ann's avatar in the toolbar, her name beside the block she is in.
      const drawn = await waitFor(
        () =>
          b.browser.execute((user) => {
            const avatar = document.querySelector(`.workspace-toolbar .presence-avatar[data-user="${user}"]`);
            const marker = document.querySelector('.remote-marker');
            return avatar && marker ? { avatar: avatar.textContent, title: avatar.getAttribute('title'), marker: marker.textContent } : null;
          }, ann.id),
        30000,
        'Ann drawn at Bob',
      );
      assert.deepEqual(drawn, { avatar: 'AN', title: 'Ann', marker: 'Ann' });
      await shootElement(b.browser, '.workspace-toolbar .presence', 'sync-presence-avatars');
      assert.match(text, /from (Ann|Bob)/);
      // The edits travelled on the live channel: far fewer pulls than keystrokes.
      assert.ok(cloud.service.log.filter((l) => l.path.includes('/changes')).length - changesBefore < 16);
    } finally {
      await b?.stop();
      await a.stop();
      keyring.stop();
      other.cleanup();
    }
  });

  test('a session that ends mid-exchange shows "Expired"; signing in again sends what was queued', async () => {
    const app = await startApp(home);
    try {
      const { project } = await waitFor(async () => {
        const state = await app.hook('syncState');
        return state?.state === 'synced' ? state : null;
      }, 30000, 'the last project open and synced');
      await app.hook('openTab', 'Today.md');
      // Every change of the window's alert from here on, to show that "Expired" once shown stays.
      await app.browser.execute(() => {
        const seen = [];
        window.__alerts = seen;
        const read = () => {
          const text = document.querySelector('.workspace-alert')?.textContent ?? null;
          if (seen.at(-1) !== text) seen.push(text);
        };
        read();
        new MutationObserver(read).observe(document.body, { subtree: true, childList: true, characterData: true });
      });
      cloud.service.expireSessions(ann.id);
      await typeAtEnd(app, ['Enter', ...'While away']);
      await waitFor(async () => (await app.hook('syncState')).state === 'expired', 30000, 'expired');
      // The state is said in the window's alert or its sync status, whichever shows it first.
      // Where and what it says are read at once: the alert may be drawn anew between two looks.
      const [where, said] = await waitFor(
        () =>
          app.browser.execute(() => {
            const found = ['.workspace-alert', '.sync-status', '[data-sync-state]'].find((s) => document.querySelector(s)?.textContent.includes('Expired.'));
            return found ? [found, document.querySelector(found).textContent] : null;
          }),
        30000,
        'the state shown',
      );
      assert.match(said, /Expired\. Request a new link or sign in again\./);
      await shootElement(app.browser, where, 'sync-expired');
      // Typed on, each key's save past: the window keeps saying so.
      await typeAtEnd(app, [...' still']);
      await waitFor(async () => (await app.hook('text', 'Today.md')).includes('While away still'), 30000, 'the text typed on');
      await new Promise((r) => setTimeout(r, 1000));
      const alerts = await app.browser.execute(() => window.__alerts);
      const first = alerts.findIndex((text) => text?.includes('Expired.'));
      assert.ok(first >= 0, JSON.stringify(alerts));
      assert.deepEqual(alerts.slice(first).filter((text) => !text?.includes('Expired.')), [], JSON.stringify(alerts));
      assert.equal((await app.hook('syncState')).queue.length > 0, true);
      assert.ok(!cloud.service.pageText(project, 'Today.md').includes('While away'));

      // The window's way back in: the alert's "Resolve" opens "Project status", whose "Sign in"
      // opens the account form; its submit signs in again.
      const status = '//dialog[@open and contains(@class, "project-status")]';
      await press(app.browser, 'Resolve', '//*[contains(@class, "workspace-alert")]');
      await press(app.browser, 'Sign in', status);
      await fill(app.browser, 'Username or email', 'ann@example.com');
      await fill(app.browser, 'Password', 'pw-ann-1');
      await press(app.browser, 'Sign in', '//form[contains(@class, "sign-in-form")]');
      await waitFor(() => cloud.service.pageText(project, 'Today.md')?.includes('While away still'), 30000, 'the queued edits at the service');
      assert.equal(await app.browser.execute(() => document.querySelector('dialog[open] .sign-in-form') === null), true);
      await untilSynced(app, 'synced again');
      assert.equal(await app.hook('text', 'Today.md'), cloud.service.pageText(project, 'Today.md'));
    } finally {
      await app.stop();
    }
  });

  test('the service ending the access with an edit unsent: the window says the edit did not reach the project, and keeps saying it', async () => {
    const app = await startApp(home);
    try {
      await untilSynced(app, 'the last project open and synced');
      await app.hook('openTab', 'Today.md');
      cloud.service.fault('POST', '/projects/:project/commands', { status: 503, error: 'unavailable', times: 1000 });
      await typeAtEnd(app, ['Enter', ...'Never sent']);
      await waitFor(async () => (await app.hook('syncState')).queue.length > 0, 30000, 'the edit queued');
      cloud.service.fault('GET', '/projects/:project/changes', { status: 403, error: 'forbidden', times: 1000 });
      const said = () => app.browser.execute(() => document.querySelector('.start-view')?.innerText ?? null);
      await waitFor(async () => (await said())?.includes('Access ended.'), 30000, 'the access ended');
      assert.match(await said(), /Access ended\. Unsent changes didn’t reach the project\./);
      await shootElement(app.browser, '.start-view', 'sync-revoked-unsent');
      // Past a notice's time on screen.
      await new Promise((r) => setTimeout(r, 6000));
      assert.match(await said(), /Access ended\. Unsent changes didn’t reach the project\./);
    } finally {
      cloud.service.clearFaults();
      await app.stop();
    }
  });
});
