// A private page moved on disk into a folder that syncs, in the real program against the
// stand-in: it waits under "Review move" in "Project status"; confirmed, the service gets the
// file as it is on disk; kept private, it stays on this device only.
import { mkdirSync, readFileSync, renameSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';

import { openFolderInEnglish, startApp, tempHome, waitFor } from '../lib/app.mjs';
import { headingSays, press } from '../lib/forms.mjs';
import { installAccounts } from '../lib/service/accounts.mjs';
import { installLinks } from '../lib/service/links.mjs';
import { startCloud } from '../lib/service.mjs';
import { viewHelpers } from '../lib/views.mjs';

const PASSWORD = 'a long pass phrase';
const DIALOG = '//dialog[@open and contains(@class, "sync-dialog")]';
const MINE = '# Mine\n\nonly for me, until now\n';
const OTHER = '# Other\n\nstays mine\n';

describe('a private page moved into a shared folder', () => {
  let home, cloud, app, service, folder;

  before(async () => {
    home = tempHome();
    home.env.LANGUAGE = 'en';
    cloud = await startCloud(home, { areas: [installAccounts, installLinks] });
    service = cloud.service;
    service.addUser({ email: 'olive@example.com', password: PASSWORD, name: 'Olive', username: 'olive' });
    folder = join(home.root, 'Notes');
    for (const [path, text] of Object.entries({ 'docs/a.md': '# A\n', 'mine.md': MINE, 'other.md': OTHER })) {
      mkdirSync(join(folder, path, '..'), { recursive: true });
      writeFileSync(join(folder, path), text);
    }
    app = await startApp(home);
    await app.hook('login', { email: 'olive@example.com', password: PASSWORD });
    await openFolderInEnglish(app, home, folder);
    await waitFor(() => app.browser.execute(() => !!document.querySelector('button.share')), 30000, 'the project window');
  });

  after(async () => {
    await app?.stop();
    await cloud?.stop();
    home?.cleanup();
  });

  const b = () => app.browser;
  const choice = (label) => b().$(`${DIALOG}//label[contains(@class, "choice")][.//span[normalize-space()=${JSON.stringify(label)}]]//input`);

  test('waits under "Review move" and is sent as it is on disk once confirmed', async () => {
    // Only "docs" syncs.
    await press(b(), 'Share');
    await headingSays(b(), 'Which folders should sync?');
    const root = await choice('Entire project');
    if (await root.isSelected()) await root.click();
    await (await choice('docs')).click();
    await press(b(), 'Review selection', DIALOG);
    await waitFor(async () => (await b().$(`${DIALOG}//input[@name="cloud-name"]`)).isExisting(), 30000, 'the review');
    await (await choice('I reviewed the contents and their audience')).click();
    await press(b(), 'Turn on sync', DIALOG);
    const project = await waitFor(() => [...service.projects.values()].find((p) => p.name === 'Notes'), 30000, 'the cloud project');
    await waitFor(async () => (await app.hook('syncState'))?.state === 'synced', 30000, 'synced');
    assert.equal(service.pageText(project.id, 'docs/a.md'), '# A\n');
    assert.equal(service.pageText(project.id, 'mine.md'), null);

    // The private page moves into the shared folder outside the program.
    renameSync(join(folder, 'mine.md'), join(folder, 'docs/mine.md'));
    const { texts, crop } = viewHelpers(() => b());
    // The dialog opened while the window takes the move of its open page in can be closed by it
    // (seen under load): it is opened again until the page shows under review.
    await waitFor(async () => {
      if (!(await b().execute(() => !!document.querySelector('.project-status')))) await app.hook('showPopup', { type: 'status' });
      return (await texts('.project-status .move-review .conflict-path'))[0] === 'docs/mine.md';
    }, 30000, 'the page under review');
    const shown = (await texts('.project-status .move-review'))[0];
    assert.ok(shown.includes('Project readers will see this file and future edits. Check text and links.'), shown);
    assert.ok(shown.includes('Members: Olive'), shown);
    await waitFor(async () => (await texts('.project-status .move-review-text'))[0] === MINE, 30000, 'the text shown');
    await crop('.project-status .move-review', 'sync-review-move');
    await new Promise((resolve) => setTimeout(resolve, 1000));
    assert.equal(service.pageText(project.id, 'docs/mine.md'), null, 'nothing is sent before the review');

    await press(b(), 'Confirm sync', '//*[contains(@class, "move-review")]');
    await waitFor(() => service.pageText(project.id, 'docs/mine.md') === MINE, 30000, 'the page at the service');
    await waitFor(async () => (await texts('.project-status .move-review')).length === 0, 30000, 'the review gone');
    assert.equal(readFileSync(join(folder, 'docs/mine.md'), 'utf8'), MINE);
  });

  test('"Keep private" leaves a moved page on this device: nothing is sent, the file stays where it went', async () => {
    const project = [...service.projects.values()].find((p) => p.name === 'Notes');
    renameSync(join(folder, 'other.md'), join(folder, 'docs/other.md'));
    const { texts } = viewHelpers(() => b());
    await waitFor(async () => {
      if (!(await b().execute(() => !!document.querySelector('.project-status')))) await app.hook('showPopup', { type: 'status' });
      return (await texts('.project-status .move-review .conflict-path'))[0] === 'docs/other.md';
    }, 30000, 'the page under review');
    await waitFor(async () => (await texts('.project-status .move-review-text'))[0] === OTHER, 30000, 'the text shown');
    await press(b(), 'Keep private', '//*[contains(@class, "move-review")]');
    await waitFor(async () => (await texts('.project-status .move-review')).length === 0, 30000, 'the review gone');
    await app.hook('syncNow');
    await waitFor(async () => {
      const now = await app.hook('syncState');
      return now?.state === 'synced' && now.queue.length === 0;
    }, 30000, 'synced');
    assert.equal(service.pageText(project.id, 'docs/other.md'), null);
    assert.equal(readFileSync(join(folder, 'docs/other.md'), 'utf8'), OTHER);
  });
});
