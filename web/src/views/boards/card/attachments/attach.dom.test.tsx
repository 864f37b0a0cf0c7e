// @vitest-environment jsdom
// The attach dialog while its files go up: it shows the plans being uploaded, whatever the
// workspace does meanwhile (its sync under way, the first files already project files).
import { act } from 'react';
import { afterEach, describe, expect, test, vi } from 'vitest';
import { render, settle, type Rendered } from '../../../../shell/testing/render';
import { useWork } from '../../../room/useWork';
import type { RoomWork } from '../../../room/work';
import { cardText } from '../messages';
import { CardAttachments } from './CardAttachments';
import { cloudWork, serviceRound } from './fixture';

let view: Rendered | null = null;
afterEach(() => {
  view?.unmount();
  view = null;
});

function picked(name: string): File {
  const bytes = new Uint8Array(4).fill(7);
  return { name, size: bytes.length, arrayBuffer: async () => bytes.buffer } as unknown as File;
}

describe('the attach dialog while uploading', () => {
  test('each round sees the plans being uploaded and their progress, and no refusal', async () => {
    const { work, card } = cloudWork();
    const t = cardText('en', (key) => key);
    // Each round of the sync: the state it sets while it runs is drawn, then the test lets it go on.
    const waiting: (() => void)[] = [];
    const service = serviceRound(work);
    const round = async () => {
      work.state = 'syncing';
      work.render();
      await new Promise<void>((resolve) => waiting.push(resolve));
      await service();
      work.state = 'synced';
      work.render();
    };
    function Window() {
      useWork(work as unknown as RoomWork);
      return <CardAttachments w={work} t={t} locale="en" card={card()} project="P" round={round} showStatus={vi.fn()} api={null} session={{} as never} adding={0} />;
    }
    view = render(<Window />);
    const buttons = (selector: string, text: string) => [...document.querySelectorAll<HTMLButtonElement>(selector)].find((el) => el.textContent === text)!;
    act(() => buttons('.card-attachments button', 'Attach').click());
    const input = document.querySelector<HTMLInputElement>('.attach-dialog input[type=file]')!;
    Object.defineProperty(input, 'files', { configurable: true, value: [picked('a.pdf'), picked('b.pdf')] });
    act(() => void input.dispatchEvent(new Event('change', { bubbles: true })));
    const shown = () => ({
      names: [...document.querySelectorAll('.attach-review .card-file-name')].map((el) => el.textContent),
      progress: document.querySelector('.attach-dialog [role="status"]')?.textContent ?? null,
      alert: document.querySelector('.attach-dialog [role="alert"]')?.textContent ?? null,
    });
    expect(shown()).toEqual({ names: ['Attachments/a.pdf', 'Attachments/b.pdf'], progress: null, alert: null });
    act(() => buttons('.attach-dialog .dialog-actions button', 'Upload and attach').click());
    const seen = [];
    for (let n = 0; n < 2; n++) {
      await settle();
      seen.push(shown());
      await act(async () => waiting.shift()!());
    }
    await settle();
    expect(seen).toEqual([
      { names: ['Attachments/a.pdf', 'Attachments/b.pdf'], progress: 'Uploaded: 0 of 2', alert: null },
      { names: ['Attachments/a.pdf', 'Attachments/b.pdf'], progress: 'Uploaded: 1 of 2', alert: null },
    ]);
    expect(document.querySelector('.attach-dialog')).toBeNull();
    expect(card().data.attachments).toHaveLength(2);
  });
});
