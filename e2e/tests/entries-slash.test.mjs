// No dead entries in the block editor's / menu, each kind chosen in a new page (lib/walk.mjs).
import { after, before, describe, test } from 'node:test';
import { pressChord } from '../lib/keys.mjs';
import { startWalk } from '../lib/walk.mjs';

describe('every entry of the / menu opens something', () => {
  let w;
  const b = () => w.b();

  before(async () => {
    w = await startWalk();
  });

  after(async () => {
    await w?.stop();
  });

  test('the / menu in a new page', async () => {
    await w.walk({
      open: async () => {
        await w.into('paragraph', 0);
        await pressChord(b(), ['Control'], 'n');
        await w.waitFor(async () => (await b().getTitle()).startsWith('Untitled'), 5000, 'the new page');
        await (await b().$('.workspace-view .block-editor')).waitForExist({ timeout: 5000 });
        await w.pause(300);
        await w.keys('/');
        await (await b().$('.kind-menu')).waitForExist({ timeout: 3000 });
      },
      selector: '.kind-menu .menu-item',
    });
  });
});
