// @vitest-environment jsdom
import { afterEach, describe, expect, test } from 'vitest';
import { render, settle, type Rendered } from '../../shell/testing/render';
import { button, fakeSession, field, press, recordingApi, submitForm, typeInto } from '../account/testing';
import { SharingDialog, type ShareWork } from './SharingDialog';

let shown: Rendered | null = null;
afterEach(() => {
  shown?.unmount();
  shown = null;
});

class FakeWork implements ShareWork {
  data = { id: 'w1', name: 'Garden', sharedBoards: [] as string[] };
  connection: { id: string; role: number; personal?: boolean };
  pages = [
    { id: 'p1', path: 'Plan.md', shared: true },
    { id: 'p2', path: 'Notes/Private.md', shared: false },
  ];
  boards = [];
  tasks = [];
  active = { kind: 'page', id: 'p1' };
  state = 'synced';
  queueSize = 0;
  accessVersion = 0;
  version = 0;
  flushes = 0;
  private listeners = new Set<() => void>();
  constructor(role: number) {
    this.connection = { id: 'prj', role };
  }
  async flush() {
    this.flushes++;
  }
  subscribe(listener: () => void) {
    // A method that needs its object, as the workspace's does.
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }
}

async function open(role: number, answers: Record<string, unknown> = {}) {
  const rest = recordingApi({ grants: { links: [], people: [{ id: 'u1', role: 4 }, { id: 'u2', name: 'Bo', role: 1 }], history: [] }, share: { id: 'g1' }, ...answers });
  const session = fakeSession(rest.api, { user: { id: 'u1', session: 's1' } });
  const work = new FakeWork(role);
  let syncs = 0;
  shown = render(<SharingDialog session={session as never} work={work} sync={async () => void syncs++} onClose={() => {}} />);
  await settle();
  const host = document.body;
  return { ...rest, work, host, syncs: () => syncs };
}

describe('the sharing dialog', () => {
  test('a non-owner sees only the access list', async () => {
    const d = await open(3);
    expect(d.host.querySelector('dialog h2')?.textContent).toBe('Access');
    expect(d.host.textContent).toContain('The project owner manages access.');
    expect(() => button(d.host, 'Invite')).toThrow();
    expect(d.host.querySelector('select')).toBeNull();
  });

  test('the owner invites to the open shared page only after a save and a sync with nothing left unsent', async () => {
    const d = await open(4);
    expect(d.host.querySelector('dialog h2')?.textContent).toBe('Manage access');
    expect([...d.host.querySelectorAll('label.field select')[0]!.querySelectorAll('option')].map((o) => o.textContent)).toEqual(['Plan', 'Entire project · Garden']);
    typeInto(field(d.host, 'Email'), 'bo@example.com');
    d.work.queueSize = 1;
    submitForm(d.host.querySelector('form.share-form') as HTMLElement);
    await settle();
    expect(d.named('share')).toEqual([]);
    expect(d.host.querySelector('[role=alert]')?.textContent).toBe('Changes are still on this device.');
    d.work.queueSize = 0;
    submitForm(d.host.querySelector('form.share-form') as HTMLElement);
    await settle();
    expect(d.named('share')).toEqual([['prj', { kind: 'invite', role: 1, resource: 'page', target: 'p1', expires: null, login: true, email: 'bo@example.com', fields: [] }]]);
    expect(d.work.flushes).toBe(2);
    expect(d.syncs()).toBe(2);
    expect(d.host.textContent).toContain('Invitation sent');
  });

  test('a member’s role change first bumps the access version and syncs', async () => {
    const d = await open(4, { permission: {} });
    press(button(d.host, 'Access'));
    await settle();
    const select = d.host.querySelector('select[aria-label="Permission · Bo"]') as HTMLSelectElement;
    select.value = '3';
    select.dispatchEvent(new Event('change', { bubbles: true }));
    press(button(d.host, 'Save'));
    await settle();
    expect(d.work.accessVersion).toBe(1);
    expect(d.syncs()).toBe(1);
    expect(d.named('permission')).toEqual([['prj', 'u2', { role: 3, expires: null }]]);
  });
});
