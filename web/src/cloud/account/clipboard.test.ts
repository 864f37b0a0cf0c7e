import { afterEach, describe, expect, test, vi } from 'vitest';
import { errorCode, QuillfenError } from '../../shell/host/errors';
import { copyPending } from './clipboard';

afterEach(() => {
  vi.unstubAllGlobals();
});

/** A clipboard that takes items as the web view does: it waits for each item's data. */
function clipboard(refuse: boolean) {
  const copied: string[] = [];
  class Item {
    constructor(readonly data: Record<string, Promise<Blob>>) {}
  }
  vi.stubGlobal('ClipboardItem', Item);
  vi.stubGlobal('navigator', {
    clipboard: {
      write: async (items: Item[]) => {
        const blob = await items[0]!.data['text/plain']!;
        if (refuse) throw new Error('NotAllowedError');
        copied.push(await blob.text());
      },
      writeText: async () => {
        throw new Error('writeText is refused after the click');
      },
    },
  });
  return copied;
}

const outcome = (promise: Promise<void>) => promise.then(() => 'copied', errorCode);

describe('copyPending', () => {
  test.each([
    ['the text is read and copied', false, () => Promise.resolve('draft text'), 'copied', ['draft text']],
    ['a refused read fails with its own code', false, () => Promise.reject(new QuillfenError('unsupported')), 'unsupported', []],
    ['a refused copy is clipboard_write', true, () => Promise.resolve('draft text'), 'clipboard_write', []],
    ['a refused read wins over a refused copy', true, () => Promise.reject(new QuillfenError('denied')), 'denied', []],
  ])('%s', async (_, refuse, read, code, copied) => {
    const held = clipboard(refuse);
    expect(await outcome(copyPending(read()))).toBe(code);
    expect(held).toEqual(copied);
  });

  test('without ClipboardItem the text is written once read', async () => {
    const writeText = vi.fn(async () => {});
    vi.stubGlobal('ClipboardItem', undefined);
    vi.stubGlobal('navigator', { clipboard: { writeText } });
    await copyPending(Promise.resolve('plain'));
    expect(writeText).toHaveBeenCalledWith('plain');
  });
});
