// "Download my data" in the real program against the stand-in service: the account's cloud
// project is read back from the service into one ZIP saved through the save dialog; the archive
// holds the profile, the project folder with a marker of its own and the project's metadata.
import { execFileSync } from 'node:child_process';
import { existsSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';

import { inEnglish, startApp, tempHome, waitFor } from '../lib/app.mjs';
import { pressChord } from '../lib/keys.mjs';
import { press, statusSays } from '../lib/forms.mjs';
import { startCloud, untilSynced } from '../lib/service.mjs';

describe('Download my data', () => {
  let home, cloud, app;

  before(async () => {
    home = tempHome();
    home.env.LANGUAGE = 'en';
    cloud = await startCloud(home);
    cloud.service.addUser({ email: 'ann@example.com', password: 'pw-ann-1', name: 'Ann', username: 'ann' });
    app = await startApp(home);
    await inEnglish(app);
  });

  after(async () => {
    await app?.stop();
    await cloud?.stop();
    home?.cleanup();
  });

  test('the account and its cloud project, read from the service, in the ZIP the user saved', async () => {
    const b = app.browser;
    await app.hook('login', { email: 'ann@example.com', password: 'pw-ann-1' });
    const { project } = await app.hook('createCloud', 'Plans');
    await app.hook('createPage', 'Notes/Plan.md', '# Plan\n\nCall the printer.\n');
    const board = await app.hook('createBoard', 'Roadmap');
    await untilSynced(app);
    assert.equal(cloud.service.pageText(project, 'Notes/Plan.md'), '# Plan\n\nCall the printer.\n');

    const target = join(home.root, 'my data.zip');
    writeFileSync(home.env.QUILLFEN_TEST_DIALOGS, JSON.stringify([target]));
    // The project window takes the settings key once it is drawn: press it until the dialog shows.
    await (await b.$('.workspace-toolbar')).waitForExist({ timeout: 30000 });
    await waitFor(async () => {
      if (await b.$('dialog[open] .settings-account').isExisting()) return true;
      if (!(await b.$('dialog[open]').isExisting())) await pressChord(b, ['Control'], ',');
      return false;
    }, 30000, 'the settings with the account').catch(async (error) => {
      throw new Error(`${error.message}; open: ${JSON.stringify(await b.execute(() => document.querySelector('dialog[open]')?.innerText.slice(0, 300) ?? null))}`);
    });
    await (await b.$('dialog[open] .settings-account')).waitForClickable({ timeout: 10000 });
    await (await b.$('dialog[open] .settings-account')).click();
    await press(b, 'Download my data');
    await statusSays(b, 'Downloaded');
    assert.ok(existsSync(target) && statSync(target).size > 0);

    const names = execFileSync('unzip', ['-Z1', target], { encoding: 'utf8' }).trim().split('\n');
    const read = (name) => execFileSync('unzip', ['-p', target, name], { encoding: 'utf8' });
    const base = `projects/${project}/`;
    assert.deepEqual(names.slice(0, 2), ['account.json', `${base}.quillfen/project.json`]);
    assert.ok(names.includes(`${base}.quillfen/boards/${board}.json`));
    assert.ok(names.includes(`${base}Notes/Plan.md`));
    assert.ok(names.some((name) => name.startsWith(`${base}.quillfen/pages/`)));
    assert.equal(names.at(-1), `metadata/${project}.json`);
    assert.deepEqual(JSON.parse(read('account.json')), {
      name: 'Ann',
      username: 'ann',
      email: 'ann@example.com',
      locale: 'en',
      preferences: {},
      id: cloud.service.userByEmail('ann@example.com').id,
    });
    // The folder opens as a project of its own, not as the cloud project.
    const marker = JSON.parse(read(`${base}.quillfen/project.json`));
    assert.equal(marker.version, 1);
    assert.notEqual(marker.id, project);
    assert.equal(read(`${base}Notes/Plan.md`), '# Plan\n\nCall the printer.\n');
    assert.equal(JSON.parse(read(`${base}.quillfen/boards/${board}.json`)).data.name, 'Roadmap');
    const metadata = JSON.parse(read(`metadata/${project}.json`));
    assert.equal(metadata.project.id, project);
    assert.deepEqual(metadata.boards.map((x) => x.id), [board]);
    execFileSync('unzip', ['-tq', target]);
  });
});
