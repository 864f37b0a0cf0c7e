// @vitest-environment jsdom
import { act } from 'react';
import { afterEach, beforeAll, describe, expect, test, vi } from 'vitest';
import { render, type Rendered } from '../../shell/testing/render';
import { PageDoc } from '../../workspace/document/pagedoc';
import { RoomContext, type RoomContextValue } from '../room/context';
import { roomText } from '../room/messages';
import { DeleteBoard, EmbedBoard, LinkPage, RenameBoard, RenameColumn, RestoreRevision } from './writing';

beforeAll(() => {
  // jsdom has no modal dialogs.
  HTMLDialogElement.prototype.showModal ??= function (this: HTMLDialogElement) {
    this.open = true;
  };
  HTMLDialogElement.prototype.close ??= function (this: HTMLDialogElement) {
    this.open = false;
  };
});

const BOARD = '5a0c1e9e-2f7b-4c1d-9a51-0d6c1f3b7e21';

function room(pages: { id: string; path: string; shared?: boolean }[], text: string) {
  const doc = PageDoc.open(text);
  const records = Object.fromEntries(pages.map((p) => [p.id, { shared: false, version: 1, ...p }]));
  const boards = { [BOARD]: { id: BOARD, version: 1, data: { name: 'Road|map', closed: false } }, b2: { id: 'b2', version: 1, data: { name: 'Old', closed: true } } };
  const w = {
    data: { pages: records, boards, sharedBoards: [] as string[] },
    pages: Object.values(records),
    boards: Object.values(boards),
    docs: new Map([['p1', doc]]),
    isClosed: false,
    state: 'local',
    accessVersion: 3,
    connection: null,
    canWritePage: () => true,
    canEdit: () => true,
    linked: () => undefined,
    cardsFor: () => [] as { block?: string }[],
    load: async () => doc,
    flush: vi.fn(async () => {}),
    action: (fn: () => Promise<unknown>) => void fn(),
    saveBoard: vi.fn(),
    removeBoard: vi.fn(),
  };
  const c = { w, t: roomText('en'), show: vi.fn(), focus: vi.fn(), inspect: vi.fn(), locale: 'en' } as unknown as RoomContextValue;
  return { doc, w, c };
}

let view: Rendered | null = null;
afterEach(() => {
  view?.unmount();
  view = null;
});

const rows = () => [...document.querySelectorAll<HTMLButtonElement>('dialog .row')];
const click = async (label: string) => {
  const row = rows().find((el) => el.textContent === label);
  if (!row) throw new Error(`no row ${label}: ${rows().map((el) => el.textContent)}`);
  await act(async () => row.click());
  await act(async () => {});
};

describe('the page link dialog', () => {
  const pages = [
    { id: 'p1', path: 'notes/Here.md' },
    { id: 'p2', path: 'notes/a#b.md' },
    { id: 'p3', path: 'Shared.md', shared: true },
    { id: 'p4', path: 'Plan.md' },
    { id: 'p5', path: 'old/Plan.md' },
  ];

  test('writes an encoded relative link after the block and focuses it', async () => {
    const { doc, c } = room(pages, '# Here\n\nText\n');
    const block = doc.blocks[2]!.id;
    view = render(<RoomContext.Provider value={c}><LinkPage popup={{ type: 'linkPage', page: 'p1', block }} close={() => {}} /></RoomContext.Provider>);
    await click('notes/a#b.md');
    expect(doc.text).toBe('# Here\n\nText\n[[a%23b.md|a#b]]\n');
    expect(c.w.flush).toHaveBeenCalled();
    expect(c.focus).toHaveBeenCalledWith(doc.blocks[3]!.id);
  });

  test('a name two pages carry is written as a path', async () => {
    const { doc, c } = room(pages, 'Text');
    view = render(<RoomContext.Provider value={c}><LinkPage popup={{ type: 'linkPage', page: 'p1', block: doc.blocks[0]!.id }} close={() => {}} /></RoomContext.Provider>);
    await click('Plan.md');
    expect(doc.text).toBe('Text\n[[../Plan.md|Plan]]');
  });

  test('a page changed since the dialog opened is not written to', async () => {
    const { doc, c } = room(pages, 'Text');
    view = render(<RoomContext.Provider value={c}><LinkPage popup={{ type: 'linkPage', page: 'p1', block: doc.blocks[0]!.id }} close={() => {}} /></RoomContext.Provider>);
    doc.edit('Text more');
    await click('Plan.md');
    expect(doc.text).toBe('Text more');
    expect(document.querySelector('.form-error')?.textContent).toBeTruthy();
  });

  test('a shared page lists only shared pages', async () => {
    const { doc, c } = room(pages.map((p) => (p.id === 'p1' ? { ...p, shared: true } : p)), 'Text');
    view = render(<RoomContext.Provider value={c}><LinkPage popup={{ type: 'linkPage', page: 'p1', block: doc.blocks[0]!.id }} close={() => {}} /></RoomContext.Provider>);
    expect(rows().map((el) => el.textContent)).toEqual(['notes/Here.md', 'Shared.md']);
  });
});

