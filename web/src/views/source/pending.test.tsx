// @vitest-environment jsdom
import { act } from 'react';
import { afterEach, expect, test } from 'vitest';
import { render, type Rendered } from '../../shell/testing/render';
import { preloadable } from '../../shell/ui/preloadable';
import { SourceLoaded } from './pending';

let view: Rendered | null = null;
afterEach(() => {
  view?.unmount();
  view = null;
});

const Editor = () => <p className="editor">editor</p>;

// A component that suspends is shown by React no sooner than ~300 ms after its fallback (not in
// act's tests): the editor must not render before its code is there, so it never suspends.
test("the source editor's code not loaded: a placeholder, the page held, the editor shown unsuspended once loaded, the page let go two frames after", async () => {
  let loaded: (component: typeof Editor) => void = () => {};
  const chunk = preloadable(() => new Promise<typeof Editor>((resolve) => (loaded = resolve)));
  const holds: string[] = [];
  const released: string[] = [];
  const documents = {
    undrawnView: (page: string) => {
      holds.push(page);
      return () => void released.push(page);
    },
  };
  // Stands for the lazy editor: it suspends when rendered before its code is there.
  let suspended = 0;
  const Lazy = () => {
    if (!chunk.ready()) {
      suspended++;
      throw chunk.preload();
    }
    return <chunk.Component />;
  };
  view = render(
    <SourceLoaded chunk={chunk} documents={documents} page="p1">
      <Lazy />
    </SourceLoaded>,
  );
  expect(document.querySelector('.spinner')).not.toBeNull();
  expect(holds).toEqual(['p1']);
  await act(async () => loaded(Editor));
  expect(document.querySelector('.editor')?.textContent).toBe('editor');
  expect(suspended).toBe(0);
  expect(released).toEqual([]);
  await act(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(resolve, 0)))));
  expect(released).toEqual(['p1']);
  // Loaded before: shown at once, nothing held.
  view.unmount();
  view = render(
    <SourceLoaded chunk={chunk} documents={documents} page="p2">
      <chunk.Component />
    </SourceLoaded>,
  );
  expect(document.querySelector('.editor')).not.toBeNull();
  expect(holds).toEqual(['p1']);
});

