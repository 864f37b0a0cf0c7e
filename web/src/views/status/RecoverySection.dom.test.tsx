// @vitest-environment jsdom
import { act } from 'react';
import { afterEach, describe, expect, test, vi } from 'vitest';
import { QuillfenError } from '../../shell/host/errors';
import { dictionary } from '../../shell/i18n/dictionary';
import { translator } from '../../shell/i18n/translator';
import { render, settle, type Rendered } from '../../shell/testing/render';
import type { Write } from '../../workspace/files/folder';
import type { RecoveryArchive } from '../../workspace/work/work';
import { roomText } from '../room/messages';
import { statusText } from './messages';
import { RecoverySection } from './RecoverySection';

const saved = vi.hoisted(() => [] as [string, Blob][]);
vi.mock('../../workspace/export/save', () => ({
  saveFile: async (_session: unknown, name: string, blob: Blob) => {
    saved.push([name, blob]);
    return true;
  },
}));

let view: Rendered | null = null;
afterEach(() => {
  view?.unmount();
  view = null;
  saved.length = 0;
});

const PAGE: Write = { path: 'Notes/a.md', expected: 'h1', text: '# A\n\nmine\n' };
const SIDE: Write = { path: '.quillfen/pages/p1.json', expected: 'h2', text: '{"id":"p1"}' };
const OTHER: Write = { path: 'Boards/plan.canvas', expected: 'h3', text: '{}' };
const GONE: Write = { path: 'Notes/old.md', expected: 'h4', text: null };

function open(archive: RecoveryArchive, writes: Write[], archiving: (file: Blob | null | undefined) => Promise<void> = async () => {}) {
  const copy = new Blob(['zip bytes'], { type: 'application/zip' });
  const w = {
    recovery: { writes, reason: 'conflict' },
    recoveryArchive: archive,
    folder: { selection: { id: 'grant-1' } },
    recoveryText: vi.fn(async (path: string) => writes.find((write) => write.path === path)!.text!),
    recoveryBackup: vi.fn(async () => copy),
    archiveRecovery: vi.fn(archiving),
  };
  const s = { desktop: true, user: null, openFolder: vi.fn(async () => {}) };
  const t = statusText(roomText('en', translator(dictionary, 'en')), 'en');
  view = render(<RecoverySection w={w as never} t={t} s={s} />);
  return { w, s, copy };
}

const section = () => document.querySelector('.status-recovery')!;
const rows = () =>
  [...section().querySelectorAll('.paged-list li')].map((li) => [li.querySelector('.offline-path')!.textContent, li.querySelector('button')?.textContent ?? null]);
const button = (text: string) => [...section().querySelectorAll<HTMLButtonElement>('button')].find((b) => b.textContent === text);
const choose = (file: File) => {
  const input = section().querySelector<HTMLInputElement>('input[type=file]')!;
  Object.defineProperty(input, 'files', { configurable: true, value: [file] });
  act(() => void input.dispatchEvent(new Event('change', { bubbles: true })));
};

describe('what the recovery section offers for each kind of draft', () => {
  test.each([
    ['deletions only: the draft stays', 'keep', [GONE], [], { input: false, archive: null, kept: true }],
    ['page texts: archived into page history', 'history', [PAGE, GONE], [[PAGE.path, 'Copy draft']], { input: false, archive: true, kept: false }],
    [
      'side files and other files: archived against the saved ZIP',
      'zip',
      [PAGE, SIDE, OTHER, GONE],
      [
        [PAGE.path, 'Copy draft'],
        [SIDE.path, 'Copy draft'],
        [OTHER.path, null],
      ],
      { input: true, archive: false, kept: false },
    ],
  ] as const)('%s', (_, archive, writes, listed, offered) => {
    open(archive, [...writes]);
    expect(section().textContent).toContain('Save interrupted. Check the files and draft.');
    expect(rows()).toEqual(listed);
    expect(button('Save draft as ZIP')?.disabled).toBe(false);
    expect(!!section().querySelector('input[type=file]')).toBe(offered.input);
    if (offered.input) expect(section().textContent).toContain('Select the saved ZIP to verify it');
    const archiving = button('Archive the draft');
    expect(archiving ? !archiving.disabled : null).toBe(offered.archive);
    expect(section().textContent?.includes('The draft stays on this device.')).toBe(offered.kept);
  });
});

describe('acting on the draft', () => {
  test('"Copy draft" puts the draft’s text of that file on the clipboard', async () => {
    const writeText = vi.fn(async () => {});
    Object.defineProperty(navigator, 'clipboard', { configurable: true, value: { writeText } });
    const { w } = open('zip', [PAGE, SIDE]);
    await act(async () => section().querySelectorAll<HTMLButtonElement>('.paged-list li button')[1]!.click());
    await settle();
    expect(w.recoveryText).toHaveBeenCalledWith(SIDE.path);
    expect(writeText).toHaveBeenCalledWith(SIDE.text);
    expect(rows()).toEqual([
      [PAGE.path, 'Copy draft'],
      [SIDE.path, 'Copied'],
    ]);
  });

  test('"Save draft as ZIP" saves the portable copy as Quillfen-recovery.zip', async () => {
    const { copy } = open('zip', [PAGE, SIDE]);
    await act(async () => button('Save draft as ZIP')!.click());
    await settle();
    expect(saved).toEqual([['Quillfen-recovery.zip', copy]]);
  });

  test('a chosen ZIP is handed to archiving; the folder then opens again', async () => {
    const { w, s } = open('zip', [PAGE, SIDE]);
    const file = new File(['zip bytes'], 'Quillfen-recovery.zip');
    choose(file);
    expect(button('Archive the draft')!.disabled).toBe(false);
    await act(async () => button('Archive the draft')!.click());
    await settle();
    expect(w.archiveRecovery).toHaveBeenCalledWith(file);
    expect(s.openFolder).toHaveBeenCalledWith({ id: 'grant-1' });
    expect(section().querySelector('[role=alert]')).toBe(null);
  });

  test('a page-text draft archives without a file', async () => {
    const { w, s } = open('history', [PAGE]);
    await act(async () => button('Archive the draft')!.click());
    await settle();
    expect(w.archiveRecovery).toHaveBeenCalledWith(null);
    expect(s.openFolder).toHaveBeenCalledTimes(1);
  });

  test.each([
    ['a ZIP that is not the saved copy', 'recovery_copy', 'This isn’t the ZIP saved for this draft. Select the exact copy. The draft stays on this device.'],
    ['a journal that moved on since the review', 'stale_edit', 'Document changed. Review it and try again.'],
  ])('%s: the error shows and the folder is not opened again', async (_, code, text) => {
    const { s } = open('zip', [PAGE, SIDE], async () => {
      throw new QuillfenError(code);
    });
    choose(new File(['other'], 'other.zip'));
    await act(async () => button('Archive the draft')!.click());
    await settle();
    expect(section().querySelector('[role=alert]')?.textContent).toBe(text);
    expect(s.openFolder).not.toHaveBeenCalled();
    // The choice stays: the user can pick again or retry.
    expect(button('Archive the draft')!.disabled).toBe(false);
  });
});
