// Sharing in the real program against the stand-in service: the owner invites by e-mail,
// creates a public link (shown once, copied, kept nowhere on the device) and a temporary one,
// previews as a guest, changes a member's role, removes a member and revokes a link.
import { execFileSync, spawn } from 'node:child_process';
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';

import { startApp, tempHome, waitFor } from '../lib/app.mjs';
import { cachedValues } from '../lib/cache.mjs';
import { shootElement } from '../lib/dialogs.mjs';
import { fill, headingSays, press, statusSays } from '../lib/forms.mjs';
import { installAccounts } from '../lib/service/accounts.mjs';
import { startCloud } from '../lib/service.mjs';

const PASSWORD = 'a long pass phrase';
const DIALOG = '//dialog[@open and contains(@class, "sharing-dialog")]';

describe('sharing', () => {
  let home, cloud, app, service, olive, bo, project;

  before(async () => {
    home = tempHome();
    home.env.LANGUAGE = 'en';
    cloud = await startCloud(home, { areas: [installAccounts] });
    service = cloud.service;
    service.origin = cloud.origin;
    olive = service.addUser({ email: 'olive@example.com', password: PASSWORD, name: 'Olive', username: 'olive' });
    bo = service.addUser({ email: 'bo@example.com', password: PASSWORD, name: 'Bo', username: 'bo' });
    app = await startApp(home);
    await app.hook('login', { email: 'olive@example.com', password: PASSWORD });
    ({ project } = await app.hook('createCloud', 'Garden'));
    await app.hook('createPage', 'Plan.md', '# Plan\n\nWater daily\n');
    await waitFor(async () => (await app.hook('syncState')).state === 'synced', 30000, 'synced');
    service.projects.get(project.id ?? project).members.set(bo.id, { role: 1, expires: null });
  });

  after(async () => {
    await app?.stop();
    await cloud?.stop();
    home?.cleanup();
  });

  const b = () => app.browser;
  const projectId = () => project.id ?? project;
  const grants = () => [...service.grants.values()].filter((g) => g.project === projectId());
  const openDialog = async () => {
    if (!(await b().execute(() => !!document.querySelector('dialog[open].sharing-dialog')))) {
      await press(b(), 'Share');
    }
    await headingSays(b(), 'Manage access');
    await waitFor(() => b().execute(() => !!document.querySelector('dialog[open].sharing-dialog')), 30000, 'the sharing dialog');
  };

  test('an invitation by e-mail to the open page', async () => {
    await openDialog();
    await shootElement(b(), 'dialog[open].sharing-dialog', 'sharing-dialog', { settle: true });
    await fill(b(), 'Email', 'gus@example.com');
    const permission = await b().$(`${DIALOG}//label[.//span[normalize-space()="Permission"]]//select`);
    await permission.selectByVisibleText('Comment');
    await press(b(), 'Invite', DIALOG);
    await headingSays(b(), 'Invitation sent');
    const invite = await waitFor(() => grants().find((g) => g.kind === 'invite'), 30000, 'the invitation');
    assert.deepEqual([invite.email, invite.role, invite.resource, invite.login], ['gus@example.com', 2, 'page', true]);
    assert.ok(service.mail.some((m) => m.kind === 'invite' && m.to === 'gus@example.com'));
    await press(b(), 'Back', DIALOG);
  });

  test('a public link is shown once and copied, and kept nowhere on the device; a temporary one expires in a day', async () => {
    await openDialog();
    await press(b(), 'Publish', DIALOG);
    await press(b(), 'Create link', DIALOG);
    await headingSays(b(), 'Link created');
    const url = await (await b().$('[data-share-url]')).getText();
    const link = await waitFor(() => grants().find((g) => g.kind === 'public'), 30000, 'the public link');
    assert.ok(url.endsWith(link.token));
    const owner = spawn('xclip', ['-selection', 'clipboard', '-quiet'], { stdio: ['pipe', 'ignore', 'ignore'] });
    owner.stdin.end('before');
    try {
      await press(b(), 'Copy link', DIALOG);
      await waitFor(() => execFileSync('xclip', ['-o', '-selection', 'clipboard'], { encoding: 'utf8', timeout: 2000 }) === url, 30000, 'the link in the clipboard');
    } finally {
      owner.kill();
    }
    await press(b(), 'Back', DIALOG);
    await waitFor(() => b().execute(() => !document.querySelector('[data-share-url]')), 30000, 'the link gone from the dialog');
    await app.hook('syncNow');
    assert.equal(JSON.stringify(cachedValues(home, '')).includes(link.token), false);

    await press(b(), 'Temporary link', DIALOG);
    await press(b(), 'Create link', DIALOG);
    await headingSays(b(), 'Link created');
    const temporary = await waitFor(() => grants().find((g) => g.kind === 'temporary'), 30000, 'the temporary link');
    const ahead = Date.parse(temporary.expires) - Date.now();
    assert.ok(ahead > 23.5 * 3600_000 && ahead <= 24 * 3600_000, `expires in ${ahead} ms`);
    await press(b(), 'Back', DIALOG);
  });

  test('"Preview as guest" shows the page as guests see it', async () => {
    await openDialog();
    await press(b(), 'Publish', DIALOG);
    await press(b(), 'Preview as guest', DIALOG);
    await waitFor(() => b().execute(() => document.querySelector('.guest-preview-dialog .guest-lines h1')?.textContent === 'Plan'), 30000, 'the preview');
    assert.equal(await b().execute(() => document.querySelector('.guest-preview-dialog .guest-comments form')), null);
    await press(b(), 'Close', '//dialog[@open and contains(@class, "guest-preview-dialog")]');
  });

  test('access: a member’s role changed, a member removed, a link revoked, the history kept', async () => {
    await openDialog();
    await press(b(), 'Access', DIALOG);
    const role = await waitFor(async () => {
      const select = await b().$(`select[aria-label="Permission · Bo"]`);
      return (await select.isExisting()) ? select : null;
    }, 30000, 'Bo in the list');
    await role.selectByVisibleText('Edit');
    await press(b(), 'Save', `${DIALOG}//li[@data-member="${bo.id}"]`);
    const members = () => service.projects.get(projectId()).members;
    await waitFor(() => members().get(bo.id)?.role === 3, 30000, 'Bo’s new role');

    const link = grants().find((g) => g.kind === 'public');
    await press(b(), 'Revoke access', `${DIALOG}//li[@data-grant="${link.id}"]`);
    await waitFor(() => link.revoked, 30000, 'the link revoked');
    await waitFor(() => b().execute((id) => !document.querySelector(`li[data-grant="${id}"]`), link.id), 30000, 'the link gone from the list');

    await press(b(), 'Remove from project', `${DIALOG}//li[@data-member="${bo.id}"]`);
    await waitFor(() => !members().has(bo.id), 30000, 'Bo removed');
    await waitFor(() => b().execute(() => document.querySelectorAll('.access-history li').length >= 5), 30000, 'the history');
  });
});
