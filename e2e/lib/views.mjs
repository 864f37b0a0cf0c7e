// What the view suites share: reading texts, clicking by label, and screenshots cropped to one
// element in the dark and the light theme (kept under QUILLFEN_E2E_SHOTS when that is set).
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { waitFor } from './app.mjs';
import { cropPng, screenshot } from './png.mjs';

export function viewHelpers(browser) {
  const b = () => browser();
  const texts = (selector) => b().execute((s) => [...document.querySelectorAll(s)].map((el) => el.textContent), selector);
  const text = (selector) => b().execute((s) => document.querySelector(s)?.textContent ?? null, selector);
  /** Clicks the first element of `selector` whose text is `label`, once there is one. */
  const clickText = async (selector, label, timeout = 8000) => {
    await waitFor(async () => (await texts(selector)).includes(label), timeout, `${selector} “${label}”`).catch(async (e) => {
      throw new Error(`${e.message}: ${JSON.stringify(await texts(selector))}`);
    });
    // A dialog still sliding in moves its buttons between the driver's aim and its click.
    await waitFor(() => b().execute(() => !document.getAnimations().some((a) => a.playState === 'running' && a.effect?.getComputedTiming().endTime !== Infinity)), timeout, 'what moves to stop');
    const index = (await texts(selector)).indexOf(label);
    await (await b().$$(selector))[index].click();
  };
  /**
   * Window screenshots cropped to the element, in the dark and then the light theme, saved as
   * `<name>-dark.png` and `<name>-light.png`; element screenshots come back black here. In each
   * theme the element's text must stand apart from what it is drawn on, and the dark theme's
   * ground must be darker than the light one's, so a colour fixed to one theme fails.
   */
  const crop = async (selector, name) => {
    const held = await b().execute(() => document.documentElement.getAttribute('data-theme'));
    const shots = process.env.QUILLFEN_E2E_SHOTS;
    const looks = {};
    try {
      for (const theme of ['dark', 'light']) {
        await b().execute((value) => document.documentElement.setAttribute('data-theme', value), theme);
        await b().executeAsync((done) => requestAnimationFrame(() => requestAnimationFrame(() => done())));
        const box = await b().execute((s) => {
          const el = document.querySelector(s);
          const r = el.getBoundingClientRect();
          // The colour the element is drawn on: its own background, else the nearest one behind it.
          let ground = 'rgba(0, 0, 0, 0)';
          for (let at = el; at && /rgba\(.*, 0\)$|transparent/.test(ground); at = at.parentElement) ground = getComputedStyle(at).backgroundColor;
          return { x: r.left, y: r.top, width: r.width, height: r.height, ratio: window.devicePixelRatio, ground, ink: getComputedStyle(el).color };
        }, selector);
        assert.ok(box.width > 100 && box.height > 100, `${selector} is drawn: ${JSON.stringify(box)}`);
        assert.notEqual(box.ink, box.ground, `${theme}: the text of ${selector} stands apart from its ground`);
        looks[theme] = box;
        const image = await screenshot(b());
        const s = box.ratio;
        const png = cropPng(image, { x: Math.round(box.x * s), y: Math.round(box.y * s), width: Math.round(box.width * s), height: Math.round(box.height * s) });
        if (shots) {
          mkdirSync(shots, { recursive: true });
          writeFileSync(join(shots, `${name}-${theme}.png`), png);
        }
      }
    } finally {
      await b().execute((value) => (value === null ? document.documentElement.removeAttribute('data-theme') : document.documentElement.setAttribute('data-theme', value)), held);
    }
    assert.ok(lightness(looks.dark.ground) < lightness(looks.light.ground), `${selector}: the dark ground ${looks.dark.ground} is darker than the light ${looks.light.ground}`);
  };
  return { texts, text, clickText, crop };
}

/** The lightness (0 to 765) of a computed `rgb()`/`rgba()` colour. */
function lightness(colour) {
  const [r, g, b] = colour.match(/[\d.]+/g).map(Number);
  return r + g + b;
}

/**
 * Jumps the scroller of `list` (the list itself or its first scrolling ancestor) to its end, as
 * the scrollbar dragged there, and waits for its height to settle (3 frames unchanged); answers
 * the natural width of the first `image` then drawn, 0 when none. A windowed list grows below the
 * view as the rows drawn there for the first time are measured: call it until the image is there.
 */
export function jumpToEnd(browser, list, image) {
  return browser.executeAsync(
    (l, i, done) => {
      let scroller = document.querySelector(l);
      while (scroller && !/(auto|scroll)/.test(getComputedStyle(scroller).overflowY)) scroller = scroller.parentElement;
      if (!scroller) return done(0);
      scroller.scrollTop = scroller.scrollHeight;
      let height = -1;
      let same = 0;
      const settle = (frames) => {
        same = scroller.scrollHeight === height ? same + 1 : 0;
        height = scroller.scrollHeight;
        if (same < 3 && frames < 60) requestAnimationFrame(() => settle(frames + 1));
        else done(document.querySelector(i)?.naturalWidth ?? 0);
      };
      requestAnimationFrame(() => settle(0));
    },
    list,
    image,
  );
}
