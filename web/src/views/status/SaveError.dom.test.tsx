// @vitest-environment jsdom
import { act } from 'react';
import { afterEach, beforeAll, describe, expect, test, vi } from 'vitest';
import { QuillfenError } from '../../shell/host/errors';
import { dictionary } from '../../shell/i18n/dictionary';
import { translator } from '../../shell/i18n/translator';
import { render, settle, type Rendered } from '../../shell/testing/render';
import { LocalCacheStore } from '../../store/local';
import { localFake } from '../../store/localFake';
import { newWorkspaceRecord, WorkspaceRecords } from '../../workspace/records/records';
import { Work } from '../../workspace/work/work';
import { RoomContext, type RoomContextValue } from '../room/context';
import { roomText } from '../room/messages';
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
  vi.restoreAllMocks();
});

const TEXT = '# Plan\n\ntyped before the failure\n';

type Engine = 'this' | 'other' | 'none';

/** "Project status" of a project whose save failed with `error` (none: it did not fail). */
async function open({ error = 'storage' as string | null, page = true, cloud = false, engine = (cloud ? 'this' : 'none') as Engine } = {}) {
  const db = new LocalCacheStore(localFake().run);
  const data = newWorkspaceRecord('P', '3f2504e0-4f89-41d3-9a0c-0305e82c3301');
  if (cloud) data.connection = { id: data.id, account: 'me', visibility: 1, role: 3 };
  const w = new Work(db, 'p:', data, new WorkspaceRecords(db, 'p:'), { id: 'me', session: 's' }, null);
  if (page) await w.createPage('Plan.md', TEXT);
  if (error) w.fail(error);
  const calls: string[] = [];
  const retry = vi.spyOn(w, 'retry').mockImplementation(async () => {
    calls.push('retry');
    w.clearError();
  });
  const sync = vi.fn(async () => {
    calls.push('sync');
  });
  const live = engine === 'none' ? null : { work: engine === 'this' ? w : {}, sync };
  const c = {
    w,
    s: { live, api: null, cloud: cloud },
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
  return { w, retry, sync, calls, redraw: () => view!.rerender(draw()) };
}

const section = () => document.querySelector('.status-save-error');
const buttons = () => [...document.querySelectorAll('.status-save-error button')].map((button) => button.textContent);
const press = (text: string) =>
  act(async () => [...document.querySelectorAll<HTMLButtonElement>('.status-save-error button')].find((button) => button.textContent === text)!.click());
const alertText = () => document.querySelector('.status-save-error [role="alert"]')?.textContent ?? null;

function clipboard(write: (text: string) => Promise<void>) {
  const writeText = vi.fn(write);
  Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true });
  return writeText;
}

describe('a failed save in "Project status"', () => {
  test.each([
    ['a folder-less project with its page open', { page: true }, ['Copy draft', 'Try again']],
    ['no page open', { page: false }, ['Try again']],
    ['a linked project with its page open', { cloud: true }, ['Copy draft', 'Try again']],
    ['a linked project with no page open', { cloud: true, page: false }, ['Try again']],
  ])('%s: the error with %j', async (_, options, offered) => {
    await open(options);
    const shown = section();
    expect(shown?.querySelector('p')?.textContent).toBe('Couldn’t save on this device. Copy your text.');
    // Right after the state line.
    expect(shown?.previousElementSibling?.className).toBe('status-state');
    expect(buttons()).toEqual(offered);
  });

  test.each([{ cloud: false }, { cloud: true }])('nothing while the saves go through (%j)', async (options) => {
    await open({ ...options, error: null });
    expect(section()).toBe(null);
    expect(document.body.textContent).not.toContain('Copy draft');
  });

  test.each([
    ['a project without a cloud link', { cloud: false }, ['retry']],
    ['a linked project whose sync runs', { cloud: true }, ['retry', 'sync']],
    ['a linked project while the running sync is another project’s', { cloud: true, engine: 'other' as Engine }, ['retry']],
  ])('"Try again" in %s: %j, then the section goes', async (_, options, wanted) => {
    const { retry, calls, redraw } = await open(options);
    await press('Try again');
    await settle();
    expect(retry).toHaveBeenCalledTimes(1);
    expect(calls).toEqual(wanted);
    redraw();
    expect(section()).toBe(null);
  });

  test('"Try again" stays, busy, while the retry runs, and a second press does not retry again', async () => {
    const { w, retry, sync } = await open({ cloud: true });
    let finish!: () => void;
    // As the workspace's retry does, the error is cleared before saving again.
    retry.mockImplementation(() => {
      w.clearError();
      return new Promise<void>((resolve) => (finish = resolve));
    });
    await press('Try again');
    const button = [...document.querySelectorAll<HTMLButtonElement>('.status-save-error button')].find((b) => b.textContent === 'Try again')!;
    expect(button.disabled).toBe(true);
    expect(section()?.getAttribute('aria-busy')).toBe('true');
    await press('Try again');
    expect(retry).toHaveBeenCalledTimes(1);
    await act(async () => finish());
    await settle();
    expect(sync).toHaveBeenCalledTimes(1);
    expect(section()).toBe(null);
  });

  test('a retry that fails shows its code, sends nothing and keeps "Try again"', async () => {
    const { w, retry, sync } = await open({ cloud: true });
    retry.mockImplementation(async () => {
      w.fail('folder_replaced');
      throw new QuillfenError('folder_replaced');
    });
    await press('Try again');
    await settle();
    expect(sync).not.toHaveBeenCalled();
    expect(alertText()).toBe('Different project in this folder. Sync stopped.');
    expect(buttons()).toEqual(['Copy draft', 'Try again']);
  });

  test('"Copy draft" puts the open page’s text as the editor holds it on the clipboard', async () => {
    const { w } = await open();
    (await w.load(w.page!.id)).edit('# Plan\n\ntyped after the failure\n');
    const writeText = clipboard(async () => {});
    await press('Copy draft');
    expect(writeText).toHaveBeenCalledTimes(1);
    expect(writeText.mock.calls[0]![0]).toBe(w.text(w.page!.id));
    expect(writeText.mock.calls[0]![0]).toContain('typed after the failure');
    expect(alertText()).toBe(null);
  });

  test('a refused clipboard write says so', async () => {
    await open();
    clipboard(async () => {
      throw new DOMException('denied', 'NotAllowedError');
    });
    await press('Copy draft');
    await settle();
    expect(alertText()).toBe('Couldn’t copy. Use the copy shortcut.');
  });
});
