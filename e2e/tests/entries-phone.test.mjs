// No dead entries in the phone layout: its toolbar and its bottom bar (lib/walk.mjs).
import { after, before, describe, test } from 'node:test';
import { startWalk } from '../lib/walk.mjs';

describe('every entry of the phone layout opens something', () => {
  let w;
  const b = () => w.b();

  before(async () => {
    w = await startWalk();
  });

  after(async () => {
    await w?.stop();
  });

  test('the phone layout: its toolbar and the bottom bar', async () => {
    await b().setWindowSize(700, 900);
    try {
      await w.waitFor(() => b().execute(() => document.querySelector('.workspace')?.classList.contains('phone')), 5000, 'the phone layout');
      await w.walk({ phone: true, open: async () => b().execute(() => document.activeElement?.blur()), selector: '.mobile-nav button' });
      await w.walk({ phone: true, open: async () => b().execute(() => document.activeElement?.blur()), selector: '.workspace-toolbar button' });
    } finally {
      await b().setWindowSize(1280, 824);
    }
  });
});
