// @vitest-environment jsdom
import { afterEach, describe, expect, test } from 'vitest';
import { render, settle, type Rendered } from '../../shell/testing/render';
import { SignInForm } from './SignInForm';
import { button, fakeSession, field, press, recordingApi, refusal, submitForm, typeInto } from './testing';

const TOKEN = 'abcdefghijklmnopqrstuvwxyzABCDEFGHIJ0123-_Z';
const STRONG = 'correct horse battery';

let shown: Rendered | null = null;
afterEach(() => {
  shown?.unmount();
  shown = null;
});

async function open(answers: Record<string, unknown> = {}, options: Parameters<typeof fakeSession>[1] = {}) {
  const rest = recordingApi({ authOptions: { registration: 'email' }, ...answers });
  const session = fakeSession(rest.api, options);
  let finished = 0;
  shown = render(<SignInForm session={session} onFinish={() => finished++} />);
  await settle();
  const host = shown.host;
  return { ...rest, session, host, finished: () => finished, title: () => host.querySelector('h2')!.textContent, error: () => host.querySelector('[role=alert]')?.textContent ?? null };
}

async function submit(host: HTMLElement) {
  submitForm(host);
  await settle();
}

describe('signing in', () => {
  test('sends the identifier trimmed with the password, then finishes', async () => {
    const form = await open();
    typeInto(field(form.host, 'Username or email'), '  ann@example.com ');
    typeInto(field(form.host, 'Password'), STRONG);
    await submit(form.host);
    expect(form.session.logins).toEqual([{ email: 'ann@example.com', password: STRONG }]);
    expect(form.finished()).toBe(1);
  });

  test('a factor refusal with a challenge asks for the code and sends it with the challenge', async () => {
    const form = await open();
    form.session.loginAnswer = (c) => ('challenge' in (c as object) ? null : refusal('factor_required', 401, { challenge: 'ch-1' }));
    typeInto(field(form.host, 'Username or email'), 'ann');
    typeInto(field(form.host, 'Password'), STRONG);
    await submit(form.host);
    expect(form.title()).toBe('Verify sign-in');
    expect(form.finished()).toBe(0);
    typeInto(field(form.host, 'Verification code'), ' 123456 ');
    await submit(form.host);
    expect(form.session.logins[1]).toEqual({ challenge: 'ch-1', code: '123456' });
    expect(form.finished()).toBe(1);
  });

  test('a factor refusal without a challenge text is shown as an error, not as the code step', async () => {
    const form = await open();
    form.session.loginAnswer = refusal('factor_required', 401, {});
    typeInto(field(form.host, 'Username or email'), 'ann');
    typeInto(field(form.host, 'Password'), STRONG);
    await submit(form.host);
    expect(form.title()).toBe('Sign in');
    expect(form.error()).toBe('Enter the verification code.');
  });

  test('an expired challenge is said, and the code step never sends without one', async () => {
    const form = await open();
    form.session.loginAnswer = (c) => refusal('challenge' in (c as object) ? 'factor_expired' : 'factor_required', 401, { challenge: 'ch-1' });
    typeInto(field(form.host, 'Username or email'), 'ann');
    typeInto(field(form.host, 'Password'), STRONG);
    await submit(form.host);
    typeInto(field(form.host, 'Verification code'), '123456');
    await submit(form.host);
    expect(form.error()).toBe('This verification expired. Start again.');
    await submit(form.host);
    expect(form.session.logins).toHaveLength(2);
  });

  test('a wrong password shows its message; an unverified account can have its mail sent again', async () => {
    const form = await open({ resend: {} });
    form.session.loginAnswer = refusal('invalid_credentials', 401);
    typeInto(field(form.host, 'Username or email'), 'ann@example.com');
    typeInto(field(form.host, 'Password'), STRONG);
    await submit(form.host);
    expect(form.error()).toBe('Wrong email, user name or password.');
    expect(() => button(form.host, 'Send again')).toThrow();
    form.session.loginAnswer = refusal('unverified', 403);
    await submit(form.host);
    expect(form.error()).toBe('Use the link in your email to verify it.');
    press(button(form.host, 'Send again'));
    await settle();
    expect(form.named('resend')).toEqual([[{ email: 'ann@example.com' }]]);
    expect(form.host.querySelector('[role=status]')?.textContent).toBe('Email sent.');
  });
});

