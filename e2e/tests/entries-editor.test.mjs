// No dead entries in the block editor: text menu, selection bar and block menu (lib/walk.mjs).
import { after, before, describe, test } from 'node:test';
import { pressChord } from '../lib/keys.mjs';
import { startWalk } from '../lib/walk.mjs';

describe('every entry of the block editor opens something', () => {
  let w;
  const b = () => w.b();

  before(async () => {
    w = await startWalk();
  });

  after(async () => {
    await w?.stop();
  });

  test('the text menu and the selection bar over a selected word', async () => {
    // Formats stack on a word (inline code takes no other), so each entry gets a word of its own.
    let word = 0;
    await w.walk({
      open: async () => {
        await w.selectWord(word++);
        // Shift+F10: the keyboard's way to the menu a right click opens.
        await pressChord(b(), ['Shift'], '\uE03A');
        await (await b().$('.text-menu')).waitForExist({ timeout: 3000 });
      },
      selector: '.text-menu button',
    });
    await w.walk({
      open: async () => {
        await w.selectWord(word++);
        await (await b().$('.format-menu')).waitForExist({ timeout: 3000 });
      },
      selector: '.format-menu button',
    });
  });

  test('the block menu of a paragraph and of a list item', async () => {
    for (const kind of ['paragraph', 'bullet']) {
      await w.walk({
        open: async () => {
          await w.into(kind, 0);
          await pressChord(b(), ['Control'], '/');
          await (await b().$('.block-menu')).waitForExist({ timeout: 3000 });
        },
        selector: '.block-menu [role="menuitem"]',
      });
    }
  });
});
