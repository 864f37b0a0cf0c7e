// @vitest-environment jsdom
import { afterEach, describe, expect, test, vi } from 'vitest';
import { QuillfenError } from '../../shell/host/errors';
import { saveFile, saveStream } from './save';

const web = { desktop: false, user: null };
const blob = () => new Blob(['# Plan\n'], { type: 'text/markdown;charset=utf-8' });

afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
  vi.useRealTimers();
});

describe('saveFile in the web build', () => {
  test('shares the file where the browser shares files', async () => {
    const share = vi.fn(async (_: { files: File[] }) => undefined);
    vi.stubGlobal('navigator', { canShare: () => true, share });
    expect(await saveFile(web, 'Plan.md', blob())).toBe(true);
    const file = share.mock.calls[0]![0].files[0]!;
    expect([file.name, file.type, file.size]).toEqual(['Plan.md', 'text/markdown;charset=utf-8', 7]);
  });

  test('a closed share sheet is a cancel; another share failure is passed on', async () => {
    vi.stubGlobal('navigator', { canShare: () => true, share: () => Promise.reject(new DOMException('closed', 'AbortError')) });
    expect(await saveFile(web, 'Plan.md', blob())).toBe(false);
    vi.stubGlobal('navigator', { canShare: () => true, share: () => Promise.reject(new DOMException('no', 'NotAllowedError')) });
    await expect(saveFile(web, 'Plan.md', blob())).rejects.toThrow('no');
  });

  test('downloads through a link released after a minute where it cannot share', async () => {
    vi.useFakeTimers();
    vi.stubGlobal('navigator', {});
    const made = vi.fn((_: Blob) => 'blob:quillfen/1');
    const released = vi.fn();
    URL.createObjectURL = made;
    URL.revokeObjectURL = released;
    const clicked: string[] = [];
    vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(function (this: HTMLAnchorElement) {
      clicked.push(`${this.download} ${this.href}`);
    });
    expect(await saveFile(web, 'Plan.md', blob())).toBe(true);
    expect(clicked).toEqual(['Plan.md blob:quillfen/1']);
    expect(document.querySelector('a')).toBeNull();
    vi.advanceTimersByTime(59_999);
    expect(released).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(released).toHaveBeenCalledWith('blob:quillfen/1');
  });

  test('the guard is checked before anything is offered', async () => {
    const share = vi.fn();
    vi.stubGlobal('navigator', { canShare: () => true, share });
    const guard = {
      check: () => {
        throw new QuillfenError('stale_edit');
      },
      verify: () => undefined,
    };
    await expect(saveFile(web, 'board.json', blob(), guard)).rejects.toThrow('stale_edit');
    expect(share).not.toHaveBeenCalled();
  });

  test('a file made in pieces is offered whole once made; a failing guard offers nothing', async () => {
    const share = vi.fn(async (_: { files: File[] }) => undefined);
    vi.stubGlobal('navigator', { canShare: () => true, share });
    const write = async (sink: (bytes: Uint8Array) => Promise<void>) => {
      for (const part of ['PK', 'rest', '']) await sink(new TextEncoder().encode(part));
    };
    const guard = { check: () => undefined, verify: () => undefined };
    expect(await saveStream(web, 'Notes.zip', 'application/zip', write, guard)).toBe(true);
    const file = share.mock.calls[0]![0].files[0]!;
    expect([file.name, file.type, file.size]).toEqual(['Notes.zip', 'application/zip', 6]);
    const stale = {
      check: () => undefined,
      verify: () => {
        throw new QuillfenError('stale_edit');
      },
    };
    await expect(saveStream(web, 'Notes.zip', 'application/zip', write, stale)).rejects.toThrow('stale_edit');
    expect(share).toHaveBeenCalledTimes(1);
  });

  test('a writer that fills one buffer again for each piece gets a file of every piece', async () => {
    const share = vi.fn(async (_: { files: File[] }) => undefined);
    vi.stubGlobal('navigator', { canShare: () => true, share });
    const piece = new Uint8Array(2);
    const write = async (sink: (bytes: Uint8Array) => Promise<void>) => {
      for (const part of ['PK', 'ab', 'cd']) {
        piece.set(new TextEncoder().encode(part));
        await sink(piece);
      }
    };
    expect(await saveStream(web, 'Notes.zip', 'application/zip', write, { check: () => undefined, verify: () => undefined })).toBe(true);
    const file = share.mock.calls[0]![0].files[0]!;
    const text = await new Promise((resolve) => {
      const reader = new FileReader();
      reader.onload = () => resolve(reader.result);
      reader.readAsText(file);
    });
    expect(text).toBe('PKabcd');
  });
});
