// "Project status" of a cloud project against the stand-in service: the folders that sync, the
// storage it uses, and its cloud attachments, one of which is deleted there after the question.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { randomUUID } from 'node:crypto';

import { startApp, tempHome, waitFor } from '../lib/app.mjs';
import { startCloud } from '../lib/service.mjs';
import { viewHelpers } from '../lib/views.mjs';

describe('project status of a cloud project', () => {
  let home, cloud;

  before(async () => {
    home = tempHome();
    home.env.LANGUAGE = 'en';
    cloud = await startCloud(home);
    cloud.service.addUser({ email: 'ann@example.com', password: 'pw-ann-1', name: 'Ann' });
    cloud.service.quota = 10 * 1024 * 1024;
  });

  after(async () => {
    await cloud?.stop();
    home?.cleanup();
  });

  test('synced folders, storage and cloud attachments; "Delete" removes the file on the service after the question', async () => {
    const app = await startApp(home);
    try {
      await app.hook('login', { email: 'ann@example.com', password: 'pw-ann-1' });
      const { project } = await app.hook('createCloud', 'Field notes');
      const plan = randomUUID();
      const report = randomUUID();
      cloud.service.putAsset(project, plan, 'Files/plan.zip', Buffer.alloc(2048, 1));
      cloud.service.putAsset(project, report, 'Files/report.pdf', Buffer.alloc(3 * 1024 * 1024, 2));
      await app.hook('syncNow');
      const { texts, crop } = viewHelpers(() => app.browser);
      // The window may still be mounting after the project opened.
      await waitFor(() => app.hook('showPopup', { type: 'status' }).then(() => true, () => false), 30000, 'the status dialog');
      const rows = () => texts('.project-status .status-attachment .offline-path');
      await waitFor(async () => (await rows()).length === 2, 30000, 'the attachments listed');
      assert.deepEqual(await rows(), ['Files/plan.zip', 'Files/report.pdf']);
      assert.deepEqual(await texts('.project-status .status-folders li'), ['Entire project']);
      assert.deepEqual(await texts('.project-status .status-storage p:not(.status-section-title)'), ['Using 3 MiB of 10 MiB']);
      await crop('.project-status', 'sync-status-sections');

      // "Delete" asks first; "Cancel" keeps the file.
      const press = (selector, label) =>
        app.browser.execute(
          (s, l) => {
            const button = [...document.querySelectorAll(s)].find((b) => b.textContent === l);
            button?.click();
            return !!button;
          },
          selector,
          label,
        );
      const deleteRow = (path) =>
        app.browser.execute((p) => {
          const row = [...document.querySelectorAll('.project-status .status-attachment')].find((r) => r.textContent.includes(p));
          row?.querySelector('button')?.click();
          return !!row;
        }, path);
      await deleteRow('report.pdf');
      await waitFor(async () => (await texts('.project-status [role="alertdialog"] .status-offer-title'))[0] === 'Delete this cloud attachment?', 10000, 'the question');
      assert.deepEqual(await texts('.project-status [role="alertdialog"] .conflict-path'), ['Files/report.pdf']);
      assert.ok((await texts('.project-status [role="alertdialog"]'))[0].includes('The file will no longer be downloadable. Linked pages and folder copies stay.'));
      await crop('.project-status [role="alertdialog"]', 'sync-status-delete');
      await press('.project-status [role="alertdialog"] button', 'Cancel');
      await waitFor(async () => (await texts('.project-status [role="alertdialog"]')).length === 0, 10000, 'the question gone');
      assert.equal(cloud.service.projects.get(project).assets.get(report).deleted, false);

      await deleteRow('report.pdf');
      await waitFor(() => press('.project-status [role="alertdialog"] button', 'Delete'), 10000, 'the question again');
      await waitFor(() => cloud.service.projects.get(project).assets.get(report).deleted === true, 30000, 'the file deleted on the service');
      await waitFor(async () => JSON.stringify(await rows()) === JSON.stringify(['Files/plan.zip']), 30000, 'the list without it');
      assert.deepEqual(await texts('.project-status .status-storage p:not(.status-section-title)'), ['Using 2 KiB of 10 MiB']);
      assert.equal(cloud.service.projects.get(project).assets.get(plan).deleted, false);

      // "Sync now" brings what another client put up meanwhile, and the time of the sync moves on.
      const lastLine = () => app.browser.execute(() => [...document.querySelectorAll('.project-status .status-sync > p')].map((p) => p.textContent).find((t) => t.startsWith('Last sync')) ?? null);
      const seen = (await app.hook('syncState')).lastSync;
      assert.match(await lastLine(), /^Last sync: \S/);
      await new Promise((resolve) => setTimeout(resolve, 1100));
      cloud.service.putAsset(project, randomUUID(), 'Files/late.txt', Buffer.from('late\n'));
      await press('.project-status .status-sync button', 'Sync now');
      await waitFor(async () => JSON.stringify(await rows()) === JSON.stringify(['Files/late.txt', 'Files/plan.zip']), 30000, 'the new file listed');
      assert.ok((await app.hook('syncState')).lastSync > seen);
      assert.match(await lastLine(), /^Last sync: \S/);
    } finally {
      await app.stop();
    }
  });
});
