// @vitest-environment jsdom
import { Suspense } from 'react';
import { afterEach, describe, expect, test } from 'vitest';
import { render, settle, type Rendered } from '../testing/render';
import { preloadable } from './preloadable';

let view: Rendered | null = null;
afterEach(() => {
  view?.unmount();
  view = null;
});

const Shown = ({ text }: { text: string }) => <p className="shown">{text}</p>;
const shown = () => document.querySelector('.shown')?.textContent ?? null;
const fallback = () => !!document.querySelector('.fallback');

function show(Component: React.ComponentType<{ text: string }>) {
  view = render(
    <Suspense fallback={<p className="fallback" />}>
      <Component text="ready" />
    </Suspense>,
  );
}

describe('a component loaded beforehand', () => {
  test('shows in its first commit, with no fallback, once preloaded', async () => {
    let loads = 0;
    const p = preloadable(async () => {
      loads++;
      return Shown;
    });
    await Promise.all([p.preload(), p.preload()]);
    show(p.Component);
    expect(fallback()).toBe(false);
    expect(shown()).toBe('ready');
    expect(loads).toBe(1);
  });

  test('not preloaded: the fallback until it loads, then the component', async () => {
    const p = preloadable(async () => Shown);
    show(p.Component);
    expect(fallback()).toBe(true);
    await settle();
    expect(shown()).toBe('ready');
  });

  test('a failed preload is tried again when asked again', async () => {
    let fail = true;
    const p = preloadable(async () => {
      if (fail) throw new Error('offline');
      return Shown;
    });
    await expect(p.preload()).rejects.toThrow('offline');
    fail = false;
    await p.preload();
    show(p.Component);
    expect(shown()).toBe('ready');
  });
});