describe('creating an account', () => {
  test('with user names the account is created and signed in at once', async () => {
    const form = await open({ authOptions: { registration: 'username' }, register: {} });
    press(button(form.host, 'Create account'));
    typeInto(field(form.host, 'Your name'), ' Ann ');
    typeInto(field(form.host, 'Username'), 'Ann.B');
    typeInto(field(form.host, 'Password'), STRONG);
    await submit(form.host);
    expect(form.named('register')).toEqual([[{ name: 'Ann', password: STRONG, locale: 'en', username: 'ann.b' }]]);
    expect(form.session.logins).toEqual([{ email: 'ann.b', password: STRONG }]);
    expect(form.finished()).toBe(1);
  });

  test('an 11-character password is blocked by the form', async () => {
    const form = await open({ authOptions: { registration: 'username' } });
    press(button(form.host, 'Create account'));
    typeInto(field(form.host, 'Your name'), 'Ann');
    typeInto(field(form.host, 'Username'), 'ann');
    typeInto(field(form.host, 'Password'), 'a'.repeat(11));
    await submit(form.host);
    expect(form.named('register')).toEqual([]);
    expect(form.error()).toBe('Password: 12 to 512 characters.');
  });

  test('with e-mail the form moves to checking the mail, which can be sent again', async () => {
    const form = await open({ register: {}, resend: {} });
    press(button(form.host, 'Create account'));
    typeInto(field(form.host, 'Your name'), 'Ann');
    typeInto(field(form.host, 'Email'), 'ann@example.com');
    typeInto(field(form.host, 'Password'), STRONG);
    await submit(form.host);
    expect(form.title()).toBe('Check your email');
    expect(form.session.logins).toEqual([]);
    press(button(form.host, 'Send again'));
    await settle();
    expect(form.named('resend')).toEqual([[{ email: 'ann@example.com' }]]);
  });

  test('while the server’s registration mode is unknown it says so and can ask again', async () => {
    let fail = true;
    const form = await open({ authOptions: () => (fail ? refusal('network', 0) : { registration: 'email' }) });
    press(button(form.host, 'Create account'));
    expect(form.host.textContent).toContain('Couldn’t connect to the server.');
    fail = false;
    press(button(form.host, 'Try again'));
    await settle();
    expect(field(form.host, 'Email')).toBeTruthy();
  });
});

describe('links from e-mails', () => {
  test('a link of another origin is refused', async () => {
    const form = await open();
    press(button(form.host, 'Paste link from email'));
    typeInto(field(form.host, 'Email link'), `https://elsewhere.example/#reset=${TOKEN}`);
    await submit(form.host);
    expect(form.error()).toBe('Check the link address.');
  });

  test('a reset link sets a new password and returns to signing in', async () => {
    const form = await open({ reset: {} });
    press(button(form.host, 'Paste link from email'));
    typeInto(field(form.host, 'Email link'), `https://cloud.example/#reset=${TOKEN}`);
    await submit(form.host);
    expect(form.title()).toBe('Set a new password');
    typeInto(field(form.host, 'New password'), STRONG);
    await submit(form.host);
    expect(form.named('reset')).toEqual([[{ token: TOKEN, password: STRONG }]]);
    expect(form.title()).toBe('Sign in');
    expect(form.host.querySelector('[role=status]')?.textContent).toBe('Password reset. Sign in again.');
  });

  test('a verify intent opens its mode and is used up once verified', async () => {
    const form = await open({ verify: {} }, { intent: { verify: TOKEN } });
    expect(form.title()).toBe('Verify your email');
    typeInto(field(form.host, 'Password'), STRONG);
    await submit(form.host);
    expect(form.named('verify')).toEqual([[{ token: TOKEN, password: STRONG }]]);
    expect(form.session.intent).toEqual({});
    expect(form.host.querySelector('[role=status]')?.textContent).toBe('Email verified. You can sign in.');
  });

  test('an invitation pasted while signed in is accepted at once', async () => {
    const form = await open({}, { user: { id: 'u1', session: 's1' } });
    press(button(form.host, 'Paste link from email'));
    typeInto(field(form.host, 'Email link'), `https://cloud.example/#invite=${TOKEN}`);
    await submit(form.host);
    expect(form.session.intent.invite).toBe(TOKEN);
    expect(form.session.accepted).toBe(1);
    expect(form.finished()).toBe(1);
  });

  test('an invitation pasted while signed out asks to sign in with the invited address', async () => {
    const form = await open();
    press(button(form.host, 'Paste link from email'));
    typeInto(field(form.host, 'Email link'), `https://cloud.example/#invite=${TOKEN}`);
    await submit(form.host);
    expect(form.title()).toBe('You’ve been invited');
    expect(form.session.accepted).toBe(0);
  });
});
