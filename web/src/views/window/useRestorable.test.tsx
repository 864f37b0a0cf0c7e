// @vitest-environment jsdom
import { describe, expect, test } from 'vitest';
import { render, settle } from '../../shell/testing/render';
import type { RoomWork } from '../room/work';
import { useRestorable } from './useRestorable';

/** A workspace whose answers the test gives, one per ask, in order. */
function fakeWork() {
  const asks: { id: string; answer: (value: boolean | Error) => Promise<void> }[] = [];
  const work = {
    pageStateVersion: 1,
    metadata: { members: 1 },
    docs: new Map<string, unknown>(),
    restorable: (id: string) =>
      new Promise<boolean>((resolve, reject) => {
        asks.push({ id, answer: (value) => (value instanceof Error ? reject(value) : resolve(value), settle()) });
      }),
  };
  return { work, asks };
}

function Probe({ w, id, seen }: { w: RoomWork; id: string; seen: (boolean | null)[] }) {
  seen.push(useRestorable(w, id));
  return null;
}

function mount(work: ReturnType<typeof fakeWork>['work'], id: string) {
  const seen: (boolean | null)[] = [];
  const view = render(<Probe w={work as unknown as RoomWork} id={id} seen={seen} />);
  return { seen, show: (next: string) => view.rerender(<Probe w={work as unknown as RoomWork} id={next} seen={seen} />), view };
}

describe('whether a missing page offers to restore it', () => {
  test('nothing until this page is answered, and never the answer for another page', async () => {
    const { work, asks } = fakeWork();
    const { seen, show, view } = mount(work, 'a');
    expect(seen.at(-1)).toBeNull();
    await asks[0]!.answer(true);
    expect(seen.at(-1)).toBe(true);
    show('b');
    expect(seen.at(-1)).toBeNull();
    show('c');
    // b's answer comes after the view moved on to c.
    await asks[1]!.answer(true);
    expect(seen.at(-1)).toBeNull();
    await asks[2]!.answer(false);
    expect(seen.at(-1)).toBe(false);
    expect(asks.map((ask) => ask.id)).toEqual(['a', 'b', 'c']);
    view.unmount();
  });

  test('a failed ask offers nothing', async () => {
    const { work, asks } = fakeWork();
    const { seen, view } = mount(work, 'a');
    await asks[0]!.answer(new Error('storage'));
    expect(seen.at(-1)).toBe(false);
    view.unmount();
  });

  test.each<[string, (work: ReturnType<typeof fakeWork>['work']) => void]>([
    ['the pages\' state', (work) => void work.pageStateVersion++],
    ['the side files held', (work) => void work.metadata.members++],
    ['the page\'s document in memory', (work) => void work.docs.set('a', {})],
  ])('a change of %s: asked again, the last answer shown meanwhile', async (_name, change) => {
    const { work, asks } = fakeWork();
    const { seen, show, view } = mount(work, 'a');
    await asks[0]!.answer(true);
    change(work);
    show('a');
    expect(asks).toHaveLength(2);
    expect(seen.at(-1)).toBe(true);
    await asks[1]!.answer(false);
    expect(seen.at(-1)).toBe(false);
    view.unmount();
  });

  test('an earlier ask answered after a later one is not shown', async () => {
    const { work, asks } = fakeWork();
    const { seen, show, view } = mount(work, 'a');
    work.pageStateVersion++;
    show('a');
    await asks[1]!.answer(false);
    await asks[0]!.answer(true);
    expect(seen.at(-1)).toBe(false);
    view.unmount();
  });
});
