import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { startApp, tempHome, waitFor } from '../lib/app.mjs';
import { screenshot } from '../lib/png.mjs';

function processGone(pid) {
  try {
    process.kill(pid, 0);
    return false;
  } catch {
    return true;
  }
}

describe('window lifecycle', () => {
  test('a close request reaches the page, whose session closes the window itself', async () => {
    const home = tempHome();
    const app = await startApp(home);
    try {
      const pid = await app.pid();
      // The page's session listens once it is ready; until then a close request would be
      // the framework's own.
      await waitFor(() => app.browser.execute(() => document.querySelector('.start-screen') !== null), 15000, 'the start screen');
      // Later than the call's answer: a window gone before the answer reached the driver fails the call.
      await app.browser.execute(() => {
        setTimeout(() => window.__QUILLFEN_INTERNALS__.invoke('plugin:window|close', {}), 100);
      });
      await waitFor(() => processGone(pid), 10000, 'the program to end');
    } finally {
      await app.stop();
      home.cleanup();
    }
  });

  test('local storage survives a restart and the theme applies before the page paints', async () => {
    const home = tempHome();
    let app = await startApp(home);
    try {
      // A screenshot shows the last frame the web view composited, which may not be the page's yet.
      await waitFor(() => app.browser.execute(() => document.querySelector('.start-screen') !== null), 15000, 'the start screen');
      await app.browser.executeAsync((done) => requestAnimationFrame(() => requestAnimationFrame(() => done())));
      const first = await screenshot(app.browser);
      const [r, g, b] = first.pixel(5, first.height - 5);
      assert.ok(r > 200 && g > 200 && b > 200, `light page by default, got ${[r, g, b]}`);
      await app.browser.execute(() => localStorage.setItem('qf:theme', 'dark'));
      const pid = await app.pid();
      // Ending through the window lets the web view write its storage out.
      await app.browser.execute(() => {
        setTimeout(() => window.__QUILLFEN_INTERNALS__.invoke('plugin:window|destroy', {}), 100);
      });
      await waitFor(() => processGone(pid), 10000, 'the program to end');
      await app.stop();
      app = await startApp(home);
      assert.equal(await app.browser.execute(() => localStorage.getItem('qf:theme')), 'dark');
      assert.equal(await app.browser.execute(() => document.documentElement.dataset.theme), 'dark');
      const second = await screenshot(app.browser);
      const [r2, g2, b2] = second.pixel(5, second.height - 5);
      assert.ok(r2 < 40 && g2 < 40 && b2 < 40, `dark page after restart, got ${[r2, g2, b2]}`);
    } finally {
      await app.stop();
      home.cleanup();
    }
  });
});
