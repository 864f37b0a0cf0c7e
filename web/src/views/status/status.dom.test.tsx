// @vitest-environment jsdom
import { act } from 'react';
import { afterEach, beforeAll, describe, expect, test, vi } from 'vitest';
import { dictionary } from '../../shell/i18n/dictionary';
import { translator } from '../../shell/i18n/translator';
import { render, type Rendered } from '../../shell/testing/render';
import type { Work } from '../../workspace/work/work';
import { cloudWork } from '../boards/card/attachments/fixture';
import { RoomContext, type RoomContextValue } from '../room/context';
import { roomText } from '../room/messages';
import { install } from '../room/registry';
import { StatusDialog } from './StatusDialog';

beforeAll(() => {
  // jsdom has no modal dialogs.
  HTMLDialogElement.prototype.showModal ??= function (this: HTMLDialogElement) {
    this.open = true;
  };
  HTMLDialogElement.prototype.close ??= function (this: HTMLDialogElement) {
    this.open = false;
  };
});

let view: Rendered | null = null;
afterEach(() => {
  view?.unmount();
  view = null;
});

/** "Project status" of a synced cloud replica. */
function open(options: { state?: Work['state'] } = {}) {
  const { work } = cloudWork();
  const w = work;
  if (options.state) work.state = options.state;
  const sync = vi.fn(async () => {});
  const c = {
    w,
    s: { live: { work: w, sync }, api: null, cloud: true },
    t: roomText('en', translator(dictionary, 'en')),
    locale: 'en',
    show: vi.fn(),
  } as unknown as RoomContextValue;
  const draw = () => (
    <RoomContext.Provider value={c}>
      <StatusDialog popup={{ type: 'status' }} close={() => {}} />
    </RoomContext.Provider>
  );
  view = render(draw());
  return { work, c, sync, redraw: () => view!.rerender(draw()) };
}

const buttons = (selector: string) => [...document.querySelectorAll(`${selector} button`)].map((button) => button.textContent);
const press = (selector: string, text: string) =>
  act(async () => [...document.querySelectorAll<HTMLButtonElement>(`${selector} button`)].find((button) => button.textContent === text)!.click());

describe('"Sign in" when the session expired', () => {
  // Kept first: the registry is the program's one, and the next test registers into it.
  test('hidden while the sign-in popup is not registered', () => {
    open({ state: 'expired' });
    expect(buttons('.project-status').includes('Sign in')).toBe(false);
  });

  test('opens the sign-in popup, outside this dialog’s form; not offered while the session holds', async () => {
    install({ popups: { signIn: () => null } });
    const { c } = open({ state: 'expired' });
    await press('.project-status', 'Sign in');
    expect(c.show).toHaveBeenCalledWith({ type: 'signIn' });
    view!.unmount();
    open({ state: 'synced' });
    expect(buttons('.project-status').includes('Sign in')).toBe(false);
  });
});
