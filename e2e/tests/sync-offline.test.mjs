// "Download for offline use" in a cloud project against the stand-in service: the chosen
// attachments land in the device cache byte for byte, and after a restart with the service down
// the downloaded image still shows while the one left behind cannot be fetched.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { randomUUID } from 'node:crypto';
import { readFileSync } from 'node:fs';

import { startApp, tempHome, waitFor } from '../lib/app.mjs';
import { cachedTexts } from '../lib/cache.mjs';
import { startCloud } from '../lib/service.mjs';
import { viewHelpers } from '../lib/views.mjs';

const PHOTO = readFileSync(new URL('../fixtures/media/cover.png', import.meta.url));
const REPORT = Buffer.from(Array.from({ length: 5000 }, (_, i) => (i * 31) & 0xff));

describe('download for offline use', () => {
  let home, cloud;

  before(async () => {
    home = tempHome();
    home.env.LANGUAGE = 'en';
    cloud = await startCloud(home);
    cloud.service.addUser({ email: 'ann@example.com', password: 'pw-ann-1', name: 'Ann' });
  });

  after(async () => {
    await cloud?.stop();
    home?.cleanup();
  });

  const synced = (app) =>
    waitFor(async () => {
      const state = await app.hook('syncState');
      return state?.state === 'synced' && state.queue.length === 0 ? state : null;
    }, 30000, 'synced');

  /** The cached bodies of the project's files, by asset id. */
  const cachedFiles = () => Object.fromEntries(Object.entries(cachedTexts(home, (key) => /:file:[0-9a-f-]{36}$/.test(key))).map(([key, value]) => [key.slice(-36), value]));

  const openTreeRow = async (app, name) => {
    await waitFor(
      async () => {
        const clicked = await app.browser.execute((label) => {
          const rows = [...document.querySelectorAll('.tree [role="treeitem"]')];
          const row = rows.find((el) => el.title === `Files/${label}`);
          // The folder opens first when it is folded.
          (row ?? rows.find((el) => el.title === 'Files' && el.getAttribute('aria-expanded') !== 'true'))?.click();
          return !!row;
        }, name);
        return clicked && (await app.browser.execute((label) => document.querySelector('.file-page .page-title')?.textContent === label, name));
      },
      30000,
      `the file ${name} open`,
    );
  };

  test('the chosen attachment is cached on disk and shows with the service down; the other one does not', async () => {
    let app = await startApp(home);
    const photo = randomUUID();
    const report = randomUUID();
    let project;
    try {
      await app.hook('login', { email: 'ann@example.com', password: 'pw-ann-1' });
      ({ project } = await app.hook('createCloud', 'Field notes'));
      cloud.service.putAsset(project, photo, 'Files/photo.png', PHOTO);
      cloud.service.putAsset(project, report, 'Files/report.pdf', REPORT);
      await app.hook('syncNow');
      await synced(app);
      const { texts, clickText, crop } = viewHelpers(() => app.browser);

      await (await app.browser.$('.window-menu-trigger')).click();
      await clickText('.popover.menu [role^="menuitem"]', 'Download for offline use');
      await waitFor(async () => (await texts('.offline-dialog .offline-path')).length === 2, 30000, 'the two files listed');
      assert.deepEqual(await texts('.offline-dialog .offline-path'), ['Files/photo.png', 'Files/report.pdf']);
      const details = await texts('.offline-dialog .status-issue-detail');
      assert.match(details[0], /^Pages: \d+, files: 2$/);
      assert.deepEqual(details.slice(1), [`${(PHOTO.length / 1024).toFixed(1).replace(/\.0$/, '')} KiB`, '4.9 KiB']);
      const submit = () => texts('.offline-dialog button[type="submit"]');
      assert.deepEqual(await submit(), ['Download selected attachments (0 B)']);
      assert.deepEqual(await texts('.offline-dialog .dialog-message'), ['This device saves pages and boards automatically.']);

      // "Select all" offers both files' size; cleared, nothing again.
      const kib = (bytes) => `${(bytes / 1024).toFixed(1).replace(/\.0$/, '')} KiB`;
      const selectAll = () => app.browser.execute(() => [...document.querySelectorAll('.offline-dialog label.choice')].find((row) => row.textContent === 'Select all').querySelector('input').click());
      await selectAll();
      await waitFor(async () => (await submit())[0] === `Download selected attachments (${kib(PHOTO.length + REPORT.length)})`, 10000, 'both sizes');
      await selectAll();
      await waitFor(async () => (await submit())[0] === 'Download selected attachments (0 B)', 10000, 'nothing chosen');

      // Only the photo is chosen: its size is what the button offers.
      await app.browser.execute(() => [...document.querySelectorAll('.offline-dialog .offline-file')].find((row) => row.textContent.includes('photo.png')).querySelector('input').click());
      await waitFor(async () => (await submit())[0] === `Download selected attachments (${(PHOTO.length / 1024).toFixed(1).replace(/\.0$/, '')} KiB)`, 10000, 'the chosen size');
      await (await app.browser.$('.offline-dialog button[type="submit"]')).click();
      await waitFor(async () => (await texts('.offline-dialog .offline-done'))[0] === 'Downloaded: 1', 30000, 'downloaded');
      await waitFor(async () => (await texts('.offline-dialog .offline-file'))[0]?.includes('on this device'), 10000, 'the photo marked as held');
      await crop('.offline-dialog', 'sync-offline');

      // The bytes on disk are the service's, and only the chosen file's.
      const cached = cachedFiles();
      assert.deepEqual(Object.keys(cached), [photo]);
      assert.deepEqual(Buffer.from(cached[photo], 'base64'), PHOTO);
    } finally {
      await app.stop();
    }

    cloud.service.down = true;
    app = await startApp(home);
    try {
      await waitFor(async () => (await app.hook('syncState'))?.project === project, 30000, 'the cached replica open');
      await openTreeRow(app, 'photo.png');
      const painted = await waitFor(
        () => app.browser.execute(() => {
          const image = document.querySelector('.file-page img.image-media');
          return image && image.complete && image.naturalWidth > 0 ? image.naturalWidth : null;
        }),
        30000,
        'the cached photo painted',
      );
      assert.ok(painted > 0);
      await openTreeRow(app, 'report.pdf');
      // Pressed until the error shows: the tab may still be drawing when the first press lands.
      await waitFor(
        () => app.browser.execute(() => {
          const error = document.querySelector('.file-page .form-error')?.textContent;
          if (!error) [...document.querySelectorAll('.file-page .file-actions button')].find((b) => b.textContent === 'Download')?.click();
          return error ?? null;
        }),
        30000,
        'the report refused',
      ).then((error) => assert.equal(error, 'Couldn’t connect to the server.'));
    } finally {
      await app.stop();
      cloud.service.down = false;
    }
  });
});
