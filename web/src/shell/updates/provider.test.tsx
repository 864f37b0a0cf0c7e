// @vitest-environment jsdom
import { act } from 'react';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import type { Session } from '../session';
import { click, render, settle, type Rendered } from '../testing/render';
import { CHECK_INTERVAL_MS, UpdateOffer, UpdateProvider, VersionPanel, useUpdates, type Updates } from './provider';
import { useAction } from '../ui/action';

const invoke = vi.fn();
vi.mock('../host/command', async (original) => ({ ...(await original<typeof import('../host/command')>()), invokeCommand: (...args: unknown[]) => invoke(...args) }));

function fakeSession(updates: boolean): Session {
  return {
    ready: true,
    web: false,
    env: { platform: 'linux', api: null, version: '0.1.2', updates },
    subscribe: () => () => {},
    snapshot: () => 1,
    prepareForUpdate: vi.fn(async () => {}),
  } as unknown as Session;
}

let view: Rendered | null = null;
let updates: Updates;
function Expose() {
  updates = useUpdates();
  return null;
}
function Panel({ session }: { session: Session }) {
  const action = useAction();
  return <VersionPanel session={session} action={action} />;
}

function show(session: Session) {
  view = render(
    <UpdateProvider session={session} enabled>
      <Expose />
      <UpdateOffer />
      <Panel session={session} />
    </UpdateProvider>,
  );
}

const checks = () => invoke.mock.calls.filter(([, args]) => (args as { install: boolean }).install === false).length;
const fire = (target: EventTarget, type: string) => act(() => void target.dispatchEvent(new Event(type)));

beforeEach(() => {
  invoke.mockReset();
  invoke.mockResolvedValue(null);
  vi.useFakeTimers({ toFake: ['Date'] });
  vi.setSystemTime(new Date('2026-06-01T10:00:00Z'));
});
afterEach(() => {
  view?.unmount();
  view = null;
  vi.useRealTimers();
  Object.defineProperty(document, 'hidden', { value: false, configurable: true });
});

describe('the update check', () => {
  test('without an update channel nothing is checked and the panel says so', async () => {
    show(fakeSession(false));
    await settle();
    fire(window, 'focus');
    fire(window, 'online');
    expect(invoke).not.toHaveBeenCalled();
    expect(view!.host.textContent).toContain('This build has no in-app update channel.');
  });

  test('checks at once; focus within the interval starts none, online does', async () => {
    show(fakeSession(true));
    await settle();
    expect(checks()).toBe(1);
    vi.setSystemTime(new Date('2026-06-01T10:01:00Z'));
    fire(window, 'focus');
    fire(window, 'focus');
    await settle();
    expect(checks()).toBe(1);
    fire(window, 'online');
    await settle();
    expect(checks()).toBe(2);
    vi.setSystemTime(Date.now() + CHECK_INTERVAL_MS);
    fire(window, 'focus');
    await settle();
    expect(checks()).toBe(3);
  });

  test('a hidden document never checks; becoming visible after the interval does', async () => {
    Object.defineProperty(document, 'hidden', { value: true, configurable: true });
    show(fakeSession(true));
    await settle();
    expect(checks()).toBe(0);
    vi.setSystemTime(Date.now() + CHECK_INTERVAL_MS);
    Object.defineProperty(document, 'hidden', { value: false, configurable: true });
    fire(document, 'visibilitychange');
    await settle();
    expect(checks()).toBe(1);
  });

  test('Later hides the same version; a newer one shows again', async () => {
    invoke.mockResolvedValue({ version: '9.9.1', body: 'Fixes.' });
    show(fakeSession(true));
    await settle();
    expect(view!.host.querySelector('.update-offer')?.textContent).toContain('Update available · 9.9.1');
    click([...view!.host.querySelectorAll('.update-offer button')].find((b) => b.textContent === 'Later')!);
    await settle();
    expect(view!.host.querySelector('.update-offer')).toBeNull();
    await act(async () => void (await updates.check()));
    expect(view!.host.querySelector('.update-offer')).toBeNull();
    invoke.mockResolvedValue({ version: '9.9.2', body: '' });
    await act(async () => void (await updates.check()));
    expect(view!.host.querySelector('.update-offer')?.textContent).toContain('9.9.2');
  });

  test('a release without built-in notes shows its body; one with notes shows their items', async () => {
    invoke.mockResolvedValue({ version: '9.9.1', body: 'The release text.' });
    show(fakeSession(true));
    await settle();
    expect(view!.host.querySelector('.version-body')?.textContent).toBe('The release text.');
    invoke.mockResolvedValue({ version: '0.1.3', body: 'Not this.' });
    await act(async () => void (await updates.check()));
    expect(view!.host.querySelector('.version-body')).toBeNull();
    expect(view!.host.querySelector('.version-release li')?.textContent).toBe('Large folders open noticeably faster.');
  });

  test('install saves first; a refused save installs nothing and the banner shows why', async () => {
    invoke.mockResolvedValue({ version: '9.9.1', body: '' });
    const session = fakeSession(true);
    (session.prepareForUpdate as ReturnType<typeof vi.fn>).mockRejectedValue(Object.assign(new Error('update_save_pending'), { code: 'update_save_pending' }));
    show(session);
    await settle();
    click([...view!.host.querySelectorAll('.update-offer button')].find((b) => b.textContent === 'Install and restart')!);
    await settle();
    expect(invoke.mock.calls.some(([, args]) => (args as { install: boolean }).install)).toBe(false);
    expect(view!.host.querySelector('.update-offer .form-error')?.textContent).toBe('Changes are still saving. Wait for them to finish and try again.');
  });
});
