// No dead entries in the narrow layout (a window of at most 1,060 px, wider than the phone's),
// where a panel opens over the page behind a scrim: the head, the page footer, and the "Open
// card" badge of a line put on a board (lib/walk.mjs).
import { after, before, describe, test } from 'node:test';
import { startWalk } from '../lib/walk.mjs';

describe('every entry of the narrow layout opens something', () => {
  let w;
  const b = () => w.b();

  before(async () => {
    w = await startWalk();
    await b().setWindowSize(1000, 900);
    await w.waitFor(
      () => b().execute(() => matchMedia('(max-width: 1060px)').matches && !document.querySelector('.workspace')?.classList.contains('phone')),
      5000,
      'the narrow layout',
    );
  });

  after(async () => {
    await b()?.setWindowSize(1280, 824).catch(() => {});
    await w?.stop();
  });

  test('the head and the page footer', async () => {
    await w.walk({ open: async () => {}, selector: '.workspace-head button:not(.tab.selected .tab-target)' });
    await w.walk({ open: async () => {}, selector: '.page-end button' });
  });

  test('the "Open card" badge of a line on a board', async () => {
    await w.reset();
    await w.putOnBoard('bullet', 0);
    await w.walk({ open: async () => {}, selector: '.workspace-view .block-aside button' });
  });
});
