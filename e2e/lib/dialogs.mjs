// What the dialog suites share: opening a dialog by its command in the command search, and a
// window screenshot cropped to one element (element screenshots come back black here).
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { waitFor } from './app.mjs';
import { cropPng, screenshot } from './png.mjs';

/**
 * Crops a window screenshot to the element after two frames (with `settle`, first until every
 * running animation has ended, as a dialog fades in) and keeps it as `<name>.png` under
 * QUILLFEN_E2E_SHOTS when that is set. Answers the element's box in CSS pixels.
 */
export async function shootElement(browser, selector, name, { settle = false } = {}) {
  if (settle) await browser.executeAsync((done) => Promise.all(document.getAnimations().map((a) => a.finished)).then(() => done()));
  await browser.executeAsync((done) => requestAnimationFrame(() => requestAnimationFrame(() => done())));
  const box = await browser.execute((s) => {
    const r = document.querySelector(s).getBoundingClientRect();
    return { x: r.x, y: r.y, width: r.width, height: r.height, scale: window.devicePixelRatio };
  }, selector);
  const shots = process.env.QUILLFEN_E2E_SHOTS;
  if (shots) {
    const s = box.scale;
    const png = cropPng(await screenshot(browser), { x: Math.round(box.x * s), y: Math.round(box.y * s), width: Math.round(box.width * s), height: Math.round(box.height * s) });
    mkdirSync(shots, { recursive: true });
    writeFileSync(join(shots, `${name}.png`), png);
  }
  return box;
}

/** Types the command's name into the command search, key by key, and runs it once it is chosen. */
export async function runCommand(browser, command) {
  await browser.execute(() => document.activeElement?.blur());
  await browser.keys(['Control', 'k']);
  await (await browser.$('.search-input')).waitForExist({ timeout: 5000 });
  let action = browser.action('key');
  for (const ch of command) action = action.down(ch).up(ch);
  await action.perform();
  await waitFor(() => browser.execute((name) => [...document.querySelectorAll('.search-result[aria-selected="true"] .search-name')].some((e) => e.textContent === name), command), 5000, `the command ${command}`);
  await browser.keys('Enter');
}
