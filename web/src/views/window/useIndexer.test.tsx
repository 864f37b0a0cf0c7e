// @vitest-environment jsdom
import { StrictMode } from 'react';
import { describe, expect, test } from 'vitest';
import { render, settle } from '../../shell/testing/render';
import { PageIndexer } from '../indexer';
import { usePageIndexer } from './useIndexer';
import type { RoomWork } from '../room/work';
import { PageTexts } from '../../workspace/search/texts';

function fakeWork(paths: string[]) {
  const pages = paths.map((path, i) => ({ id: `p${i}`, path, missing: false, shared: false }));
  const reads: string[][] = [];
  const work = {
    pages,
    data: { pages: Object.fromEntries(pages.map((p) => [p.id, p])) },
    docs: new Map(),
    indexText: new PageTexts(),
    isClosed: false,
    state: 'local',
    treeVersion: 1,
    inspectingFolder: false,
    folder: {
      readMany: async (list: string[]) => {
        reads.push(list);
        return list.map((path) => ({ path, file: { text: `text of ${path}` } }));
      },
    },
    report: () => {},
    onIndex: undefined as unknown,
    onIndexFiles: undefined as unknown,
    pauseIndex: undefined as unknown,
  };
  return { work, reads };
}

function Probe({ w, seen }: { w: RoomWork; seen: (PageIndexer | null)[] }) {
  seen.push(usePageIndexer(w));
  return null;
}

describe('the window’s page indexer', () => {
  test.each([
    ['a plain mount', false],
    ['a development double mount', true],
  ])('%s starts one indexer, which reads every page once and leaves with the window', async (_name, strict) => {
    const { work, reads } = fakeWork(['a.md', 'b.md', 'Notes/c.md']);
    const seen: (PageIndexer | null)[] = [];
    const node = <Probe w={work as unknown as RoomWork} seen={seen} />;
    const view = render(strict ? <StrictMode>{node}</StrictMode> : node);
    await settle();
    const running = PageIndexer.of(work as never);
    expect(running).toBeDefined();
    expect(seen.at(-1)).toBe(running);
    expect(work.onIndex).toBeTypeOf('function');
    expect(reads.flat().sort()).toEqual(['Notes/c.md', 'a.md', 'b.md']);
    expect(running!.query('text').hits.map((hit) => hit.path).sort()).toEqual(['Notes/c.md', 'a.md', 'b.md']);
    view.unmount();
    expect(PageIndexer.of(work as never)).toBeUndefined();
    expect(work.onIndex).toBeUndefined();
    expect(work.onIndexFiles).toBeUndefined();
    expect(work.pauseIndex).toBeUndefined();
  });

  test('a workspace closed before the microtask gets no indexer started', async () => {
    const { work, reads } = fakeWork(['a.md']);
    work.isClosed = true;
    const view = render(<Probe w={work as unknown as RoomWork} seen={[]} />);
    await settle();
    expect(PageIndexer.of(work as never)).toBeUndefined();
    expect(reads).toEqual([]);
    view.unmount();
  });
});
