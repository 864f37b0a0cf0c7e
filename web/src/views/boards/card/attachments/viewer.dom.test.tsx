// @vitest-environment jsdom
// A PDF of a project with a folder opens in the desktop's viewer only when the folder's file is
// still the attached one; the page itself draws no PDF.
import { act } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { render, settle, type Rendered } from '../../../../shell/testing/render';
import type { Work } from '../../../../workspace/work/work';
import { cardText } from '../messages';
import { FileViewer } from './FileViewer';
import type { Asset } from './model';

vi.mock('./load', () => ({ loadFile: () => () => {} }));

const PDF: Asset = { id: '00000000-0000-4000-8000-0000000000a1', path: 'Plans/Attachments/plan.pdf', size: 120, version: 3, type: 'application/pdf', digest: 'ab12' };

let view: Rendered | null = null;
afterEach(() => {
  view?.unmount();
  view = null;
});

function open(file: Asset, folder: { mediaDigest: (path: string) => Promise<{ size: number; digest: string }>; show: (path: string, open: boolean) => Promise<null> } | null) {
  // Error codes fall back to the window's texts, here the codes themselves.
  const t = cardText('en', (key) => key);
  view = render(<FileViewer w={{ folder } as unknown as Work} t={t} locale="en" api={{ assets: vi.fn() }} session={{} as never} file={file} close={() => {}} />);
  return [...document.querySelectorAll<HTMLButtonElement>('button')].find((el) => el.textContent === 'Open in default app') ?? null;
}

describe('Open in default app', () => {
  it.each([
    ['the same file', { size: 120, digest: 'ab12' }, ['Plans/Attachments/plan.pdf'], null],
    ['a file changed on disk', { size: 120, digest: 'ff00' }, [], 'attachment_changed'],
    ['a file of another size', { size: 121, digest: 'ab12' }, [], 'attachment_changed'],
  ])('%s', async (_name, onDisk, opened, said) => {
    const shown: string[] = [];
    const button = open(PDF, { mediaDigest: async () => onDisk, show: async (path, really) => (really && shown.push(path), null) });
    await act(async () => button!.click());
    await settle();
    expect(shown).toEqual(opened);
    expect(document.querySelector('[role="alert"]')?.textContent ?? null).toBe(said);
  });

  it('is offered only for PDFs of projects with a folder', () => {
    const folder = { mediaDigest: vi.fn(), show: vi.fn() };
    expect(open(PDF, null)).toBeNull();
    view!.unmount();
    expect(open({ ...PDF, type: 'video/mp4', path: 'a.mp4' }, folder)).toBeNull();
  });
});
