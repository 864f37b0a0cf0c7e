// @vitest-environment jsdom
import { afterEach, describe, expect, test, vi } from 'vitest';
import { render, settle, type Rendered } from '../../shell/testing/render';
import { ProfileForm } from './ProfileForm';
import { SecurityForm } from './SecurityForm';
import { button, fakeSession, field, press, recordingApi, refusal, submitForm, typeInto } from './testing';

const PASSWORD = 'correct horse battery';
const KEY = 'JBSWY3DPEHPK3PXP';

let shown: Rendered | null = null;
afterEach(() => {
  shown?.unmount();
  shown = null;
});

async function submit(host: HTMLElement, index = 0) {
  const form = host.querySelectorAll('form')[index]!;
  submitForm(form as unknown as HTMLElement);
  await settle();
}

describe('the security form', () => {
  async function open(answers: Record<string, unknown>) {
    const rest = recordingApi({ accountSecurity: { enabled: false, available: true, recoveryRemaining: 0 }, ...answers });
    const session = fakeSession(rest.api, { user: { id: 'u1', session: 's1' } });
    shown = render(<SecurityForm session={session} />);
    await settle();
    return { ...rest, session, host: shown.host };
  }

  test('enabling shows the key with Copy only, then the codes once; nothing of them stays after Done', async () => {
    const writeText = vi.fn(async () => {});
    Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true });
    const form = await open({
      changeSecurity: (body: { action: string }) => (body.action === 'start' ? { key: KEY, uri: `otpauth://totp/Quillfen:ann?secret=${KEY}` } : { codes: ['aaaa-1111', 'bbbb-2222'] }),
    });
    press(button(form.host, 'Enable 2FA'));
    typeInto(field(form.host, 'Current password'), PASSWORD);
    await submit(form.host);
    expect(form.named('changeSecurity')[0]).toEqual([{ action: 'start', password: PASSWORD }]);
    expect(form.host.querySelector('[data-setup-key]')?.textContent).toBe(KEY);
    expect([...form.host.querySelectorAll('button')].map((b) => b.textContent)).not.toContain('Open in authenticator');
    expect(form.host.innerHTML).not.toContain('otpauth:');
    press(button(form.host, 'Copy'));
    await settle();
    expect(writeText).toHaveBeenCalledWith(KEY);
    typeInto(field(form.host, 'Verification code'), '123456');
    await submit(form.host);
    expect(form.named('changeSecurity')[1]).toEqual([{ action: 'confirm', code: '123456' }]);
    expect(form.host.querySelector('[data-recovery-codes]')?.textContent).toBe('aaaa-1111bbbb-2222');
    press(button(form.host, 'Done'));
    expect(form.host.innerHTML).not.toContain('aaaa-1111');
    expect(form.host.innerHTML).not.toContain(KEY);
  });

  test('a setup answer whose link is not a time-based authenticator link is refused', async () => {
    const form = await open({ changeSecurity: { key: KEY, uri: 'https://evil.example/' } });
    press(button(form.host, 'Enable 2FA'));
    typeInto(field(form.host, 'Current password'), PASSWORD);
    await submit(form.host);
    expect(form.host.querySelector('[data-setup-key]')).toBeNull();
    expect(form.host.querySelector('[role=alert]')?.textContent).toBe('Unexpected server response.');
  });

  test('codes that come back for another signed-in account are not shown', async () => {
    const form = await open({ accountSecurity: { enabled: true, available: true, recoveryRemaining: 3 } });
    form.answers.changeSecurity = () => {
      form.session.user = { id: 'u2', session: 's9' };
      return { codes: ['cccc-3333'] };
    };
    press(button(form.host, 'Generate new codes'));
    typeInto(field(form.host, 'Current password'), PASSWORD);
    typeInto(field(form.host, 'Verification code'), '123456');
    await submit(form.host);
    expect(form.host.innerHTML).not.toContain('cccc-3333');
    expect(form.host.querySelector('[role=alert]')?.textContent).toBe('You don’t have access.');
  });

  test('a password change needs the two new passwords to match and sends the code when two-factor is on', async () => {
    const form = await open({ accountSecurity: { enabled: true, available: true, recoveryRemaining: 3 }, changeSecurity: {} });
    typeInto(field(form.host, 'Current password'), PASSWORD);
    typeInto(field(form.host, 'New password'), 'another long secret');
    typeInto(field(form.host, 'Confirm new password'), 'another long secreT');
    typeInto(field(form.host, 'Verification code'), '654321');
    await submit(form.host);
    expect(form.named('changeSecurity')).toEqual([]);
    expect(form.host.querySelector('[role=alert]')?.textContent).toBe('The new passwords don’t match.');
    typeInto(field(form.host, 'Confirm new password'), 'another long secret');
    await submit(form.host);
    expect(form.named('changeSecurity')).toEqual([[{ action: 'password', password: PASSWORD, newPassword: 'another long secret', code: '654321' }]]);
  });
});

describe('the profile form', () => {
  test('a new user name needs the password and, when asked, a code', async () => {
    const rest = recordingApi();
    const session = Object.assign(fakeSession(rest.api, { user: { id: 'u1', session: 's1', name: 'Ann', username: 'ann' } }), {
      updates: [] as Record<string, unknown>[],
      async updateProfile(fields: Record<string, unknown>) {
        session.updates.push(fields);
        if (!('code' in fields)) throw refusal('factor_required', 401);
      },
      async setProfileImage() {},
    });
    shown = render(<ProfileForm session={session} />);
    await settle();
    typeInto(field(shown.host, 'Username'), 'Ann.New');
    typeInto(field(shown.host, 'Password'), PASSWORD);
    await submit(shown.host);
    expect(session.updates).toEqual([{ username: 'ann.new', password: PASSWORD }]);
    typeInto(field(shown.host, 'Verification code'), '123456');
    await submit(shown.host);
    expect(session.updates[1]).toEqual({ username: 'ann.new', password: PASSWORD, code: '123456' });
    expect(shown.host.querySelector('[role=status]')?.textContent).toBe('Saved');
    expect(() => field(shown!.host, 'Password')).not.toThrow();
  });
});