test('an embedded board is its escaped name in bold with the board in the line’s layout, and room below', async () => {
  const { doc, c } = room([{ id: 'p1', path: 'Here.md' }], 'Text');
  view = render(<RoomContext.Provider value={c}><EmbedBoard popup={{ type: 'embed', page: 'p1', block: doc.blocks[0]!.id }} close={() => {}} /></RoomContext.Provider>);
  expect(rows().map((el) => el.textContent)).toEqual(['Road|map', 'New board']);
  await click('Road|map');
  expect(document.querySelector('.form-error')?.textContent ?? null).toBe(null);
  expect(doc.text).toBe('Text\n**Road&#124;map**\n');
  expect(doc.meta(doc.blocks[1]!.id).view).toBe(BOARD);
  expect(c.focus).toHaveBeenCalledWith(doc.blocks[2]!.id);
});

const submit = async () => {
  await act(async () => document.querySelector<HTMLFormElement>('dialog form')!.requestSubmit());
  await act(async () => {});
};

describe('restoring a revision', () => {
  const open = async (c: RoomContextValue, text: string) => {
    view = render(<RoomContext.Provider value={c}><RestoreRevision popup={{ type: 'restore', page: 'p1', text }} close={() => {}} /></RoomContext.Provider>);
    await act(async () => {});
  };

  test('replaces the text as one undo step', async () => {
    const { doc, c } = room([{ id: 'p1', path: 'Here.md' }], 'new\n');
    await open(c, 'old\n');
    await submit();
    expect(doc.text).toBe('old\n');
    expect(c.w.flush).toHaveBeenCalled();
    doc.undo();
    expect(doc.text).toBe('new\n');
  });

  test('that would take a card’s line is refused', async () => {
    const { doc, c } = room([{ id: 'p1', path: 'Here.md' }], 'a\n- [ ] task\n');
    const block = doc.blocks[1]!.id;
    (c.w as unknown as { cardsFor: () => unknown[] }).cardsFor = () => [{ block }];
    await open(c, 'a\n');
    await submit();
    expect(doc.text).toBe('a\n- [ ] task\n');
    expect(document.querySelector('.form-error')?.textContent).toBe('Similar blocks found. Pick a line for the task.');
  });

  test('over a page changed since the dialog opened is refused', async () => {
    const { doc, c } = room([{ id: 'p1', path: 'Here.md' }], 'new\n');
    await open(c, 'old\n');
    doc.edit('newer\n');
    await submit();
    expect(doc.text).toBe('newer\n');
    expect(document.querySelector('.form-error')?.textContent).toBe('stale_edit');
  });
});

describe('the board dialogs refuse a board changed since they opened', () => {
  const cases = [
    ['rename', (popup: { board: string }) => <RenameBoard popup={{ type: 'renameBoard', ...popup }} close={() => {}} />, BOARD, 'saveBoard'],
    ['rename a column', (popup: { board: string }) => <RenameColumn popup={{ type: 'renameColumn', stage: 'todo', ...popup }} close={() => {}} />, BOARD, 'saveBoard'],
    ['delete', (popup: { board: string }) => <DeleteBoard popup={{ type: 'deleteBoard', ...popup }} close={() => {}} />, 'b2', 'removeBoard'],
  ] as const;
  test.each(cases)('%s', async (_name, dialog, board, write) => {
    const { c } = room([{ id: 'p1', path: 'Here.md' }], 'x');
    view = render(<RoomContext.Provider value={c}>{dialog({ board })}</RoomContext.Provider>);
    const boards = c.w.data.boards as Record<string, { data: Record<string, unknown> }>;
    // Renamed by another view: the version of a board on this device stays as it was.
    boards[board] = { ...boards[board]!, data: { ...boards[board]!.data, name: 'Elsewhere' } };
    await submit();
    expect((c.w as unknown as Record<string, ReturnType<typeof vi.fn>>)[write]).not.toHaveBeenCalled();
    expect(document.querySelector('.form-error')?.textContent).toBe('stale_edit');
  });
});
