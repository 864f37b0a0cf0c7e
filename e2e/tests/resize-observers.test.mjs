// Resize observers in the real program: elements that leave the page while still observed, and
// that the collector has found unreachable, are delivered once more and never taken from under a
// later observer's delivery (the engine held them only weakly: the web process aborted and the
// window reloaded).
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { startApp, tempHome, waitFor } from '../lib/app.mjs';

let home;
let app;

before(async () => {
  home = tempHome();
  app = await startApp(home);
  await waitFor(() => app.browser.execute(() => typeof window.__quillfenTest === 'object'), 15000, 'the test hooks');
  await app.browser.setTimeout({ script: 120000 });
});

after(async () => {
  await app?.stop();
  home?.cleanup();
});

test('targets removed and dropped while observed are delivered, and the window is not reloaded', async () => {
  // Every observer of the page holds its targets: the page's own observe, not the engine's.
  assert.equal(await app.browser.execute(() => String(ResizeObserver.prototype.observe).includes('[native code]')), false);
  // A mark on this page: a reload after a web process's death would make a page without it.
  await app.browser.execute(() => (window.__sameWindow = true));
  for (let round = 1; round <= 3; round++) {
    const out = await app.browser.executeAsync((done) => {
      const frame = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
      const garbage = () => {
        let junk = [];
        for (let i = 0; i < 400000; i++) junk.push({ i, s: `x${i}` });
        junk = null;
      };
      (async () => {
        const first = document.createElement('div');
        first.style.cssText = 'position:fixed;left:0;top:0;width:5px;height:5px';
        document.body.append(first);
        let targets = [];
        let delivered = 0;
        // An earlier observer whose callback makes garbage and elements of the targets' kind,
        // so that a sweep can run between the gathering and the later observer's delivery.
        const earlier = new ResizeObserver(() => {
          garbage();
          for (let i = 0; i < 20000; i++) document.createElement('div');
        });
        const later = new ResizeObserver((entries) => (delivered += entries.length));
        earlier.observe(first);
        for (let i = 0; i < 200; i++) {
          const target = document.createElement('div');
          target.style.height = `${1 + (i % 7)}px`;
          document.body.append(target);
          later.observe(target);
          targets.push(target);
        }
        await frame();
        await frame();
        // Removed and dropped while still observed; a collection finds them dead before the frame.
        for (const target of targets) target.remove();
        targets = null;
        garbage();
        garbage();
        first.style.width = '9px';
        await frame();
        await frame();
        earlier.disconnect();
        later.disconnect();
        first.remove();
        done({ delivered, same: window.__sameWindow === true });
      })();
    });
    // Each target once as it was first observed and once more as it left the page (size 0).
    assert.deepEqual(out, { delivered: 400, same: true }, `round ${round}`);
  }
});
