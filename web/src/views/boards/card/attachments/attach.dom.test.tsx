// @vitest-environment jsdom
// The attach dialog: while its files go up it shows the plans being uploaded, whatever the
// workspace does meanwhile (its sync under way, the first files already project files), and its
// list of the project's files as it was; else that list follows the project, the uploads and the
// card.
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

function open(work: ReturnType<typeof cloudWork>['work'], card: ReturnType<typeof cloudWork>['card'], round: () => Promise<void>) {
  const t = cardText('en', (key) => key);
  function Window() {
    useWork(work as unknown as RoomWork);
    return <CardAttachments w={work} t={t} locale="en" card={card()} project="P" round={round} showStatus={vi.fn()} api={null} session={{} as never} adding={0} />;
  }
  view = render(<Window />);
  act(() => button('.card-attachments button', 'Attach').click());
}

function button(selector: string, text: string): HTMLButtonElement {
  return [...document.querySelectorAll<HTMLButtonElement>(selector)].find((el) => el.textContent === text)!;
}

function picked(name: string): File {
  const bytes = new Uint8Array(4).fill(7);
  return { name, size: bytes.length, arrayBuffer: async () => bytes.buffer } as unknown as File;
}

describe('the attach dialog while uploading', () => {
  test('each round sees the plans being uploaded and their progress, no refusal, and the project\'s files as they were', async () => {
    const { work, card } = cloudWork();
    work.model.asset('remote', '00000000-0000-4000-8000-0000000000b1', { path: 'Attachments/z.pdf', size: 10, version: 1, deleted: false });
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
    open(work, card, round);
    const input = document.querySelector<HTMLInputElement>('.attach-dialog input[type=file]')!;
    Object.defineProperty(input, 'files', { configurable: true, value: [picked('a.pdf'), picked('b.pdf')] });
    act(() => void input.dispatchEvent(new Event('change', { bubbles: true })));
    const shown = () => ({
      names: [...document.querySelectorAll('.attach-review .card-file-name')].map((el) => el.textContent),
      progress: document.querySelector('.attach-dialog [role="status"]')?.textContent ?? null,
      alert: document.querySelector('.attach-dialog [role="alert"]')?.textContent ?? null,
      listed: [...document.querySelectorAll('.attach-dialog section[aria-label="From project"] .card-file-name')].map((el) => el.textContent),
    });
    const listed = ['Attachments/z.pdf'];
    expect(shown()).toEqual({ names: ['Attachments/a.pdf', 'Attachments/b.pdf'], progress: null, alert: null, listed });
    act(() => button('.attach-dialog .dialog-actions button', 'Upload and attach').click());
    const seen = [];
    for (let n = 0; n < 2; n++) {
      await settle();
      seen.push(shown());
      await act(async () => waiting.shift()!());
    }
    await settle();
    // a.pdf is a project file by the second round: listed, it would be offered beside z.pdf.
    expect(seen).toEqual([
      { names: ['Attachments/a.pdf', 'Attachments/b.pdf'], progress: 'Uploaded: 0 of 2', alert: null, listed },
      { names: ['Attachments/a.pdf', 'Attachments/b.pdf'], progress: 'Uploaded: 1 of 2', alert: null, listed },
    ]);
    expect(document.querySelector('.attach-dialog')).toBeNull();
    expect(card().data.attachments).toHaveLength(2);
  });
});

describe("the dialog's list of the project's files", () => {
  const id = (n: number) => `00000000-0000-4000-8000-0000000000a${n}`;
  const file = (n: number, name: string) => ({ id: id(n), path: `Attachments/${name}`, size: 10, version: 1, deleted: false });

  test('follows the project, the uploads and the card', () => {
    const { work, card } = cloudWork();
    work.model.asset('remote', id(1), file(1, 'a.pdf'));
    open(work, card, async () => {});
    const listed = () => [...document.querySelectorAll('.attach-dialog section[aria-label="From project"] .card-file-name')].map((el) => el.textContent);
    const steps: [string, () => void, string[]][] = [
      ['at first', () => {}, ['Attachments/a.pdf']],
      ['a new file of the project', () => work.model.asset('remote', id(2), file(2, 'b.pdf')), ['Attachments/a.pdf', 'Attachments/b.pdf']],
      ['a file still uploading', () => (work.data.uploads.push({ id: id(3), path: 'Attachments/c.pdf', visibility: 1 }), work.model.asset('remote', id(3), file(3, 'c.pdf'))), ['Attachments/a.pdf', 'Attachments/b.pdf']],
      ['its upload done', () => work.applyRemote(() => work.data.uploads.splice(0, 1)), ['Attachments/a.pdf', 'Attachments/b.pdf', 'Attachments/c.pdf']],
      ['one attached to the card', () => work.changeCard(card(), { attachments: [id(1)] }), ['Attachments/b.pdf', 'Attachments/c.pdf']],
      ['one gone from the project', () => work.model.asset('remote', id(2), undefined), ['Attachments/c.pdf']],
    ];
    for (const [name, change, paths] of steps) {
      act(() => {
        change();
        work.render();
      });
      expect(listed(), name).toEqual(paths);
    }
  });
});
