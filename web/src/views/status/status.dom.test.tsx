// @vitest-environment jsdom
import { act } from 'react';
import { afterEach, beforeAll, describe, expect, test, vi } from 'vitest';
import { QuillfenError } from '../../shell/host/errors';
import { dictionary } from '../../shell/i18n/dictionary';
import { translator } from '../../shell/i18n/translator';
import { render, settle, type Rendered } from '../../shell/testing/render';
import type { OutboxEntry, Upload } from '../../workspace/records/records';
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

/** "Project status" of a synced cloud replica; `folder` stands it on a linked folder. */
function open(options: { folder?: boolean; engine?: boolean; uploads?: Upload[]; state?: Work['state'] } = {}) {
  const { work } = cloudWork();
  // Only whether a folder is there matters to these rows.
  if (options.folder) (work as { folder: unknown }).folder = {};
  const w = work;
  work.data.uploads.push(...(options.uploads ?? []));
  if (options.state) work.state = options.state;
  const sync = vi.fn(async () => {});
  const c = {
    w,
    s: { live: options.engine === false ? null : { work: w, sync }, api: null, cloud: true },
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

describe('queued attachments', () => {
  const card = (error?: string): Upload => ({ id: 'u1', path: 'Attachments/a.pdf', visibility: 1, cardFile: true, ...(error ? { error } : {}) });
  const published = (error?: string): Upload => ({ id: 'u1', path: 'Notes/b.png', visibility: 1, digest: 'ab', ...(error ? { error } : {}) });
  test.each([
    ['a failed card file of a cloud project', { uploads: [card('unexpected')] }, ['Try again']],
    ['a waiting card file of a cloud project', { uploads: [card()] }, []],
    ['a failed card file of a folder project', { folder: true, uploads: [card('unexpected')] }, ['Try again', 'Cancel upload']],
    ['a waiting card file of a folder project', { folder: true, uploads: [card()] }, ['Cancel upload']],
    ['a failed file the folder published', { folder: true, uploads: [published('unexpected')] }, ['Try again']],
    ['a failed upload while no sync runs', { engine: false, uploads: [card('unexpected')] }, []],
  ])('%s: listed with %j', (_, options, offered) => {
    open(options);
    expect(document.querySelector('.status-uploads li .offline-path')?.textContent).toBe(options.uploads[0]!.path);
    expect(buttons('.status-uploads')).toEqual(offered);
  });

  test('"Try again" clears the error and runs an exchange; the body stays queued', async () => {
    const { work, sync, redraw } = open({ uploads: [card('unexpected')] });
    expect(document.querySelector('.status-uploads')?.textContent).toContain('Try again');
    await press('.status-uploads', 'Try again');
    await settle();
    expect(work.data.uploads.map((upload) => [upload.id, upload.error])).toEqual([['u1', undefined]]);
    expect(sync).toHaveBeenCalledTimes(1);
    redraw();
    expect(buttons('.status-uploads')).toEqual([]);
  });

  test('"Cancel upload" in a folder project drops the card file’s upload, and the list with it', async () => {
    const { work, sync, redraw } = open({ folder: true, uploads: [card()] });
    await press('.status-uploads', 'Cancel upload');
    expect(work.data.uploads).toEqual([]);
    expect(sync).not.toHaveBeenCalled();
    redraw();
    expect(document.querySelector('.status-uploads')).toBe(null);
  });
});

describe('"Keep mine" on a board change refused for its board', () => {
  test.each([
    ['names the board’s version', [4], ['Keep mine', 'Use server version']],
    ['names none', undefined, ['Use server version']],
  ])('offered only when the refusal %s', (_, details, offered) => {
    const { work, redraw } = open({ state: 'paused' });
    const [board] = Object.values(work.data.boards);
    work.data.queue.push({ id: 'e1', visibility: 1, queued: 0, attempted: true, change: { kind: 'board', id: board!.id, data: board!.data, expected: 3 } });
    work.data.issue = { id: 'e1', code: 'board_changed', ...(details ? { details } : {}) };
    redraw();
    expect(buttons('.status-issue')).toEqual(offered);
  });
});

describe('the dialog’s error line', () => {
  test('a failure with the code "storage" reads as the error, not as the storage heading', async () => {
    const { sync } = open();
    sync.mockRejectedValueOnce(new Error('storage'));
    await press('.status-sync', 'Sync now');
    await settle();
    expect(document.querySelector('.project-status [role="alert"]')?.textContent).toBe('Couldn’t save on this device. Copy your text.');
  });
});

describe('a choice made on an issue that moved on before the panel drew again', () => {
  /** Shows a board change refused with `other_code` ("Use server version" only), its engine's `resolve` recorded. */
  function refused() {
    const opened = open({ state: 'paused' });
    const { work, c } = opened;
    const [board] = Object.values(work.data.boards);
    const entry = (id: string): OutboxEntry => ({ id, visibility: 1, queued: 0, attempted: true, change: { kind: 'board', id: board!.id, data: board!.data, expected: 3 } });
    work.data.queue.push(entry('e1'), entry('e2'));
    work.data.issue = { id: 'e1', code: 'invalid_request' };
    const resolve = vi.fn(async () => {});
    Object.assign((c as unknown as { s: { live: object } }).s.live, { resolve });
    opened.redraw();
    expect(buttons('.status-issue')).toEqual(['Use server version']);
    return { ...opened, entry, resolve };
  }

  test.each([
    ['the issue', ({ work }: ReturnType<typeof refused>) => void (work.data.issue = { id: 'e1', code: 'invalid_request' })],
    ['the queue’s head', ({ work, entry }: ReturnType<typeof refused>) => void (work.data.queue[0] = entry('e1'))],
    ['the audience', ({ work }: ReturnType<typeof refused>) => void ((work.data.connection as unknown as { visibility: number }).visibility = 2)],
    ['the role', ({ work }: ReturnType<typeof refused>) => void ((work.data.connection as unknown as { role: number }).role = 2)],
    ['the engine', ({ c }: ReturnType<typeof refused>) => void ((c as unknown as { s: { live: object } }).s.live = { ...(c as unknown as { s: { live: object } }).s.live })],
  ])('%s changed: nothing is resolved and the panel asks to look again', async (_, change) => {
    const shown = refused();
    change(shown);
    await press('.status-issue', 'Use server version');
    await settle();
    expect(shown.resolve).not.toHaveBeenCalled();
    expect(document.querySelector('.form-error')?.textContent).toBe('Document changed. Review it and try again.');
  });

  test('drawn again after the change, the choice goes to the issue now shown', async () => {
    const shown = refused();
    shown.work.data.issue = { id: 'e1', code: 'invalid_request' };
    shown.redraw();
    await press('.status-issue', 'Use server version');
    await settle();
    expect(shown.resolve.mock.calls.map((call) => (call as unknown[])[0])).toEqual(['theirs']);
    expect(document.querySelector('.form-error')).toBe(null);
  });
});

describe('after a transfer action fails', () => {
  test.each([
    ['stale_edit', 'The data or your access changed. Choose the server version again and review the result before confirming.'],
    ['not_resolvable', 'The edits couldn’t be separated safely from the move. The queue is paused. Check access, list names and card placements on both boards, then choose the server version again.'],
    ['network', 'Couldn’t connect to the server.'],
  ])('%s says so under the refused move', async (code, text) => {
    const { work, c, redraw } = open({ state: 'paused' });
    const [board] = Object.values(work.data.boards);
    work.data.queue.push({ id: 'g1', visibility: 1, queued: 0, attempted: true, transfer: { first: 'g1', index: 0, size: 3 }, change: { kind: 'board', id: board!.id, data: board!.data, expected: 3 } });
    work.data.issue = { id: 'g1', code: 'check_transfer' };
    const resolve = vi.fn(async () => {
      throw new QuillfenError(code);
    });
    Object.assign((c as unknown as { s: { live: object } }).s.live, { resolve });
    redraw();
    expect(buttons('.status-issue')).toEqual(['Retry sending', 'Use server version']);
    await press('.status-issue', 'Use server version');
    await settle();
    expect(resolve).toHaveBeenCalledTimes(1);
    expect(document.querySelector('.form-error')?.textContent).toBe(text);
  });
});

describe('a card change refused with "invalid_field"', () => {
  /** The fixture's card change, refused, naming list `list` of its shared board. */
  function refusedNaming(list: 'kept' | 'gone') {
    const opened = open({ state: 'paused' });
    const { work } = opened;
    const [board] = Object.values(work.data.boards);
    board!.data.lists = [{ id: 'l-kept', name: 'Doing' }] as NonNullable<typeof board>["data"]["lists"];
    const [card] = Object.values(work.data.tasks);
    const patch = { [`list:${board!.id}`]: list === 'kept' ? 'l-kept' : 'l-gone' };
    work.data.queue.push({ id: 'e1', visibility: 1, queued: 0, attempted: true, change: { kind: 'task', id: card!.id, patch, expected: { title: 1 } } });
    work.data.issue = { id: 'e1', code: 'invalid_field' };
    opened.redraw();
    return opened;
  }

  test.each([
    ['names a list its board lost', 'gone', 'A list or label was removed. Send this card without the removed references and keep its other data and later edits.', ['Send without removed lists and labels', 'Use server version']],
    ['names only lists its board has', 'kept', null, ['Use server version']],
  ] as const)('%s: what the panel says and offers', (_, list, text, offered) => {
    const { work } = refusedNaming(list);
    expect(work.data.sharedBoards.length).toBe(1);
    const said = document.querySelector('.status-issue p')?.textContent;
    if (text) expect(said).toBe(text);
    else expect(said).not.toContain('A list or label was removed');
    expect(buttons('.status-issue')).toEqual(offered);
  });
});
