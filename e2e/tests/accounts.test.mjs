// The cloud account in the real program against the stand-in service: signing in (with the
// code step, a wrong password, an unverified account), registering, recovering a password
// through a pasted link, the profile with its pictures, security, devices, signing out and
// deleting the account. What the page shows and what the service recorded.
import { execFileSync, spawn } from 'node:child_process';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';

import { inEnglish, startApp, tempHome, waitFor } from '../lib/app.mjs';
import { shootElement } from '../lib/dialogs.mjs';
import { alertSays, button, fill, headingSays, press, statusSays } from '../lib/forms.mjs';
import { cropPng, decodePng } from '../lib/png.mjs';
import { SETUP_KEY, TOTP_CODE, installAccounts } from '../lib/service/accounts.mjs';
import { startCloud } from '../lib/service.mjs';

const PASSWORD = 'a long pass phrase';
const NEW_PASSWORD = 'another long phrase';

describe('cloud accounts', () => {
  let home, cloud, app, service;

  before(async () => {
    home = tempHome();
    cloud = await startCloud(home, { areas: [installAccounts] });
    service = cloud.service;
    service.origin = cloud.origin;
    app = await startApp(home);
    await inEnglish(app);
  });

  after(async () => {
    await app?.stop();
    await cloud?.stop();
    home?.cleanup();
  });

  const b = () => app.browser;
  const signedIn = () => waitFor(() => b().execute(() => !!document.querySelector('.start-avatar')), 30000, 'the account on the start screen');
  const openSignIn = async () => {
    await press(b(), 'Sign in to sync');
    await headingSays(b(), 'Sign in');
  };
  const signIn = async (identifier, password) => {
    await fill(b(), 'Username or email', identifier);
    await fill(b(), 'Password', password);
    await press(b(), 'Sign in', '//form[contains(@class, "sign-in-form")]');
  };
  const openAccount = async () => {
    // A test that failed half-way may have left the dialog open.
    if (await b().execute(() => !!document.querySelector('dialog[open]'))) await press(b(), 'Close');
    await (await b().$('.start-avatar')).click();
    await headingSays(b(), 'My profile');
  };
  const signOut = async () => {
    await openAccount();
    await press(b(), 'Sign out');
    await waitFor(() => b().execute(() => !document.querySelector('.start-avatar') && !document.querySelector('dialog[open]')), 30000, 'signed out');
  };

  test('sign in: a wrong password, an unverified account sent its mail again, then the code step', async () => {
    const ann = service.addUser({ email: 'ann@example.com', password: PASSWORD, name: 'Ann', username: 'ann' });
    ann.factor = true;
    const bo = service.addUser({ email: 'bo@example.com', password: PASSWORD, name: 'Bo', username: 'bo' });
    bo.unverified = 'v'.repeat(43);

    await openSignIn();
    await shootElement(b(), '.sign-in-form', 'sign-in-form');
    await signIn('ann@example.com', 'not the password');
    await alertSays(b(), 'Wrong email, user name or password.');

    await signIn('bo@example.com', PASSWORD);
    await alertSays(b(), 'Use the link in your email to verify it.');
    await press(b(), 'Send again');
    await statusSays(b(), 'Email sent.');
    assert.deepEqual(service.mail.map((m) => [m.to, m.kind]), [['bo@example.com', 'verify']]);

    await signIn(' ann@example.com ', PASSWORD);
    await headingSays(b(), 'Verify sign-in');
    await fill(b(), 'Verification code', TOTP_CODE);
    await press(b(), 'Verify');
    await signedIn();
    const sessions = [...service.sessions.values()].filter((s) => s.user === ann.id);
    assert.deepEqual(sessions.map((s) => s.device), ['Quillfen · linux']);
    await signOut();
    assert.equal([...service.sessions.values()].filter((s) => s.user === ann.id).length, 0);
  });

  test('register with a user name signs in at once', async () => {
    service.registrationMode = 'username';
    await openSignIn();
    await press(b(), 'Create account');
    await headingSays(b(), 'Create account');
    await fill(b(), 'Your name', 'Cy');
    await fill(b(), 'Username', 'Cy.Writer');
    await fill(b(), 'Password', 'short');
    await press(b(), 'Create account', '//form[contains(@class, "sign-in-form")]');
    await alertSays(b(), 'Password: 12 to 512 characters.');
    assert.equal(service.log.filter((e) => e.path === '/auth/register').length, 0);
    await fill(b(), 'Password', PASSWORD);
    await press(b(), 'Create account', '//form[contains(@class, "sign-in-form")]');
    await signedIn();
    const cy = [...service.users.values()].find((u) => u.username === 'cy.writer');
    assert.equal(cy.name, 'Cy');
    await signOut();
    service.registrationMode = 'email';
  });

  test('forgot password: the reset link pasted from the mail sets a new password, which signs in', async () => {
    const dee = service.addUser({ email: 'dee@example.com', password: PASSWORD, name: 'Dee', username: 'dee' });
    await openSignIn();
    await press(b(), 'Forgot password?');
    await fill(b(), 'Email', 'dee@example.com');
    await press(b(), 'Send link');
    await headingSays(b(), 'Check your email');
    const mail = await waitFor(() => service.mail.find((m) => m.to === 'dee@example.com' && m.kind === 'reset'), 30000, 'the reset mail');
    await press(b(), 'Paste link from email');
    await fill(b(), 'Email link', `https://elsewhere.example/#reset=${mail.token}`);
    await press(b(), 'Continue');
    await alertSays(b(), 'Check the link address.');
    await fill(b(), 'Email link', mail.link);
    await press(b(), 'Continue');
    await headingSays(b(), 'Set a new password');
    await fill(b(), 'New password', NEW_PASSWORD);
    await press(b(), 'Set a new password', '//form[contains(@class, "sign-in-form")]');
    await statusSays(b(), 'Password reset. Sign in again.');
    assert.equal(dee.password, NEW_PASSWORD);
    await signIn('dee', NEW_PASSWORD);
    await signedIn();
  });

  test('profile: name, user name with password and code, pictures checked, sent and removed', async () => {
    const dee = service.userByEmail('dee@example.com');
    dee.factor = true;
    await openAccount();
    await fill(b(), 'Display name', 'Dee Writer');
    await press(b(), 'Save');
    await statusSays(b(), 'Saved');
    assert.equal(dee.name, 'Dee Writer');

    await fill(b(), 'Username', 'Dee.W');
    await fill(b(), 'Password', NEW_PASSWORD);
    await press(b(), 'Save');
    await alertSays(b(), 'Enter the verification code.');
    await fill(b(), 'Verification code', TOTP_CODE);
    await press(b(), 'Save');
    await statusSays(b(), 'Saved');
    assert.equal(dee.username, 'dee.w');

    // A 4,000 × 4,000 picture in four colours: the avatar keeps all four, cropped to 256 × 256.
    const quadrants = [[200, 30, 30], [30, 200, 30], [30, 30, 200], [220, 220, 30]];
    const big = cropPng({ width: 4000, height: 4000, pixel: (x, y) => quadrants[(y < 2000 ? 0 : 2) + (x < 2000 ? 0 : 1)] }, { x: 0, y: 0, width: 4000, height: 4000 });
    const files = { big: join(home.root, 'big.png'), huge: join(home.root, 'huge.png'), text: join(home.root, 'notes.png') };
    writeFileSync(files.big, big);
    writeFileSync(files.huge, Buffer.concat([big.subarray(0, 33), Buffer.alloc(21 * 1024 * 1024)]));
    writeFileSync(files.text, 'just some text, named like a picture\n');
    const choose = async (kind, path) => {
      const input = await b().$(`input[data-picture="${kind}"]`);
      await input.setValue(path);
    };
    const puts = () => service.log.filter((e) => e.method === 'PUT' && e.path.startsWith('/auth/me/images/')).length;

    await choose('avatar', files.huge);
    await alertSays(b(), 'File too large.');
    await choose('avatar', files.text);
    await alertSays(b(), 'Couldn’t read this image. Choose a PNG, JPEG or WebP file.');
    assert.equal(puts(), 0);

    await choose('avatar', files.big);
    await waitFor(() => dee.avatar, 60000, 'the avatar sent');
    const avatar = decodePng(dee.avatar.bytes);
    assert.deepEqual([avatar.width, avatar.height], [256, 256]);
    assert.deepEqual([avatar.pixel(10, 10), avatar.pixel(245, 10), avatar.pixel(10, 245), avatar.pixel(245, 245)].map((p) => p.slice(0, 3)), quadrants);
    await waitFor(() => b().execute(() => document.querySelector('.profile-pictures img.avatar')?.src.startsWith('blob:')), 30000, 'the avatar shown');

    await choose('cover', files.big);
    await waitFor(() => dee.cover, 60000, 'the cover sent');
    const cover = decodePng(dee.cover.bytes);
    assert.deepEqual([cover.width, cover.height], [960, 400]);

    await press(b(), 'Remove avatar');
    await waitFor(() => !dee.avatar, 30000, 'the avatar removed');
    await press(b(), 'Remove cover');
    await waitFor(() => !dee.cover, 30000, 'the cover removed');
    await press(b(), 'Close');
  });

  test('security: two-factor set up with the key copied and codes shown once, new codes, off again; the password changed', async () => {
    const dee = service.userByEmail('dee@example.com');
    dee.factor = false;
    await openAccount();
    await press(b(), 'Security');
    await press(b(), 'Enable 2FA');
    await fill(b(), 'Current password', NEW_PASSWORD);
    await press(b(), 'Continue');
    await headingSays(b(), 'Set up your authenticator');
    assert.equal(await (await b().$('[data-setup-key]')).getText(), SETUP_KEY);
    assert.equal(await b().execute(() => document.body.innerHTML.includes('otpauth:')), false);
    // Another program owns the clipboard first, so the copy is what changes it.
    const owner = spawn('xclip', ['-selection', 'clipboard', '-quiet'], { stdio: ['pipe', 'ignore', 'ignore'] });
    owner.stdin.end('before');
    try {
      await press(b(), 'Copy');
      await waitFor(() => execFileSync('xclip', ['-o', '-selection', 'clipboard'], { encoding: 'utf8', timeout: 2000 }) === SETUP_KEY, 30000, 'the key in the clipboard');
    } finally {
      owner.kill();
    }
    await fill(b(), 'Verification code', TOTP_CODE);
    await press(b(), 'Verify');
    await headingSays(b(), 'Recovery codes');
    const shown = await b().execute(() => [...document.querySelectorAll('[data-recovery-codes] li')].map((li) => li.textContent));
    assert.deepEqual(shown, dee.recovery);
    await press(b(), 'Done');
    assert.equal(await b().execute(() => !!document.querySelector('[data-recovery-codes]')), false);
    assert.equal(dee.factor, true);

    await press(b(), 'Generate new codes');
    await fill(b(), 'Current password', NEW_PASSWORD);
    await fill(b(), 'Verification code', shown[0]);
    await press(b(), 'Generate new codes', '//form');
    await headingSays(b(), 'Recovery codes');
    assert.equal(dee.recovery.includes(shown[0]), false);
    await press(b(), 'Done');

    await fill(b(), 'Current password', NEW_PASSWORD);
    await fill(b(), 'New password', PASSWORD);
    await fill(b(), 'Confirm new password', PASSWORD + '!');
    await fill(b(), 'Verification code', TOTP_CODE);
    await press(b(), 'Change password', '//form');
    await alertSays(b(), 'The new passwords don’t match.');
    await fill(b(), 'Confirm new password', PASSWORD);
    await press(b(), 'Change password', '//form');
    await waitFor(() => dee.password === PASSWORD, 30000, 'the password changed');

    await press(b(), 'Disable 2FA');
    await fill(b(), 'Current password', PASSWORD);
    await fill(b(), 'Verification code', TOTP_CODE);
    await press(b(), 'Disable 2FA', '//form');
    await waitFor(() => dee.factor === false, 30000, 'two-factor off');
    await press(b(), 'Close');
  });

  test('devices: another session is ended; deleting the account signs out', async () => {
    const dee = service.userByEmail('dee@example.com');
    const other = service.openSession(dee, 'Quillfen · other laptop');
    await openAccount();
    await press(b(), 'Devices');
    await waitFor(() => b().execute(() => [...document.querySelectorAll('.device-current')].length === 1), 30000, 'this device marked');
    await press(b(), 'End session');
    await waitFor(() => ![...service.sessions.values()].includes(other), 30000, 'the other session ended');
    await waitFor(() => b().execute(() => document.querySelectorAll('.device-row').length === 1), 30000, 'the row removed');

    await press(b(), 'Close');
    await openAccount();
    await press(b(), 'Delete account');
    await fill(b(), 'Username or email', 'dee@example.com');
    await fill(b(), 'Password', PASSWORD);
    await press(b(), 'Delete account', '//form');
    await waitFor(() => !service.users.has(dee.id), 30000, 'the account deleted');
    await waitFor(() => b().execute(() => !document.querySelector('.start-avatar') && !document.querySelector('dialog[open]')), 30000, 'signed out');
  });
});
