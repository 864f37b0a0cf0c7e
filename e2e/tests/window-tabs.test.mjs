// The tab strip with many tabs, in the real program on a 1,280 px window: titles stay
// readable, the strip scrolls with the active tab in view, and "Tabs" is always whole.
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { openFolderInEnglish, startApp, tempHome, waitFor } from '../lib/app.mjs';
import { cropPng, decodePng } from '../lib/png.mjs';

const COUNT = 12;
const names = Array.from({ length: COUNT }, (_, k) => `Meeting notes ${String(k + 1).padStart(2, '0')}`);

describe('the tab strip with many tabs', () => {
  let home;
  let app;
  const strip = () =>
    app.browser.execute(() => {
      const nav = document.querySelector('.tab-strip');
      const box = (el) => {
        const r = el.getBoundingClientRect();
        return { left: r.left, right: r.right, width: r.width };
      };
      const all = document.querySelector('.tab-strip .tab-all');
      const scroller = document.querySelector('.tab-strip .tab-scroll') ?? nav;
      return {
        strip: box(nav),
        scroller: box(scroller),
        all: all ? { ...box(all), text: all.textContent, whole: all.scrollWidth <= all.clientWidth } : null,
        titles: [...document.querySelectorAll('.tab-strip .tab-title')].map((el) => ({ text: el.textContent, width: el.getBoundingClientRect().width })),
        selected: (() => {
          const el = document.querySelector('.tab-strip .tab.selected');
          return el ? { ...box(el), text: el.textContent } : null;
        })(),
      };
    });

  before(async () => {
    home = tempHome();
    home.env.LANGUAGE = 'en';
    const folder = join(home.root, 'many-tabs');
    mkdirSync(folder);
    for (const name of names) writeFileSync(join(folder, `${name}.md`), `# ${name}\n\nText of ${name}.\n`);
    app = await startApp(home);
    await app.browser.setWindowSize(1280, 824);
    await openFolderInEnglish(app, home, folder);
    await waitFor(async () => (await app.browser.$$('.tree [role="treeitem"]')).length === COUNT && !(await app.hook('state')).awaitingDisk, 20000, 'the tree');
    for (const name of names) await app.hook('openTab', `${name}.md`);
    await waitFor(async () => (await app.browser.getTitle()).startsWith(names[COUNT - 1]), 8000, 'the last tab open');
  });

  after(async () => {
    await app?.stop();
    home?.cleanup();
  });

  test(`${COUNT} tabs keep readable titles, the last one in view and "Tabs" whole`, async () => {
    await waitFor(async () => (await strip()).titles.length === COUNT, 5000, 'every tab drawn');
    const s = await strip();
    assert.equal(await app.browser.execute(() => window.innerWidth), 1280);
    // At 14 px a letter is about 7 px wide: 48 px holds "Meeting" or nearly.
    for (const title of s.titles) assert.ok(title.width >= 48, `${title.text}: ${title.width} px`);
    assert.ok(s.all, 'the Tabs button');
    assert.equal(s.all.text, 'Tabs');
    assert.ok(s.all.whole, 'the Tabs button is not cut');
    assert.ok(s.all.right <= s.strip.right + 0.5, `Tabs ends at ${s.all.right}, the strip at ${s.strip.right}`);
    // The active (last) tab is fully inside the scrolling part.
    assert.equal(s.selected.text, names[COUNT - 1]);
    assert.ok(s.selected.left >= s.scroller.left - 0.5 && s.selected.right <= s.scroller.right + 0.5, JSON.stringify([s.selected, s.scroller]));

    await app.browser.execute(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
    const window = decodePng(Buffer.from(await app.browser.takeScreenshot(), 'base64'));
    const rect = await app.browser.execute(() => {
      const a = document.querySelector('.tab-strip').getBoundingClientRect();
      return { x: Math.floor(a.left), y: Math.floor(a.top), width: Math.ceil(a.width), height: Math.ceil(a.height) };
    });
    writeFileSync(join(process.env.QUILLFEN_SHOTS ?? home.root, 'tab-strip-12.png'), cropPng(window, rect));
  });

  test('choosing the first tab scrolls it back into view', async () => {
    await app.hook('openTab', `${names[0]}.md`);
    await waitFor(async () => {
      const s = await strip();
      return s.selected?.text === names[0] && s.selected.left >= s.scroller.left - 0.5 && s.selected.right <= s.scroller.right + 0.5;
    }, 5000, 'the first tab in view').catch(async () => {
      throw new Error(JSON.stringify(await strip()));
    });
    const s = await strip();
    assert.ok(s.all.whole);
  });
});
